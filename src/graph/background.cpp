#include "graph/background.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "compile/bytecode_reader.h"
#include "compile/command_table.h"
#include "debug/diagnostics.h"
#include "file/archive_set.h"
#include "file/byte_reader.h"
#include "graph/compose.h"
#include "graph/image_cache.h"
#include "graph/soft_kernels.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "platform/sjis.h"
#include "script/interpreter.h"

namespace kove {

namespace {

int Width(const Engine& e) { return e.st.config.gameWidth; }
int Height(const Engine& e) { return e.st.config.gameHeight; }

void SizeOf(Engine& e, KitSoftImageHandle soft, int* w, int* h) {
    *w = *h = 0;
    if (soft == kKitNoSoftImage || KitSoftImageSize(e.kit, soft, w, h) != 0) *w = *h = 0;
}

// The ANIM_SAFE pause around stopping a movie: 0..100 (up to one second).
int MoviePauseMs(const Engine& e) { return std::clamp(e.st.config.animSafe, 0, 100) * 10; }

// A stop of the background movie is in its pauses (on the current scene:
// a replaced scene leaves it).
bool MovieStopPausing(const Engine& e) {
    const MovieStop& stop = e.st.graph.movieStop;
    if (stop.generation != e.st.run.sceneGeneration) return false;
    switch (stop.phase) {
        case kMovieStopPaused: return true;
        case kMovieStopFreed: return KitMsDiff(KitNowMs(e.kit), stop.startMs) < stop.pauseMs;
        default: return false;
    }
}

void AdvanceMovieStop(Engine& e) {
    MovieStop& stop = e.st.graph.movieStop;
    if (stop.phase != kMovieStopNone && stop.generation != e.st.run.sceneGeneration) stop = MovieStop{};
    if (stop.phase != kMovieStopPaused || KitMsDiff(KitNowMs(e.kit), stop.startMs) < stop.pauseMs) return;
    e.st.graph.background.movieGraph.Reset();
    stop.phase = kMovieStopFreed;
    stop.startMs = KitNowMs(e.kit);
}

void AdvanceScroll(Engine& e) {
    ScrollView& view = e.st.graph.scroll;
    if (view.picture == kKitNoGraph) return;
    if (view.fresh) {
        view.fresh = 0;
    } else {
        view.t += view.step;
        if (view.t >= view.distance || view.stopNext) {
            view = ScrollView{};
            return;
        }
        view.x = view.startX + view.t * view.dx;
        view.y = view.startY + view.t * view.dy;
    }
    // A button held now ends the scroll at the next frame.
    view.stopNext = KitMouseButtons(e.kit) != 0;
}

// The shown background movie stops: at once without a pause; else it is
// paused now and freed once the pause has passed (AdvanceMovieStop). True
// when it is stopped and freed.
bool StopShownMovie(Engine& e) {
    BackgroundLayer& bg = e.st.graph.background;
    MovieStop& stop = e.st.graph.movieStop;
    // Not restarted by the frame composition while it is stopped.
    bg.movieLoop = 0;
    KitPauseMovie(e.kit, bg.movieGraph.get(), 0);
    stop.pauseMs = MoviePauseMs(e);
    if (stop.pauseMs == 0) {
        bg.movieGraph.Reset();
        return true;
    }
    stop.phase = kMovieStopPaused;
    stop.startMs = KitNowMs(e.kit);
    stop.generation = e.st.run.sceneGeneration;
    return false;
}

void MarkSeen(Engine& e, const std::string& name) { e.services.viewer->MarkImageSeen(e, name); }

// ---------------------------------------------------------------------------
// Zoom

using ZoomEntry = BackgroundLayer::ZoomEntry;

void ClearZoomList(Engine& e) {
    for (ZoomEntry& entry : e.st.graph.background.zoomList) entry = ZoomEntry{};
}

// zoomSoft takes the picture of a list entry: copied into it when the
// sizes match, else the copy is replaced by one of the entry's size.
void TakeZoomPicture(Engine& e, const ZoomEntry& entry) {
    BackgroundLayer& bg = e.st.graph.background;
    int w = 0, h = 0;
    SizeOf(e, bg.zoomSoft.get(), &w, &h);
    if (bg.zoomSoft && w == entry.width && h == entry.height) {
        CopyImage(e.kit, bg.zoomSoft.get(), 0, 0, entry.soft.get());
    } else {
        bg.zoomSoft.Reset();
        bg.zoomSoft.Reset(e.kit, CloneImage(e.kit, entry.soft.get()));
    }
    SVar(e, svar::kZoomWidth) = entry.width;
    SVar(e, svar::kZoomHeight) = entry.height;
}

// The full picture under a zoom: the first read goes straight into the
// zoom copy; later ones go through the list of recent pictures. False
// when it cannot be read (the zoom copy is then gone).
bool ZoomBasePicture(Engine& e, const std::string& name) {
    BackgroundLayer& bg = e.st.graph.background;
    const std::string upper = SjisUpperAscii(name);
    if (!bg.zoomSoft) {
        bg.zoomSoft.Reset(e.kit, ReadPictureDirect(e, name));
        if (!bg.zoomSoft) return false;
        int w, h;
        SizeOf(e, bg.zoomSoft.get(), &w, &h);
        SVar(e, svar::kZoomWidth) = w;
        SVar(e, svar::kZoomHeight) = h;
        return true;
    }
    auto& list = bg.zoomList;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].soft || list[i].name != upper) continue;
        TakeZoomPicture(e, list[i]);
        std::swap(list[0], list[i]);
        return true;
    }
    // A miss: the oldest goes, the rest move down, and entry 0 is emptied
    // before the read so that no picture is held by two entries.
    list.back().soft.Reset();
    std::move_backward(list.begin(), list.end() - 1, list.end());
    list[0] = ZoomEntry{};
    KitSoftImageHandle soft = ReadPictureDirect(e, name);
    if (soft == kKitNoSoftImage) {
        bg.zoomSoft.Reset();
        return false;
    }
    list[0].name = upper;
    list[0].soft.Reset(e.kit, soft);
    SizeOf(e, soft, &list[0].width, &list[0].height);
    TakeZoomPicture(e, list[0]);
    return true;
}

enum class ZoomResult { Shown, Fallback, Stop };

ZoomResult ShowZoomed(Engine& e, const std::string& name, const std::string& upper, int transition) {
    auto& g = e.st.graph;
    BackgroundLayer& bg = g.background;
    bg.zoomGraph.Reset();
    if (IsBackgroundColourName(upper)) {
        EndZoom(e);
        return ZoomResult::Fallback;
    }
    if (upper[0] == '#') {
        const auto& rules = e.st.startup.BackgroundRuleList;
        int at = FindDefinition(rules, upper.substr(1));
        if (at < 0) {
            ReportName(e, "GRA:", name, " がない", "no picture {}");
            return ZoomResult::Stop;
        }
        auto lines = DefinitionLines(rules, at, kBackgroundDefinitionLines);
        if (lines.empty() || !ZoomBasePicture(e, lines[0].name)) return ZoomResult::Fallback;
        for (size_t i = 1; i < lines.size(); ++i) {
            KitSoftImageHandle part = LoadImageCached(e, lines[i].name);
            if (part != kKitNoSoftImage) BlendImageUnclipped(e.kit, bg.zoomSoft.get(), lines[i].x, lines[i].y, part);
        }
    } else if (!ZoomBasePicture(e, name)) {
        return ZoomResult::Fallback;
    }
    bg.zoomGraph.Reset(e.kit, KitCreateImageFromSoft(e.kit, bg.zoomSoft.get()));
    if (transition >= 0) BeginTransition(e, transition);
    return ZoomResult::Shown;
}

// After a background is set while a zoom is asked for or active: the zoom
// copy of the new background with its parts.
void SetUpZoom(Engine& e, const std::string& baseName, int w, int h) {
    auto& g = e.st.graph;
    BackgroundLayer& bg = g.background;
    SVar(e, svar::kZoomState) = kZoomShown;
    if (SVar(e, svar::kZoomCentreX) == 0 && SVar(e, svar::kZoomCentreY) == 0) {
        SVar(e, svar::kZoomCentreX) = w / 2 * 256;
        SVar(e, svar::kZoomCentreY) = h / 2 * 256;
    }
    SVar(e, svar::kZoomWidth) = w;
    SVar(e, svar::kZoomHeight) = h;
    SVar(e, svar::kZoomFramesLeft) = 0;
    bg.zoomSoft.Reset();
    bg.zoomGraph.Reset();
    bg.zoomSoft.Reset(e.kit, CloneImage(e.kit, bg.soft));
    ZoomEntry& first = bg.zoomList[0];
    first = ZoomEntry{};
    first.soft.Reset(e.kit, CloneImage(e.kit, bg.soft));
    if (first.soft) {
        first.name = SjisUpperAscii(baseName);
        first.width = w;
        first.height = h;
    }
    for (const PlacedImage& part : bg.parts) {
        const DisplayEntry* entry = ResolvePlaced(g.backgroundParts, part);
        if (entry) BlendImageUnclipped(e.kit, bg.zoomSoft.get(), part.x, part.y, entry->soft);
    }
    bg.zoomGraph.Reset(e.kit, KitCreateImageFromSoft(e.kit, bg.zoomSoft.get()));
}

// The shown picture becomes `soft` (a new graph when it changed).
void ReplaceBackgroundPicture(Engine& e, KitSoftImageHandle soft, bool remakeAlways, bool flushParts) {
    auto& g = e.st.graph;
    BackgroundLayer& bg = g.background;
    if (soft == bg.soft && !remakeAlways) return;
    if (flushParts) FlushDisplayCache(e, g.backgroundParts);
    bg.graph.Reset();
    if (soft != kKitNoSoftImage) bg.graph.Reset(e.kit, KitCreateImageFromSoft(e.kit, soft));
    HoldSoftImage(e, &bg.soft, soft);
}

KitSoftImageHandle ColourPicture(Engine& e, int w, int h, int r, int g, int b, int a, bool alpha) {
    KitSoftImageHandle soft = alpha ? KitCreateSoftImageARGB(e.kit, w, h) : KitCreateSoftImageXRGB(e.kit, w, h);
    if (soft != kKitNoSoftImage) KitFillSoftImage(e.kit, soft, r, g, b, a);
    return soft;
}

// ---------------------------------------------------------------------------
// Commands

const std::string* StringAt(Engine& e, const RecordView& r, size_t at) {
    if (r.operands.size() < at + 2) return nullptr;
    const uint16_t index = LoadU16(r.operands.data() + at);
    if (index == 0xFFFF) return nullptr;
    return RecordString(e, index);
}
std::string NameAt(Engine& e, const RecordView& r, size_t at) {
    const std::string* s = StringAt(e, r, at);
    return s ? *s : std::string();
}

int BackgroundCommand(Engine& e, const RecordView& r, bool clearSprites) {
    if (r.operands.size() < 3) return kRecordDone;
    int effect = r.operands[0];
    const std::string name = NameAt(e, r, 1);
    if (ScreenOpen(e, ScreenId::Roll)) {
        e.services.gameScreens->ShowRollPicture(e, name);
        return 1;
    }
    e.services.text->ClearSpeakerName(e);
    if (e.st.vars.G[gvar::kFastEffects] != 0 && SVar(e, svar::kNoCutting) == 0 && effect != 0) effect = 4;
    auto& g = e.st.graph;
    if (clearSprites && g.spriteCount > 0) e.services.sprites->Clear(e, 0);
    if (!ShowBackground(e, name, effect, true)) {
        // The movie shown stops first: the command runs again once it has.
        RunRecordAgain(e);
        return 1;
    }
    return effect == 0 ? kRecordDone : 1;
}

int OnBg(Engine& e, const RecordView& r) { return BackgroundCommand(e, r, true); }
int OnBgKeep(Engine& e, const RecordView& r) { return BackgroundCommand(e, r, false); }

int OnOverlay(Engine& e, const RecordView& r) {
    if (r.operands.size() < 3) return kRecordDone;
    SetOverlay(e, NameAt(e, r, 1), r.operands[0]);
    return kRecordDone;
}

int OnZoom(Engine& e, const RecordView& r) {
    if (r.operands.size() < 8) return kRecordDone;
    auto at = [&](size_t i) { return int(int16_t(LoadU16(r.operands.data() + 2 * i))); };
    ZoomBackground(e, at(0), at(1), at(2), at(3));
    if (at(1) == 0) e.st.run.continueSlice = 1;
    return kRecordDone;
}

int OnScroll(Engine& e, const RecordView& r) {
    if (r.operands.size() < 4) return kRecordDone;
    ScrollPicture(e, NameAt(e, r, 0), r.operands[2], r.operands[3]);
    return kRecordDone;
}

int OnBackgroundMovie(Engine& e, const RecordView& r) {
    if (r.operands.size() < 4) return kRecordDone;
    if (!SetBackgroundMovie(e, NameAt(e, r, 0), r.operands[3] != 0)) {
        RunRecordAgain(e);
        return 1;
    }
    ApplyEffectByte(e, r.operands[2]);
    return kRecordDone;
}

int OnMovie(Engine& e, const RecordView& r) {
    const std::string name = NameAt(e, r, 0);
    e.services.sound->StopVoice(e);
    e.services.sound->StopEffects(e);
    auto& g = e.st.graph;
    if (e.st.config.animType == 1) {
        const std::string path = MoviePath(e, name);
        std::string error;
        // The sound goes on stepping (loop fades, the end of a voice) while
        // the movie runs its own frames.
        const auto soundStep = [&e] { e.services.sound->Step(e); };
        if (path.empty() || KitPlayMovieFullscreen(e.kit, path, 1.0, 0, &error, soundStep, MovieVolume(e)) != 0)
            ReportName(e, "ムービーが再生できない: ", name, "", "cannot play the movie {}");
    } else if (!name.empty()) {
        g.fullScreenMovieName = name;
        g.movie.volume = MovieVolume(e);
        StartFullScreenMovie(e);
    }
    e.st.run.endSlice = 1;
    return 1;
}

// The drawable images of the background that the general rebuild does
// not know: the zoom copy and a background movie.
void RestoreBackgroundImages(Engine& e) {
    BackgroundLayer& bg = e.st.graph.background;
    if (bg.zoomSoft && !bg.zoomGraph) bg.zoomGraph.Reset(e.kit, KitCreateImageFromSoft(e.kit, bg.zoomSoft.get()));
    if (SVar(e, svar::kZoomState) == kZoomMovie && !bg.movieName.empty()) {
        bg.movieGraph.Reset(e.kit, OpenMovieImage(e, bg.movieName));
        if (bg.movieGraph) KitPlayMovieToImage(e.kit, bg.movieGraph.get(), 1, 0);
    }
}

int OnMemoryClear(Engine& e, const RecordView&) {
    LoadImageCached(e, "");
    RestoreGraphics(e, 1);
    return kRecordDone;
}

int OnTitle(Engine& e, const RecordView& r) {
    e.st.config.values.strings[cfgval::kTitleText] = NameAt(e, r, 0);
    LoadImageCached(e, "");
    return kRecordDone;
}

int OnPictureEntry(Engine& e, const RecordView& r) {
    const std::string name = NameAt(e, r, 0);
    if (!name.empty()) MarkSeen(e, name);
    return kRecordDone;
}

int OnSaveThumbnail(Engine& e, const RecordView& r) {
    e.st.graph.saveThumbnailName = NameAt(e, r, 0);
    return kRecordDone;
}

}  // namespace

int ColourDigit(char c) {
    if (c >= '0' && c <= '9') return (c - '0') * 16;
    if (c >= 'A' && c <= 'F') return (c - 'A' + 10) * 16;
    return 255;
}

bool IsBackgroundColourName(const std::string& upper) {
    return (upper.size() == 4 || upper.size() == 5) && upper[0] == 'S';
}

bool ShowBackground(Engine& e, const std::string& name, int transition, bool waitForMovie) {
    auto& g = e.st.graph;
    BackgroundLayer& bg = g.background;
    // Nothing to show without a name. A movie shown until now stops.
    if (name.empty()) return true;
    if (SVar(e, svar::kZoomState) == kZoomMovie) {
        if (!waitForMovie && bg.movieGraph) {
            bg.movieLoop = 0;
            KitPauseMovie(e.kit, bg.movieGraph.get(), 0);
            bg.movieGraph.Reset();
        }
        if (!SetBackgroundMovie(e, "", false)) return false;
    }
    const std::string upper = SjisUpperAscii(name);
    bg.name = name;
    g.drawingReported.clear();
    MarkSeen(e, name);
    // An active zoom shows the new picture zoomed, when it can.
    if (SVar(e, svar::kZoomState) == kZoomShown) {
        switch (ShowZoomed(e, name, upper, transition)) {
            case ZoomResult::Shown:
            case ZoomResult::Stop: return true;
            case ZoomResult::Fallback: break;
        }
    }
    // The new picture: a solid colour, a composite or a plain picture.
    bg.parts.clear();
    int w = 0, h = 0;
    std::string baseName = name;
    if (IsBackgroundColourName(upper)) {
        // A new colour picture each time: the one before goes with its
        // last reference.
        w = Width(e);
        h = Height(e);
        KitSoftImageHandle soft =
            ColourPicture(e, w, h, ColourDigit(upper[1]), ColourDigit(upper[2]), ColourDigit(upper[3]), 255, false);
        ReplaceBackgroundPicture(e, soft, false, true);
    } else if (upper[0] == '#') {
        // A composite: its base picture and the parts placed on it.
        const auto& rules = e.st.startup.BackgroundRuleList;
        int at = FindDefinition(rules, upper.substr(1));
        auto lines = at >= 0 ? DefinitionLines(rules, at, kBackgroundDefinitionLines) : std::vector<DefinitionLine>{};
        if (lines.empty()) {
            ReportName(e, "GRA:", name, " がない", "no picture {}");
            return true;
        }
        baseName = lines[0].name;
        KitSoftImageHandle soft = LoadImageCached(e, lines[0].name, &w, &h);
        ReplaceBackgroundPicture(e, soft, SVar(e, svar::kTint) != 0, false);
        if (soft == kKitNoSoftImage) w = h = 0;
        for (size_t i = 1; i < lines.size(); ++i) {
            PlacedImage part;
            part.name = lines[i].name;
            SetPlaced(g.backgroundParts, AcquireBackgroundPart(e, part.name), &part);
            part.x = lines[i].x;
            part.y = lines[i].y;
            bg.parts.push_back(std::move(part));
        }
    } else {
        // A picture that cannot be read ends an active zoom.
        KitSoftImageHandle soft = LoadImageCached(e, name, &w, &h);
        ReplaceBackgroundPicture(e, soft, false, true);
        if (soft == kKitNoSoftImage) {
            w = h = 0;
            if (SVar(e, svar::kZoomState) != kZoomNone) SVar(e, svar::kZoomState) = kZoomEnding;
        }
    }
    // A zoom asked for (or going on) starts on the new picture; one that
    // ends is cleared. Then the transition, over the new state.
    if (SVar(e, svar::kZoomState) == kZoomAskedFor || SVar(e, svar::kZoomState) == kZoomShown)
        SetUpZoom(e, baseName, w, h);
    if (SVar(e, svar::kZoomState) == kZoomEnding) EndZoom(e);
    if (transition >= 0) BeginTransition(e, transition);
    return true;
}

void EndZoom(Engine& e) {
    BackgroundLayer& bg = e.st.graph.background;
    bg.zoomSoft.Reset();
    bg.zoomGraph.Reset();
    ClearZoomList(e);
    for (int n = svar::kZoomState; n <= svar::kZoomCentreY; ++n) SVar(e, n) = 0;
}

int FramesFor(const Engine& e, int durationMs) {
    const int hz = svar::UsableDisplayHz(e.st.vars.S[svar::kDisplayHz]);
    return durationMs / (1000 / hz);
}

void ZoomBackground(Engine& e, int factor, int durationMs, int x, int y) {
    // A factor of 0 ends the zoom at the next background.
    if (factor == 0) {
        if (SVar(e, svar::kZoomState) != kZoomNone) SVar(e, svar::kZoomState) = kZoomEnding;
        ClearZoomList(e);
        return;
    }
    // Without a duration and before a zoom is shown: asked for, set up by
    // the next background.
    if (durationMs == 0 && SVar(e, svar::kZoomState) != kZoomShown) {
        SVar(e, svar::kZoomCentreX) = SVar(e, svar::kZoomTargetX) = x * 256;
        SVar(e, svar::kZoomCentreY) = SVar(e, svar::kZoomTargetY) = y * 256;
        SVar(e, svar::kZoomFactor) = factor * 256;
        SVar(e, svar::kZoomState) = kZoomAskedFor;
        return;
    }
    // A centre of (0, 0) keeps the current one.
    if (x == 0 && y == 0 && SVar(e, svar::kZoomState) == kZoomShown) {
        x = SVar(e, svar::kZoomCentreX) / 256;
        y = SVar(e, svar::kZoomCentreY) / 256;
    }
    // A zoom still moving jumps to its target first.
    if (SVar(e, svar::kZoomFramesLeft) != 0) {
        SVar(e, svar::kZoomCentreX) = SVar(e, svar::kZoomTargetX);
        SVar(e, svar::kZoomCentreY) = SVar(e, svar::kZoomTargetY);
    }
    // The new target, reached in steps over the duration (at once while
    // skipping or for a single frame).
    const int frames = FramesFor(e, durationMs);
    SVar(e, svar::kZoomTargetX) = x * 256;
    SVar(e, svar::kZoomTargetY) = y * 256;
    if (!e.st.run.SkipMode && frames > 1) {
        SVar(e, svar::kZoomStepX) = (x * 256 - SVar(e, svar::kZoomCentreX)) / frames;
        SVar(e, svar::kZoomStepY) = (y * 256 - SVar(e, svar::kZoomCentreY)) / frames;
        SVar(e, svar::kZoomStepFactor) = (factor * 256 - SVar(e, svar::kZoomFactor)) / frames;
        SVar(e, svar::kZoomFramesLeft) = frames;
    } else {
        SVar(e, svar::kZoomCentreX) = x * 256;
        SVar(e, svar::kZoomCentreY) = y * 256;
        SVar(e, svar::kZoomFactor) = factor * 256;
        SVar(e, svar::kZoomFramesLeft) = 0;
    }
}

void SetOverlay(Engine& e, const std::string& name, int transition) {
    auto& g = e.st.graph;
    OverlayLayer& ov = g.overlay;
    const std::string upper = SjisUpperAscii(name);
    ov.name = name;
    if (upper.empty() || upper == "OFF") {
        ov.graph.Reset();
        HoldSoftImage(e, &ov.soft, kKitNoSoftImage);
        if (transition >= 0) BeginTransition(e, transition);
        return;
    }
    KitSoftImageHandle soft;
    if (upper.size() == 5 && upper[0] == 'S') {
        // The colour picture is kept (by its reference) so that a rebuild
        // of the drawable images finds it again.
        soft = ColourPicture(e, Width(e), Height(e), ColourDigit(upper[1]), ColourDigit(upper[2]),
                             ColourDigit(upper[3]), ColourDigit(upper[4]), true);
    } else {
        soft = LoadImageCached(e, name);
    }
    if (soft == kKitNoSoftImage) return;
    ov.graph.Reset();
    ov.graph.Reset(e.kit, KitCreateImageFromSoft(e.kit, soft));
    HoldSoftImage(e, &ov.soft, soft);
    if (transition >= 0) BeginTransition(e, transition);
}

bool SetBackgroundMovie(Engine& e, const std::string& name, bool loop) {
    BackgroundLayer& bg = e.st.graph.background;
    MovieStop& stop = e.st.graph.movieStop;
    if (MovieStopPausing(e)) return false;
    if (stop.phase != kMovieStopNone) {
        // The pauses of the stop have passed: it ends here (a stop left by a
        // replaced scene only goes).
        if (stop.generation == e.st.run.sceneGeneration) bg.movieGraph.Reset();
        stop = MovieStop{};
    } else if (bg.movieGraph && !StopShownMovie(e)) {
        return false;
    }
    if (bg.movieGraph || SVar(e, svar::kZoomState) == kZoomMovie) {
        SVar(e, svar::kZoomState) = kZoomNone;
        SVar(e, svar::kMenuControl) = 0;
        DeleteTemporaryFiles(e);
    }
    bg.movieName = name;
    if (name.empty()) return true;
    bg.movieGraph.Reset(e.kit, OpenMovieImage(e, name));
    if (!bg.movieGraph) return true;
    bg.movieLoop = loop ? 1 : 0;
    KitPlayMovieToImage(e.kit, bg.movieGraph.get(), 1, 0);
    SVar(e, svar::kZoomState) = kZoomMovie;
    SVar(e, svar::kMenuControl) = 1;
    return true;
}

void ScrollPicture(Engine& e, const std::string& name, int direction, int speed) {
    auto& g = e.st.graph;
    MarkSeen(e, name);
    int w = 0, h = 0;
    KitSoftImageHandle soft = LoadImageCached(e, name, &w, &h);
    if (soft == kKitNoSoftImage) return;
    OwnedGraph picture(e.kit, KitCreateImageFromSoft(e.kit, soft));
    // Where the picture starts, which way it moves, how far, and which
    // screenful stays at the end.
    const int W = Width(e), H = Height(e);
    int startX = 0, startY = 0, dx = 0, dy = 0, distance = 0, finalX = 0, finalY = 0;
    switch (direction) {
        case 0: startY = H - h, dy = 1, distance = h - H; break;
        case 1: startX = W - w, dx = 1, distance = w - W; break;
        case 2: dy = -1, distance = h - H, finalY = h - H; break;
        case 3: dx = -1, distance = w - W, finalX = w - W; break;
        default: break;
    }
    // Speeds outside 0..5 are held to it, so the step is always positive
    // and the scroll always ends.
    const int step = 1 << std::clamp(speed, 0, 5);
    // The final screenful, clipped to the picture (a picture smaller than
    // the screen leaves black around it), becomes the background.
    KitSoftImageHandle screen = ColourPicture(e, W, H, 0, 0, 0, 255, false);
    if (screen != kKitNoSoftImage) {
        CopyRect(e.kit, screen, std::max(0, -finalX), std::max(0, -finalY), soft, std::max(0, finalX),
                 std::max(0, finalY), std::min(w, finalX + W), std::min(h, finalY + H));
        BackgroundLayer& bg = g.background;
        bg.parts.clear();
        ReplaceBackgroundPicture(e, screen, true, true);
    }
    // From the next frames on only the picture shows, moving, until it has
    // passed or a mouse button is held (AdvanceScroll); the script waits.
    ScrollView& view = g.scroll;
    view = ScrollView{};
    if (distance <= 0 || KitMouseButtons(e.kit) != 0) return;
    view.owned = std::move(picture);
    view.picture = view.owned.get();
    view.distance = distance;
    view.step = step;
    view.startX = startX;
    view.startY = startY;
    view.dx = dx;
    view.dy = dy;
    view.x = startX;
    view.y = startY;
    view.fresh = 1;
}

bool BackgroundWorkRunning(const Engine& e) { return e.st.graph.scroll.picture != kKitNoGraph || MovieStopPausing(e); }

std::string MoviePath(Engine& e, const std::string& name) {
    std::string given = !name.empty() && name[0] == '!' ? name.substr(1) : name;
    if (given.empty()) return {};
    const std::string upper = SjisUpperAscii(given);
    if (upper.find(".MPG") != std::string::npos) return given;
    return ExtractMovie(e, upper);
}

int MovieVolume(const Engine& e) {
    const auto& G = e.st.vars.G;
    const int64_t q = int64_t(G[gvar::kMasterVolume]) * G[gvar::kEffectVolume] / 2048;
    if (q == 0) return 0;
    return int(std::clamp<int64_t>(q * 120 + 6280, 0, 10000));
}

KitGraphHandle OpenMovieImage(Engine& e, const std::string& name) {
    const std::string path = MoviePath(e, name);
    if (path.empty()) {
        if (!name.empty()) ReportName(e, "ムービーがない: ", name, "", "no movie {}");
        return kKitNoGraph;
    }
    std::string error;
    KitGraphHandle graph = KitOpenMovie(e.kit, path, &error);
    if (graph == kKitNoGraph) {
        ReportName(e, "ムービーが開けない: ", name, " " + error, "cannot open the movie {}: " + error);
        return kKitNoGraph;
    }
    KitSetMovieVolume(e.kit, MovieVolume(e), graph);
    return graph;
}

void ClearZoomAndOverlay(Engine& e) {
    EndZoom(e);
    SetOverlay(e, "", -1);
}

Backgrounds::Backgrounds(Engine& e) : Subsystem("backgrounds") {
    e.subsystems.AddScriptHold(BackgroundWorkRunning);
    e.subsystems.AddScriptHold(FullScreenMoviePlaying);
    SetCommandHandler(e, Op::Bg, OnBg);
    SetCommandHandler(e, Op::BgKeep, OnBgKeep);
    SetCommandHandler(e, Op::Ovr, OnOverlay);
    SetCommandHandler(e, Op::BgZoom, OnZoom);
    SetCommandHandler(e, Op::Scroll, OnScroll);
    SetCommandHandler(e, Op::BgAnim, OnBackgroundMovie);
    SetCommandHandler(e, Op::Anim, OnMovie);
    SetCommandHandler(e, Op::MemClr, OnMemoryClear);
    SetCommandHandler(e, Op::Title, OnTitle);
    SetCommandHandler(e, Op::GraEntry, OnPictureEntry);
    SetCommandHandler(e, Op::SaveThmb, OnSaveThumbnail);
}

void Backgrounds::Animate(Engine& e) {
    AdvanceScroll(e);
    AdvanceMovieStop(e);
    StepSceneAnimations(e);
}

void Backgrounds::RestoreImages(Engine& e, bool reenter) {
    // The zoom copy's image and a background movie come back with the
    // screen (not at start-up, when there are none).
    if (reenter) RestoreBackgroundImages(e);
}

}  // namespace kove
