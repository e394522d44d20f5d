// The sample game's start script under the interpreter: its trace shows the
// loop, the call and its return, and the sub-script.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "file/archive_set.h"
#include "main/screen_stack.h"
#include "script_rig.h"

namespace kove {
namespace {

TEST(SampleGameScript, TraceShowsLoopCallAndSubScript) {
    testing::HeadlessEngine rig;
    Engine& e = rig.E();
    std::string err;
    e.st.startup.startDirectory = std::string(KOVE_BINARY_DIR) + "/demo";
    ASSERT_TRUE(ScanArchives(e));
    const std::string trace = rig.DataDir() + "/trace.txt";
    ASSERT_TRUE(StartScriptTrace(e, trace, &err)) << err;
    ASSERT_TRUE(LoadScriptIntoSlot(e, "_start", 0));
    OpenScreen(e, ScreenId::Story);
    // A player who clicks at every message as soon as it waits.
    for (int frame = 0; frame < 3000 && StoryShown(e); ++frame) {
        if (e.st.run.waitKind == kWaitMessageEnd) {
            e.services.text->EndMessage(e);
            e.st.run.waitKind = kWaitNone;
        }
        rig.Frame();
    }
    StopScriptTrace(e);
    // Each line as "SCRIPT MNEMONIC"; the steps below must appear in this
    // order (other records may come between them).
    std::istringstream in(testing::ReadText(trace));
    std::vector<std::string> lines;
    for (std::string frame, script, offset, line, mnemonic; in >> frame >> script >> offset >> line >> mnemonic;)
        lines.push_back(script + " " + mnemonic);
    const std::vector<std::string> steps = {
        "_START LOOP", "_START {", "_START }",  // three turns of the counting loop
        "_START LOOP", "_START {", "_START }",     "_START LOOP", "_START {", "_START }",
        "_START LOOP",                             // ends it
        "_START CALL", "GREET NAME", "GREET END",  // a call and its return
        "_START CALL2", "GREET NAME", "GREET END",  // the sub-script at its label
        "_START BG",   "_START BG", "_START BG",   // the scenes, a few frames apart
        "_START BGZOOM", "_START OVR", "_START SCROLL", "_START BG_ANIM", "_START ANIM",
        "_START STOP", "_START BG", "_START SELECT",  // then the menu at the end waits
    };
    size_t at = 0;
    for (auto& l : lines)
        if (at < steps.size() && l == steps[at]) ++at;
    EXPECT_EQ(at, steps.size()) << "missing from the trace: " << (at < steps.size() ? steps[at] : "");
    EXPECT_EQ(e.st.vars.V[10], 3);
    EXPECT_EQ(e.st.vars.F[100], 1);
}

}  // namespace
}  // namespace kove
