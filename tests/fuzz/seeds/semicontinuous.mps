NAME          SEMI
ROWS
 N  COST
 L  LIM1
 G  LIM2
COLUMNS
    X1        COST         1.0   LIM1         1.0
    X1        LIM2         1.0
    X2        COST         2.0   LIM1         1.0
    X3        COST        -1.0   LIM2         1.0
    X4        COST         1.0   LIM1         1.0
RHS
    RHS       LIM1         4.0   LIM2         1.0
RANGES
    RNG       LIM1         2.5
BOUNDS
 LO BND       X1           2.0
 SC BND       X1           5.0
 LI BND       X2          -1.0
 SC BND       X2           3.0
 SC BND       X3
 LO BND       X4          -1e30
 SC BND       X4           7.0
ENDATA
