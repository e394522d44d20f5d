; kove sample game: the start script. Written in UTF-8; the build compiles
; it to Shift-JIS bytecode (kovetool compile --utf8).
#STEPS 3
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
; the story is over: wait here, one frame at a time
:IDLE
@STOP
@GO IDLE
