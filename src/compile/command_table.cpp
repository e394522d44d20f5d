/*
 * Holds the two tables that tie script text to compiled code. There is one opcode row per opcode
 * byte, giving its name, operand layout and owning part, and there are keyword rows that map the
 * leading word of a line to an opcode, an optional selector byte and an encoder. The compiler
 * finds a row with FindConstruct or FindKeyword and hands it to EncodeOperands. EncodeOperands
 * writes the selector, then either runs the row's encoder on a CommandWriter or writes the fields
 * in layout order. RowForRecord goes the other way, from a record back to its rows. Two
 * static_asserts make the build fail when the tables disagree.
 */
#include "compile/command_table.h"

#include <array>

#include "compile/expression.h"
#include "compile/list_field.h"
#include "platform/sjis.h"

namespace kove {

std::string CommandWriter::Field(int n) const { return ListField(Operand(), n); }
// FieldOrEol can return kEndOfList for a field past the end of the list, which lets encoders such
// as SPR and SET_SPR stop there while still treating an empty field in the middle as a field.
std::string CommandWriter::FieldOrEol(int n) const { return ListFieldOrEol(Operand(), n); }
// The field is always parsed and its value always used; a non-empty field that is not a whole
// number only adds a warning naming the value it was read as.
int32_t CommandWriter::NumberOf(std::string_view field) {
    const int32_t value = ParseNumber(field);
    if (!field.empty() && !IsWholeNumber(field))
        Warning("operand " + std::string(field) + " is not a number: it is read as " + std::to_string(value));
    return value;
}
int32_t CommandWriter::Number(int n) { return NumberOf(Field(n)); }

// 0..128 is stored as is. Larger values are divided by 100 and moved up by 127, with 255 as the
// cap: 300 gives 130, 12800 gives 255 and 12900 (129 > 128) also gives 255. 129..199 give 128, the
// same as a plain 128. Negative values wrap, so -1 gives 255.
uint8_t EffectByte(int32_t v) {
    if (v >= 0 && v <= 128) return uint8_t(v);
    if (v > 128) return v / 100 > 128 ? 255 : uint8_t(v / 100 + 127);
    return uint8_t(v);
}

namespace {

bool StartsWithDigit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// A field that defaults to `fallback` when missing or empty.
int32_t NumberOr(CommandWriter& w, int n, int32_t fallback) {
    std::string f = w.Field(n);
    return f.empty() ? fallback : w.NumberOf(f);
}

// Encoders shared by several rows.
void EncodeWholeString(CommandWriter& w) { w.String(w.Operand()); }

// The title is shown, never looked up: a compile that keeps case stores it
// as written, inner blanks included ("My Game"), without the blanks around.
void EncodeTitle(CommandWriter& w) {
    // Without KeepCase the title goes through String like any other operand.
    if (!w.KeepCase()) return w.String(w.Operand());
    std::string_view text = w.RawOperand();
    const size_t first = text.find_first_not_of(' ');
    // An operand of blanks only is stored as an empty string.
    if (first == std::string_view::npos) return w.StringAsWritten({});
    // The length last - first + 1 trims both ends: in "  My Game " first is 2 and last is 8,
    // giving the 7 characters "My Game".
    w.StringAsWritten(text.substr(first, text.find_last_not_of(' ') - first + 1));
}
void EncodeWholeByte(CommandWriter& w) { w.Byte(w.NumberOf(w.Operand())); }
void EncodeEffectDefault1(CommandWriter& w) { w.Effect(NumberOr(w, 0, 1)); }
void EncodeIndexOrAll(CommandWriter& w) {
    int32_t n = w.Number(0);
    // Any negative number becomes byte 255; other values go to Byte unchanged.
    w.Byte(n < 0 ? 255 : n);
}
void EncodeBackground(CommandWriter& w) {
    std::string image = w.Field(0);
    // Without an image name the command reports an error and is cancelled instead of writing
    // operands.
    if (image.empty()) {
        w.Error(Utf8ToSjis("パラメータ不正"));
        w.Cancel();
        return;
    }
    // The effect comes from field 1 but is written first, matching the "es" layout of BG and
    // BGKEEP.
    w.Effect(NumberOr(w, 1, 1));
    w.String(image);
}
void EncodeChoice(CommandWriter& w) {
    w.SetBlockType(0);
    w.ChoiceTable();
}
void EncodeCjmp(CommandWriter& w) {
    w.SetBlockType(0);
    // An empty operand is compiled as the value S6.
    w.Value(w.Operand().empty() ? "S6" : w.Operand());
    w.ChoiceTable();
}

void EncodeSprites(CommandWriter& w) {
    int32_t effect = 1;
    std::array<std::string, 6> names;
    size_t count = 0;
    // Up to six fields are read until the list ends. A field that starts with a digit sets the
    // effect (the last one wins), and every other field, empty ones included, becomes a name:
    // "A,2,B" gives effect 2 and names A, B. The output follows "e*s": effect, count, names.
    for (int k = 0; k < 6; ++k) {
        std::string f = w.FieldOrEol(k);
        if (f == kEndOfList) break;
        if (StartsWithDigit(f)) effect = ParseNumber(f);
        else names[count++] = f;
    }
    w.Effect(effect);
    w.Byte(int32_t(count));
    for (size_t k = 0; k < count; ++k) w.String(names[k]);
}

void EncodeBring(CommandWriter& w) {
    int speed = 1;
    std::array<int32_t, 4> numbers{};
    int count = 0;
    // Reading stops at the first empty field, and FAST and SLOW use up fields of the four. For
    // example, "FAST,3,4" writes speed 0, count 2, then 3 and 4, the "b*b" layout.
    for (int k = 0; k < 4; ++k) {
        std::string f = w.Field(k);
        if (f.empty()) break;
        if (f == "FAST") speed = 0;
        else if (f == "SLOW") speed = 2;
        else numbers[count++] = w.NumberOf(f);
    }
    w.Byte(speed);
    w.Byte(count);
    for (int k = 0; k < count; ++k) w.Byte(numbers[k]);
}

void EncodeWatch(CommandWriter& w) {
    std::string f = w.Field(0);
    // ON and OFF write only the byte 255 or 254 and no value, which the '?' in the "b?v" layout
    // allows; a number is followed by the value in field 1.
    if (f == "ON") return w.Byte(255);
    if (f == "OFF") return w.Byte(254);
    w.Byte(w.NumberOf(f));
    w.Value(w.Field(1));
}

void EncodeObject(CommandWriter& w) {
    std::array<std::string, 6> fields;
    // The first three fields are always written, even when empty. Fields 3..5 are added up to the
    // first empty one, and the count byte starts the "*v" list.
    int count = 3;
    for (int k = 0; k < 3; ++k) fields[k] = w.Field(k);
    for (int k = 3; k < 6; ++k) {
        fields[k] = w.Field(k);
        if (fields[k].empty()) break;
        count = k + 1;
    }
    w.Byte(count);
    for (int k = 0; k < count; ++k) w.Value(fields[k]);
}

// The speed of SCROLL is a plain decimal number (an optional minus and
// digits); anything else, or nothing, is the default 1.
void EncodeScroll(CommandWriter& w) {
    w.String(w.Field(0));
    w.Byte(w.Number(1));
    std::string f = w.Field(2);
    // digits skips a leading minus. "-5" is plain and gives -5, while "-", "", "5x" and "+5" all
    // give 1.
    size_t digits = f.starts_with('-') ? 1 : 0;
    bool plain = f.size() > digits && f.find_first_not_of("0123456789", digits) == std::string::npos;
    w.Byte(plain ? ParseNumber(f) : 1);
}

void EncodeSetSprite(CommandWriter& w) {
    std::string op = w.Operand();
    int kind = 0;
    if (!op.empty()) {
        // The first letter picks the kind: X 0, Y 1, A 2, R 3. Any other letter marks the kind -1,
        // which is written as 0 with the operand kept whole.
        switch (op[0]) {
            case 'X': kind = 0; break;
            case 'Y': kind = 1; break;
            case 'A': kind = 2; break;
            case 'R': kind = 3; break;
            default: kind = -1; break;
        }
    }
    // R writes only its kind byte; the '?' in the "b?*w" layout lets the record end there.
    if (kind == 3) return w.Byte(3);
    // For X, Y and A the first two characters are dropped before the values are split.
    if (kind >= 0 && !op.empty()) op.erase(0, std::min<size_t>(2, op.size()));
    w.Byte(kind < 0 ? 0 : kind);
    std::array<int32_t, 5> values{};
    int count = 0;
    for (int k = 0; k < 5; ++k) {
        std::string f = ListFieldOrEol(op, k);
        if (f == kEndOfList) break;
        // At most five values are written, and an empty field is written as 0x7FFF.
        values[count++] = f.empty() ? 0x7FFF : w.NumberOf(f);
    }
    w.Byte(count);
    for (int k = 0; k < count; ++k) w.Word(values[k]);
}

void EncodeBackgroundMovie(CommandWriter& w) {
    std::string op = w.Operand();
    // A leading '!' is stripped from the name and makes the last byte 0 instead of 1.
    bool once = op.starts_with('!');
    if (once) op.erase(0, 1);
    std::string effect = ListField(op, 1);
    w.String(ListField(op, 0));
    w.Effect(effect.empty() ? 1 : w.NumberOf(effect));
    w.Byte(once ? 0 : 1);
}

void EncodeFace(CommandWriter& w) {
    std::string mode = w.Field(1);
    // A mode that does not start with a digit is 1. The mode comes from field 1 but is written
    // before the name, as "bs" needs.
    w.Byte(StartsWithDigit(mode) ? ParseNumber(mode) : 1);
    w.String(w.Field(0));
}

void EncodeUntil(CommandWriter& w) {
    const std::string& op = w.Operand();
    // CV gives 1, SE gives 2, and anything else, empty included, gives 0.
    w.Byte(op == "CV" ? 1 : op == "SE" ? 2 : 0);
}

void EncodeLoop(CommandWriter& w) {
    w.SetBlockType(2);
    w.MarkLoopStart();
    // A LOOP without a condition writes the kAlwaysTrue bytes where the expression would go.
    if (w.Operand().empty()) w.Bytes(kAlwaysTrue);
    else w.Expression(w.RawOperand());
}

void EncodeIf(CommandWriter& w) {
    // The condition is written before the block is marked, so it is the record's only operand,
    // matching the "x" layout.
    w.Expression(w.RawOperand());
    w.SetBlockType(1);
    w.IfContinuation();
}

// The operand fields in the order of the layout: field k for the k-th
// letter. Only plain letters can be written this way (see the check below).
void EncodeInLayoutOrder(CommandWriter& w, std::string_view layout) {
    // The field index moves on with every letter, so field k always belongs to the k-th letter,
    // even for letters this loop does not write.
    int field = 0;
    for (char kind : layout) {
        switch (kind) {
            case 'b': w.Byte(w.Number(field)); break;
            case 'w': w.Word(w.Number(field)); break;
            case 'd': w.Long(w.Number(field)); break;
            case 'e': w.Effect(w.Number(field)); break;
            case 's': w.String(w.Field(field)); break;
            default: break;
        }
        ++field;
    }
}

constexpr bool IsPlainLayout(std::string_view layout) {
    return layout.find_first_not_of("bwdes") == std::string_view::npos;
}

#define OP(op, name, layout, owner, built) {Op::op, name, layout, Owner::owner, Built::built}

// One row per opcode, kept in ascending opcode-byte order (checked below). Each layout string
// lists the operand letters that DecodeOne reads: '*' is a counted list of the next letter, '?'
// ends the record if no bytes remain, 'n' is a choice table.
constexpr OpcodeRow kOpcodes[] = {
    // Line-level records.
    OP(Nop, "NOP", "", Script, Yes),
    OP(Text, "TEXT", "s", Text, Yes),
    OP(Comment, "COMMENT", "s", Script, Yes),
    OP(Blank, "BLANK", "", Script, Yes),
    OP(Wait, "WAIT", "", Text, Yes),
    OP(Page, "PAGE", "", Text, Yes),
    OP(Let, "LET", "x", Script, Yes),
    OP(Label, "LABEL", "l", Script, Yes),
    OP(BlockOpen, "{", "bo", Script, Yes),
    OP(BlockClose, "}", "bo", Script, Yes),
    OP(Option, "OPTION", "sx", Script, Yes),
    OP(NameSlot, "NAME_SLOT", "b", Text, Yes),
    OP(Name, "NAME", "s", Text, Yes),
    OP(Unknown, "UNKNOWN", "s", Script, Yes),
    // Commands.
    OP(Bg, "BG", "es", Graph, Yes),
    OP(BgKeep, "BGKEEP", "es", Graph, Yes),
    OP(Spr, "SPR", "e*s", Sprites, Yes),
    OP(Clrs, "CLRS", "e", Sprites, Yes),
    OP(Cv, "CV", "s", Sound, Yes),
    OP(Se, "SE", "s", Sound, Yes),
    OP(SeLoop, "SELOOP", "sb", Sound, Yes),
    OP(SeOff, "SEOFF", "b", Sound, Yes),
    OP(XFade, "XFADE", "", Sound, Yes),
    OP(Music, "MUSIC", "w", Sound, Yes),
    OP(Jmp, "JMP", "bs", Script, Yes),
    OP(Call, "CALL", "s", Script, Yes),
    OP(Go, "GO", "s", Script, Yes),
    OP(If, "IF", "x", Script, Yes),
    OP(Else, "ELSE", "", Script, Yes),
    OP(End, "END", "", Script, Yes),
    OP(Stop, "STOP", "", Script, Yes),
    OP(Select, "SELECT", "vn", Choices, Yes),
    OP(ClickMap, "CLICKMAP", "sn", Choices, Yes),
    OP(Shake, "SHAKE", "bww", Graph, Yes),
    OP(WinOpen, "WIN_OPEN", "w", Text, Yes),
    OP(WinClose, "WIN_CLOSE", "w", Text, Yes),
    OP(Sleep, "SLEEP", "w", Script, Yes),
    OP(Until, "UNTIL", "b", Sound, Yes),
    OP(GameInit, "GAMEINIT", "", Save, Yes),
    OP(Loop, "LOOP", "x", Script, Yes),
    OP(Switch, "SWITCH", "n", Choices, Yes),
    OP(Bring, "BRING", "b*b", Sprites, Yes),
    OP(Title, "TITLE", "s", Graph, Yes),
    OP(SaveCtrl, "SAVECTRL", "b", Save, Yes),
    OP(Mask, "MASK", "s", Transitions, Yes),
    OP(Map, "MAP", "s", GameScreens, No),
    OP(DbgMode, "DBG_MODE", "b", Debug, Yes),
    OP(GameClr, "GAMECLR", "", Save, No),
    OP(ExitGame, "EXITGAME", "", SystemScreens, No),
    OP(Load, "LOAD", "b", Save, No),
    OP(Cjmp, "CJMP", "vn", Choices, Yes),
    OP(SetName, "SETNAME", "sb", Text, No),
    OP(Config, "CONFIG", "", SystemScreens, No),
    OP(Viewer, "VIEWER", "b", Viewer, No),
    OP(Ovr, "OVR", "es", Graph, Yes),
    OP(Watch, "WATCH", "b?v", Debug, Yes),
    OP(ObjSet, "OBJ_SET", "bswwb", Objects, Yes),
    OP(ObjDel, "OBJ_DEL", "b", Objects, Yes),
    OP(ObjIn, "OBJ_IN", "bbwwww", Objects, Yes),
    OP(Anim, "ANIM", "s", Graph, Yes),
    OP(Maintenance, "MAINTENANCE", "b", SystemScreens, Yes),
    OP(Break, "BREAK", "", Script, Yes),
    OP(MakeMask, "MAKE_MASK", "b", Transitions, Yes),
    OP(TwSet, "TW_SET", "b", Text, Yes),
    OP(Web, "WEB", "s", SystemScreens, Yes),
    OP(Face, "FACE", "bs", Sprites, Yes),
    OP(Vsync, "VSYNC", "", Script, Yes),
    OP(Obj, "OBJ", "*v", Objects, Yes),
    OP(Special, "SPECIAL", "b", GameScreens, Yes),
    OP(Scroll, "SCROLL", "sbb", Graph, Yes),
    OP(RollMode, "ROLLMODE", "bwwb", GameScreens, No),
    OP(GraEntry, "GRA_ENTRY", "s", Graph, Yes),
    OP(Game, "GAME", "", GameScreens, Yes),
    OP(Update, "UPDATE", "e", Transitions, Yes),
    OP(InSpr, "IN_SPR", "bwww", Sprites, Yes),
    OP(OutSpr, "OUT_SPR", "bwww", Sprites, Yes),
    OP(MovSpr, "MOV_SPR", "bwww", Sprites, Yes),
    OP(Click, "CLICK", "", Text, Yes),
    OP(Cls, "CLS", "", Text, Yes),
    OP(PosSpr, "POS_SPR", "bwww", Sprites, Yes),
    OP(MFade, "MFADE", "ws", Transitions, Yes),
    OP(Char, "CHAR", "bsww", Sprites, Yes),
    OP(DelChar, "DEL_CHAR", "b", Sprites, Yes),
    OP(MemClr, "MEMCLR", "", Graph, Yes),
    OP(Multi, "MULTI", "s", Sound, Yes),
    OP(ChgTw, "CHG_TW", "swwwwwwwwww", Text, Yes),
    OP(TwMode, "TW_MODE", "b", Text, Yes),
    OP(TransSpr, "TRANS_SPR", "bb", Sprites, Yes),
    OP(ZoomSpr, "ZOOM_SPR", "bww", Sprites, Yes),
    OP(Dict, "DICT", "w", Text, Yes),
    OP(SaveThmb, "SAVE_THMB", "s", Graph, Yes),
    OP(LpSeFo, "LPSEFO", "wb", Sound, Yes),
    OP(BgZoom, "BGZOOM", "wwww", Graph, Yes),
    OP(LpSeFi, "LPSEFI", "swb", Sound, Yes),
    OP(LpSeXf, "LPSEXF", "sw", Sound, Yes),
    OP(ReadFlag, "READFLAG", "bdd", Save, Yes),
    OP(SeenFlag, "SEENFLAG", "bss", Save, No),
    OP(SetSpr, "SET_SPR", "b?*w", Sprites, Yes),
    OP(BgAnim, "BG_ANIM", "seb", Graph, Yes),
    OP(BgCv, "BGCV", "s", Sound, Yes),
    OP(ExitKaiso, "EXIT_KAISO", "", Script, Yes),
    OP(Call2, "CALL2", "s", Script, Yes),
};

#undef OP

// Row index by opcode byte; -1 for opcodes that are never written.
constexpr std::array<int16_t, 256> kRowOfOpcode = [] {
    // Built at compile time: every byte without a row stays -1.
    std::array<int16_t, 256> at{};
    at.fill(-1);
    for (size_t k = 0; k < std::size(kOpcodes); ++k) at[OpcodeByte(kOpcodes[k].op)] = int16_t(k);
    return at;
}();

// The opcode must have a row; kRowOfOpcode holds -1 for the others.
constexpr const OpcodeRow& Row(Op op) { return kOpcodes[size_t(kRowOfOpcode[OpcodeByte(op)])]; }

// Strictly rising bytes rule out both duplicate rows and rows out of order.
constexpr bool OneRowPerOpcodeInOrder() {
    for (size_t k = 1; k < std::size(kOpcodes); ++k)
        if (OpcodeByte(kOpcodes[k - 1].op) >= OpcodeByte(kOpcodes[k].op)) return false;
    return true;
}
static_assert(OneRowPerOpcodeInOrder(), "opcode rows must be in opcode order, one per opcode");


// CON and KW have selector -1, so no selector byte is written and the opcode layout is used whole.
#define CON(kw, op, enc) {RowKind::Construct, kw, Op::op, -1, enc}
#define KW(kw, op, enc) {RowKind::Keyword, kw, Op::op, -1, enc}
#define KWS(kw, op, sel, enc) {RowKind::Keyword, kw, Op::op, sel, enc}

// nullptr encoders write the operand fields in layout order.
constexpr KeywordRow kKeywords[] = {
    // Choice constructs.
    CON("SELECT", Select, [](CommandWriter& w) {
        // The value, then the choice table, to match the "vn" layout of SELECT.
        w.SetBlockType(0);
        w.Value(w.Operand());
        w.ChoiceTable();
    }),
    CON("SWITCH", Switch, EncodeChoice),
    CON("CLICKMAP", ClickMap, [](CommandWriter& w) {
        // The map name, then the choice table, to match the "sn" layout of CLICKMAP.
        w.SetBlockType(0);
        w.String(w.Operand());
        w.ChoiceTable();
    }),
    CON("CJMP", Cjmp, EncodeCjmp),

    // Keywords in search order.
    KW("BG ", Bg, EncodeBackground),
    KW("GRA ", Bg, EncodeBackground),
    KW("BGKEEP ", BgKeep, EncodeBackground),
    KW("SPR", Spr, EncodeSprites),
    KW("CLRS", Clrs, EncodeEffectDefault1),
    KW("CLRB", Clrs, EncodeEffectDefault1),
    KW("CV ", Cv, EncodeWholeString),
    KW("SE ", Se, nullptr),
    KW("SELOOP", SeLoop, nullptr),
    KW("SEOFF", SeOff, nullptr),
    KW("XFADE ", XFade, nullptr),
    KW("MUSIC ", Music, nullptr),
    KWS("JMP ", Jmp, kSelectJmp, EncodeWholeString),
    KWS("CHAIN ", Jmp, kSelectChain, EncodeWholeString),
    KW("CALL ", Call, EncodeWholeString),
    KW("GO ", Go, EncodeWholeString),
    KW("IF ", If, EncodeIf),
    KW("ELSE", Else, [](CommandWriter& w) { w.SetBlockType(1); }),
    KW("END", End, nullptr),
    KW("RETURN", End, nullptr),
    KW("STOP", Stop, nullptr),
    KW("SHAKE ", Shake, nullptr),
    KW("WIN_OPEN", WinOpen, nullptr),
    KW("WIN_CLOSE", WinClose, nullptr),
    KW("SLEEP ", Sleep, nullptr),
    KW("UNTIL", Until, EncodeUntil),
    KW("GAMEINIT", GameInit, nullptr),
    KW("LOOP", Loop, EncodeLoop),
    KW("BRING ", Bring, EncodeBring),
    KW("TITLE ", Title, EncodeTitle),
    KW("SAVECTRL ", SaveCtrl, nullptr),
    KW("MASK", Mask, EncodeWholeString),
    KW("MAP", Map, EncodeWholeString),
    KW("DBG_MODE", DbgMode, nullptr),
    KW("GAMECLR", GameClr, nullptr),
    KW("EXITGAME", ExitGame, nullptr),
    KW("LOAD", Load, nullptr),
    // Never reached by the search: the construct of the same name is
    // recognised first. Kept so that the keyword list is complete.
    KW("CJMP", Cjmp, EncodeCjmp),
    KW("SETNAME", SetName, [](CommandWriter& w) {
        // The name, then the number from field 1, as the "sb" layout orders them.
        w.StringAppended(w.Field(0));
        w.Byte(w.Number(1));
    }),
    KW("CONFIG", Config, nullptr),
    KW("VIEWER ", Viewer, nullptr),
    KW("OVR ", Ovr, [](CommandWriter& w) {
        // The effect in field 1 (default 1) is written before the name in field 0, to match "es".
        w.Effect(NumberOr(w, 1, 1));
        w.String(w.Field(0));
    }),
    KW("WATCH ", Watch, EncodeWatch),
    KW("OBJ_SET ", ObjSet, nullptr),
    KW("OBJ_DEL ", ObjDel, EncodeIndexOrAll),
    KWS("OBJ_IN ", ObjIn, kSelectObjIn, nullptr),
    KWS("OBJ_OUT ", ObjIn, kSelectObjOut, nullptr),
    KWS("OBJ_MOV ", ObjIn, kSelectObjMov, nullptr),
    KW("ANIM ", Anim, EncodeWholeString),
    KW("MAINTENANCE", Maintenance, EncodeWholeByte),
    KW("BREAK", Break, nullptr),
    KW("MAKE_MASK ", MakeMask, EncodeWholeByte),
    KW("TW_SET", TwSet, EncodeWholeByte),
    KW("WEB ", Web, [](CommandWriter& w) {
        // Every space and tab is removed, even inside the text, and the rest is stored as written:
        // "a b" gives "ab".
        std::string text;
        for (char c : w.RawOperand())
            if (c != ' ' && c != '\t') text += c;
        w.StringAsWritten(text);
    }),
    KW("FACE", Face, EncodeFace),
    KW("VSYNC", Vsync, nullptr),
    KW("OBJ ", Obj, EncodeObject),
    KW("SPECIAL", Special, nullptr),
    KW("SCROLL ", Scroll, EncodeScroll),
    KW("ROLLMODE ", RollMode, nullptr),
    KW("GRA_ENTRY ", GraEntry, EncodeWholeString),
    KW("GAME", Game, nullptr),
    KW("UPDATE", Update, nullptr),
    KW("IN_SPR ", InSpr, nullptr),
    KW("OUT_SPR ", OutSpr, nullptr),
    KW("MOV_SPR", MovSpr, nullptr),
    KW("CLICK", Click, nullptr),
    KW("CLS", Cls, nullptr),
    KW("POS_SPR ", PosSpr, nullptr),
    KW("MFADE", MFade, nullptr),
    KW("CHAR", Char, nullptr),
    KW("DEL_CHAR", DelChar, EncodeIndexOrAll),
    KW("MEMCLR", MemClr, nullptr),
    KW("MULTI ", Multi, nullptr),
    KW("CHG_TW ", ChgTw, nullptr),
    KW("TW_MODE", TwMode, nullptr),
    KW("TRANS_SPR", TransSpr, nullptr),
    KW("ZOOM_SPR", ZoomSpr, nullptr),
    KW("DICT", Dict, nullptr),
    KW("SAVE_THMB", SaveThmb, nullptr),
    KW("LPSEFO", LpSeFo, nullptr),
    KW("BGZOOM", BgZoom, nullptr),
    KW("LPSEFI", LpSeFi, nullptr),
    KW("LPSEXF", LpSeXf, nullptr),
    KW("READFLAG", ReadFlag, nullptr),
    KW("SEENFLAG", SeenFlag, nullptr),
    KW("SET_SPR", SetSpr, EncodeSetSprite),
    KW("BG_ANIM", BgAnim, EncodeBackgroundMovie),
    KW("BGCV", BgCv, EncodeWholeString),
    KW("EXIT_KAISO", ExitKaiso, nullptr),
    KW("CALL2 ", Call2, EncodeWholeString),
};

#undef CON
#undef KW
#undef KWS

// The layout after a keyword's selector byte.
constexpr std::string_view OperandLayout(const KeywordRow& row) {
    // A selector row uses the opcode's leading 'b' for its selector, so its fields start at the
    // next letter: OBJ_IN's "bbwwww" leaves "bwwww".
    std::string_view layout = Row(row.op).layout;
    if (row.selector >= 0) layout.remove_prefix(1);
    return layout;
}

// Each keyword needs an opcode row, a selector row needs a leading 'b' to hold the selector, and a
// row with no encoder may only use letters that EncodeInLayoutOrder can write.
constexpr bool KeywordsFitTheirOpcodes() {
    for (const KeywordRow& row : kKeywords) {
        if (kRowOfOpcode[OpcodeByte(row.op)] < 0) return false;
        std::string_view layout = Row(row.op).layout;
        if (row.selector >= 0 && !layout.starts_with('b')) return false;
        if (!row.encode && !IsPlainLayout(OperandLayout(row))) return false;
    }
    return true;
}
static_assert(KeywordsFitTheirOpcodes(),
              "every keyword needs an opcode row, a selector needs a leading byte, and a keyword without an "
              "encoder a layout of plain letters");

bool BeginsWith(std::string_view text, const char* keyword) { return text.starts_with(keyword); }

// The first row whose keyword is a prefix wins, so order matters: GAMEINIT and GAMECLR come before
// GAME, and the trailing blank in "BG " keeps BG from catching BGKEEP or BG_ANIM.
const KeywordRow* FindRow(RowKind kind, std::string_view upperText) {
    for (auto& row : kKeywords)
        if (row.kind == kind && BeginsWith(upperText, row.keyword)) return &row;
    return nullptr;
}

}  // namespace

const char* OwnerName(Owner owner) {
    switch (owner) {
        case Owner::Script: return "script";
        case Owner::Graph: return "graph";
        case Owner::Transitions: return "transitions";
        case Owner::Sprites: return "sprites";
        case Owner::Objects: return "objects";
        case Owner::Text: return "text";
        case Owner::Sound: return "sound";
        case Owner::Save: return "save";
        case Owner::SystemScreens: return "system screens";
        case Owner::Viewer: return "viewer";
        case Owner::GameScreens: return "game screens";
        case Owner::Choices: return "choices";
        case Owner::Debug: return "debug";
    }
    // Reached only for a value outside the listed owners.
    return "?";
}

// One trailing blank is dropped, so "BG " is shown as "BG".
std::string_view KeywordRow::Name() const {
    std::string_view name = keyword;
    if (name.ends_with(' ')) name.remove_suffix(1);
    return name;
}

std::span<const OpcodeRow> OpcodeTable() { return kOpcodes; }
std::span<const KeywordRow> KeywordTable() { return kKeywords; }

const OpcodeRow* FindOpcode(uint8_t opcode) {
    const int16_t k = kRowOfOpcode[opcode];
    return k < 0 ? nullptr : &kOpcodes[size_t(k)];
}

const OpcodeRow& RowOf(Op op) { return Row(op); }

const KeywordRow* FindConstruct(std::string_view upperText) { return FindRow(RowKind::Construct, upperText); }
const KeywordRow* FindKeyword(std::string_view upperText) { return FindRow(RowKind::Keyword, upperText); }

void EncodeOperands(const KeywordRow& row, CommandWriter& w) {
    // The selector is written first so it lands in the layout's leading 'b'.
    if (row.selector >= 0) w.Byte(row.selector);
    if (row.encode) row.encode(w);
    else EncodeInLayoutOrder(w, OperandLayout(row));
}

std::string_view RecordRow::Name() const { return selected ? selected->Name() : std::string_view(opcode->name); }

// Only keywords that share an opcode through a selector are considered, and the one whose selector
// equals the first operand byte is picked. If none matches, or there are no operands, the first
// selector row of that opcode is kept. Opcodes without selector rows, such as BG, are left with no
// keyword, and Name falls back to the opcode name.
RecordRow RowForRecord(uint8_t opcode, std::span<const uint8_t> operands) {
    RecordRow found;
    found.opcode = FindOpcode(opcode);
    if (!found.opcode) return found;
    for (auto& row : kKeywords) {
        if (OpcodeByte(row.op) != opcode || row.selector < 0) continue;
        if (!operands.empty() && operands[0] == row.selector) {
            found.selected = &row;
            break;
        }
        if (!found.selected) found.selected = &row;
    }
    return found;
}

}  // namespace kove
