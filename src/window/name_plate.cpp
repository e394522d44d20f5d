// The speaker's name plate: the plate picture and the speaker's name drawn
// into a picture of its own, shown until the message ends.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "graph/image_cache.h"
#include "main/engine.h"
#include "script/variables.h"
#include "window/text_window.h"

namespace kove {

namespace {

inline constexpr const char* kNamePlatePicture = "sys_np";


}  // namespace

void LoadNamePlate(Engine& e) {
    WindowState& w = e.st.window;
    w.plateStyle = ConfigValue(e, cfgval::kNameStyle);
    w.nameTextX = ConfigValue(e, cfgval::kNameTextX);
    w.nameTextY = ConfigValue(e, cfgval::kNameTextY);
    w.namePlate.Reset(e.kit, ReadPictureDirect(e, kNamePlatePicture));
    const int width = ConfigValue(e, cfgval::kNameTextWidth), height = ConfigValue(e, cfgval::kNameTextHeight);
    w.nameText.Reset(e.kit, width > 0 && height > 0 ? KitCreateSoftImageARGB(e.kit, width, height) : kKitNoSoftImage);
    if (w.nameText) KitFillSoftImage(e.kit, w.nameText.get(), 0, 0, 0, 0);
    RestoreNamePlate(e);
}

void RestoreNamePlate(Engine& e) {
    WindowState& w = e.st.window;
    w.namePlateGraph.Reset(e.kit, DrawableCopy(e, w.namePlate));
    w.nameTextGraph.Reset(e.kit, DrawableCopy(e, w.nameText));
}

void SetNamePlateState(Engine& e, int state) { e.st.window.nameShown = state; }

int NamePlateStateOf(const Engine& e) { return e.st.window.nameShown; }

void SetSpeakerName(Engine& e, std::string_view nameSjis, uint32_t colour) {
    WindowState& w = e.st.window;
    if (nameSjis.empty()) {
        // No speaker: the page records none either.
        w.speakerName.clear();
        SetNamePlateState(e, kPlateHidden);
        return;
    }
    w.speakerName = std::string(nameSjis);
    if (w.nameText) {
        int width = 0, height = 0;
        KitSoftImageSize(e.kit, w.nameText.get(), &width, &height);
        KitFillSoftImage(e.kit, w.nameText.get(), 0, 0, 0, 0);
        // The window's advance: a double-byte character is one advance, a
        // byte half of one. A name wider than the picture starts left of
        // it; its glyphs are cut at the picture's edges.
        const int advance = SVar(e, svar::kGlyphAdvance);
        int64_t x = 0;
        if (ConfigValue(e, cfgval::kNameCentred) != 0)
            x = width / 2 - int64_t(nameSjis.size()) * advance / 4 - advance / 2;
        x = std::max<int64_t>(x, std::numeric_limits<int>::min() / 2);
        e.services.glyphs->DrawTextToImage(e, nameSjis, int(x), 0, w.nameText.get(), advance, colour);
        w.nameTextGraph.Reset(e.kit, DrawableCopy(e, w.nameText));
    }
    SetNamePlateState(e, kPlateShown);
}

}  // namespace kove
