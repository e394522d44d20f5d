#RULE_SPR
; kove sample game: composite sprites. The compiler keeps these lines as
; data; at start-up each { } block is expanded into one definition per
; combination: "#" + prefix + body + face + part, then the image lines
; (prefix file + file, and the offset from the body's top-left corner).
PREFIX:ALICE:CH_
{
BODY::HERO
FACE:_SMILE:HERO_SMILE:180:222
FACE:_FROWN:HERO_FROWN:180:222
PARTS::
PARTS:_BLUSH:HERO_BLUSH:120:200
}
; written out by hand: the body alone
#ALICE_PLAIN
CH_HERO
#END
