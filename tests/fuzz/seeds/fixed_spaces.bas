NAME             : SPACES
 UL LIM1                                    
 BS MYEQN                                   
 BS XONE                                    
 FR YTWO                                    
ENDATA
