/*
 * Acts on the item the player picked from the window menu and follows the scale the player drags
 * the window to. RouteWindowMenu opens the save, load or config screen, asks for confirmation
 * before quitting, ending a replay or returning to the title, and handles the standard-size and
 * maximise items last. Both functions share startup.windowScale and run.standardSizeItemShown. The
 * standard-size item is added once the scale leaves 1.0 and removed when it is chosen.
 */
#include "main/window_menu.h"

#include "main/engine.h"
#include "system/screen_modes.h"

namespace kove {

namespace {

// Window-menu item texts.
const char* const kMenuSave = "セーブ";
const char* const kMenuLoad = "ロード";
const char* const kMenuSettings = "設定";
const char* const kMenuQuit = "終了";
const char* const kMenuQuitGame = "ゲーム終了";
const char* const kMenuEndReplay = "回想終了";
const char* const kMenuToTitle = "タイトルへ戻る";
const char* const kMenuStandardSize = "標準サイズ";
const char* const kMenuMaximise = "最大化";

}  // namespace

bool RouteWindowMenu(Engine& e) {
    Kit& kit = e.kit;
    auto& r = e.st.run;
    SystemService& system = *e.services.system;
    auto chosen = [&](const char* item) { return KitMenuItemSelected(kit, item) != 0; };
    if (chosen(kMenuSave)) {
        e.services.save->OpenSaveScreen(e);
    } else if (chosen(kMenuLoad)) {
        e.services.save->OpenLoadScreen(e);
        // Both are set to the buttons held now, so this frame sees no new press.
        r.previousButtons = r.mouseButtons = KitMouseButtons(kit);
    } else if (chosen(kMenuSettings)) {
        system.OpenConfigScreen(e);
    } else if (chosen(kMenuQuit) || chosen(kMenuQuitGame)) {
        system.AskConfirmation(e, Confirmation::Quit);
    } else if (chosen(kMenuEndReplay)) {
        system.AskConfirmation(e, Confirmation::EndReplay);
    } else if (chosen(kMenuToTitle)) {
        system.AskConfirmation(e, Confirmation::ReturnToTitle);
    } else {
        // The standard size is taken without ending the frame's work.
        if (chosen(kMenuStandardSize)) {
            KitMenuDeleteItem(kit, kMenuStandardSize);
            // Set before the window is resized, so FollowWindowScale then finds the scale
            // unchanged and does nothing.
            e.st.startup.windowScale = 1.0;
            r.standardSizeItemShown = 0;
            KitSetWindowScale(kit, 1.0, -1.0);
        }
        // False both when nothing was chosen and after the standard size alone.
        if (!chosen(kMenuMaximise)) return false;
        SetScreenMode(e, kScreenMaximised);
    }
    return true;
}

void FollowWindowScale(Engine& e) {
    Kit& kit = e.kit;
    auto& r = e.st.run;
    auto& st = e.st.startup;
    double sx = 1.0, sy = 1.0;
    KitGetWindowScale(kit, &sx, &sy);
    // An unchanged scale leaves everything as it is.
    if (sx == st.windowScale) return;
    if (r.screenMode == kScreenMaximised) SetScreenMode(e, kScreenWindowed);
    int mode = r.windowResizeMode;
    // Resize mode 1 refuses every change, and mode 2 refuses shrinking below 1.0. For example,
    // with mode 2, a remembered 1.5 and a drag to 0.8, the window is set back to 1.5.
    if (mode == 1 || (mode == 2 && sx < 1.0)) {
        KitSetWindowScale(kit, st.windowScale, -1.0);
        return;
    }
    // The flag keeps the item from being added twice.
    if (sx != 1.0 && !r.standardSizeItemShown) {
        KitMenuAddItem(kit, "", kMenuStandardSize);
        r.standardSizeItemShown = 1;
    }
    st.windowScale = sx;
}

}  // namespace kove
