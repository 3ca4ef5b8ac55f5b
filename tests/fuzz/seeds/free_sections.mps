NAME          sections FREE
OBJSENSE
    MAX
ROWS
 N  obj
 L  c1
 G  c2
 E  c3
COLUMNS
    MARKER  'MARKER'  'INTORG'
    x  obj  1  c1  1
    x  c2  2
    MARKER  'MARKER'  'INTEND'
    y  obj  2  c1  1
    y  c3  -1
    z  obj  -1  c2  1
RHS
    rhs  c1  4  c2  1
    rhs  c3  2  obj  -3
RANGES
    rng  c1  2.5  c3  -1
BOUNDS
 UP bnd  x  4
 MI bnd  y
 LI bnd  z  -2
 UI bnd  z  6
SOS
 S1 SOS  s1  1
    x  1
    y  2
 S2 SOS  s2  2
    y  1
    z  2
ENDATA
