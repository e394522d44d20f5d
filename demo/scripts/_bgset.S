#RULE_BG
; kove sample game: composite backgrounds.
; Written out by hand: the room with a lamp on either side (one picture
; placed twice).
#ROOM_LAMPS
BG_ROOM
BG_LAMP,40,330
BG_LAMP,1160,330
; Expanded: the room in the evening with the cat, or with a lamp.
PREFIX:ROOM_:BG_
{
BODY:EVENING:ROOM
PARTS:_CAT:CAT:880:470
PARTS:_LAMP:LAMP:1160:330
}
#END
