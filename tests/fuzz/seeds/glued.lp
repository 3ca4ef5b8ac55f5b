\ Terms as people write them
minimize
 obj: 5 + 2x+3y-x3 - 1.5e-1z + .x
such that
 c1:x+y>=1
 c2: 1 <= x - y <= 4
 c3: 3x1+2x2-x3>=-2 \ comment
 x + z =< 7
bounds
-1<=x<=10
 y>=-inf
 z<=1e30
bin
 x1
gen
 x2
semi-continuous
 z
end
