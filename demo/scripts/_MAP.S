#RULE_MAP_OLD
; kove sample game: click maps (a data script: its first line says the
; format). ":NAME" begins the map @CLICKMAP NAME shows; GRA: names the
; picture shown and the lit picture; each area line is "*" (its light
; fades out slowly) and the area's left, top, right and bottom, one line
; for each option in order.
; The night sky of the last scene: three stars, a 140-pixel square around
; each.
:STARS
GRA:MAP_SKY,MAP_SKY_LIT
*,250,210,390,350
*,570,130,710,270
*,890,230,1030,370
