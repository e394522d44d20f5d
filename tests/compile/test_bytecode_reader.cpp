// The compiled-script file, the record reader, the validator and the
// listing.
#include <gtest/gtest.h>

#include <functional>

#include "compile_test_util.h"
#include "file/byte_reader.h"

namespace kove {
namespace {

using testing::CompileUtf8;

// Eleven source lines: a label, a SELECT with one plain and one conditional option, a LOOP with a
// one-line body, and a GO to the label. The validator and listing tests below depend on the exact
// byte offsets this text compiles to, so any edit here moves those offsets.
const char* kSample =
    ":Top\n"
    "@SELECT V1\n"
    "{\n"
    "<はい\n"
    "<(F1=1)いいえ\n"
    "}\n"
    "@LOOP V2<3\n"
    "{\n"
    "!V2=V2+1\n"
    "}\n"
    "@GO top\n";

// The file is a 16-byte header, then the code, then one 2-byte offset per label, then the strings,
// then the label names, each string and name ending in NUL. Here there is one string, "BOB" (4
// bytes with its NUL), and one label, "A" (2 bytes).
TEST(CompiledScriptFile, WritesTheLayoutAndReadsItBack) {
    CompileResult r = CompileUtf8(":A\n=\n>Bob");
    auto file = WriteCompiledScript(r.script);
    ASSERT_TRUE(file);
    const uint8_t* p = file->data();
    size_t code = r.script.code.size();
    // total = code + 2 × labels + "BOB\0" + "A\0"
    EXPECT_EQ(LoadU32(p), code + 2 + 4 + 2);
    // The code size is stored on its own, so the reader can find where the label offsets start.
    EXPECT_EQ(LoadU32(p + 4), code);
    // The string count.
    EXPECT_EQ(LoadU16(p + 8), 1);
    // The label count.
    EXPECT_EQ(LoadU16(p + 10), 1);
    // The source line count: three lines plus the END line the compiler appends. The sample's
    // listing below likewise shows 12 lines for 11 written ones.
    EXPECT_EQ(LoadU16(p + 12), 4);
    EXPECT_EQ(LoadU16(p + 14), 0);
    // The stored total leaves out the 16 header bytes, but the file size includes them.
    EXPECT_EQ(file->size(), 16 + code + 2 + 4 + 2);
    // The label record is 5 bytes, so label A points at offset 5, the next record.
    EXPECT_EQ(LoadU16(p + 16 + code), 5);  // label A: the record after it
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 16 + code + 2)), "BOB");
    // Label names follow the strings: "BOB\0" takes 4 bytes, so "A" starts at code + 2 + 4.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 16 + code + 6)), "A");
}

TEST(CompiledScriptFile, RefusesFilesThatLieAboutSizes) {
    CompileResult r = CompileUtf8(":A\n>Bob");
    auto good = *WriteCompiledScript(r.script);
    ASSERT_TRUE(ReadCompiledScript(good));
    // Each change is applied to a fresh copy of the valid file, so each refusal comes from that
    // one change alone.
    auto patched = [&](auto change) {
        auto bytes = good;
        change(bytes);
        return ReadCompiledScript(bytes).has_value();
    };
    // The file is shorter than the 16-byte header.
    EXPECT_FALSE(patched([](auto& b) { b.resize(10); }));
    EXPECT_FALSE(patched([](auto& b) { b.push_back(0); }));                    // bytes past the total
    // The stored total is one larger than the bytes present.
    EXPECT_FALSE(patched([](auto& b) { StoreU32(b.data(), LoadU32(b.data()) + 1); }));
    EXPECT_FALSE(patched([](auto& b) { StoreU32(b.data() + 4, 60001); }));     // code too large
    // A code size near the 32-bit maximum is refused as well.
    EXPECT_FALSE(patched([](auto& b) { StoreU32(b.data() + 4, 0xFFFFFFF0); }));
    EXPECT_FALSE(patched([](auto& b) { StoreU16(b.data() + 10, 257); }));      // too many labels
    EXPECT_FALSE(patched([](auto& b) { StoreU16(b.data() + 8, 2); }));         // a string too many
    // The label offset points far past the code.
    EXPECT_FALSE(patched([&](auto& b) { StoreU16(b.data() + 16 + r.script.code.size(), 0x7000); }));
    EXPECT_FALSE(patched([](auto& b) { b.back() = 'x'; }));                    // last name unterminated
    // The writer refuses what the reader would.
    CompiledScript big;
    // The code is one byte larger than the size the reader refused above.
    big.code.assign(60001, 0);
    EXPECT_FALSE(WriteCompiledScript(big));
    CompiledScript nul;
    nul.code = {0};
    // A string with an embedded NUL cannot be written, because each string in the file ends at its
    // first NUL.
    nul.strings = {std::string("a\0b", 3)};
    EXPECT_FALSE(WriteCompiledScript(nul));
}

TEST(Validator, FindsEveryKindOfFault) {
    CompileResult r = CompileUtf8(kSample);
    // The unchanged sample must validate with no faults, so every fault below comes from the one
    // change each case makes.
    ASSERT_TRUE(ValidateCompiledScript(r.script).empty());
    // Offsets in the sample: label record 0..4; SELECT at 5 (its options at
    // 5+9, its end at 5+13); the LOOP's '}' jump at the end of its record.
    auto faultsAfter = [&](auto change) {
        // The script is copied, so the cases never affect each other.
        CompiledScript s = r.script;
        change(s);
        return ValidateCompiledScript(s);
    };
    struct Case {
        const char* name;
        std::function<void(CompiledScript&)> change;
        const char* fault;
    };
    // selectAt + 2 is the SELECT record's length byte and selectAt + 3 its opcode, as the cases
    // below use them.
    uint32_t selectAt = 5;
    // The first option target sits 7 bytes into the record, at offset 12.
    uint32_t optionSlot = selectAt + 4 + 3;  // opcode, V1, count
    // Each case breaks one thing and names text the fault must contain. A change may trip several
    // faults, so a match anywhere in the list is enough.
    const Case cases[] = {
        {"no end byte", [](auto& s) { s.code.back() = 7; }, "does not end with the end byte"},
        {"length past the end", [&](auto& s) { s.code[selectAt + 2] = 250; }, "runs past the end"},
        {"zero length", [&](auto& s) { s.code[selectAt + 2] = 0; }, "runs past the end"},
        {"unknown opcode", [&](auto& s) { s.code[selectAt + 3] = 11; }, "unknown opcode 11"},
        {"option target not an option", [&](auto& s) { s.code[optionSlot] = 0; }, "is not an option record"},
        {"string past the table", [&](auto& s) { s.strings.pop_back(); }, "past the string table"},
        {"label index past the table", [](auto& s) { s.code[4] = 3; }, "past the label table"},
        {"label offset inside a record", [](auto& s) { s.labelOffsets[0] = 6; }, "does not point at a record start"},
        {"source line past the count", [](auto& s) { s.lineCount = 3; }, "past the line count"},
        // The loop's '}' is at 0x56; its jump field starts 5 bytes in.
        {"loop close not at its loop", [](auto& s) { s.code[0x56 + 5] = 0; },
         "does not match its block"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto faults = faultsAfter(c.change);
        ASSERT_FALSE(faults.empty());
        bool found = false;
        for (auto& f : faults) found |= f.find(c.fault) != std::string::npos;
        EXPECT_TRUE(found) << ::testing::PrintToString(faults);
    }
    // An expression naming an index past every bank: the index is named.
    CompileResult let = CompileUtf8("!V1=2");
    // Bytes 4 and 5 of the LET record are overwritten so its expression reads an index past every
    // bank. The single fault gives offset 0000, the index, and the last variable.
    let.script.code[4] = 0xDE;
    let.script.code[5] = 0xA9;
    auto faults = ValidateCompiledScript(let.script);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0], "0000: expression reads variable index 57001, past Q1900 (57000), the last variable");
    // One cut short inside its end is still one that runs past the record.
    let.script.code[2] = 2;
    let.script.code.erase(let.script.code.begin() + 5, let.script.code.end() - 1);
    faults = ValidateCompiledScript(let.script);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("operand 'x' runs past the record"), std::string::npos) << faults[0];
    // A value reference that names nothing.
    CompileResult watch = CompileUtf8("@WATCH 1,V2");
    // Bytes 5 and 6 hold the V2 operand of the WATCH record (opcode at 3, the 1 at 4). Replacing
    // them leaves a reference that names nothing.
    watch.script.code[5] = 0x60;
    watch.script.code[6] = 0xFE;
    faults = ValidateCompiledScript(watch.script);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("names nothing"), std::string::npos) << faults[0];
}

// The listing is a header of counts, the label and string tables, then one line per record: hex
// offset, source line, block indent, mnemonic. Blocks show their jump targets; for example the
// SELECT's end @0031 is the '}' record at 0x31 = 49. The (end) line at 0067 is the end byte, the
// 104th byte of the code. An option without a condition lists as [V0=V0], and GO shows the
// upper-cased string "TOP" while the label keeps its case.
TEST(Disassembler, ListsRecordsWithLabelsBlocksAndExpressions) {
    CompileResult r = CompileUtf8(kSample);
    std::string listing = DisassembleScript(r.script, "sample");
    const char* expected =
        "; sample\n"
        "; code 104 bytes, 3 strings, 1 labels, 12 source lines\n"
        ";\n"
        "; labels\n"
        ";   0 Top -> 0005\n"
        ";\n"
        "; strings\n"
        ";   0 \"はい\"\n"
        ";   1 \"いいえ\"\n"
        ";   2 \"TOP\"\n"
        ";\n"
        "0000  L1     LABEL Top\n"
        "Top:\n"
        "0005  L2     SELECT V1, options {@0019, @0025} end @0031\n"
        "0012  L3     { choice @0038\n"
        "0019  L4       OPTION \"はい\", [V0=V0]\n"
        "0025  L5       OPTION \"いいえ\", [F1=1]\n"
        "0031  L6     } choice @0019\n"
        "0038  L7     LOOP [V2<3]\n"
        "0042  L8     { loop @005D\n"
        "0049  L9       LET [V2=V2+1]\n"
        "0056  L10    } loop @0038\n"
        "005D  L11    GO \"TOP\"\n"
        "0063  L12    END\n"
        "0067  (end)\n";
    EXPECT_EQ(listing, expected);
}

TEST(Disassembler, ShowsSelectorsAndStopsAtABrokenChain) {
    CompileResult r = CompileUtf8("@CHAIN next\n@OBJ_MOV 1,2\n@BG a,1500");
    std::string listing = DisassembleScript(r.script, "t");
    // CHAIN shares its opcode with JMP and is picked by its selector byte.
    EXPECT_NE(listing.find("CHAIN \"NEXT\"\n"), std::string::npos) << listing;
    // Omitted OBJ_MOV operands list as 0.
    EXPECT_NE(listing.find("OBJ_MOV 1, 2, 0, 0, 0\n"), std::string::npos) << listing;
    // Effect byte 142 is listed back as a 1500 ms fade.
    EXPECT_NE(listing.find("BG fade 1500ms, \"A\"\n"), std::string::npos) << listing;
    // The first record's length byte becomes 200, which runs past the code. The listing reports
    // this at 0000 and goes no further.
    r.script.code[2] = 200;
    listing = DisassembleScript(r.script, "t");
    EXPECT_NE(listing.find("0000  ?? record runs past the end of the code"), std::string::npos) << listing;
}

}  // namespace
}  // namespace kove
