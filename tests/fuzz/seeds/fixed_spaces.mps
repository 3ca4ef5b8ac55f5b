NAME          SPACES
ROWS
 N  OBJ ROW
 L  LIM 1
 E  MY EQN
COLUMNS
    X ONE     OBJ ROW   1.0            LIM 1     1.0
    Y TWO     MY EQN    -1.0
RHS
    RHS SET   LIM 1     4.0
RANGES
    RNG SET   LIM 1     2.5
BOUNDS
 UP BND SET   X ONE     3.0
 FR BND SET   Y TWO
ENDATA
