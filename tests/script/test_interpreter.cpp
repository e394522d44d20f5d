// Control flow of compiled scripts run headless through the frame step:
// traces and variables compared with the expected text.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "compile/bytecode_reader.h"
#include "file/byte_reader.h"
#include "graph/background.h"
#include "graph/transition.h"
#include "main/screen_stack.h"
#include "script/evaluator.h"
#include "script_rig.h"

namespace kove {
namespace {

using testing::CompileToFile;
using testing::ScriptRig;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

TEST(Interpreter, LoopsCallsAndReturnsInTheirFrames) {
    ScriptRig rig({{"_start",
                    "!V1=0\n"
                    "@LOOP V1<2\n"
                    "{\n"
                    "!V1=V1+1\n"
                    "}\n"
                    "@CALL sub\n"
                    "!V3=V2+1\n"
                    "@end\n"},
                   {"sub",
                    "!V2=V1*10\n"
                    "@return\n"}});
    rig.RunToHalt();
    // The call runs on in the same slice; the return ends it, and the caller
    // goes on in the next frame until its end.
    EXPECT_EQ(rig.Trace(),
              "0 _START 0000 1 LET\n"
              "0 _START 000A 2 LOOP\n"
              "0 _START 0014 3 {\n"
              "0 _START 001B 4 LET\n"
              "0 _START 0028 5 }\n"
              "0 _START 000A 2 LOOP\n"
              "0 _START 0014 3 {\n"
              "0 _START 001B 4 LET\n"
              "0 _START 0028 5 }\n"
              "0 _START 000A 2 LOOP\n"
              "0 _START 0014 3 {\n"
              "0 _START 002F 6 CALL\n"
              "0 SUB 0000 1 LET\n"
              "0 SUB 000D 2 END\n"
              "1 _START 0035 7 LET\n"
              "1 _START 0042 8 END\n");
    EXPECT_EQ(rig.Variables(), "V1=2\nV2=20\nV3=21\n");
    EXPECT_EQ(ModeScreen(rig.E()), ScreenId::Halted);
    EXPECT_EQ(rig.Errors(), "_START.S(8): ネストエラーでリターンできない\n");
}

// The false one-line IF, IF and ELSE blocks, and what ELSE does after each.
TEST(Interpreter, IfAndElseSkipExactlyWhatTheyGovern) {
    struct Case {
        const char* source;
        const char* variables;
    } cases[] = {
        {"@IF V1=1\n!V2=1\n!V3=1\n", "V3=1\n"},
        {"!V1=1\n@IF V1=1\n!V2=1\n!V3=1\n", "V1=1\nV2=1\nV3=1\n"},
        // After a false one-line IF the skip state is 0: ELSE skips its record.
        {"@IF V1=1\n!V2=1\n@ELSE\n!V3=1\n!V4=1\n", "V4=1\n"},
        {"@IF V1=1\n{\n!V2=1\n!V5=1\n}\n@ELSE\n{\n!V3=1\n}\n!V4=1\n", "V3=1\nV4=1\n"},
        {"!V1=1\n@IF V1=1\n{\n!V2=1\n}\n@ELSE\n{\n!V3=1\n}\n!V4=1\n", "V1=1\nV2=1\nV4=1\n"},
        {"@IF V1=0 !V2=5\n@IF V1=1 !V3=5\n", "V2=5\n"},
        // Nested blocks inside a skipped block are skipped whole.
        {"@IF V1=1\n{\n@IF V0=0\n{\n!V2=1\n}\n}\n!V3=S801+7\n", "V3=7\n"},
        // A LOOP whose condition is false at once runs nothing.
        {"@LOOP V1>0\n{\n!V2=1\n}\n!V3=1\n", "V3=1\n"},
    };
    for (auto& c : cases) {
        ScriptRig rig({{"_start", c.source}});
        rig.RunToHalt();
        EXPECT_EQ(rig.Variables(), c.variables) << c.source;
        EXPECT_EQ(Count(rig.Errors(), "\n"), 1u) << c.source << rig.Errors();  // the end of the script only
    }
}

TEST(Interpreter, GoOutOfNestedBlocksRestoresTheDepthOfTheCall) {
    ScriptRig rig({{"_start",
                    "@IF V0=0\n"
                    "{\n"
                    "@CALL sub\n"
                    "!V9=S801+100\n"
                    "}\n"
                    "!V10=S801+100\n"
                    "@IF V0=0\n"
                    "{\n"
                    "{\n"
                    "@GO top\n"
                    "}\n"
                    "}\n"
                    ":top\n"
                    "!V11=S801+100\n"
                    "@end\n"},
                   {"sub",
                    "@IF V0=0\n"
                    "{\n"
                    "@IF V0=0\n"
                    "{\n"
                    "!V1=S801\n"
                    "@GO out\n"
                    "}\n"
                    "}\n"
                    ":out\n"
                    "!V2=S801\n"
                    "@return\n"}});
    rig.RunToHalt();
    // In sub: depth 3 inside, 1 (the depth at the call) after GO; back in
    // _start: 1 inside its block, then 0; GO at the outermost level: 0.
    EXPECT_EQ(rig.Variables(), "V1=3\nV2=1\nV9=101\nV10=100\nV11=100\n");
    EXPECT_EQ(rig.Errors(), "_START.S(15): ネストエラーでリターンできない\n");
}

TEST(Interpreter, CallToAMissingScriptLeavesTheCallStackAndGoesOn) {
    ScriptRig rig({{"_start",
                    "@CALL sub\n"
                    "!V5=S800+100\n"
                    "@end\n"},
                   {"sub",
                    "@CALL nowhere\n"
                    "!V1=S800\n"
                    "@CALL nowhere:lab\n"
                    "@JMP nowhere\n"
                    "!V2=S800\n"
                    "@return\n"}});
    rig.RunToHalt();
    // A failed JMP keeps the call stack too: the return still finds _start.
    EXPECT_EQ(rig.Variables(), "V1=1\nV2=1\nV5=100\n");
    EXPECT_EQ(rig.Errors(),
              "SUB.S(1): スクリプトNOWHEREがない\n"
              "SUB.S(1): スクリプト(NOWHERE)がない\n"
              "SUB.S(3): スクリプトNOWHEREがない\n"
              "SUB.S(3): スクリプト(NOWHERE)がない\n"
              "SUB.S(4): スクリプトNOWHEREがない\n"
              "SUB.S(4): スクリプト(NOWHERE)がない\n"
              "_START.S(3): ネストエラーでリターンできない\n");
}

TEST(Interpreter, EndOfTheOutermostScriptHaltsAndFramesGoOn) {
    ScriptRig rig({{"_start", "!V1=1\n@end\n!V2=1\n"}});
    rig.Frames(5);
    EXPECT_EQ(ModeScreen(rig.E()), ScreenId::Halted);
    EXPECT_EQ(rig.Trace(), "0 _START 0000 1 LET\n0 _START 000A 2 END\n");
    EXPECT_EQ(rig.Variables(), "V1=1\n");
    EXPECT_EQ(rig.E().st.run.frameCounter, 5);
}

TEST(Interpreter, S10MakesEveryRecordEndItsSlice) {
    ScriptRig rig({{"_start", "!S10=1\n!V1=1\n@IF V1=1\n!V2=1\n!S10=0\n!V3=1\n!V4=1\n@end\n"}});
    rig.RunToHalt();
    EXPECT_EQ(rig.Trace(),
              "0 _START 0000 1 LET\n"
              "1 _START 000A 2 LET\n"
              "2 _START 0014 3 IF\n"
              "3 _START 001E 4 LET\n"
              "4 _START 0028 5 LET\n"
              "4 _START 0032 6 LET\n"
              "4 _START 003C 7 LET\n"
              "4 _START 0046 8 END\n");
}

TEST(Interpreter, Call2RunsASubScriptAndResumesAfterIt) {
    ScriptRig rig({{"_start",
                    "!V1=1\n"
                    "@CALL2 sub:part\n"
                    "!V4=V3+1\n"
                    "@end\n"},
                   {"sub",
                    "!V2=1\n"
                    ":part\n"
                    "!V3=S852+S800+10\n"
                    "@CALL2 nowhere\n"
                    "@end\n"}});
    rig.RunToHalt();
    EXPECT_EQ(rig.Trace(),
              "0 _START 0000 1 LET\n"
              "0 _START 000A 2 CALL2\n"
              "0 SUB 000F 3 LET\n"
              "0 SUB 001F 4 CALL2\n"
              "0 SUB 0025 5 END\n"
              "0 _START 0010 3 LET\n"
              "0 _START 001D 4 END\n");
    EXPECT_EQ(rig.Variables(), "V1=1\nV3=11\nV4=12\n");
    EXPECT_EQ(rig.Script().subroutineActive, 0);
    EXPECT_EQ(Count(rig.Errors(), "スクリプト(NOWHERE)がない"), 1u) << rig.Errors();
}

TEST(Interpreter, ADroppedScriptStartsAfreshEvenFromASubScript) {
    ScriptRig rig({{"_start", "@CALL sub\n@end\n"},
                   {"sub", "@IF V0=0\n{\n@CALL2 spin\n!V9=1\n}\n@return\n"},
                   {"spin", ":top\n!V1=V1+1\n@STOP\n@GO top\n"},
                   {"other", "!V2=S800+S801+S852+1\n@end\n"}},
                  "_start", "3 drop /games/x/Other.S\n");
    rig.Frames(6);
    EXPECT_EQ(rig.Variables(), "V1=3\nV2=1\n");
    EXPECT_EQ(ModeScreen(rig.E()), ScreenId::Halted);
}

TEST(Interpreter, JumpsEmptyTheCallStackAndMissingLabelsStartAtZero) {
    ScriptRig rig({{"_start", "@CALL a\n!V9=1\n@end\n"},
                   {"a", "!V1=S800\n@JMP b:NOLABEL\n"},
                   {"b", "!V2=V2+1\n!V3=S800+10\n@IF V2<2 @JMP b:again\n@end\n:again\n!V4=1\n@JMP b\n"}});
    rig.RunToHalt();
    EXPECT_EQ(rig.Variables(), "V1=1\nV2=2\nV3=10\nV4=1\n");
    std::string errors = rig.Errors();
    EXPECT_EQ(Count(errors, "ラベル:NOLABEL"), 1u) << errors;
    EXPECT_EQ(Count(errors, "\n"), 2u) << errors;
}

TEST(Interpreter, TheEleventhNestedCallIsRefused) {
    ScriptRig rig({{"_start", "@CALL rec\n!V3=S800+1\n@end\n"},
                   {"rec", "!V1=V1+1\n@CALL rec\n!V2=V2+1\n@return\n"}});
    rig.RunToHalt();
    EXPECT_EQ(rig.Variables(), "V1=10\nV2=10\nV3=1\n");
    EXPECT_EQ(Count(rig.Errors(), "CALLのネストが深すぎます: REC"), 1u) << rig.Errors();
}

TEST(Interpreter, BreakAndOptionLinesOutsideAChoiceAreErrors) {
    ScriptRig rig({{"_start", "@BREAK\n!V1=1\n<stray\n!V2=1\n@end\n"}});
    rig.RunToHalt();
    EXPECT_EQ(rig.Variables(), "V1=1\nV2=1\n");
    std::string errors = rig.Errors();
    EXPECT_EQ(Count(errors, "BREAKで抜ける選択肢がありません"), 1u) << errors;
    EXPECT_EQ(Count(errors, "選択肢の外で選択肢の行に来ました"), 1u) << errors;
}

TEST(Interpreter, BreakLeavesTheInnermostChoiceFromNestedBlocks) {
    // A choice construct's record (Part of the choice subsystem) records its
    // end offset at its depth; here the test plays that part.
    ScriptRig rig({{"_start", "!V1=1\n@SWITCH\n{\n<(V1=1)one\n@IF V0=0\n{\n!V2=1\n@BREAK\n!V3=1\n}\n<two\n!V4=1\n}\n!V5=S801+10\n@end\n"}});
    SetCommandHandler(rig.E(), Op::Switch, [](Engine& e, const RecordView& r) {
        auto& s = e.st.script;
        const size_t count = r.operands[0];
        ++s.blockDepth;
        s.choiceEndOffset[size_t(s.blockDepth)] = LoadU16(r.operands.data() + 1 + 2 * count);
        // Enter the first option's body (after its option record).
        JumpInRunningSlot(e, LoadU16(r.operands.data() + 1));
        ScriptSlot& slot = RunningSlot(e);
        slot.pc += 3 + slot.code[size_t(slot.pc) + 2];
        return kRecordDone;
    });
    rig.RunToHalt();
    EXPECT_EQ(rig.Variables(), "V1=1\nV2=1\nV5=10\n");
    EXPECT_EQ(Count(rig.Errors(), "\n"), 1u) << rig.Errors();
}

TEST(Interpreter, WaitsHoldTheScriptAndS12DecidesOnEffects) {
    struct Case {
        int s12, presentationWait, waitKind;
        bool runs;
    } cases[] = {
        {0, 0, 0, true}, {0, 1, 0, false}, {1, 1, 0, false},  // 1 behaves as 0
        {2, 1, 0, true}, {5, 3, 0, true},  {2, 0, 1, false},
    };
    for (auto& c : cases) {
        ScriptRig rig({{"_start", "!V1=1\n@end\n"}});
        rig.Vars().S[12] = c.s12;
        rig.E().st.run.presentationWait = c.presentationWait;
        rig.E().st.run.waitKind = c.waitKind;
        EXPECT_EQ(RunScriptStep(rig.E(), 0), c.runs ? 0 : 1);
        EXPECT_EQ(rig.Vars().V[1], c.runs ? 1 : 0) << c.s12 << " " << c.presentationWait << " " << c.waitKind;
    }
}

TEST(Interpreter, ACommentAsksToContinueAndStopEndsTheSlice) {
    ScriptRig rig({{"_start", "; note\n!V1=1\n@STOP\n!V2=1\n@end\n"}});
    rig.E().st.run.SkipMode = 1;
    rig.Vars().S[8] = 1;
    rig.Frame();
    EXPECT_EQ(rig.Variables(), "V1=1\n");
    EXPECT_EQ(rig.E().st.run.SkipMode, 0);
    rig.Frame();
    EXPECT_EQ(rig.Variables(), "V1=1\nV2=1\n");
}

TEST(Interpreter, GoToLabelAndResumeAtLine) {
    ScriptRig rig({{"_start", "!V1=1\n!V2=1\n:mid\n!V3=1\n@end\n"}});
    Engine& e = rig.E();
    EXPECT_TRUE(GoToLabel(e, "MID"));
    EXPECT_EQ(rig.Script().slots[0].pc, 0x19);
    EXPECT_FALSE(GoToLabel(e, "nowhere"));
    EXPECT_EQ(rig.Script().slots[0].pc, 0x19);
    EXPECT_TRUE(ResumeAtLine(e, 1));
    EXPECT_EQ(rig.Script().slots[0].pc, 0x0A);
    EXPECT_TRUE(ResumeAtLine(e, 2));  // the label's line: its record
    EXPECT_EQ(rig.Script().slots[0].pc, 0x14);
    EXPECT_FALSE(ResumeAtLine(e, 50));
    rig.RunToHalt();
    EXPECT_EQ(Count(rig.Errors(), "スクリプトの終わりを越えました"), 1u) << rig.Errors();
}

// Scripts whose bytes lie: the faults are reported and stop the script
// without reading outside its code.
class DamagedScript : public ::testing::Test {
protected:
    // Compiles, lets the test change the code, loads into slot 0 and runs.
    std::string Run(const std::string& source, const std::function<void(std::vector<uint8_t>&)>& damage) {
        std::vector<uint8_t> file = CompileToFile(source);
        std::vector<uint8_t> code(file.begin() + 16, file.begin() + 16 + LoadU16(file.data() + 4));
        damage(code);
        std::copy(code.begin(), code.end(), file.begin() + 16);
        EXPECT_TRUE(LoadScriptFromBytes(rig_.E(), file, "bad", 0));
        rig_.RunToHalt();
        EXPECT_EQ(ModeScreen(rig_.E()), ScreenId::Halted);
        return rig_.Errors();
    }
    ScriptRig rig_{{{"_start", "@end\n"}}};
};

TEST_F(DamagedScript, BlockOffsetOffARecordStart) {
    // { at 0x000A: type byte, then the offset after its '}'.
    std::string errors = Run("@IF V1=1\n{\n!V2=1\n}\n!V3=1\n", [](std::vector<uint8_t>& c) { ++c[0x0A + 5]; });
    EXPECT_EQ(Count(errors, "ジャンプ先が不正です"), 1u) << errors;
    EXPECT_EQ(rig_.Variables(), "");
}

TEST_F(DamagedScript, LoopOffsetOutsideTheCode) {
    std::string errors = Run("@LOOP V1<3\n{\n!V1=V1+1\n}\n", [](std::vector<uint8_t>& c) {
        c[0x1E + 5] = 0xFF;  // '}' of the loop
        c[0x1E + 6] = 0xFF;
    });
    EXPECT_EQ(Count(errors, "ジャンプ先が不正です: オフセット 65535"), 1u) << errors;
    EXPECT_EQ(rig_.Variables(), "V1=1\n");
}

TEST_F(DamagedScript, ClosingBlockAtDepthZeroStops) {
    // The '{' at 0x000A becomes a blank line: its '}' closes nothing.
    std::string errors = Run("@IF V0=0\n{\n!V1=1\n}\n!V2=1\n", [](std::vector<uint8_t>& c) { c[0x0A + 3] = 3; });
    EXPECT_EQ(errors, "BAD.S(4): ブロックネストエラー。停止します。\n");
    EXPECT_EQ(rig_.Variables(), "V1=1\n");
}

TEST_F(DamagedScript, RecordOfLengthZero) {
    std::string errors = Run("!V1=1\n!V2=1\n!V3=1\n", [](std::vector<uint8_t>& c) { c[0x0A + 2] = 0; });
    EXPECT_EQ(Count(errors, "壊れたレコードです: オフセット 10"), 1u) << errors;
    EXPECT_EQ(rig_.Variables(), "V1=1\n");
}

TEST_F(DamagedScript, RunningPastTheEnd) {
    // The appended END becomes a blank line.
    std::string errors = Run("!V1=1\n", [](std::vector<uint8_t>& c) { c[0x0A + 3] = 3; });
    EXPECT_EQ(Count(errors, "スクリプトの終わりを越えました"), 1u) << errors;
}

TEST_F(DamagedScript, StringIndexOutsideTheTable) {
    std::string errors = Run("@GO top\n:top\n!V1=1\n", [](std::vector<uint8_t>& c) { c[4] = 0x40; });
    EXPECT_EQ(Count(errors, "文字列の番号が不正です"), 1u) << errors;
    EXPECT_EQ(rig_.Variables(), "V1=1\n");
}

// Without a window the clock stands still inside a frame; slices still end
// by their time budget, counted per record, silently and always at the
// same records. A long loop is not a runaway.
TEST(Interpreter, LongLoopsEndEachSliceSilentlyAndTheSameWayEveryRun) {
    ScriptRig rig({{"_start", ":top\n; again\n!V1=V1+1\n@GO top\n"}});
    rig.Frames(1);
    const int perFrame = rig.Vars().V[1];
    EXPECT_GT(perFrame, 1000);
    rig.Frames(2);
    EXPECT_EQ(rig.Vars().V[1], 3 * perFrame);
    EXPECT_EQ(ModeScreen(rig.E()), ScreenId::Story);
    EXPECT_EQ(rig.Errors(), "");

    ScriptRig loop({{"_start", "!D1=0\n@LOOP D1<30000\n{\n!D1=D1+1\n}\n!V2=1\n@END\n"}});
    const int frames = loop.RunToHalt();
    EXPECT_EQ(loop.Vars().D[1], 30000);
    EXPECT_EQ(loop.Vars().V[2], 1);
    EXPECT_GT(frames, 1);
    EXPECT_EQ(Count(loop.Errors(), "\n"), 1u) << loop.Errors();  // only the end of the outermost script
}

// Commands nobody runs yet report once per opcode, under the name the
// script used, and the script goes on; records without a run-time effect
// report nothing.
TEST(CommandHandlers, UnhandledCommandsReportOnceAndTheScriptGoesOn) {
    ScriptRig rig({{"_start", "@SEENFLAG 1,a,b\n@SEENFLAG 0,a,b\n\n:here\n@OBJ_MOV 1\n@OBJ_IN 1\n@BG a\n@GRA b\n!V1=1\n@end\n"}});
    // As if the owners of backgrounds and objects had not been installed.
    SetCommandHandler(rig.E(), Op::Bg, nullptr);
    SetCommandHandler(rig.E(), Op::ObjIn, nullptr);
    rig.RunToHalt();
    EXPECT_EQ(rig.Variables(), "V1=1\n");
    EXPECT_EQ(rig.Errors(),
              "_START.S(1): SEENFLAG: not built yet\n"
              "_START.S(5): OBJ_MOV: no handler registered\n"
              "_START.S(7): BG: no handler registered\n"
              "_START.S(10): ネストエラーでリターンできない\n");
}

TEST(CommandHandlers, CheckNamesMissingAndUnexpectedRegistrations) {
    ScriptRig rig({{"_start", "@end\n"}});
    Engine& e = rig.E();
    // Every subsystem installed: the handlers agree with the table.
    EXPECT_EQ(CheckCommandHandlers(e), std::vector<std::string>{});

    const CommandHandler handler = [](Engine&, const RecordView&) { return kRecordDone; };
    SetCommandHandler(e, Op::Bg, nullptr);
    SetCommandHandler(e, Op::SeenFlag, handler);
    SetCommandHandler(e, Op(11), handler);
    SetCommandHandler(e, Op::MFade, nullptr);
    EXPECT_EQ(CheckCommandHandlers(e), (std::vector<std::string>{
                                           "BG (graph): built, but no handler is registered",
                                           "MFADE (transitions): built, but no handler is registered",
                                           "SEENFLAG (save): a handler is registered, but not built",
                                           "opcode 11: a handler is registered, but it is never written",
                                       }));
}

}  // namespace
}  // namespace kove
