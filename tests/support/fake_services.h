// Services that record every call as one line in a log ("StopVoice",
// "OpenBacklog 2", "MarkImageSeen SKY") and answer from plain fields, for
// the subsystems a test does not run, and screens for every screen id
// that record the clicks, wheel turns and closes they receive
// ("quick-button bar Pressed 1", "backlog Close"; frame steps, hovering
// and drawing come every frame and are not logged). A test may act on a
// call through onCall (for example, finish the typing when the rest of a
// message is shown).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <functional>
#include <string>
#include <vector>

#include "main/engine.h"

namespace kove::testing {

class FakeServices {
public:
    std::vector<std::string> log;
    bool voicePlaying = false;
    bool effectPlaying = false;
    std::function<void(Engine&, const std::string& call)> onCall;

    // Puts every fake into the engine's services (the interpreter stays),
    // and a recording screen for every id unless `screens` is false.
    void Install(Engine& e, bool screens = true) {
        e.services.text = &text_;
        e.services.glyphs = &glyphs_;
        e.services.sound = &sound_;
        e.services.sprites = &sprites_;
        e.services.save = &save_;
        e.services.system = &system_;
        e.services.viewer = &viewer_;
        e.services.gameScreens = &gameScreens_;
        // The story's own rules stay: they are what most tests drive.
        for (int i = 0; screens && i < kScreenIds; ++i) {
            if (ScreenId(i) == ScreenId::Story) continue;
            screens_[size_t(i)].name = RouteOf(ScreenId(i)).name;
            e.screens.Register(ScreenId(i), screens_[size_t(i)]);
        }
    }

    int Count(const std::string& call) const { return int(std::count(log.begin(), log.end(), call)); }

private:
    void Record(Engine& e, const std::string& call) {
        log.push_back(call);
        if (onCall) onCall(e, call);
    }

    struct Text final : TextService {
        FakeServices& f;
        explicit Text(FakeServices& owner) : f(owner) {}
        void EndMessage(Engine& e) override { f.Record(e, "EndMessage"); }
        void ShowRestOfMessage(Engine& e) override { f.Record(e, "ShowRestOfMessage"); }
        void ShowWindow(Engine& e, int ms) override { f.Record(e, "ShowWindow " + std::to_string(ms)); }
        void RefreshQuickButtons(Engine& e) override { f.Record(e, "RefreshQuickButtons"); }
        void PressQuickButton(Engine& e, int n) override { f.Record(e, "PressQuickButton " + std::to_string(n)); }
        void ClearSpeakerName(Engine& e) override { f.Record(e, "ClearSpeakerName"); }
        void ResetWindowFlags(Engine& e) override { f.Record(e, "ResetWindowFlags"); }
        // Drawing is called every frame: answered without a log line.
        void DrawGlyphs(Engine&, int) override {}
        void DrawQuickButtons(Engine&) override {}
    };
    // Text into a picture: logged as "DrawTextToImage x y advance text",
    // and each byte drawn as a solid block advance / 2 wide and `advance`
    // high in the colour, cut at the picture's edges.
    struct Glyphs final : GlyphService {
        FakeServices& f;
        explicit Glyphs(FakeServices& owner) : f(owner) {}
        void DrawTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image, int advance,
                             uint32_t colour) override {
            f.Record(e, "DrawTextToImage " + std::to_string(x) + " " + std::to_string(y) + " " +
                            std::to_string(advance) + " " + std::string(text));
            int w = 0, h = 0;
            if (KitSoftImageSize(e.kit, image, &w, &h) != 0) return;
            uint8_t* pixels = KitSoftImagePixels(e.kit, image);
            const int pitch = KitSoftImagePitch(e.kit, image);
            const int64_t left = std::max<int64_t>(0, x);
            const int64_t right = std::min<int64_t>(w, int64_t(x) + int64_t(text.size()) * (advance / 2));
            for (int64_t row = std::max(0, y); row < std::min<int64_t>(h, int64_t(y) + advance); ++row)
                for (int64_t col = left; col < right; ++col)
                    reinterpret_cast<uint32_t*>(pixels + row * pitch)[col] = colour;
        }
    };
    struct Sound final : SoundService {
        FakeServices& f;
        explicit Sound(FakeServices& owner) : f(owner) {}
        void Step(Engine&) override {}  // every frame
        bool VoicePlaying(Engine&) override { return f.voicePlaying; }
        bool EffectPlaying(Engine&) override { return f.effectPlaying; }
        void StopVoice(Engine& e) override { f.Record(e, "StopVoice"); }
        void StopEffects(Engine& e) override { f.Record(e, "StopEffects"); }
        void StopForReturn(Engine& e) override { f.Record(e, "StopForReturn"); }
        void PlaySystemSound(Engine& e, int n) override { f.Record(e, "PlaySystemSound " + std::to_string(n)); }
        void ReplayVoice(Engine& e) override { f.Record(e, "ReplayVoice"); }
        void ApplyVolumes(Engine& e) override { f.Record(e, "ApplyVolumes"); }
    };
    struct Sprites final : SpriteService {
        FakeServices& f;
        explicit Sprites(FakeServices& owner) : f(owner) {}
        void ResetLayout(Engine& e) override { f.Record(e, "ResetLayout"); }
        void Clear(Engine& e, int effect) override { f.Record(e, "ClearSprites " + std::to_string(effect)); }
    };
    struct Save final : SaveService {
        FakeServices& f;
        explicit Save(FakeServices& owner) : f(owner) {}
        void OpenSaveScreen(Engine& e) override { f.Record(e, "OpenSaveScreen"); }
        void OpenLoadScreen(Engine& e) override { f.Record(e, "OpenLoadScreen"); }
        void QuickSave(Engine& e) override { f.Record(e, "QuickSave"); }
        void QuickLoad(Engine& e) override { f.Record(e, "QuickLoad"); }
    };
    struct System final : SystemService {
        FakeServices& f;
        explicit System(FakeServices& owner) : f(owner) {}
        void BuildWindowMenu(Engine& e) override { f.Record(e, "BuildWindowMenu"); }
        void OpenConfigScreen(Engine& e) override { f.Record(e, "OpenConfigScreen"); }
        void AskConfirmation(Engine& e, Confirmation c) override {
            f.Record(e, "AskConfirmation " + std::to_string(int(c)));
        }
        void OpenBacklog(Engine& e, BacklogView v) override { f.Record(e, "OpenBacklog " + std::to_string(int(v))); }
        void ScrollBacklog(Engine& e, int d) override { f.Record(e, "ScrollBacklog " + std::to_string(d)); }
        void DrawSystemMenu(Engine&) override {}  // every frame
        void ShowSavedNotice(Engine& e) override { f.Record(e, "ShowSavedNotice"); }
    };
    struct Viewer final : ViewerService {
        FakeServices& f;
        explicit Viewer(FakeServices& owner) : f(owner) {}
        void MarkImageSeen(Engine& e, const std::string& name) override { f.Record(e, "MarkImageSeen " + name); }
        void LeaveReplay(Engine& e) override { f.Record(e, "LeaveReplay"); }
    };
    struct GameScreens final : GameScreenService {
        FakeServices& f;
        explicit GameScreens(FakeServices& owner) : f(owner) {}
        void ShowRollPicture(Engine& e, const std::string& name) override { f.Record(e, "ShowRollPicture " + name); }
        void OpenStatusScreen(Engine& e) override { f.Record(e, "OpenStatusScreen"); }
    };

    struct Recorder final : Screen {
        FakeServices& f;
        std::string name;
        explicit Recorder(FakeServices& owner) : f(owner) {}
        bool Pressed(Engine& e, int flags) override {
            f.Record(e, name + " Pressed " + std::to_string(flags));
            return false;
        }
        bool Released(Engine& e, int flags) override {
            f.Record(e, name + " Released " + std::to_string(flags));
            return false;
        }
        bool Wheel(Engine& e, int delta) override {
            f.Record(e, name + " Wheel " + std::to_string(delta));
            return false;
        }
        void Close(Engine& e) override { f.Record(e, name + " Close"); }
    };
    template <size_t N>
    std::array<Recorder, N> Recorders() {
        return [this]<size_t... I>(std::index_sequence<I...>) {
            return std::array<Recorder, N>{((void)I, Recorder(*this))...};
        }(std::make_index_sequence<N>());
    }

    Text text_{*this};
    Glyphs glyphs_{*this};
    Sound sound_{*this};
    Sprites sprites_{*this};
    Save save_{*this};
    System system_{*this};
    Viewer viewer_{*this};
    GameScreens gameScreens_{*this};
    std::array<Recorder, kScreenIds> screens_ = Recorders<kScreenIds>();
};

}  // namespace kove::testing
