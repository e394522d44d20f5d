; kove sample game: a script called from _start (CALL returns with RETURN),
; and a sub-script entry at the label ASIDE (CALL2 returns with END).
>#FRIEND
@CV BOB001
やあ、#HERO。呼び出されたスクリプトから話しています。
@RETURN
:ASIDE
>
（これはサブスクリプトの独り言です。）
@END
