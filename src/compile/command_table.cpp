#include "compile/command_table.h"

#include <array>

#include "compile/expression.h"
#include "compile/list_field.h"
#include "platform/sjis.h"

namespace kove {

std::string CommandWriter::Field(int n) const { return ListField(Operand(), n); }
std::string CommandWriter::FieldOrEol(int n) const { return ListFieldOrEol(Operand(), n); }
int32_t CommandWriter::Number(int n) const { return ListFieldNumber(Operand(), n); }

uint8_t EffectByte(int32_t v) {
    if (v >= 0 && v <= 128) return uint8_t(v);
    if (v > 128) return v / 100 > 128 ? 255 : uint8_t(v / 100 + 127);
    return uint8_t(v);
}

namespace {

bool StartsWithDigit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// A field that defaults to `fallback` when missing or empty.
int32_t NumberOr(const CommandWriter& w, int n, int32_t fallback) {
    std::string f = w.Field(n);
    return f.empty() ? fallback : ParseNumber(f);
}

// Encoders shared by several rows.
void EncodeNone(CommandWriter&) {}
void EncodeWholeString(CommandWriter& w) { w.String(w.Operand()); }
void EncodeField0String(CommandWriter& w) { w.String(w.Field(0)); }
void EncodeField0Byte(CommandWriter& w) { w.Byte(w.Number(0)); }
void EncodeField0Word(CommandWriter& w) { w.Word(w.Number(0)); }
void EncodeWholeByte(CommandWriter& w) { w.Byte(ParseNumber(w.Operand())); }
void EncodeEffectDefault1(CommandWriter& w) { w.Effect(NumberOr(w, 0, 1)); }
void EncodeIndexOrAll(CommandWriter& w) {
    int32_t n = w.Number(0);
    w.Byte(n < 0 ? 255 : n);
}
void EncodeSpriteMotion(CommandWriter& w) {
    w.Byte(w.Number(0));
    for (int k = 1; k <= 3; ++k) w.Word(w.Number(k));
}
void EncodeBackground(CommandWriter& w) {
    std::string image = w.Field(0);
    if (image.empty()) {
        w.Error(Utf8ToSjis("パラメータ不正"));
        w.Cancel();
        return;
    }
    w.Effect(NumberOr(w, 1, 1));
    w.String(image);
}
void EncodeJump(CommandWriter& w, int chain) {
    w.Byte(chain);
    w.String(w.Operand());
}
void EncodeObjectMotion(CommandWriter& w, int kind) {
    w.Byte(kind);
    w.Byte(w.Number(0));
    for (int k = 1; k <= 4; ++k) w.Word(w.Number(k));
}
void EncodeChoice(CommandWriter& w) {
    w.SetBlockType(0);
    w.ChoiceTable();
}
void EncodeCjmp(CommandWriter& w) {
    w.SetBlockType(0);
    w.Value(w.Operand().empty() ? "S6" : w.Operand());
    w.ChoiceTable();
}

void EncodeSprites(CommandWriter& w) {
    int32_t effect = 1;
    std::array<std::string, 6> names;
    size_t count = 0;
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
    for (int k = 0; k < 4; ++k) {
        std::string f = w.Field(k);
        if (f.empty()) break;
        if (f == "FAST") speed = 0;
        else if (f == "SLOW") speed = 2;
        else numbers[count++] = ParseNumber(f);
    }
    w.Byte(speed);
    w.Byte(count);
    for (int k = 0; k < count; ++k) w.Byte(numbers[k]);
}

void EncodeWatch(CommandWriter& w) {
    std::string f = w.Field(0);
    if (f == "ON") return w.Byte(255);
    if (f == "OFF") return w.Byte(254);
    w.Byte(ParseNumber(f));
    w.Value(w.Field(1));
}

void EncodeObject(CommandWriter& w) {
    std::array<std::string, 6> fields;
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
    size_t digits = f.starts_with('-') ? 1 : 0;
    bool plain = f.size() > digits && f.find_first_not_of("0123456789", digits) == std::string::npos;
    w.Byte(plain ? ParseNumber(f) : 1);
}

void EncodeSetSprite(CommandWriter& w) {
    std::string op = w.Operand();
    int kind = 0;
    if (!op.empty()) {
        switch (op[0]) {
            case 'X': kind = 0; break;
            case 'Y': kind = 1; break;
            case 'A': kind = 2; break;
            case 'R': kind = 3; break;
            default: kind = -1; break;
        }
    }
    if (kind == 3) return w.Byte(3);
    if (kind >= 0 && !op.empty()) op.erase(0, std::min<size_t>(2, op.size()));
    w.Byte(kind < 0 ? 0 : kind);
    std::array<int32_t, 5> values{};
    int count = 0;
    for (int k = 0; k < 5; ++k) {
        std::string f = ListFieldOrEol(op, k);
        if (f == kEndOfList) break;
        values[count++] = f.empty() ? 0x7FFF : ParseNumber(f);
    }
    w.Byte(count);
    for (int k = 0; k < count; ++k) w.Word(values[k]);
}

void EncodeBackgroundMovie(CommandWriter& w) {
    std::string op = w.Operand();
    bool once = op.starts_with('!');
    if (once) op.erase(0, 1);
    std::string effect = ListField(op, 1);
    w.String(ListField(op, 0));
    w.Effect(effect.empty() ? 1 : ParseNumber(effect));
    w.Byte(once ? 0 : 1);
}

void EncodeFace(CommandWriter& w) {
    std::string mode = w.Field(1);
    w.Byte(StartsWithDigit(mode) ? ParseNumber(mode) : 1);
    w.String(w.Field(0));
}

void EncodeUntil(CommandWriter& w) {
    const std::string& op = w.Operand();
    w.Byte(op == "CV" ? 1 : op == "SE" ? 2 : 0);
}

void EncodeLoop(CommandWriter& w) {
    w.SetBlockType(2);
    w.MarkLoopStart();
    if (w.Operand().empty()) w.Bytes(kAlwaysTrue);
    else w.Expression(w.RawOperand());
}

void EncodeIf(CommandWriter& w) {
    w.Expression(w.RawOperand());
    w.SetBlockType(1);
    w.IfContinuation();
}

constexpr CommandHandler kNoHandler = nullptr;

#define REC(op, name, layout) {RowKind::Record, nullptr, op, name, layout, -1, nullptr, kNoHandler}
#define CON(kw, op, layout, enc) {RowKind::Construct, kw, op, kw, layout, -1, enc, kNoHandler}
#define KW(kw, op, name, layout, enc) {RowKind::Keyword, kw, op, name, layout, -1, enc, kNoHandler}
#define KWS(kw, op, name, layout, sel, enc) {RowKind::Keyword, kw, op, name, layout, sel, enc, kNoHandler}

const CommandRow kRows[] = {
    // Line-level records.
    REC(0, "NOP", ""),
    REC(1, "TEXT", "s"),
    REC(2, "COMMENT", "s"),
    REC(3, "BLANK", ""),
    REC(4, "WAIT", ""),
    REC(5, "PAGE", ""),
    REC(6, "LET", "x"),
    REC(7, "LABEL", "l"),
    REC(8, "{", "bo"),
    REC(9, "}", "bo"),
    REC(10, "OPTION", "sx"),
    REC(12, "NAME_SLOT", "b"),
    REC(13, "NAME", "s"),
    REC(14, "UNKNOWN", "s"),

    // Choice constructs.
    CON("SELECT", 33, "vn", [](CommandWriter& w) {
        w.SetBlockType(0);
        w.Value(w.Operand());
        w.ChoiceTable();
    }),
    CON("SWITCH", 42, "n", EncodeChoice),
    CON("CLICKMAP", 34, "sn", [](CommandWriter& w) {
        w.SetBlockType(0);
        w.String(w.Operand());
        w.ChoiceTable();
    }),
    CON("CJMP", 52, "vn", EncodeCjmp),

    // Keywords in search order.
    KW("BG ", 16, "BG", "es", EncodeBackground),
    KW("GRA ", 16, "GRA", "es", EncodeBackground),
    KW("BGKEEP ", 17, "BGKEEP", "es", EncodeBackground),
    KW("SPR", 18, "SPR", "e*s", EncodeSprites),
    KW("CLRS", 19, "CLRS", "e", EncodeEffectDefault1),
    KW("CLRB", 19, "CLRB", "e", EncodeEffectDefault1),
    KW("CV ", 20, "CV", "s", EncodeWholeString),
    KW("SE ", 21, "SE", "s", EncodeField0String),
    KW("SELOOP", 22, "SELOOP", "sb", [](CommandWriter& w) {
        w.String(w.Field(0));
        w.Byte(w.Number(1));
    }),
    KW("SEOFF", 23, "SEOFF", "b", EncodeField0Byte),
    KW("XFADE ", 24, "XFADE", "", EncodeNone),
    KW("MUSIC ", 25, "MUSIC", "w", EncodeField0Word),
    KWS("JMP ", 26, "JMP", "bs", 0, [](CommandWriter& w) { EncodeJump(w, 0); }),
    KWS("CHAIN ", 26, "CHAIN", "bs", 1, [](CommandWriter& w) { EncodeJump(w, 1); }),
    KW("CALL ", 27, "CALL", "s", EncodeWholeString),
    KW("GO ", 28, "GO", "s", EncodeWholeString),
    KW("IF ", 29, "IF", "x", EncodeIf),
    KW("ELSE", 30, "ELSE", "", [](CommandWriter& w) { w.SetBlockType(1); }),
    KW("END", 31, "END", "", EncodeNone),
    KW("RETURN", 31, "RETURN", "", EncodeNone),
    KW("STOP", 32, "STOP", "", EncodeNone),
    KW("SHAKE ", 35, "SHAKE", "bww", [](CommandWriter& w) {
        w.Byte(w.Number(0));
        w.Word(w.Number(1));
        w.Word(w.Number(2));
    }),
    KW("WIN_OPEN", 36, "WIN_OPEN", "w", EncodeField0Word),
    KW("WIN_CLOSE", 37, "WIN_CLOSE", "w", EncodeField0Word),
    KW("SLEEP ", 38, "SLEEP", "w", EncodeField0Word),
    KW("UNTIL", 39, "UNTIL", "b", EncodeUntil),
    KW("GAMEINIT", 40, "GAMEINIT", "", EncodeNone),
    KW("LOOP", 41, "LOOP", "x", EncodeLoop),
    KW("BRING ", 43, "BRING", "b*b", EncodeBring),
    KW("TITLE ", 44, "TITLE", "s", EncodeWholeString),
    KW("SAVECTRL ", 45, "SAVECTRL", "b", EncodeField0Byte),
    KW("MASK", 46, "MASK", "s", EncodeWholeString),
    KW("MAP", 47, "MAP", "s", EncodeWholeString),
    KW("DBG_MODE", 48, "DBG_MODE", "b", EncodeField0Byte),
    KW("GAMECLR", 49, "GAMECLR", "", EncodeNone),
    KW("EXITGAME", 50, "EXITGAME", "", EncodeNone),
    KW("LOAD", 51, "LOAD", "b", EncodeField0Byte),
    // Never reached by the search: the construct of the same name is
    // recognised first. Kept so that the keyword list is complete.
    KW("CJMP", 52, "CJMP", "vn", EncodeCjmp),
    KW("SETNAME", 53, "SETNAME", "sb", [](CommandWriter& w) {
        w.StringAppended(w.Field(0));
        w.Byte(w.Number(1));
    }),
    KW("CONFIG", 54, "CONFIG", "", EncodeNone),
    KW("VIEWER ", 55, "VIEWER", "b", EncodeField0Byte),
    KW("OVR ", 56, "OVR", "es", [](CommandWriter& w) {
        w.Effect(NumberOr(w, 1, 1));
        w.String(w.Field(0));
    }),
    KW("WATCH ", 57, "WATCH", "b?v", EncodeWatch),
    KW("OBJ_SET ", 59, "OBJ_SET", "bswwb", [](CommandWriter& w) {
        w.Byte(w.Number(0));
        w.String(w.Field(1));
        w.Word(w.Number(2));
        w.Word(w.Number(3));
        w.Byte(w.Number(4));
    }),
    KW("OBJ_DEL ", 60, "OBJ_DEL", "b", EncodeIndexOrAll),
    KWS("OBJ_IN ", 61, "OBJ_IN", "bbwwww", 0, [](CommandWriter& w) { EncodeObjectMotion(w, 0); }),
    KWS("OBJ_OUT ", 61, "OBJ_OUT", "bbwwww", 1, [](CommandWriter& w) { EncodeObjectMotion(w, 1); }),
    KWS("OBJ_MOV ", 61, "OBJ_MOV", "bbwwww", 2, [](CommandWriter& w) { EncodeObjectMotion(w, 2); }),
    KW("ANIM ", 65, "ANIM", "s", EncodeWholeString),
    KW("MAINTENANCE", 66, "MAINTENANCE", "b", EncodeWholeByte),
    KW("BREAK", 67, "BREAK", "", EncodeNone),
    KW("MAKE_MASK ", 68, "MAKE_MASK", "b", EncodeWholeByte),
    KW("TW_SET", 69, "TW_SET", "b", EncodeWholeByte),
    KW("WEB ", 70, "WEB", "s", [](CommandWriter& w) {
        std::string text;
        for (char c : w.RawOperand())
            if (c != ' ' && c != '\t') text += c;
        w.StringAsWritten(text);
    }),
    KW("FACE", 71, "FACE", "bs", EncodeFace),
    KW("VSYNC", 72, "VSYNC", "", EncodeNone),
    KW("OBJ ", 73, "OBJ", "*v", EncodeObject),
    KW("SPECIAL", 74, "SPECIAL", "b", EncodeField0Byte),
    KW("SCROLL ", 75, "SCROLL", "sbb", EncodeScroll),
    KW("ROLLMODE ", 76, "ROLLMODE", "bwwb", [](CommandWriter& w) {
        w.Byte(w.Number(0));
        w.Word(w.Number(1));
        w.Word(w.Number(2));
        w.Byte(w.Number(3));
    }),
    KW("GRA_ENTRY ", 77, "GRA_ENTRY", "s", EncodeWholeString),
    KW("GAME", 78, "GAME", "", EncodeNone),
    KW("UPDATE", 79, "UPDATE", "e", [](CommandWriter& w) { w.Effect(w.Number(0)); }),
    KW("IN_SPR ", 80, "IN_SPR", "bwww", EncodeSpriteMotion),
    KW("OUT_SPR ", 81, "OUT_SPR", "bwww", EncodeSpriteMotion),
    KW("MOV_SPR", 82, "MOV_SPR", "bwww", EncodeSpriteMotion),
    KW("CLICK", 83, "CLICK", "", EncodeNone),
    KW("CLS", 84, "CLS", "", EncodeNone),
    KW("POS_SPR ", 85, "POS_SPR", "bwww", EncodeSpriteMotion),
    KW("MFADE", 86, "MFADE", "ws", [](CommandWriter& w) {
        w.Word(w.Number(0));
        w.String(w.Field(1));
    }),
    KW("CHAR", 87, "CHAR", "bsww", [](CommandWriter& w) {
        w.Byte(w.Number(0));
        w.String(w.Field(1));
        w.Word(w.Number(2));
        w.Word(w.Number(3));
    }),
    KW("DEL_CHAR", 88, "DEL_CHAR", "b", EncodeIndexOrAll),
    KW("MEMCLR", 89, "MEMCLR", "", EncodeNone),
    KW("MULTI ", 90, "MULTI", "s", EncodeField0String),
    KW("CHG_TW ", 91, "CHG_TW", "swwwwwwwwww", [](CommandWriter& w) {
        w.String(w.Field(0));
        for (int k = 1; k <= 10; ++k) w.Word(w.Number(k));
    }),
    KW("TW_MODE", 92, "TW_MODE", "b", EncodeField0Byte),
    KW("TRANS_SPR", 93, "TRANS_SPR", "bb", [](CommandWriter& w) {
        w.Byte(w.Number(0));
        w.Byte(w.Number(1));
    }),
    KW("ZOOM_SPR", 94, "ZOOM_SPR", "bww", [](CommandWriter& w) {
        w.Byte(w.Number(0));
        w.Word(w.Number(1));
        w.Word(w.Number(2));
    }),
    KW("DICT", 95, "DICT", "w", EncodeField0Word),
    KW("SAVE_THMB", 96, "SAVE_THMB", "s", EncodeField0String),
    KW("LPSEFO", 97, "LPSEFO", "wb", [](CommandWriter& w) {
        w.Word(w.Number(0));
        w.Byte(w.Number(1));
    }),
    KW("BGZOOM", 99, "BGZOOM", "wwww", [](CommandWriter& w) {
        for (int k = 0; k < 4; ++k) w.Word(w.Number(k));
    }),
    KW("LPSEFI", 100, "LPSEFI", "swb", [](CommandWriter& w) {
        w.String(w.Field(0));
        w.Word(w.Number(1));
        w.Byte(w.Number(2));
    }),
    KW("LPSEXF", 101, "LPSEXF", "sw", [](CommandWriter& w) {
        w.String(w.Field(0));
        w.Word(w.Number(1));
    }),
    KW("READFLAG", 102, "READFLAG", "bdd", [](CommandWriter& w) {
        w.Byte(w.Number(0));
        w.Long(w.Number(1));
        w.Long(w.Number(2));
    }),
    KW("SEENFLAG", 103, "SEENFLAG", "bss", [](CommandWriter& w) {
        w.Byte(w.Number(0));
        w.String(w.Field(1));
        w.String(w.Field(2));
    }),
    KW("SET_SPR", 104, "SET_SPR", "b?*w", EncodeSetSprite),
    KW("BG_ANIM", 105, "BG_ANIM", "seb", EncodeBackgroundMovie),
    KW("BGCV", 106, "BGCV", "s", EncodeWholeString),
    KW("EXIT_KAISO", 107, "EXIT_KAISO", "", EncodeNone),
    KW("CALL2 ", 108, "CALL2", "s", EncodeWholeString),
};

#undef REC
#undef CON
#undef KW
#undef KWS

bool BeginsWith(std::string_view text, const char* keyword) { return text.starts_with(keyword); }

}  // namespace

std::span<const CommandRow> CommandTable() { return kRows; }

const CommandRow* FindConstruct(std::string_view upperText) {
    for (auto& row : kRows)
        if (row.kind == RowKind::Construct && BeginsWith(upperText, row.keyword)) return &row;
    return nullptr;
}

const CommandRow* FindKeyword(std::string_view upperText) {
    for (auto& row : kRows)
        if (row.kind == RowKind::Keyword && BeginsWith(upperText, row.keyword)) return &row;
    return nullptr;
}

const CommandRow* RowForRecord(uint8_t opcode, std::span<const uint8_t> operands) {
    for (auto& row : kRows) {
        if (row.opcode != opcode) continue;
        if (row.selector < 0 || (!operands.empty() && operands[0] == row.selector)) return &row;
    }
    for (auto& row : kRows)
        if (row.opcode == opcode) return &row;
    return nullptr;
}

}  // namespace kove
