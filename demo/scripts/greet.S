; kove sample game: a script called from _start (CALL returns with RETURN),
; and a sub-script entry at the label ASIDE (CALL2 returns with END).
>#FRIEND
@CV BOB001
やあ、#HERO。望遠鏡を持ってきましたよ。
@RETURN
:ASIDE
>
（ボブはいつも準備がいい。）
@END
