NAME          q FREE
ROWS
 N  obj
 L  r
 L  q1
COLUMNS
    x  obj  1  r  1
    y  obj  1  r  1
    x  q1  1
RHS
    rhs  r  4  q1  9
BOUNDS
 FR bnd  x
QUADOBJ
    x  x  2
    x  y  1
    y  y  2
QCMATRIX   q1
    x  x  1
    y  y  1
INDICATORS
 IF q1  x  1
ENDATA
