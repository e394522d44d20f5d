; kove sample game 『星の夜』: the start script. Written in UTF-8; the
; build compiles it to Shift-JIS bytecode.
;
; The story: アリス and ボブ wait for the clouds to clear, walk to the old
; observatory, and at nightfall choose between the stars (a click map of
; three stars, ending A) and the warm room (ending B). Each ending returns
; to the title.
#STEPS 3
#HOLD 30
@TITLE kove
; The title: the game's name in the window over the night sky; a click
; starts the story. The music (track 1, M01 of kv_bgm.kov, looping from
; its second bar) begins here and goes on through the story.
:OPENING
@BG BG_NIGHT,1
@MUSIC 1
@WIN_OPEN #WAIT_SHORT
>
　　『星の夜』　ｋｏｖｅのサンプルゲーム　―　クリックで始まります
@WIN_CLOSE #WAIT_SHORT
@BG S000,1
@WIN_OPEN #WAIT_SHORT
:TOP
; Messages: each line waits for a click. Inline commands in brackets:
; [~…] ruby over the next characters, [C rgb] a colour for the rest of
; the line, [W ms] a pause inside the line. Half-width letters are not
; shown in messages, so names and numbers are written full-width.
>#HERO
[CV ALICE001]今夜は[C FC6]流れ星[C FFF]が見えるって、[~ほんとう]本当かな。
空が晴れたら、[W 500]丘の上の天文台へ行ってみよう。
>
雲が晴れるのを待つ。
!V10=0
@LOOP V10<#STEPS
{
	!V10=V10+1
	@IF V10=#STEPS !F100=1
	……雲が少し流れ\
	ていく。
}
; a called script, then a sub-script entered at its label
@CALL greet
@CALL2 greet:ASIDE
>#FRIEND
さあ、行きましょう。
; Scenes: backgrounds by name, a composite, a solid colour, a zoom in and
; out, an overlay, a scrolling picture and a movie, with a transition
; between each. #HOLD frames pass between scenes.
@BG BG_SKY,1
@SE CHIME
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
; wind in the night, on loop channel 1, fading in over a second
@LPSEFI AMB_WIND,1000,1
@CALL2 _start:HOLD
@BGZOOM 2500,800,300,150
@CALL2 _start:HOLD
@BGZOOM 1000,800,640,360
@CALL2 _start:HOLD
@BGZOOM 0,0,0,0
@LPSEFO 1000,1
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
; Characters: a list of three over the room, faded in. The outer two are
; composites of _sprset.S (a body with a face, one of them blushing).
@BG BG_ROOM,1
@SPR #ALICE_SMILE,CH_FRIEND,#ALICE_FROWN_BLUSH,1
@CALL2 _start:HOLD
; the one in the middle leaves to the right and comes back from the left
@OUT_SPR 1,480,240,0
@IN_SPR 1,480,-240,0
; "-" keeps a place as it is: only the first one changes her face
@SPR #ALICE_FROWN,-,-,0
@CALL2 _start:HOLD
@CLRS 1
; characters at points of their own: one nearer (larger), the other half
; seen; then she steps closer and is seen whole
@CHAR 0,CH_HERO,400,0
@CHAR 1,CH_FRIEND,940,0
@ZOOM_SPR 0,125
@TRANS_SPR 1,128
@CALL2 _start:HOLD
@POS_SPR 1,820,0
@TRANS_SPR 1,255
@CALL2 _start:HOLD
@DEL_CHAR 255
; the face beside the text window, two stars behind the sprite and a leaf
; drifting across in front of her
@SPR #ALICE_SMILE,1
@FACE FACE_HERO,0
>#HERO
[CV ALICE002]ほら、星が出てきました。
@OBJ_SET 0,OBJ_STAR,620,40
@OBJ_SET 1,OBJ_STAR,1000,110
!S200=1
!S208=1
@OBJ_SET 2,OBJ_LEAF,1100,150
@OBJ_IN 2,320,1260,80
@OBJ_MOV 2,1280,160,420
@CALL2 _start:HOLD
@OBJ_OUT 2,320,40,500
@OBJ_DEL 255
@FACE
@CLRS 1
; Night: a voiced question and a menu of two answers. The answer is kept
; in V21 (1 the stars, 2 the room) and leads to its branch.
@BG BG_NIGHT,1
>#FRIEND
[CV BOB001]すっかり夜ですね。これからどうしますか？
@SELECT
{
<星を見に行く
	!V21=1
	@GO STARS
<部屋に戻る
	!V21=2
	@GO ROOM
}
; The stars: a click map of three stars (map STARS of _MAP.S). Each one
; leads to ending A; V22 notes which (1 gold, 2 blue, 3 pink).
:STARS
@CLICKMAP STARS
{
<金の星
	!V22=1
<青い星
	!V22=2
<桃色の星
	!V22=3
}
; ending A, under the stars the map left as the background
!V20=1
!E1=1
>#HERO
[CV ALICE002]あの星、ずっと覚えていますね。
>#FRIEND
ええ。また来年も、ここで。――おしまい（Ａ）
@GO FIN
; ending B, back in the room
:ROOM
@BG BG_ROOM,1
!V20=2
!E2=1
>#HERO
星はまた今度。温かいお茶をいれましょう。
>
部屋で静かな夜を過ごしました。――おしまい（Ｂ）
; Either ending: V20 says which one was reached (1 A, 2 B), and flag E1
; or E2 remembers it beyond this game. The window closes, a new game
; begins (GAMEINIT clears every bank but E and G, the face and the
; sprites) and the game returns to its title, which waits for a click.
:FIN
>
@WIN_CLOSE #WAIT_SHORT
@GAMEINIT
@GO OPENING
; waits #HOLD frames (a sub-script entered at this label); V11 counts,
; so the ending kept in V20 lasts through a replay
:HOLD
!V11=0
@LOOP V11<#HOLD
{
	!V11=V11+1
	@STOP
}
@END
