// Choices and script commands, each timed in the same loop as its anchor:
//   BM_Choice_Switch20/0, /1   a 20-option SWITCH whose last option
//                          matches (option texts of 2–3 bytes; /1 of 36–37),
//                          run by the interpreter in a LOOP; anchor: the
//                          same 20 compiled conditions evaluated directly
//                          with EvaluateExpression
//       ns/construct, anchor_ns/construct   time per construct (ours: the
//                          whole turn, the loop's records and the chosen
//                          body included)
//       records/construct  records the interpreter ran per construct
//       vs_anchor          anchor time / ours
//       allocs/construct   heap allocations while ours runs
//   BM_Choice_MenuDraw     an open SELECT menu of 6 buttons (500 × 40 boxes
//                          with random alpha, their text pictures, the
//                          third hovered) drawn by its screen's Draw into
//                          a 1280 × 720 back buffer; anchors: a full-screen
//                          alpha draw (as BM_Draw_Alpha), and one alpha
//                          draw of a picture with as many pixels as the
//                          menu draws (500 × 480)
//   BM_Choice_ClickMapDraw an open type-0 click map: full-screen base, 6
//                          areas of 240 × 160 from a full-screen lit
//                          picture, the first hovered, the other five
//                          fading at half light; the same anchors (the
//                          second of 1280 × 900 pixels, what the map draws:
//                          a full-screen picture and a 1280 × 180 one)
//       us, anchor_us, same_px_us   time per frame
//       px/s, anchor_px/s, same_px_px/s   pixels drawn per second
//       rate_vs_alpha      our px/s / the full-screen anchor's
//   BM_Command_Obj5Refs    "@OBJ 3,V1,V2,V3,V4,V5" records in a LOOP;
//                          anchor: the record's five variable references
//                          read directly with GetValueRef (as the handler
//                          reads them)
//       ns/record, anchor_ns/record, vs_anchor, allocs/record
// Times are the CPU time of this process (std::clock); single-threaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_pictures.h"
#include "choice/choice.h"
#include "compile/command_table.h"
#include "compile/compiled_script.h"
#include "compile/compiler.h"
#include "file/byte_reader.h"
#include "graph/sprites.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "script/evaluator.h"
#include "script/interpreter.h"

namespace kove {
namespace {

constexpr int kW = 1280, kH = 720;
// Bytes of a record before its operands: source line, length, opcode.
constexpr int kRecordHead = 4;

void Fail(const char* what) {
    std::fprintf(stderr, "bench: %s\n", what);
    std::abort();
}

// Compiles `source` and loads it into slot 0 of the engine.
void LoadScript(Engine& e, const std::string& source) {
    CompileResult r = CompileScriptSource(source, {}, {});
    auto file = WriteCompiledScript(r.script);
    if (r.HasFatal() || !r.diagnostics.empty() || !file || !LoadScriptFromBytes(e, *file, "bench", 0))
        Fail("the benchmark script does not compile");
    OpenScreen(e, ScreenId::Story);
}

// The first record of slot 0 with opcode `op` (its first byte).
const uint8_t* FirstRecord(Engine& e, Op op) {
    const ScriptState& s = e.st.script;
    const std::vector<uint8_t>& code = s.slots[0].code;
    for (size_t off = 0; off + kRecordHead <= code.size(); ++off)
        if (s.starts[0].Contains(int(off)) && code[off + 3] == OpcodeByte(op)) return code.data() + off;
    Fail("no such record in the benchmark script");
    return nullptr;
}

Engine& WithInterpreter(bench::HeadlessEngine& h) {
    Engine& e = h.engine();
    e.subsystems.Add<Interpreter>(e);
    return e;
}

// Times ours, then the anchor, every iteration, counting the allocations
// made while ours runs.
bench::Timing TimeCountingAllocations(benchmark::State& state, const std::function<void()>& ours,
                                      const std::function<void()>& anchor) {
    bench::TimedOptions options;
    options.allocationCount = bench::AllocationCount;
    return bench::RunTimed(state, ours, anchor, options);
}

// ---------------------------------------------------------------------------
// SWITCH with 20 options, the last one true.

constexpr int kSwitchOptions = 20;
constexpr int kConstructsPerIteration = 256;

// V1 = 20; every turn of the loop runs the SWITCH, whose option k tests
// V1==k. The last adds one to D1 (the count of constructs); the others
// would set V2, which must stay 0. Option texts are short ("O1"), or as
// long as a menu line of a game (beyond a string's inline storage).
std::string SwitchSource(bool longTexts) {
    std::string s = "!V1=" + std::to_string(kSwitchOptions) + "\r\n@LOOP\r\n{\r\n@SWITCH\r\n{\r\n";
    for (int k = 1; k <= kSwitchOptions; ++k) {
        const std::string text =
            (longTexts ? "Go to the old station before noon, " : "O") + std::to_string(k);
        s += "<(V1==" + std::to_string(k) + ")" + text + "\r\n";
        s += k == kSwitchOptions ? "!D1=D1+1\r\n" : "!V2=" + std::to_string(k) + "\r\n";
    }
    return s + "}\r\n}\r\n";
}

void BM_Choice_Switch20(benchmark::State& state) {
    bench::HeadlessEngine h(640, 480);
    Engine& e = WithInterpreter(h);
    e.subsystems.Add<Choices>(e);
    LoadScript(e, SwitchSource(state.range(0) != 0));
    auto& v = e.st.vars;
    // Past the set-up and one whole construct.
    while (v.D[1] < 1) RunScriptStep(e, 0);

    // The conditions as the construct record names them: each option
    // record's condition bytes (the option record: head, u16 text, then
    // the expression).
    const uint8_t* sw = FirstRecord(e, Op::Switch);
    if (sw[kRecordHead] != kSwitchOptions) Fail("the SWITCH has the wrong number of options");
    const uint8_t* code = e.st.script.slots[0].code.data();
    std::vector<std::span<const uint8_t>> conditions;
    for (int k = 0; k < kSwitchOptions; ++k) {
        const uint8_t* option = code + LoadU16(sw + kRecordHead + 1 + 2 * k);
        conditions.emplace_back(option + kRecordHead + 2, size_t(option[2]) - 3);
    }

    double records = 0;
    int hits = 0;
    const bench::Timing t = TimeCountingAllocations(
        state,
        [&] {
            const int32_t target = v.D[1] + kConstructsPerIteration;
            int steps = 0;
            while (v.D[1] < target) {
                benchmark::DoNotOptimize(RunScriptStep(e, 0));
                ++steps;
            }
            records += steps;
        },
        [&] {
            hits = 0;
            for (int i = 0; i < kConstructsPerIteration; ++i) {
                for (const auto& c : conditions) {
                    size_t pos = 0;
                    hits += EvaluateExpression(e, kEvalCondition, c, &pos);
                }
            }
            benchmark::DoNotOptimize(hits);
        });
    if (v.V[2] != 0 || !StoryShown(e)) state.SkipWithError("the SWITCH chose another option");
    if (hits != kConstructsPerIteration) state.SkipWithError("the anchor's conditions disagree");
    bench::Counters(state, t)
        .Ns("ns/construct", kConstructsPerIteration)
        .AnchorNs("anchor_ns/construct", kConstructsPerIteration)
        .Value("records/construct", records / (t.iterations * kConstructsPerIteration))
        .Vs("vs_anchor")
        .Allocations("allocs/construct", kConstructsPerIteration);
}
BENCHMARK(BM_Choice_Switch20)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Drawing an open menu and an open click map.

// Text into a picture as solid blocks, one per byte, advance / 2 wide and
// `advance` high: the menu's text pictures without a font to read.
struct BlockGlyphs final : GlyphService {
    void DrawTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image, int advance,
                         uint32_t colour) override {
        int w = 0, h = 0;
        if (KitSoftImageSize(e.kit, image, &w, &h) != 0) return;
        uint8_t* pixels = KitSoftImagePixels(e.kit, image);
        const int pitch = KitSoftImagePitch(e.kit, image);
        const int left = std::max(0, x), right = std::min<int>(w, x + int(text.size()) * (advance / 2));
        for (int row = std::max(0, y); row < std::min(h, y + advance); ++row)
            for (int col = left; col < right; ++col) reinterpret_cast<uint32_t*>(pixels + row * pitch)[col] = colour;
    }
};

KitSoftImageHandle SoftOf(Kit& kit, int w, int h, const std::vector<uint32_t>& px) {
    const KitSoftImageHandle soft = KitCreateSoftImageARGB(kit, w, h);
    std::memcpy(KitSoftImagePixels(kit, soft), px.data(), px.size() * 4);
    return soft;
}

KitGraphHandle GraphOf(Kit& kit, int w, int h, const std::vector<uint32_t>& px) {
    const KitSoftImageHandle soft = SoftOf(kit, w, h, px);
    const KitGraphHandle g = KitCreateImageFromSoft(kit, soft);
    KitDeleteSoftImage(kit, soft);
    return g;
}

// Alpha draws of random-alpha pictures: the whole screen, and w × h at the
// origin (taller than the screen: in bands of the screen's height, one
// under the other from the top, so that every pixel is drawn).
struct AlphaAnchors {
    Kit& kit;
    KitGraphHandle full;
    std::vector<KitGraphHandle> same;
    AlphaAnchors(Kit& k, int sameW, int sameH)
        : kit(k), full(GraphOf(k, kW, kH, bench::RandomPicture(kW, kH, -1, 21))) {
        for (int y = 0; y < sameH; y += kH) {
            const int band = std::min(kH, sameH - y);
            same.push_back(GraphOf(k, sameW, band, bench::RandomPicture(sameW, band, -1, 22 + uint32_t(y))));
        }
    }
    void Full() const {
        KitSetBlendMode(kit, BlendMode::Alpha, 255);
        KitDrawImage(kit, 0, 0, full, 1);
    }
    void Same() const {
        KitSetBlendMode(kit, BlendMode::Alpha, 255);
        for (KitGraphHandle g : same) KitDrawImage(kit, 0, 0, g, 1);
    }
};

// Runs a draw against both anchors; `pixels` is what the draw covers.
void TimeDraw(benchmark::State& state, Kit& kit, const std::function<void()>& ours, double pixels,
              const std::function<void()>& untimed, int sameW, int sameH) {
    KitSetDrawTarget(kit, kKitBackBuffer);
    const auto bg = bench::RandomPicture(kW, kH, 255, 1);
    std::memcpy(kit.backBuffer.data.data(), bg.data(), bg.size() * 4);
    AlphaAnchors a(kit, sameW, sameH);
    bench::TimedOptions options;
    options.untimed = untimed;
    const bench::Timing t = bench::RunTimed(state, ours, {[&] { a.Full(); }, [&] { a.Same(); }}, options);
    const double full = double(kW) * kH, same = double(sameW) * sameH;
    const double perIteration = 1e6 / std::max(t.iterations, 1.0);
    bench::Counters(state, t)
        .Value("us", t.ours * perIteration)
        .Value("anchor_us", t.Anchor(0) * perIteration)
        .Value("same_px_us", t.Anchor(1) * perIteration)
        .Rate("px/s", pixels)
        .BestRate("best_px/s", pixels)
        .AnchorRate("anchor_px/s", full, 0)
        .AnchorRate("same_px_px/s", same, 1)
        .Value("rate_vs_alpha", (pixels / std::max(t.ours, 1e-9)) / (full / std::max(t.Anchor(0), 1e-9)))
        .Value("pixels", pixels);
}

constexpr int kMenuButtons = 6;
constexpr int kBoxW = 500, kBoxH = 40;

void BM_Choice_MenuDraw(benchmark::State& state) {
    bench::HeadlessEngine h(kW, kH);
    Engine& e = WithInterpreter(h);
    e.subsystems.Add<Choices>(e);
    BlockGlyphs glyphs;
    e.services.glyphs = &glyphs;
    WindowState& w = e.st.window;
    w.choiceBox.Reset(e.kit, SoftOf(e.kit, kBoxW, kBoxH, bench::RandomPicture(kBoxW, kBoxH, -1, 11)));
    w.choiceBoxGraph.Reset(e.kit, KitCreateImageFromSoft(e.kit, w.choiceBox.get()));
    w.choiceBoxHighlighted.Reset(e.kit, SoftOf(e.kit, kBoxW, kBoxH, bench::RandomPicture(kBoxW, kBoxH, -1, 12)));
    w.choiceBoxHighlightedGraph.Reset(e.kit, KitCreateImageFromSoft(e.kit, w.choiceBoxHighlighted.get()));
    SVar(e, svar::kGlyphAdvance) = 24;
    SVar(e, svar::TextColour(2)) = int32_t(0xFFFFFFFF);
    SVar(e, svar::TextColour(3)) = int32_t(0xFFFFC000);
    std::string source = "@SELECT\r\n{\r\n";
    for (int k = 1; k <= kMenuButtons; ++k)
        source += "<Go to place number " + std::to_string(k) + "\r\n!V1=" + std::to_string(k) + "\r\n";
    LoadScript(e, source + "}\r\n");
    for (int i = 0; i < 16 && StoryShown(e); ++i) RunScriptStep(e, 0);
    ChoiceState& ch = e.st.choice;
    if (ModeScreen(e) != ScreenId::ChoiceMenu || ch.presented != kMenuButtons) Fail("the menu did not open");
    ch.hovered = 3;
    ChoiceMenuScreen menu;
    // Each button draws its box and its text picture.
    const double pixels = double(kMenuButtons) * 2 * kBoxW * kBoxH;
    TimeDraw(state, e.kit, [&] { menu.Draw(e); }, pixels, {}, kBoxW, kBoxH * kMenuButtons * 2);
}
BENCHMARK(BM_Choice_MenuDraw)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr int kMapAreas = 6;
constexpr int kAreaW = 240, kAreaH = 160;
constexpr int kHalfLight = 8;  // of 16

void BM_Choice_ClickMapDraw(benchmark::State& state) {
    bench::HeadlessEngine h(kW, kH);
    Engine& e = WithInterpreter(h);
    e.subsystems.Add<Choices>(e);
    e.subsystems.Add<Sprites>(e);  // the object layers the map draws around
    ChoiceState& ch = e.st.choice;
    ClickMapState& m = ch.map;
    m.type = kMapTypeAreas;
    auto picture = [&](MapPicture& p, uint32_t seed) {
        p.soft.Reset(e.kit, SoftOf(e.kit, kW, kH, bench::RandomPicture(kW, kH, 255, seed)));
        p.graph.Reset(e.kit, KitCreateImageFromSoft(e.kit, p.soft.get()));
        p.w = kW, p.h = kH;
    };
    picture(m.base, 31);
    picture(m.lit, 32);
    // Three areas across, two down, 80 pixels apart.
    for (int i = 0; i < kMapAreas; ++i) {
        MapArea& a = m.areas[size_t(i)];
        a.left = a.sourceX = 80 + (i % 3) * (kAreaW + 80);
        a.top = a.sourceY = 120 + (i / 3) * (kAreaH + 80);
        a.right = a.left + kAreaW;
        a.bottom = a.top + kAreaH;
        a.slowFade = true;
        a.target = 1;
    }
    ch.presented = kMapAreas;
    ch.hovered = 1;
    OpenScreen(e, ScreenId::ClickMap);
    ClickMapScreen map;
    // Each draw lowers the fades: they go back to half light between draws.
    auto untimed = [&] {
        for (int i = 1; i < kMapAreas; ++i) m.areas[size_t(i)].fade = kHalfLight;
    };
    const double pixels = double(kW) * kH + double(kMapAreas) * kAreaW * kAreaH;
    TimeDraw(state, e.kit, [&] { map.Draw(e); }, pixels, untimed, kW, kH + kMapAreas * kAreaW * kAreaH / kW);
}
BENCHMARK(BM_Choice_ClickMapDraw)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// OBJ with five value references.

constexpr int kObjPerTurn = 256;
constexpr int kTurnsPerIteration = 16;
// LOOP, '{', the OBJ records, '}'.
constexpr int kRecordsPerTurn = kObjPerTurn + 3;

void BM_Command_Obj5Refs(benchmark::State& state) {
    bench::HeadlessEngine h(640, 480);
    Engine& e = WithInterpreter(h);
    e.subsystems.Add<Sprites>(e);
    std::string source = "!V1=11\r\n!V2=22\r\n!V3=33\r\n!V4=44\r\n!V5=55\r\n@LOOP\r\n{\r\n";
    for (int i = 0; i < kObjPerTurn; ++i) source += "@OBJ 3,V1,V2,V3,V4,V5\r\n";
    LoadScript(e, source + "}\r\n");
    // Past the set-up to the loop's first record.
    for (int i = 0; i < 5; ++i) RunScriptStep(e, 0);
    const uint8_t* obj = FirstRecord(e, Op::Obj);
    if (obj[kRecordHead] != 6) Fail("OBJ has the wrong number of references");
    std::vector<int> refs;
    for (int k = 1; k < 6; ++k) refs.push_back(LoadU16(obj + kRecordHead + 1 + 2 * k));
    constexpr int kRecords = kRecordsPerTurn * kTurnsPerIteration;
    constexpr int kObjRecords = kObjPerTurn * kTurnsPerIteration;
    int64_t sum = 0;
    const bench::Timing t = TimeCountingAllocations(
        state,
        [&] {
            for (int i = 0; i < kRecords; ++i) benchmark::DoNotOptimize(RunScriptStep(e, 0));
        },
        [&] {
            for (int i = 0; i < kObjRecords; ++i) {
                for (int ref : refs) {
                    int32_t x = GetValueRef(e, ref);
                    benchmark::DoNotOptimize(x);
                    sum += x;
                }
            }
            benchmark::DoNotOptimize(sum);
        });
    if (!StoryShown(e) || SVar(e, svar::ObjectX(3)) != 11 || SVar(e, svar::ObjectX(3) + 4) != 55)
        state.SkipWithError("OBJ did not set the object's values");
    if (sum != int64_t(165) * kObjRecords * int64_t(t.iterations)) state.SkipWithError("the anchor read other values");
    bench::Counters(state, t)
        .Ns("ns/record", kRecords)
        .AnchorNs("anchor_ns/record", kObjRecords)
        .Vs("vs_anchor")
        .Allocations("allocs/record", kRecords);
}
BENCHMARK(BM_Command_Obj5Refs)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kove
