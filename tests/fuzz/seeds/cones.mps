NAME          cone FREE
ROWS
 N  obj
 E  r
COLUMNS
    t  obj  1
    x  r  1
    y  r  1
RHS
    rhs  r  1
BOUNDS
 FR bnd  x
 FR bnd  y
CSECTION K1 0 QUAD
    t
    x
    y
CSECTION K2 0 RQUAD
    t
    x
    y
ENDATA
