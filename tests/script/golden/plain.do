!Q0ABC
Q0MB
COL2
!!1COL3
S INFO @ ALLE
!!1COL4
Neues vom Treffen
!!1COL2
!!!C:\SP\TEXT\NEWS.TXT \Z\r
!!1COL6
COL5
!!*D
