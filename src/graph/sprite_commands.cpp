// The sprite, object and face commands: each reads its operands, checks
// every index and count against its table (a list position, a character
// slot, an object layer, a layout) with the interpreter's
// IndexOperandInRange, and hands them to the operations of
// graph/sprites.h, objects.h and face.h. An operand out of range is
// reported and the command does nothing, but it ends the slice as it
// always does. How each ends: the sprite list, clearing, BRING, SET_SPR,
// FACE, OBJ and the object animations go on; the commands that set one
// slot or object go on at once; the sprite animations stop the slice.
// A slide of a sprite or an object holds the script for its frames.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "compile/bytecode_reader.h"
#include "compile/command_table.h"
#include "file/byte_reader.h"
#include "graph/face.h"
#include "graph/image_cache.h"
#include "graph/objects.h"
#include "graph/sprites.h"
#include "main/engine.h"
#include "script/evaluator.h"
#include "script/interpreter.h"

namespace kove {

namespace {

// The slice goes on at once after this record.
int GoOnAtOnce(Engine& e) {
    e.st.run.continueSlice = 1;
    return kRecordDone;
}

// The index operands: a place in the sprite list, a character slot, an
// object layer. Reported when out of range.
bool ListSpriteOperand(Engine& e, const RecordView& r, int n) {
    return IndexOperandInRange(e, r, "sprite", n, 0, kListSprites - 1);
}
bool CharacterOperand(Engine& e, const RecordView& r, int n) {
    return IndexOperandInRange(e, r, "slot", n, 0, kCharacterSlots - 1);
}
bool ObjectOperand(Engine& e, const RecordView& r, int n) {
    return IndexOperandInRange(e, r, "object", n, 0, kObjectLayers - 1);
}
using OperandCheck = bool (*)(Engine&, const RecordView&, int);

// SPR effect, count, names.
int OnSpr(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 2)) return kRecordDone;
    const size_t count = r.operands[1];
    if (!RecordHasOperands(e, r, 2 + 2 * count)) return kRecordDone;
    std::vector<std::string> names;
    for (size_t k = 0; k < count; ++k) names.push_back(RecordName(e, r, 2 + 2 * k));
    e.services.text->ClearSpeakerName(e);
    e.st.graph.spriteLine = r.line;
    PlaceSpriteList(e, names, r.operands[0]);
    return kRecordDone;
}

int OnClearSprites(Engine& e, const RecordView& r) {
    if (RecordHasOperands(e, r, 1)) ClearSprites(e, r.operands[0]);
    return kRecordDone;
}

// IN_SPR, OUT_SPR, MOV_SPR: sprite, time, x, y.
int AnimateSpriteRecord(Engine& e, const RecordView& r, Motion motion) {
    if (!RecordHasOperands(e, r, 7)) return kRecordDone;
    if (ListSpriteOperand(e, r, r.operands[0]))
        AnimateSprite(e, motion, r.operands[0], RecordWord(r, 1), RecordWord(r, 3), RecordWord(r, 5));
    return 1;
}
int OnInSpr(Engine& e, const RecordView& r) { return AnimateSpriteRecord(e, r, Motion::In); }
int OnOutSpr(Engine& e, const RecordView& r) { return AnimateSpriteRecord(e, r, Motion::Out); }
int OnMovSpr(Engine& e, const RecordView& r) { return AnimateSpriteRecord(e, r, Motion::Move); }

// POS_SPR slot, x, y (a fourth value is not read).
int OnPosSpr(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 5)) return kRecordDone;
    if (CharacterOperand(e, r, r.operands[0])) MoveCharacter(e, r.operands[0], RecordWord(r, 1), RecordWord(r, 3));
    return GoOnAtOnce(e);
}

int OnTransSpr(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 2)) return kRecordDone;
    if (CharacterOperand(e, r, r.operands[0])) SetCharacterAlpha(e, r.operands[0], r.operands[1]);
    return GoOnAtOnce(e);
}

// ZOOM_SPR slot, percent (a third value is not read).
int OnZoomSpr(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 3)) return kRecordDone;
    if (CharacterOperand(e, r, r.operands[0])) SetCharacterZoom(e, r.operands[0], RecordWord(r, 1));
    return GoOnAtOnce(e);
}

// BRING speed, count, values (the speed changes nothing).
int OnBring(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 2)) return kRecordDone;
    const size_t count = r.operands[1];
    if (!RecordHasOperands(e, r, 2 + count)) return kRecordDone;
    std::vector<int> values(r.operands.begin() + 2, r.operands.begin() + 2 + ptrdiff_t(count));
    BringCharacters(e, values);
    return kRecordDone;
}

// SET_SPR kind; for X, Y and A a count and that many 16-bit values.
int OnSetSpr(Engine& e, const RecordView& r) {
    constexpr int kResetLayout = 3;
    if (!RecordHasOperands(e, r, 1)) return kRecordDone;
    const int kind = r.operands[0];
    if (!IndexOperandInRange(e, r, "kind", kind, 0, kResetLayout)) return kRecordDone;
    if (kind == kResetLayout) {
        ResetSpriteLayout(e);
        return kRecordDone;
    }
    if (!RecordHasOperands(e, r, 2)) return kRecordDone;
    // The count picks the layout the values are for: only lists of one to
    // five sprites have presets.
    const size_t count = r.operands[1];
    if (!IndexOperandInRange(e, r, "count", int(count), 1, kListSprites)) return kRecordDone;
    if (!RecordHasOperands(e, r, 2 + 2 * count)) return kRecordDone;
    std::vector<int> values;
    for (size_t k = 0; k < count; ++k) values.push_back(RecordWord(r, 2 + 2 * k));
    SetLayoutValues(e, LayoutValues(kind), values);
    return kRecordDone;
}

// CHAR slot, picture, x, y and OBJ_SET object, picture, x, y (its flag
// byte is not read).
int PlaceRecord(Engine& e, const RecordView& r, OperandCheck check,
                void (*place)(Engine&, int, const std::string&, int, int)) {
    if (!RecordHasOperands(e, r, 7)) return kRecordDone;
    if (check(e, r, r.operands[0])) place(e, r.operands[0], RecordName(e, r, 1), RecordWord(r, 3), RecordWord(r, 5));
    return GoOnAtOnce(e);
}
int OnChar(Engine& e, const RecordView& r) { return PlaceRecord(e, r, CharacterOperand, PlaceCharacter); }
int OnObjSet(Engine& e, const RecordView& r) { return PlaceRecord(e, r, ObjectOperand, PlaceObject); }

// DEL_CHAR slot and OBJ_DEL object (255: all).
int RemoveRecord(Engine& e, const RecordView& r, OperandCheck check, void (*remove)(Engine&, int)) {
    if (!RecordHasOperands(e, r, 1)) return kRecordDone;
    const int n = r.operands[0];
    if (IsEveryIndex(n) || check(e, r, n)) remove(e, n);
    return GoOnAtOnce(e);
}
int OnDelChar(Engine& e, const RecordView& r) { return RemoveRecord(e, r, CharacterOperand, RemoveCharacter); }
int OnObjDel(Engine& e, const RecordView& r) { return RemoveRecord(e, r, ObjectOperand, RemoveObject); }

// FACE mode, picture: the mode is the transition; 0 goes on at once.
int OnFace(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 3)) return kRecordDone;
    const int mode = r.operands[0];
    SetFace(e, RecordName(e, r, 1), mode);
    return mode == 0 ? GoOnAtOnce(e) : kRecordDone;
}

// OBJ_IN, OBJ_OUT, OBJ_MOV by selector: object, time, x, y.
int OnObjIn(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 8)) return kRecordDone;
    const int selector = r.operands[0];
    if (!IndexOperandInRange(e, r, "kind", selector, kSelectObjIn, kSelectObjMov)) return kRecordDone;
    if (ObjectOperand(e, r, r.operands[1]))
        AnimateObject(e, Motion(selector), r.operands[1], RecordWord(r, 2), RecordWord(r, 4), RecordWord(r, 6));
    return kRecordDone;
}

// OBJ count, then value references: the object's number, then its values.
// The number is a variable's value, any int: out of 0..31 it would put the
// writes S200 + 8n + k outside the object variables, even outside bank S.
int OnObj(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 1)) return kRecordDone;
    const size_t count = r.operands[0];
    if (count == 0 || !RecordHasOperands(e, r, 1 + 2 * count)) return kRecordDone;
    const int32_t n = GetValueRef(e, LoadU16(r.operands.data() + 1));
    if (!ObjectOperand(e, r, n)) return kRecordDone;
    // The count is one byte: every value fits without allocating.
    std::array<int32_t, UINT8_MAX> values;  // only the first `given` are read
    const size_t given = std::min(count - 1, values.size());
    for (size_t k = 0; k < given; ++k) values[k] = GetValueRef(e, LoadU16(r.operands.data() + 3 + 2 * k));
    SetObjectValues(e, n, std::span<const int32_t>(values.data(), given));
    return kRecordDone;
}

}  // namespace

Sprites::Sprites(Engine& e) : Subsystem("sprites") {
    e.subsystems.AddScriptHold(SlideRunning);
    SetCommandHandler(e, Op::Spr, OnSpr);
    SetCommandHandler(e, Op::Clrs, OnClearSprites);
    SetCommandHandler(e, Op::InSpr, OnInSpr);
    SetCommandHandler(e, Op::OutSpr, OnOutSpr);
    SetCommandHandler(e, Op::MovSpr, OnMovSpr);
    SetCommandHandler(e, Op::PosSpr, OnPosSpr);
    SetCommandHandler(e, Op::TransSpr, OnTransSpr);
    SetCommandHandler(e, Op::ZoomSpr, OnZoomSpr);
    SetCommandHandler(e, Op::Bring, OnBring);
    SetCommandHandler(e, Op::SetSpr, OnSetSpr);
    SetCommandHandler(e, Op::Char, OnChar);
    SetCommandHandler(e, Op::DelChar, OnDelChar);
    SetCommandHandler(e, Op::Face, OnFace);
    SetCommandHandler(e, Op::ObjSet, OnObjSet);
    SetCommandHandler(e, Op::ObjDel, OnObjDel);
    SetCommandHandler(e, Op::ObjIn, OnObjIn);
    SetCommandHandler(e, Op::Obj, OnObj);
    e.services.sprites = &service_;
}

void Sprites::ResetGame(Engine& e) { ResetSpriteLayout(e); }

void Sprites::Animate(Engine& e) { AdvanceSlide(e); }

void Sprites::RestoreImages(Engine& e, bool) {
    // Every image went; the pictures stay held. The display caches were
    // emptied by the picture cache's own step before this one.
    for (ObjectLayer& obj : e.st.graph.objects) obj.graph.release();
    ReloadObjects(e);
    RestoreSpriteImages(e);
}

}  // namespace kove
