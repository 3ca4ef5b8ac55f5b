NAME             : SPACES
PRIMAL OBJECTIVE : +1.50000000000000E+00
DUAL OBJECTIVE   : +1.50000000000000E+00
PROBLEM STATUS   : OPTIMAL

VARIABLES
XONE                                     +1.50000000000000E+00
YTWO                                     +0.00000000000000E+00

CONSTRAINTS
LIM1                                     +1.00000000000000E+00
MYEQN                                    +0.00000000000000E+00
