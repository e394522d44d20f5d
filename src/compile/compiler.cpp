/*
 * Compiles one Shift-JIS script source into a CompiledScript. Each ordinary source line becomes a
 * record in the code stream: its line number in two bytes, a body-length byte, then the body. The
 * body is chosen from the line's first character, producing text, label, option, speaker, block,
 * define, comment or command encodings. ScriptCompiler implements CommandWriter, so the command
 * table's encoders write operands back through it while ctx_ points at the command being encoded.
 * Forward jumps are written as zero fields and patched later: choice targets wait in pending_
 * until their line is reached, and a block's field is patched at its closing brace. Problems are
 * collected as diagnostics, and compilation continues past them.
 */
#include "compile/compiler.h"

#include <array>
#include <map>
#include <unordered_map>

#include "compile/command_table.h"
#include "compile/expression.h"
#include "platform/sjis.h"

namespace kove {

namespace {

constexpr std::string_view kOpenBracket = "\x81\x79";   // 【
constexpr std::string_view kCloseBracket = "\x81\x7A";  // 】
constexpr std::string_view kCircle = "\x81\x9C";        // ●
constexpr std::string_view kYen = "\x81\x8F";           // ￥
constexpr int kMaxDepth = 9;                            // open blocks allowed at once
constexpr size_t kNotFound = std::string_view::npos;

// Position of needle in text, counting only matches that begin on a
// character boundary (a trail byte can look like '@' or like the first
// byte of a double-byte character).
size_t SjisFind(std::string_view text, std::string_view needle, size_t from = 0) {
    // Steps by SjisCharLength, so the needle is compared only at character starts.
    for (size_t pos = from; pos < text.size(); pos += SjisCharLength(text, pos))
        if (text.compare(pos, needle.size(), needle) == 0) return pos;
    return kNotFound;
}

// Start of the last character of text (kNotFound when empty).
size_t LastCharStart(std::string_view text) {
    size_t last = kNotFound;
    // Each iteration records the current start; after the loop, last holds the start of the final
    // character.
    for (size_t pos = 0; pos < text.size(); pos += SjisCharLength(text, pos)) last = pos;
    return last;
}

void CutAt(std::string& s, std::string_view marker, size_t from) {
    // A plain byte search suffices for ";;" and "//": ';' and '/' lie below the Shift-JIS
    // trail-byte range, so they cannot match inside a double-byte character.
    size_t pos = s.find(marker, from);
    if (pos != std::string::npos) s.erase(pos);
}

// A WEB line keeps the "//" of its address's scheme ("https://…"): only a
// "//" that does not follow a ":" starts its comment. Every other line is
// cut at its first "//".
bool IsWebLine(std::string_view line) {
    constexpr std::string_view kWeb = "@WEB";
    // The prefix is compared upper-cased, so "@web" matches too, and it must be followed by a
    // blank or tab: "@WEBX" is not a WEB line.
    return line.size() > kWeb.size() && SjisUpperAscii(line.substr(0, kWeb.size())) == kWeb &&
           (line[kWeb.size()] == ' ' || line[kWeb.size()] == '\t');
}

void CutAtComment(std::string& text, size_t from, bool keepSchemes) {
    if (!keepSchemes) return CutAt(text, "//", from);
    size_t pos = text.find("//", from);
    while (pos != std::string::npos && pos > 0 && text[pos - 1] == ':') pos = text.find("//", pos + 2);
    if (pos != std::string::npos) text.erase(pos);
}

std::string WithoutBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t') out += c;
    return out;
}

// "#NAME value" → name and value: the first blank counts as a tab, and the
// text is split at the first tab. False when there is no tab.
bool SplitDefine(std::string_view line, Define* out) {
    std::string s(line);
    size_t blank = s.find(' ');
    // Only the first blank becomes a tab, so "#A 1 2" splits into the name "#A" and the value "1
    // 2".
    if (blank != std::string::npos) s[blank] = '\t';
    size_t tab = s.find('\t');
    if (tab == std::string::npos) return false;
    out->name = s.substr(0, tab);
    out->value = s.substr(tab + 1);
    return true;
}

// The message literals here are UTF-8, while diagnostics are Shift-JIS.
std::string Msg(const char* utf8) { return Utf8ToSjis(utf8); }

// Position after the leading blanks and then the leading tabs: the indent
// that the line compiler removes.
size_t IndentEnd(std::string_view line) {
    // Blanks first, then tabs: " \tX" loses both, but "\t X" ends at 1, leaving " X".
    size_t pos = 0;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    while (pos < line.size() && line[pos] == '\t') ++pos;
    return pos;
}

// The first character that decides what a following line is, as the line
// compiler will see it (indent removed, ● read as '<'), so that an indented
// option is an option of its construct.
char LeadCharacter(std::string_view line) {
    size_t pos = IndentEnd(line);
    if (pos == line.size()) return 0;
    if (line.compare(pos, kCircle.size(), kCircle) == 0) return '<';
    return line[pos];
}


class ScriptCompiler final : public CommandWriter {
public:
    ScriptCompiler(std::string_view source, const DefineTable& globals, const CompileOptions& options)
        : globals_(globals), options_(options) {
        // The lines are views into source, so the source must outlive the compiler;
        // CompileScriptSource keeps it alive for the whole run.
        lines_ = SplitSourceLines(source);
        // Unless the first line starts with "#RULE", an "@end" line is appended and compiled like
        // any other line.
        if (lines_.empty() || !lines_[0].starts_with("#RULE")) lines_.push_back("@end");
    }

    CompileResult Run() {
        code().reserve(lines_.size() * 8 + 16);
        for (size_t i = 0; i < lines_.size(); ++i) {
            line_ = uint32_t(i);
            // Only the line at index 65535 triggers this, so the error is reported once. Later
            // lines still compile, but their records keep only the low 16 bits of the line number.
            if (i == kMaxLines) Fatal(Msg("行数が65535を超えた"));
            ProcessLine(lines_[i]);
            // The + 1 reserves room for the end byte 0 pushed after the loop; the error is
            // reported once.
            if (code().size() + 1 > kMaxCodeSize && !codeLimitReported_) {
                codeLimitReported_ = true;
                Fatal(Msg("コードが60000バイトを超えた"));
            }
        }
        if (depth_ > 0) {
            // The open blocks' jump fields would stay unfilled.
            Fatal(Msg("ブロック { } がおかしい。") + std::string(lines_.back()));
        }
        // The end byte goes after every record. Label offsets and patched jumps are positions from
        // the start of the code.
        code().push_back(0);
        // A slot is filled only when ProcessLine reaches its line outside a data section. Any slot
        // left here gets an error on the line of the choice that made it.
        for (auto& [target, slot] : pending_) {
            line_ = slot.constructLine;
            Fatal(Msg("選択肢の飛び先がない"));
        }
        CheckLabelUses();
        // Clamped so that a longer source still fits the u16 field.
        result_.script.lineCount = uint16_t(std::min(lines_.size(), kMaxLines));
        return std::move(result_);
    }

    // CommandWriter
    const std::string& Operand() const override { return ctx_->operand; }
    // Reading the operand as written turns off CheckBlanksInFields for this command.
    const std::string& RawOperand() const override {
        ctx_->rawRead = true;
        return ctx_->raw;
    }
    void Byte(int32_t v) override { code().push_back(uint8_t(v)); }
    // Little-endian, low byte first; Long does the same over four bytes.
    void Word(int32_t v) override {
        code().push_back(uint8_t(v));
        code().push_back(uint8_t(v >> 8));
    }
    void Long(int32_t v) override {
        for (int i = 0; i < 4; ++i) code().push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    void Effect(int32_t v) override { code().push_back(EffectByte(v)); }
    // String upper-cases its text and reuses an equal entry. StringAsWritten keeps the case but
    // still reuses an entry by its upper-cased key. StringAppended always adds a new entry.
    void String(std::string_view text) override { Word(AddString(text, true, true)); }
    void StringAsWritten(std::string_view text) override { Word(AddString(text, false, true)); }
    void StringAppended(std::string_view text) override { Word(AddString(text, false, false)); }
    bool KeepCase() const override { return options_.keepCase; }
    void Value(std::string_view text) override {
        std::vector<ExpressionError> errors;
        Word(EncodeValueRef(text, errors));
        Report(errors);
    }
    void Expression(std::string_view text) override {
        std::vector<ExpressionError> errors;
        // The start is remembered so that CheckExpressionEnd decodes only this expression.
        const size_t start = code().size();
        CompileExpression(text, code(), errors);
        Report(errors);
        CheckExpressionEnd(start);
    }
    void Bytes(std::span<const uint8_t> bytes) override { code().insert(code().end(), bytes.begin(), bytes.end()); }
    void Error(std::string_view message) override { result_.diagnostics.push_back({line_, std::string(message), false}); }
    void Warning(std::string_view message) override {
        result_.diagnostics.push_back({line_, std::string(message), false, true});
    }
    void Cancel() override {
        // Drops every byte the encoder wrote after the opcode position and puts a Nop there, so
        // the record stays in place.
        code().resize(ctx_->opcodePos);
        PutOpcode(Op::Nop);
    }
    // Set at the current depth for the '{' that follows: OpenBlockLine reads depthType_ and
    // depthLoop_ at that depth.
    void SetBlockType(int type) override { depthType_[depth_] = uint8_t(type); }
    void MarkLoopStart() override { depthLoop_[depth_] = recordStart_; }
    // Anything after the condition becomes a second record with the same line number: an "@"
    // command, or otherwise an expression after the first '!'. When both are present, the '@' is
    // used.
    void IfContinuation() override {
        std::string raw = ctx_->raw;
        size_t at = SjisFind(raw, "@");
        size_t bang = raw.find('!');
        if (at == kNotFound && bang == kNotFound) return;
        EndRecord();
        BeginRecord();
        if (at != kNotFound) {
            CompileCommand(std::string_view(raw).substr(at));
        } else {
            PutOpcode(Op::Let);
            Expression(std::string_view(raw).substr(bang + 1));
        }
    }
    void ChoiceTable() override;

private:
    // One context per command being encoded. ctx_ points at it only while EncodeOperands runs;
    // operand is raw upper-cased with its blanks removed.
    struct CommandContext {
        std::string operand;
        std::string raw;
        size_t opcodePos = 0;
        bool rawRead = false;  // the encoder read the operand as written
    };
    struct LabelUse {
        uint32_t line;
        std::string label;  // upper-cased, blanks removed
    };
    struct OpenBlock {
        uint8_t type = 0;
        // afterOpen is the code position just after the open's jump field, and fieldPos is where
        // that field is. loopStart is the record that a type-2 close jumps back to.
        uint32_t afterOpen = 0;
        uint32_t fieldPos = 0;
        uint32_t loopStart = 0;
    };
    struct PendingSlot {
        // fieldPos is the code position of the 16-bit field to patch; constructLine is where
        // errors about it are reported.
        uint32_t fieldPos;
        uint32_t constructLine;
    };

    std::vector<uint8_t>& code() { return result_.script.code; }

    void Fatal(std::string message) { result_.diagnostics.push_back({line_, std::move(message), true}); }
    void Report(const std::vector<ExpressionError>& errors) {
        for (auto& e : errors) result_.diagnostics.push_back({line_, e.message, e.fatal});
    }

    void BeginRecord() {
        // The record header is the line's low byte, its high byte and a length placeholder that
        // EndRecord fills.
        recordStart_ = uint32_t(code().size());
        code().push_back(uint8_t(line_));
        code().push_back(uint8_t(line_ >> 8));
        code().push_back(0);
    }
    void EndRecord() {
        // The body excludes the 3 header bytes and must fit the one-byte length.
        size_t body = code().size() - recordStart_ - 3;
        if (body >= 256) Fatal(Msg("コマンドが長すぎる"));
        code()[recordStart_ + 2] = uint8_t(body);
    }
    void PutOpcode(Op op) { code().push_back(OpcodeByte(op)); }
    void PutRecord(Op op) {
        BeginRecord();
        PutOpcode(op);
        EndRecord();
    }
    // Values are code positions stored low byte first; code is at most 60000 bytes, so positions
    // fit 16 bits.
    void Patch16(uint32_t pos, uint32_t value) {
        code()[pos] = uint8_t(value);
        code()[pos + 1] = uint8_t(value >> 8);
    }

    uint16_t AddString(std::string_view text, bool upper, bool lookup) {
        // Empty text gets no entry; kNoValue is written in its place.
        if (text.empty()) return kNoValue;
        std::string value = upper ? SjisUpperAscii(text) : std::string(text);
        // The key is always upper-cased, so lookups ignore ASCII case. With upper false, "Hello"
        // written after "HELLO" reuses the "HELLO" entry.
        std::string key = upper ? value : SjisUpperAscii(text);
        if (lookup) {
            auto it = stringIndex_.find(key);
            if (it != stringIndex_.end()) return it->second;
        }
        return AppendString(std::move(value), std::move(key));
    }
    uint16_t AppendString(std::string value, std::string key) {
        auto& strings = result_.script.strings;
        // At the limit every further string becomes kNoValue, and the fatal error is reported
        // once.
        if (strings.size() >= kMaxStrings) {
            if (!stringLimitReported_) Fatal(Msg("文字列が65535を超えた"));
            stringLimitReported_ = true;
            return kNoValue;
        }
        uint16_t index = uint16_t(strings.size());
        strings.push_back(std::move(value));
        // emplace keeps an existing key, so a duplicate appended without lookup does not replace
        // the first index.
        stringIndex_.emplace(std::move(key), index);  // the first of equal texts stays the one found
        return index;
    }

    void ApplyDefines(std::string& line) const {
        // Every name begins with '#': a line without one is left as it is.
        if (line.find('#') == std::string::npos) return;
        for (auto* table : {&globals_, &locals_})
            for (auto& d : *table) {
                size_t pos = line.find(d.name);
                if (pos == std::string::npos) continue;
                line.replace(pos, d.name.size(), d.value);
                if (line.find('#') == std::string::npos) return;
            }
    }

    void ProcessLine(std::string_view raw);
    void DataLine(std::string_view raw);
    void Dispatch(std::string& line);
    void TextLine(std::string_view line);
    void LabelLine(std::string_view line);
    void OptionLine(std::string_view line);
    void SpeakerLine(std::string_view line);
    void OpenBlockLine(std::string_view line);
    void CloseBlockLine(std::string_view line);
    void CompileCommand(std::string_view line);
    void FillPendingTargets();
    void CheckExpressionEnd(size_t start);
    void CheckBlanksInFields(std::string_view raw);
    void CheckLabelUses();

    const DefineTable& globals_;
    DefineTable locals_;
    const CompileOptions& options_;
    std::vector<std::string_view> lines_;
    CompileResult result_;
    std::unordered_map<std::string, uint16_t> stringIndex_;
    std::unordered_map<std::string, uint8_t> labelIndex_;
    // A multimap, because several slots can wait for the same line, such as an option line and a
    // choice's closing brace.
    std::multimap<uint32_t, PendingSlot> pending_;  // by target line
    std::vector<LabelUse> labelUses_;               // GO records, checked at the end
    // These arrays have kMaxDepth + 1 entries, because SetBlockType and MarkLoopStart write at
    // depth_ even when depth_ has reached kMaxDepth.
    std::array<OpenBlock, kMaxDepth + 1> blocks_{};
    std::array<uint8_t, kMaxDepth + 1> depthType_{};
    std::array<uint32_t, kMaxDepth + 1> depthLoop_{};
    int depth_ = 0;
    CommandContext* ctx_ = nullptr;
    uint32_t line_ = 0;
    uint32_t recordStart_ = 0;
    uint32_t endRecordPos_ = 0;
    int section_ = 0;
    int textEndState_ = 0;  // 1 text needs an end record, 2 one was just written
    bool prevWasText_ = false;
    bool codeLimitReported_ = false;
    bool stringLimitReported_ = false;
};

void ScriptCompiler::ProcessLine(std::string_view raw) {
    if (raw.find('\0') != kNotFound) Fatal(Msg("NUL文字がある"));

    // These lines set the section and are then stored as data themselves; only "#RULE_SPR" and
    // "#RULE_BG" are not stored. A section, once set, lasts to the end of the script.
    if (raw == "#RULE_SPR2" || raw == "#RULE_BG2") {
        section_ = 6;
    } else if (raw == "#RULE_SPR" || raw == "#RULE_BG") {
        section_ = 6;
        return;
    } else if (raw == "#RULE_MAP_OLD") {
        section_ = 3;
    } else if (raw == "#RULE_ETC") {
        section_ = 4;
    } else if (raw == "#RULE_VIEWER") {
        section_ = 5;
    } else if (raw == "#RULE_DIC") {
        section_ = 7;
    }
    if (section_ != 0) return DataLine(raw);

    std::string line(raw);
    ApplyDefines(line);

    // The end record of the preceding text is written before this line's own record, as a Wait or
    // a Nop depending on textEndMode. Its position is kept so a following select can turn it into
    // a Nop.
    if (textEndState_ == 1) {
        endRecordPos_ = uint32_t(code().size());
        PutRecord(options_.textEndMode == 0 ? Op::Wait : Op::Nop);
        textEndState_ = 2;
    }
    // Runs before BeginRecord, so a pending target points at the start of this line's record,
    // after any text end record.
    FillPendingTargets();

    line.erase(0, IndentEnd(line));
    // A line that is only a comment after its indent becomes a blank record.
    if (line.starts_with("//")) line.clear();

    BeginRecord();
    if (line.empty()) {
        // With textEndMode 2, an empty line directly after text waits instead of being blank.
        PutOpcode(options_.textEndMode == 2 && prevWasText_ ? Op::Wait : Op::Blank);
        prevWasText_ = false;
    } else {
        // Cuts start at 1, so a line beginning with ";;" keeps its text and Dispatch stores it as
        // a comment.
        CutAt(line, ";;", 1);
        CutAtComment(line, 1, IsWebLine(line));
        if (line.starts_with(kCircle)) line.replace(0, kCircle.size(), "<");
        if (line.empty()) PutOpcode(Op::Blank);
        else Dispatch(line);
    }
    EndRecord();
    // State 2 lasts for one line only, so only a select on the very next line sees it.
    if (textEndState_ == 2) textEndState_ = 0;
}

void ScriptCompiler::DataLine(std::string_view raw) {
    // In a #RULE_DIC section an empty line still adds an empty entry; other sections skip empty
    // and ';' lines.
    if (raw.empty() && section_ == 7) {
        AppendString(std::string(), std::string());
        return;
    }
    if (raw.empty() || raw[0] == ';') return;
    std::string s = SjisUpperAscii(raw);
    // Tabs are removed before the cuts. AppendString does no lookup, so equal data lines each get
    // their own entry.
    std::erase(s, '\t');
    CutAt(s, ";;", 0);
    CutAt(s, "//", 0);
    if (!s.empty()) AppendString(s, s);
}

void ScriptCompiler::FillPendingTargets() {
    auto [first, last] = pending_.equal_range(line_);
    for (auto it = first; it != last; ++it) Patch16(it->second.fieldPos, uint32_t(code().size()));
    pending_.erase(first, last);
}

void ScriptCompiler::Dispatch(std::string& line) {
    // In mode 1, "【NAME】text" becomes ">NAME", and everything after the close bracket is dropped.
    // In any other nonzero mode, ">" is prefixed, so the whole line with its brackets becomes the
    // name.
    if (options_.nameBracketMode != 0 && line.starts_with(kOpenBracket)) {
        if (options_.nameBracketMode == 1) {
            std::string name = line.substr(kOpenBracket.size());
            size_t close = SjisFind(name, kCloseBracket);
            if (close != kNotFound) name.erase(close);
            line = ">" + name;
        } else {
            line.insert(0, ">");
        }
    }
    // ProcessLine calls this only for a non-empty line, so line[0] exists.
    switch (line[0]) {
        case '!':
            PutOpcode(Op::Let);
            Expression(std::string_view(line).substr(1));
            break;
        case '#': {
            PutOpcode(Op::Comment);
            // The define is kept in the code as a comment string and also added to locals_, so the
            // later lines of this script use it.
            String(line);
            Define d;
            if (SplitDefine(line, &d)) locals_.push_back(std::move(d));
            break;
        }
        case '*':
        case '@': CompileCommand(line); break;
        case '/':
        case ';':
            PutOpcode(Op::Comment);
            String(line);
            break;
        case ':': LabelLine(line); break;
        case '<': OptionLine(line); break;
        case '=': PutOpcode(Op::Page); break;
        case '>': SpeakerLine(line); break;
        case '\\': PutOpcode(Op::Wait); break;
        case '{': OpenBlockLine(line); break;
        case '}': CloseBlockLine(line); break;
        default: TextLine(line); break;
    }
}

void ScriptCompiler::TextLine(std::string_view text) {
    prevWasText_ = true;
    bool continued = false;
    // A trailing ￥ or '\' continues the text onto the next line with no end record. The
    // LastCharStart check ensures the '\' is a whole character and not the trail byte of a
    // double-byte one.
    if (text.ends_with(kYen) && LastCharStart(text) == text.size() - kYen.size()) {
        text.remove_suffix(kYen.size());
        continued = true;
    } else if (text.ends_with('\\') && LastCharStart(text) == text.size() - 1) {
        text.remove_suffix(1);
        continued = true;
    }
    if (!continued) textEndState_ = 1;
    PutOpcode(Op::Text);
    StringAsWritten(text);
}

void ScriptCompiler::LabelLine(std::string_view line) {
    std::string name(line.substr(1));
    PutOpcode(Op::Label);
    std::string key = SjisUpperAscii(name);
    auto& script = result_.script;
    // Labels are compared ignoring ASCII case. A duplicate is reported, and its record reuses the
    // first definition's index.
    if (auto it = labelIndex_.find(key); it != labelIndex_.end()) {
        Error(Msg("重複定義") + name);
        code().push_back(it->second);
        return;
    }
    // Beyond 256 labels the record gets index 0xFF, and no offset or name is stored.
    if (script.labelNames.size() >= kMaxLabels) {
        Fatal(Msg("ラベル数が256超") + name);
        code().push_back(0xFF);
        return;
    }
    uint8_t index = uint8_t(script.labelNames.size());
    code().push_back(index);
    labelIndex_.emplace(std::move(key), index);
    script.labelNames.push_back(std::move(name));
    // The label stands for the record that follows its own.
    script.labelOffsets.push_back(uint16_t(code().size()));
}

void ScriptCompiler::OptionLine(std::string_view line) {
    std::string_view rest = line.substr(1);
    PutOpcode(Op::Option);
    // "<(V1=2)Go left" gives the condition "V1=2" and the text "Go left". Without a ')',
    // everything after the '(' is the condition and the text is empty (kNoValue).
    if (rest.starts_with('(')) {
        size_t close = rest.find(')');
        std::string_view condition = rest.substr(1, close == kNotFound ? kNotFound : close - 1);
        StringAsWritten(close == kNotFound ? std::string_view() : rest.substr(close + 1));
        Expression(condition);
    } else {
        StringAsWritten(rest);
        Bytes(kAlwaysTrue);
    }
}

void ScriptCompiler::SpeakerLine(std::string_view line) {
    static constexpr std::string_view ascii[] = {"$0", "$1", "$2", "$3"};
    static constexpr std::string_view wide[] = {"\x81\x90\x82\x4F", "\x81\x90\x82\x50", "\x81\x90\x82\x51",
                                                "\x81\x90\x82\x52"};  // ＄０..＄３
    std::string_view rest = line.substr(1);
    // "$0" to "$3", in ASCII or full width, select a slot byte. Anything else is a name string,
    // upper-cased unless keepCase is set.
    for (int slot = 0; slot < 4; ++slot) {
        if (rest == ascii[slot] || rest == wide[slot]) {
            PutOpcode(Op::NameSlot);
            code().push_back(uint8_t(slot));
            return;
        }
    }
    PutOpcode(Op::Name);
    if (options_.keepCase) StringAsWritten(rest);
    else String(rest);
}

void ScriptCompiler::OpenBlockLine(std::string_view line) {
    // depth_ runs from 0 to 8 for accepted opens, so a tenth nested '{' is refused.
    if (depth_ >= kMaxDepth) {
        Error(Msg("ブロックネストが10段を超えた。") + std::string(line));
        PutOpcode(Op::Nop);
        return;
    }
    OpenBlock& b = blocks_[depth_];
    b.type = depthType_[depth_];
    b.loopStart = depthLoop_[depth_];
    PutOpcode(Op::BlockOpen);
    code().push_back(b.type);
    // The field stays 0 until the matching '}' patches it with the position just after the close
    // record's field.
    b.fieldPos = uint32_t(code().size());
    Word(0);
    b.afterOpen = uint32_t(code().size());
    ++depth_;
}

void ScriptCompiler::CloseBlockLine(std::string_view line) {
    if (depth_ == 0) {
        Error(Msg("ブロック { } がおかしい。") + std::string(line));
        PutOpcode(Op::Nop);
        return;
    }
    --depth_;
    const OpenBlock& b = blocks_[depth_];
    PutOpcode(Op::BlockClose);
    code().push_back(b.type);
    // A type-2 block closes by jumping back to its loop start; any other type jumps to just after
    // its open.
    Word(int32_t(b.type == 2 ? b.loopStart : b.afterOpen));
    Patch16(b.fieldPos, uint32_t(code().size()));
}

void ScriptCompiler::CompileCommand(std::string_view line) {
    std::string rest;
    rest.reserve(line.size());
    // Tabs are dropped here, but blanks stay in the raw operand.
    for (char c : line.substr(1))
        if (c != '\t') rest += c;
    CutAt(rest, ";;", 0);
    CutAtComment(rest, 0, IsWebLine(line));
    std::string upper = SjisUpperAscii(rest);

    // Constructs are looked up before plain keywords.
    const KeywordRow* row = FindConstruct(upper);
    size_t operandStart = 0;
    if (row) {
        // The head operand of a construct starts one character after its
        // keyword (the separator is not looked at).
        operandStart = std::char_traits<char>::length(row->keyword) + 1;
    } else if ((row = FindKeyword(upper))) {
        operandStart = std::char_traits<char>::length(row->keyword);
    } else {
        // An unknown command still gets a record: the Unknown opcode and its whole text as a new
        // string.
        Error("Syntax: " + upper);
        PutOpcode(Op::Unknown);
        StringAppended(line.substr(1));
        return;
    }
    CommandContext ctx;
    // min keeps substr in range when the line holds only the keyword.
    ctx.raw = rest.substr(std::min(operandStart, rest.size()));
    ctx.operand = SjisUpperAscii(WithoutBlanks(ctx.raw));
    ctx.opcodePos = code().size();
    // A choice that directly follows message text is shown with it: the end
    // record just written must not wait for a click.
    if (row->op == Op::Select && textEndState_ == 2) code()[endRecordPos_ + 3] = OpcodeByte(Op::Nop);
    PutOpcode(row->op);
    // Saved and restored because IfContinuation can call CompileCommand while EncodeOperands is
    // still running.
    CommandContext* saved = ctx_;
    ctx_ = &ctx;
    EncodeOperands(*row, *this);
    ctx_ = saved;
    // Encoders that read the operand as written (expressions, WEB) see its
    // blanks; for the others they are gone.
    if (!ctx.rawRead) CheckBlanksInFields(ctx.raw);
    // GO targets are checked after the last line, so a label defined further down is found.
    if (row->op == Op::Go) labelUses_.push_back({line_, ctx.operand});
}

// Blanks are removed from command operands, so a blank between two words
// of one field joins them: "@BG BG_DAWN 1" names the picture BG_DAWN1. A
// missing comma is the likely cause.
void ScriptCompiler::CheckBlanksInFields(std::string_view raw) {
    // ',', ':' and ' ' are never trail bytes of a double-byte character.
    size_t start = 0;
    // The <= also visits the empty field after a trailing separator; the loop ends once start
    // passes the end.
    while (start <= raw.size()) {
        size_t end = raw.find_first_of(",:", start);
        if (end == kNotFound) end = raw.size();
        std::string_view field = raw.substr(start, end - start);
        const size_t first = field.find_first_not_of(' ');
        if (first != kNotFound) {
            // Outer blanks are trimmed, so only blanks between words warn: the field "BG_DAWN 1"
            // is reported.
            field = field.substr(first, field.find_last_not_of(' ') - first + 1);
            if (field.find(' ') != kNotFound)
                Warning("blanks inside operand \"" + std::string(field) + "\" are removed: it is read as " +
                        WithoutBlanks(field) + " (a missing comma?)");
        }
        start = end + 1;
    }
}

// An expression whose last token is an operator lost its last operand:
// "!V1=V1+" stores V1 unchanged. The bytes run, but cannot do what was
// written down.
void ScriptCompiler::CheckExpressionEnd(size_t start) {
    auto tokens = DecodeExpression(code().data(), code().size(), start, nullptr);
    if (!tokens || tokens->size() < 2) return;
    // The final entry of the decoded list is passed over; the entry before it is taken as the
    // expression's last token.
    const ExpressionToken& last = (*tokens)[tokens->size() - 2];
    // A closing bracket is the one operator that may end an expression.
    if (last.kind != ExpressionToken::Operator || last.code == kExprCloseBracket) return;
    Error("expression ends with " + ExpressionOperatorText(last.code) + ": the operand after it is missing");
}

// GO jumps to a label of the script it is in: a label the script does not
// define can never be reached.
void ScriptCompiler::CheckLabelUses() {
    for (const LabelUse& use : labelUses_) {
        // Set so that each error is reported on its GO line.
        line_ = use.line;
        if (use.label.empty()) Error("@GO names no label");
        else if (!labelIndex_.count(use.label)) Error("@GO " + use.label + ": this script has no label " + use.label);
    }
}

void ScriptCompiler::ChoiceTable() {
    // Writes a count byte, then one 16-bit field per option at the block's first nesting level,
    // then one field for its closing brace. Each field waits in pending_ for its line. For the
    // lines "{", "<A", "{", "<X", "}", "<B", "}", the counter goes d+1, d+2, d+1 and then below
    // d+1: A and B are counted and X is not.
    size_t countPos = code().size();
    code().push_back(0);
    const int startDepth = depth_;
    int counter = depth_;
    size_t count = 0;
    size_t stopLine = kNotFound;
    for (size_t j = size_t(line_) + 1; j < lines_.size(); ++j) {
        char c = LeadCharacter(lines_[j]);
        if (c == '{') {
            ++counter;
        } else if (c == '}') {
            if (--counter < startDepth + 1) {
                stopLine = j;
                break;
            }
        } else if (c == '<' && counter == startDepth + 1) {
            pending_.emplace(uint32_t(j), PendingSlot{uint32_t(code().size()), line_});
            Word(0);
            ++count;
        }
    }
    if (count > 255) Fatal(Msg("選択肢が255を超えた"));
    code()[countPos] = uint8_t(count);
    // Without a closing brace, the last field is not registered and stays 0.
    if (stopLine != kNotFound) pending_.emplace(uint32_t(stopLine), PendingSlot{uint32_t(code().size()), line_});
    else Fatal(Msg("選択肢ブロックの } がない"));
    Word(0);
}

}  // namespace

bool CompileResult::HasFatal() const {
    for (auto& d : diagnostics)
        if (d.fatal) return true;
    return false;
}

bool CompileResult::HasErrors() const {
    // Any diagnostic that is not a warning counts, fatal ones included.
    for (auto& d : diagnostics)
        if (!d.warning) return true;
    return false;
}

std::vector<std::string_view> SplitSourceLines(std::string_view source) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t pos = 0; pos < source.size(); ++pos) {
        char c = source[pos];
        // CR, LF and CRLF each end a line. A trailing terminator adds no empty line: "a\r\nb\n"
        // gives "a" and "b", while "a\n\nb" gives "a", "", "b".
        if (c != '\n' && c != '\r') continue;
        lines.push_back(source.substr(start, pos - start));
        if (c == '\r' && pos + 1 < source.size() && source[pos + 1] == '\n') ++pos;
        start = pos + 1;
    }
    if (start < source.size()) lines.push_back(source.substr(start));
    return lines;
}

DefineTable ReadGlobalDefines(std::string_view defSource) {
    DefineTable table;
    auto lines = SplitSourceLines(defSource);
    // The first line of _DEF.S is skipped; only '#' lines that SplitDefine accepts are kept.
    for (size_t i = 1; i < lines.size(); ++i) {
        Define d;
        if (!lines[i].empty() && lines[i][0] == '#' && SplitDefine(lines[i], &d)) table.push_back(std::move(d));
    }
    return table;
}

CompileResult CompileScriptSource(std::string_view source, const DefineTable& globals, const CompileOptions& options) {
    // A fresh compiler is made for each call, so no state carries from one script to the next.
    return ScriptCompiler(source, globals, options).Run();
}

}  // namespace kove
