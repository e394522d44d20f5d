/*
 * Watches a project for changes while the game runs, rebuilds it and brings the running game up to
 * date. Every pollFrames frames Step compares file stamps under the game folder; on a change
 * RunBuild builds, reports problems and adds the build's changes to pending_. Only a successful
 * build is applied: PlanReload turns the pending changes and the running scripts into a plan to
 * rescan archives, refresh pictures and reload the main script at the player's line. While the
 * last build failed, Draw lays an error box over the game.
 */
#include "main/watch.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>

#include "compile/bytecode_reader.h"
#include "file/archive_set.h"
#include "graph/image_cache.h"
#include "main/engine.h"
#include "main/frame_loop.h"
#include "platform/sjis.h"
#include "script/interpreter.h"

namespace kove {

namespace {

// Scripts read at start-up only: the composite sets.
const char* const kStartUpOnlyScripts[] = {"_SPRSET", "_BGSET"};

// The overlay: text size and line height, margins, and its backing box.
constexpr int kOverlayFontSize = 16;
constexpr int kOverlayLineHeight = 20;
constexpr int kOverlayMargin = 8;
constexpr int kOverlayBoxOpacity = 200;
constexpr uint32_t kOverlayBoxColour = 0x400000;  // dark red
constexpr uint32_t kOverlayTextColour = 0xFFFFFF;
// The overlay is drawn at full opacity on top of the 200-opacity box.
constexpr uint32_t kOverlayEdgeColour = 0x000001;  // black (0 would draw no edge)
// Characters of one overlay line at most (the rest is on the terminal).
constexpr size_t kOverlayLineChars = 110;

// Names match regardless of ASCII letter case.
bool SameName(const std::string& a, const std::string& b) { return SjisUpperAscii(a) == SjisUpperAscii(b); }

bool Among(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
}

// The record at a known record start of a loaded slot.
std::optional<RecordView> RecordAt(const ScriptSlot& slot, int offset) {
    // Reads the record from the slot's loaded code, bounded by codeLength.
    return ReadRecord(std::span<const uint8_t>(slot.code.data(), slot.codeLength), uint32_t(offset), slot.codeLength);
}

// A problem with its file named relative to the project.
std::string ProblemLine(ProjectProblem p, const std::string& projectDir) {
    // With projectDir "proj", the file "proj/game/a.txt" becomes "game/a.txt"; a file outside the
    // project keeps its full path.
    std::string prefix = projectDir;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    if (!prefix.empty() && p.file.rfind(prefix, 0) == 0) p.file = p.file.substr(prefix.size());
    return FormatProjectProblem(p);
}

// Cuts a UTF-8 line to at most n characters (code points), marking the cut.
std::string Shortened(const std::string& line, size_t n) {
    size_t chars = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted, so a cut always falls before the first
        // byte of a character: with n = 3, "abcd" becomes "abc...".
        if ((uint8_t(line[i]) & 0xC0) == 0x80) continue;
        if (++chars > n) return line.substr(0, i) + "...";
    }
    return line;
}

}  // namespace

FileStamps StampProject(const std::string& projectDir) {
    // Only files under the game folder of the project are stamped.
    return StampFilesUnder(projectDir, {kProjectGameDir});
}

std::vector<std::string> ChangedFiles(const FileStamps& before, const FileStamps& after) {
    std::vector<std::string> changed;
    for (const auto& [path, stamp] : after) {
        auto it = before.find(path);
        // New and modified paths first; the second loop adds deleted ones, and the result is
        // sorted by path.
        if (it == before.end() || !(it->second == stamp)) changed.push_back(path);
    }
    for (const auto& [path, stamp] : before)
        if (!after.count(path)) changed.push_back(path);
    std::sort(changed.begin(), changed.end());
    return changed;
}

void AddBuildChanges(const BuildReport& report, BuildChanges* changes) {
    for (const std::string& name : report.changedScripts)
        if (!Among(changes->scripts, name)) changes->scripts.push_back(SjisUpperAscii(name));
    changes->config = changes->config || report.configChanged;
    changes->resources = changes->resources || report.resourcesChanged;
}

ReloadPlan PlanReload(const BuildChanges& changes, const RunningScripts& running) {
    ReloadPlan plan;
    // Archives are read again when any script or resource changed; pictures are dropped only for
    // resources.
    plan.rescanArchives = !changes.scripts.empty() || changes.resources;
    plan.dropPictures = changes.resources;
    bool callerChanged = false;
    for (const std::string& caller : running.callers) callerChanged = callerChanged || Among(changes.scripts, caller);
    // A changed caller drops the saved call stack and forces the main script to reload as well.
    plan.keepCallStack = !callerChanged;
    plan.reloadMain = Among(changes.scripts, running.main) ||
                      (!running.sub.empty() && Among(changes.scripts, running.sub)) || callerChanged;
    if (changes.config)
        plan.notices.push_back("config.txt changed: the configuration is read at start-up; restart kove to use it");
    for (const char* name : kStartUpOnlyScripts)
        if (Among(changes.scripts, name))
            plan.notices.push_back(std::string(name) +
                                   " changed: composite sets are read at start-up; restart kove to use them");
    return plan;
}

std::vector<std::string> ErrorOverlayLines(const BuildReport& report, const std::string& projectDir,
                                           size_t maxErrors) {
    std::vector<std::string> lines;
    lines.push_back("The build failed (" + Plural(report.errors.size(), "error", "errors") +
                    "); the game goes on with the last good build.");
    const size_t shown = std::min(maxErrors, report.errors.size());
    for (size_t k = 0; k < shown; ++k)
        lines.push_back(Shortened(ProblemLine(report.errors[k], projectDir), kOverlayLineChars));
    if (report.errors.size() > shown)
        lines.push_back("... and " + std::to_string(report.errors.size() - shown) + " more on the terminal");
    if (report.errors.empty()) lines.push_back("(the build named no error: see the terminal)");
    return lines;
}

// ---------------------------------------------------------------------------

bool ReloadAtPlayersLine(Engine& e, bool keepCallStack) {
    auto& s = e.st.script;
    const std::string name = s.slots[0].scriptName;
    // Returns false before touching any state when slot 0 has no script name or the script is no
    // longer in the archives.
    if (name.empty() || !FindScriptEntry(e.st.file.archives, name)) return false;
    const int line = s.currentLine[0];
    const int blockDepth = s.blockDepth;
    const auto callStack = s.callStack;
    const int callDepth = s.callDepth;
    // The closing braces of open choice constructs, as source lines of the
    // code that goes.
    std::array<int, kChoiceDepths> choiceEndLines;
    // Choice-end offsets point into the code being replaced, so each is turned into its source
    // line; -1 when there is none or the offset is not a known record start.
    for (size_t d = 0; d < choiceEndLines.size(); ++d) {
        const int end = s.choiceEndOffset[d];
        const auto record = end > 0 && s.starts[0].Contains(end) ? RecordAt(s.slots[0], end) : std::nullopt;
        choiceEndLines[d] = record ? record->line : -1;
    }

    ReturnToScript(e);
    e.st.run.waitTimerMs = 0;
    ResetNesting(e);
    // From here a false answer comes after the screens were already closed and the nesting reset.
    if (!LoadScriptIntoSlot(e, name, 0)) return false;
    // Each closing brace found again by its line, when a brace is there.
    for (size_t d = 0; d < choiceEndLines.size(); ++d) {
        // A brace offset is set again only when its line is found and the record there closes a
        // block; otherwise it stays as the reset and load left it.
        if (choiceEndLines[d] < 0 || !ResumeAtLine(e, choiceEndLines[d])) continue;
        const int at = s.slots[0].pc;
        const auto record = RecordAt(s.slots[0], at);
        if (record && record->opcode == OpcodeByte(Op::BlockClose)) s.choiceEndOffset[d] = at;
    }
    // Resuming at the player's line comes after the brace searches, which move pc, so the slot
    // ends at that line.
    ResumeAtLine(e, line);
    s.blockDepth = blockDepth;
    if (keepCallStack) {
        s.callStack = callStack;
        s.callDepth = callDepth;
    }
    MirrorInterpreterState(e);
    return true;
}

ProjectWatch::ProjectWatch(WatchSettings settings) : settings_(std::move(settings)) {
    if (!settings_.build) settings_.build = BuildProject;
    // At least 1, so the frame count in Step never divides by zero.
    settings_.pollFrames = std::max(settings_.pollFrames, 1);
}

void ProjectWatch::Say(const std::string& line) const {
    if (settings_.say) settings_.say(line);
    else std::fprintf(stderr, "%s\n", line.c_str());
}

std::string ProjectWatch::GameDir() const { return DefaultGameDir(settings_.projectDir); }

BuildReport ProjectWatch::RunBuild() {
    // The files as they are before the build reads them: a change made
    // while it runs is seen at the next look.
    stamps_ = StampProject(settings_.projectDir);
    BuildOptions options;
    options.gameDir = GameDir();
    options.progress = [this](const std::string& line) { Say("kove: " + line); };
    BuildReport report = settings_.build(settings_.projectDir, options);
    ++builds_;
    for (const ProjectProblem& p : report.errors) Say(FormatProjectProblem(p));
    for (const ProjectProblem& p : report.warnings) Say(FormatProjectProblem(p) + " (warning)");
    // Changes are added even when the build fails, so they stay pending until a successful build
    // applies them.
    AddBuildChanges(report, &pending_);
    if (report.ok) {
        overlay_.clear();
    } else {
        overlay_ = ErrorOverlayLines(report, settings_.projectDir);
        Say("kove: the build failed (" + Plural(report.errors.size(), "error", "errors") + ")");
    }
    return report;
}

BuildReport ProjectWatch::FirstBuild() {
    BuildReport report = RunBuild();
    // The game starts with the whole first build, so nothing is left to apply.
    pending_ = {};  // the game starts with all of it
    return report;
}

void ProjectWatch::Attach(Engine& e) {
    // The hooks hold this pointer, so the watch must stay alive while the engine runs them.
    e.frameHooks.beforeWork = [this](Engine& engine) { Step(engine); };
    e.frameHooks.drawOver = [this](Engine& engine) { Draw(engine); };
}

void ProjectWatch::Step(Engine& e) {
    // With pollFrames 30, the project is looked at on frames 30, 60, 90 and so on.
    if (++frames_ % settings_.pollFrames != 0) return;
    const std::vector<std::string> changed = ChangedFiles(stamps_, StampProject(settings_.projectDir));
    if (changed.empty()) return;
    // For example "game/a.txt and 2 other files changed: rebuilding".
    Say("kove: " + changed.front() +
        (changed.size() > 1 ? " and " + Plural(changed.size() - 1, "other file", "other files") : std::string()) +
        " changed: rebuilding");
    const BuildReport report = RunBuild();
    if (report.ok) Apply(e, report);
    else Say("kove: the game goes on with the last good build");
}

void ProjectWatch::Apply(Engine& e, const BuildReport& report) {
    auto& s = e.st.script;
    RunningScripts running;
    running.main = SjisToUtf8(s.slots[0].scriptName);
    if (s.subroutineActive) running.sub = SjisToUtf8(s.slots[1].scriptName);
    for (int k = 0; k < s.callDepth; ++k) running.callers.push_back(SjisToUtf8(s.callStack[size_t(k)].scriptName));
    const ReloadPlan plan = PlanReload(pending_, running);
    // The pending changes are cleared before anything is applied, including when the rescan below
    // fails.
    pending_ = {};
    for (const std::string& notice : plan.notices) Say("kove: " + notice);
    if (plan.rescanArchives && !RescanArchives(e)) {
        Say("kove: the game folder's archives cannot be read again (see the error log): the game goes on as it was");
        return;
    }
    if (plan.dropPictures) {
        // As MEMCLR does: the picture cache is emptied and every drawable
        // image made again, sprites and background parts from the new
        // pictures.
        LoadImageCached(e, "");
        RestoreGraphics(e, 1);
    }
    if (plan.reloadMain) {
        // Read before the reload changes the state; the message shows currentLine plus one.
        const int line = s.currentLine[0] + 1;
        if (ReloadAtPlayersLine(e, plan.keepCallStack))
            Say("kove: " + running.main + " reloaded; the game goes on at line " + std::to_string(line));
        else
            Say("kove: " + running.main + " is no longer in the game: the game goes on with the script it had");
    }
    Say("kove: rebuilt (" + std::to_string(report.made) + " made, " + std::to_string(report.upToDate) +
        " up to date)");
}

void ProjectWatch::Draw(Engine& e) {
    if (overlay_.empty()) return;
    Kit& kit = e.kit;
    const int x = e.st.run.originX, y = e.st.run.originY;
    // Two margins plus one line height per line: three lines give 16 + 60 = 76 pixels.
    const int height = kOverlayMargin * 2 + kOverlayLineHeight * int(overlay_.size());
    KitSetDrawTarget(kit, kKitBackBuffer);
    KitSetBlendMode(kit, BlendMode::Alpha, kOverlayBoxOpacity);
    // The box covers the full game width from the game's origin.
    KitDrawBox(kit, x, y, x + e.st.config.gameWidth, y + height, kOverlayBoxColour, 1);
    KitSetBlendMode(kit, BlendMode::Alpha, 255);
    KitSetFontSize(kit, kOverlayFontSize);
    for (size_t k = 0; k < overlay_.size(); ++k)
        KitDrawString(kit, x + kOverlayMargin, y + kOverlayMargin + kOverlayLineHeight * int(k),
                      Utf8ToSjis(overlay_[k]), kOverlayTextColour, kOverlayEdgeColour);
}

}  // namespace kove
