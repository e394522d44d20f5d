#include "system/screen_modes.h"

#include "debug/diagnostics.h"
#include "main/config.h"
#include "main/engine.h"
#include "platform/sjis.h"
#include "system/notice_box.h"

namespace kove {

namespace {

const char* const kFullScreenOff =
    "全画面モードを解除しました。\n全画面で問題が生じる環境では最大化をご利用ください。";
// The registry value that remembers the screen mode.
const char* const kScreenModeValue = "CFG_SCR";

}  // namespace

void SetScreenMode(Engine& e, int) { ReportNotBuilt(e, "switching the screen mode"); }

StartUpResult ScreenModes::StartUp(Engine& e) {
    auto& run = e.st.run;
    // Shift held while the game starts: back to a window for good, with a
    // notice, and the game ends.
    if (KitKeyDown(e.kit, key::LShift) || KitKeyDown(e.kit, key::RShift)) {
        run.screenMode = kScreenWindowed;
        WriteRegistryInt(e.st.config, kScreenModeValue, kScreenWindowed);
        ShowNotice(e, Utf8ToSjis(kFullScreenOff),
                   "Shift was held: full screen is off from now on; where full screen fails, use maximised");
        return StartUpResult::Stop;
    }
    // The saved mode is entered from the windowed state.
    if (run.screenMode != kScreenWindowed) {
        int remembered = run.screenMode;
        run.screenMode = kScreenWindowed;
        SetScreenMode(e, remembered);
    }
    return StartUpResult::Go;
}

void ScreenModes::Shutdown(Engine& e) {
    // Full screen is left before the window goes, and remembered so that
    // the next start returns to it.
    if (e.st.run.screenMode != kScreenFull) return;
    SetScreenMode(e, kScreenWindowed);
    WriteRegistryInt(e.st.config, kScreenModeValue, kScreenFull);
}

}  // namespace kove
