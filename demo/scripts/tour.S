; kove sample game: a tour of every screen transition, one after another.
; The number after the picture name is the effect: 1-3 fades, 5-10 and 14
; through the rule picture of MASK (5-7 soft edge, 8-10 hard edge), 11-13
; blinds, 15/16/19-24 generated patterns, 17/18 circles, 128 and up timed
; fades (128 = 100 ms, 129 = 200 ms, ...).
@MASK RULE_SWEEP
@BG BG_SKY,2
@BG BG_ROOM,3
@BG BG_NIGHT,5
@BG BG_SKY,6
@BG BG_ROOM,7
@BG BG_NIGHT,8
@BG BG_SKY,9
@BG BG_ROOM,10
@BG BG_NIGHT,12
@BG BG_SKY,13
@BG BG_ROOM,14
@BG BG_NIGHT,19
@BG BG_SKY,21
@BG BG_ROOM,22
@BG BG_NIGHT,23
@BG BG_SKY,24
@BG BG_ROOM,132
; a rule fade over a set time, then the screen as it is
@BG BG_NIGHT,0
@MFADE 600,RULE_SWEEP
@BG BG_SKY,0
@UPDATE 1
@RETURN
