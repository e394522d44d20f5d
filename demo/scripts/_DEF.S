; kove sample game: defines shared by every script (this first line is never read)
#HERO	アリス
#FRIEND	ボブ
#WAIT_SHORT	300
