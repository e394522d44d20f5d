; kove sample game: the start script. Written in UTF-8; the build compiles
; it to Shift-JIS bytecode (kovetool compile --utf8).
#STEPS 3
#HOLD 30
@TITLE kove
@WIN_OPEN #WAIT_SHORT
:TOP
>#HERO
ようこそ、kove のサンプルゲームへ。
この台本は UTF-8 で書かれ、ビルドのときにコンパイルされました。
>
数を #STEPS つ数えます。
!V10=0
@LOOP V10<#STEPS
{
	!V10=V10+1
	@IF V10=#STEPS !F100=1
	……ひとつ進み\
	ました。
}
; a called script, then a sub-script entered at its label
@CALL greet
@CALL2 greet:ASIDE
>#FRIEND
それでは、また。
; Scenes: backgrounds by name, a composite, a solid colour, a zoom in and
; out, an overlay, a scrolling picture and a movie, with a transition
; between each. #HOLD frames pass between scenes.
@BG BG_SKY,1
@CALL2 _start:HOLD
; blinds
@BG BG_ROOM,11
@CALL2 _start:HOLD
; the composite room with its two lamps, through a circle
@BG #ROOM_LAMPS,17
@CALL2 _start:HOLD
; a solid colour, through a pattern
@BG S468,15
@CALL2 _start:HOLD
; the night sky, shown through the zoom (unscaled at first); then the
; moon comes closer and goes back
@BGZOOM 1000,0,640,360
@BG BG_NIGHT,2
@CALL2 _start:HOLD
@BGZOOM 2500,800,300,150
@CALL2 _start:HOLD
@BGZOOM 1000,800,640,360
@CALL2 _start:HOLD
@BGZOOM 0,0,0,0
; the sky under a dark veil (an overlay colour with alpha)
@BG BG_SKY,18
@CALL2 _start:HOLD
@OVR S2248,1
@CALL2 _start:HOLD
@OVR OFF,1
; down the tower, eight pixels a frame
@SCROLL BG_TOWER,2,3
@CALL2 _start:HOLD
; the movie as background, looping, then played over the screen
@BG_ANIM OP,20
@CALL2 _start:HOLD
@BG_ANIM
@BG BG_ROOM,16
@ANIM OP
@BG BG_NIGHT,1
; every kind of screen transition once
@CALL tour
; the story is over: wait here, one frame at a time
:IDLE
@STOP
@GO IDLE
; waits #HOLD frames (a sub-script entered at this label)
:HOLD
!V20=0
@LOOP V20<#HOLD
{
	!V20=V20+1
	@STOP
}
@END
