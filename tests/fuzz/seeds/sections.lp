\Problem name: sections
Maximize
 obj: 3 x + 2 y - z + 5
 second: x
Subject To
 c1: x + y <= 4
 c1_low: x + y >= 0
 c2: 2 x - 3.5 z = 1
 - x + y - w >= -3
Bounds
 y Free
 -5 <= z <= inf
 0 <= w <= 1e+30
 3 = v = 3.000001
 u >= -2
Integers
 x w
Binaries
 b
Semi-continuous
 s
SOS
 s1: S1:: x:1 y:2
 s2: S2:: z:1 w:2 u:3
End
