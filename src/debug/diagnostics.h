// Diagnostics: the error reporter every subsystem calls, and the small
// debug text renderer (a 16 × 16 grey-level font built at start-up) that
// screens use for labels drawn into CPU images.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "main/subsystem.h"
#include "platform/kit.h"

namespace kove {

struct Engine;

// Kinds of report.
constexpr int kReportRuntime = 1;  // interpreter and resource loaders
constexpr int kReportCompile = 2;  // script compiler
constexpr int kReportDefine = 3;   // compiler, in a define

// Records one error: a line on stderr and appended to ERR_LOG.TXT in the
// engine's data folder (when it has one). The log keeps the engine's own
// message as it is and names the script in slot 0 and its current line:
// "NAME.S(LINE): MESSAGE" for run-time errors, "NAME(LINE):(COMPILE)
// MESSAGE" and "NAME(LINE):(DEFINE) MESSAGE" for the compiler's. The
// message is Shift-JIS; lines are written as UTF-8. The terminal line of a
// run-time error says in English what went wrong when `english` is given,
// with the message behind it: "NAME.S:LINE: ENGLISH (MESSAGE)"; with no
// script running it begins "kove:". The engine carries on after a report.
void ReportError(Engine& engine, int kind, const std::string& message, std::string_view english = {});
// The same with the file and line given, for the compiler, which reports
// on the file it is reading.
void ReportErrorAt(Engine& engine, int kind, const std::string& file, int line, const std::string& message,
                   std::string_view english = {});
// The log line for a kind (Shift-JIS, no line end).
std::string FormatErrorLine(int kind, const std::string& file, int line, const std::string& message);
// The terminal line (UTF-8, no line end).
std::string FormatTerminalLine(int kind, const std::string& file, int line, const std::string& message,
                               std::string_view english);

// A run-time report of a message written in UTF-8, with its English.
void Report(Engine& engine, std::string_view utf8, std::string_view english = {});
// A run-time report around a Shift-JIS name: before + name + after, the
// two texts written in UTF-8; in `english`, "{}" stands for the name.
void ReportName(Engine& engine, std::string_view before, const std::string& name, std::string_view after = "",
                std::string_view english = {});
// Reports once per engine that a part of the engine is not built yet
// ("not built yet: WHAT", WHAT in ASCII), so a feature that does not exist
// is never silently skipped.
void ReportNotBuilt(Engine& engine, const std::string& what);
// The report line for a kind (Shift-JIS, no line end).
std::string FormatErrorLine(int kind, const std::string& file, int line, const std::string& message);

// Slot of a character code in the debug font (single byte, or lead × 256 +
// trail); -1 for codes that have no slot.
int DebugGlyphSlot(int code);
constexpr int kDebugFontSlots = 9264;
constexpr int kDebugCell = 16;

// Rasterises the debug font from the installed gothic font. False when no
// Japanese font is installed (the font then stays blank; the message is
// reported on stderr).
bool BuildDebugFont(Engine& engine);

// Draws one character (a code as above) at x, y: every pixel with a grey
// level g > 0 becomes (g × 0x01010101) AND colour. Pixels outside the image
// are skipped; codes without a glyph draw nothing.
void DrawDebugGlyph(Engine& engine, int code, uint32_t colour, int x, KitSoftImageHandle image, int y);
// Draws Shift-JIS text in 8-pixel cells (two for a double-byte character),
// at most width / 8 − 2 bytes of it.
void DrawDebugText(Engine& engine, const std::string& text, int x, int y, KitSoftImageHandle image,
                   uint32_t colour, int width);
// Draws Shift-JIS text with the canvas font at a point size: the character
// at half-width position k goes to x + round(k × size × 2 / 3).
void DrawCanvasText(Engine& engine, const std::string& text, int x, int y, int size, KitSoftImageHandle image,
                    uint32_t colour);

// The diagnostics subsystem. Start-up: the debug font.
class Diagnostics final : public Subsystem {
public:
    explicit Diagnostics(Engine&) : Subsystem("diagnostics") {}
    StartUpResult StartUp(Engine& e) override {
        BuildDebugFont(e);
        return StartUpResult::Go;
    }
};

}  // namespace kove
