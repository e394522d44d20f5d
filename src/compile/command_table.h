// The command table: what every opcode of a compiled script is, and how
// script text turns into it.
//
// The opcode table has one row per opcode (Op): its mnemonic in listings
// and traces, its operand layout (the validator and the disassembler read
// records by it; the compiler writes the plain ones from it) and who runs
// it at run time: the owning subsystem, and whether that owner's handler
// is built yet. The interpreter installs handlers by opcode and checks the
// registered ones against these rows.
//
// The keyword table says how command lines name opcodes:
//  - Construct rows: SELECT, SWITCH, CLICKMAP and CJMP, recognised before
//    the keyword search; their operand is the text after the keyword and
//    one more character.
//  - Keyword rows, in search order: the first keyword that the upper-cased
//    command line begins with wins. A keyword that ends with a blank needs
//    that blank in the line.
// Several keywords may share an opcode. Where their records differ, the
// first operand byte (the selector) tells them apart: JMP/CHAIN and
// OBJ_IN/OBJ_OUT/OBJ_MOV. BG/GRA, CLRS/CLRB and END/RETURN write the same
// records and list under the opcode's mnemonic.
//
// The line-level records that the compiler writes by the first character
// of a line (text, comment, label, blocks, options, ...) have no keyword.
//
// Operand layouts are strings of these letters (little-endian integers):
//   b byte            w 16-bit signed      d 32-bit signed
//   s string index (0xFFFF none)           v value reference
//   e effect byte     x expression (ends with 0xFF)
//   l label index (byte)                   o code offset (16-bit)
//   n choice table: byte count, count code offsets, one more code offset
//   *X a count byte, then that many X      ? the rest only when bytes remain
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kove {

struct Engine;
struct RecordView;

// What a keyword's encoder gets from the compiler: its operand text and the
// ways to write operand bytes. The compiler implements it.
class CommandWriter {
public:
    virtual ~CommandWriter() = default;

    // Operand text after the keyword: blanks and tabs removed, upper-cased.
    virtual const std::string& Operand() const = 0;
    // Operand text after the keyword as written (tabs and comments already
    // gone): the IF continuation and WEB's letter case use it.
    virtual const std::string& RawOperand() const = 0;

    std::string Field(int n) const;        // ListField of Operand()
    std::string FieldOrEol(int n) const;   // ListFieldOrEol of Operand()
    // ParseNumber of a field; a field that is not empty and not wholly a
    // number (it reads as 0, or as the number it starts with) gets a
    // warning. Number(n) reads field n of Operand() so.
    int32_t NumberOf(std::string_view field);
    int32_t Number(int n);

    virtual void Byte(int32_t v) = 0;      // low 8 bits
    virtual void Word(int32_t v) = 0;      // low 16 bits
    virtual void Long(int32_t v) = 0;
    virtual void Effect(int32_t v) = 0;    // EffectByte of v
    // String references: looked up ignoring case and appended when absent,
    // upper-cased or as written; or appended without lookup. Empty text
    // writes 0xFFFF.
    virtual void String(std::string_view text) = 0;
    virtual void StringAsWritten(std::string_view text) = 0;
    virtual void StringAppended(std::string_view text) = 0;
    // The compile keeps the author's letter case in what is shown to the
    // player as a name (speaker names, the window title).
    virtual bool KeepCase() const = 0;
    virtual void Value(std::string_view text) = 0;        // value reference
    virtual void Expression(std::string_view text) = 0;   // tokens and the end byte
    virtual void Bytes(std::span<const uint8_t> bytes) = 0;
    virtual void Error(std::string_view messageSjis) = 0;
    // Compiled as written, but probably not what was meant.
    virtual void Warning(std::string_view messageSjis) = 0;
    // The record turns into a NOP without operands: a command that cannot
    // be written.
    virtual void Cancel() = 0;

    // Structure: the block type that a following '{' takes (0 choice,
    // 1 IF/ELSE, 2 LOOP); remembering this record as the loop start; the IF
    // continuation ('@' command or '!' assignment after the condition); the
    // option table of a choice construct.
    virtual void SetBlockType(int type) = 0;
    virtual void MarkLoopStart() = 0;
    virtual void IfContinuation() = 0;
    virtual void ChoiceTable() = 0;
};

// Every opcode a compiled script holds. Opcodes 11, 15, 58, 62..64, 98 and
// those above Call2 are never written.
enum class Op : uint8_t {
    Nop = 0,  // also what a command that cannot be written turns into
    Text = 1,
    Comment = 2,
    Blank = 3,
    Wait = 4,
    Page = 5,
    Let = 6,
    Label = 7,
    BlockOpen = 8,
    BlockClose = 9,
    Option = 10,
    NameSlot = 12,
    Name = 13,
    Unknown = 14,
    Bg = 16,  // BG and GRA
    BgKeep = 17,
    Spr = 18,
    Clrs = 19,  // CLRS and CLRB
    Cv = 20,
    Se = 21,
    SeLoop = 22,
    SeOff = 23,
    XFade = 24,
    Music = 25,
    Jmp = 26,  // JMP and CHAIN, by selector
    Call = 27,
    Go = 28,
    If = 29,
    Else = 30,
    End = 31,  // END and RETURN
    Stop = 32,
    Select = 33,
    ClickMap = 34,
    Shake = 35,
    WinOpen = 36,
    WinClose = 37,
    Sleep = 38,
    Until = 39,
    GameInit = 40,
    Loop = 41,
    Switch = 42,
    Bring = 43,
    Title = 44,
    SaveCtrl = 45,
    Mask = 46,
    Map = 47,
    DbgMode = 48,
    GameClr = 49,
    ExitGame = 50,
    Load = 51,
    Cjmp = 52,
    SetName = 53,
    Config = 54,
    Viewer = 55,
    Ovr = 56,
    Watch = 57,
    ObjSet = 59,
    ObjDel = 60,
    ObjIn = 61,  // OBJ_IN, OBJ_OUT and OBJ_MOV, by selector
    Anim = 65,
    Maintenance = 66,
    Break = 67,
    MakeMask = 68,
    TwSet = 69,
    Web = 70,
    Face = 71,
    Vsync = 72,
    Obj = 73,
    Special = 74,
    Scroll = 75,
    RollMode = 76,
    GraEntry = 77,
    Game = 78,
    Update = 79,
    InSpr = 80,
    OutSpr = 81,
    MovSpr = 82,
    Click = 83,
    Cls = 84,
    PosSpr = 85,
    MFade = 86,
    Char = 87,
    DelChar = 88,
    MemClr = 89,
    Multi = 90,
    ChgTw = 91,
    TwMode = 92,
    TransSpr = 93,
    ZoomSpr = 94,
    Dict = 95,
    SaveThmb = 96,
    LpSeFo = 97,
    BgZoom = 99,
    LpSeFi = 100,
    LpSeXf = 101,
    ReadFlag = 102,
    SeenFlag = 103,
    SetSpr = 104,
    BgAnim = 105,
    BgCv = 106,
    ExitKaiso = 107,
    Call2 = 108,
};

// Selector bytes of the opcodes that keywords share by selector.
constexpr uint8_t kSelectJmp = 0, kSelectChain = 1;
constexpr uint8_t kSelectObjIn = 0, kSelectObjOut = 1, kSelectObjMov = 2;

// The opcode byte of an opcode.
constexpr uint8_t OpcodeByte(Op op) { return static_cast<uint8_t>(op); }

// The subsystem that runs an opcode's records.
enum class Owner : uint8_t {
    Script,         // the interpreter: control flow, waits, records that do nothing
    Graph,          // backgrounds, overlay, zoom, scrolling pictures, movies, shake
    Transitions,    // screen transitions and rule pictures
    Sprites,        // character sprites and the face picture
    Objects,        // free objects (OBJ_*)
    Text,           // message text, speaker names, the text window
    Sound,          // music, voices and sound effects
    Save,           // saves and the read, seen and cleared flags
    SystemScreens,  // configuration, maintenance, leaving the game, web links
    Viewer,         // the picture viewer
    GameScreens,    // map, game and special screens, the staff roll
    Choices,        // choice constructs and click maps
    Debug,          // debug mode and variable watches
};

// The owner's name in reports ("graph", "system screens", ...).
const char* OwnerName(Owner owner);

// Whether the owner's handler for an opcode exists yet. Opcodes that are
// not built get a handler at install time that reports them once.
enum class Built : bool { No = false, Yes = true };

// The run-time side of an opcode: the interpreter registers one per opcode.
using CommandHandler = int (*)(Engine& engine, const RecordView& record);

struct OpcodeRow {
    Op op;
    const char* name;  // the mnemonic in listings and traces
    const char* layout;
    Owner owner;
    Built built;
};

enum class RowKind : uint8_t { Construct, Keyword };

struct KeywordRow {
    RowKind kind;
    const char* keyword;  // as the upper-cased command line begins
    Op op;
    // For opcodes shared by keywords whose first operand byte tells them
    // apart: that byte, written before the operands; else -1.
    int16_t selector;
    // Writes the operands (after the selector). nullptr: the operand fields
    // in the order of the layout, field k for the k-th letter (b, w, d as
    // numbers, e as an effect byte, s as a string).
    void (*encode)(CommandWriter& w);

    // The keyword without its trailing blank: the mnemonic of its records
    // where a selector names it.
    std::string_view Name() const;
};

// One row per opcode, by opcode.
std::span<const OpcodeRow> OpcodeTable();
// Construct rows, then keyword rows in search order.
std::span<const KeywordRow> KeywordTable();

// The row of an opcode byte; nullptr for opcodes that are never written.
const OpcodeRow* FindOpcode(uint8_t opcode);
// The row of an opcode.
const OpcodeRow& RowOf(Op op);

// The construct row the upper-cased command text (without '@') begins with.
const KeywordRow* FindConstruct(std::string_view upperText);
// The first keyword row the upper-cased command text begins with.
const KeywordRow* FindKeyword(std::string_view upperText);

// Writes a keyword's operands: its selector, then its encoder's bytes.
void EncodeOperands(const KeywordRow& row, CommandWriter& w);

// What describes a record: its opcode row and, for an opcode with
// selectors, the keyword row its first operand byte names (the opcode's
// first keyword when the byte names none).
struct RecordRow {
    const OpcodeRow* opcode = nullptr;  // nullptr for opcodes that are never written
    const KeywordRow* selected = nullptr;

    explicit operator bool() const { return opcode != nullptr; }
    // The mnemonic: the selected keyword's, else the opcode's.
    std::string_view Name() const;
};
RecordRow RowForRecord(uint8_t opcode, std::span<const uint8_t> operands);

// The effect byte of a graphics command: 0..128 as they are, larger values
// v / 100 + 127 (255 when v / 100 passes 128); others keep their low bits.
uint8_t EffectByte(int32_t v);

}  // namespace kove
