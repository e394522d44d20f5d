// Services: what one subsystem asks of another that a test needs to fake,
// or that is not built yet. Each is a small interface reached from the
// engine (engine.services.sound->StopVoice(engine)). The owning subsystem
// puts its implementation there when it is installed; until then the
// engine holds the interface's own stand-in, whose every operation reports
// "<owner> not built yet" once per engine and then does nothing (false,
// where it answers). A missing implementation is therefore never silent.
//
// Calls between subsystems that no test fakes are plain functions declared
// in the owner's header (BeginTransition, ScanArchives, SetScreenMode, …).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kove {

struct Engine;
enum class KitSoftImageHandle : int;

// The interpreter as the frame loop drives it.
class ScriptService {
public:
    virtual ~ScriptService() = default;
    // One record of a slot; 1 ends the slice (see RunScriptStep).
    virtual int RunStep(Engine& e, int slot);
    // Starts a script from its beginning with empty call and block
    // nesting (a script file dropped on the window).
    virtual void StartScript(Engine& e, const std::string& name);

protected:
    void NotBuilt(Engine& e) const;
};

// The quick buttons of the text window (keys stand for some of them).
enum QuickButton : int {
    kQuickSkip = 1,
    kQuickHideWindow = 2,
    kQuickBacklog = 3,
    kQuickAuto = 4,
    kQuickSave = 5,  // quick save
    kQuickLoad = 6,  // quick load
    kQuickSaveScreen = 7,
    kQuickLoadScreen = 8,
    kQuickConfig = 9,
    kQuickReplayVoice = 10,
    kQuickStatus = 11,   // the game's status screen, as 12
    kQuickStatus2 = 12,
    kQuickExit = 13,     // the exit (or end-of-replay) confirmation, as 14 and 15
    kQuickExit3 = 15,
    kQuickPanic = 16,
};
constexpr int kQuickButtons = 16;

// Message text, the text window and its quick buttons.
class TextService {
public:
    virtual ~TextService() = default;
    virtual void EndMessage(Engine& e);
    // Shows the rest of the message being typed at once.
    virtual void ShowRestOfMessage(Engine& e);
    // True while a message line is not laid out to its end (it stopped at
    // an inline wait); the interpreter lays out the rest with
    // ContinueMessage before it runs another record. The stand-in has no
    // message, so nothing is ever pending.
    virtual bool MessagePending(Engine& e);
    virtual void ContinueMessage(Engine& e);
    // Shows the text window again over `ms` milliseconds.
    virtual void ShowWindow(Engine& e, int ms);
    virtual void RefreshQuickButtons(Engine& e);
    // Acts as quick button n (a QuickButton, 1..16) was clicked.
    virtual void PressQuickButton(Engine& e, int n);
    // Hides the speaker's name plate.
    virtual void ClearSpeakerName(Engine& e);
    // Forgets the window's temporary flags (returning to the script).
    virtual void ResetWindowFlags(Engine& e);
    // One frame of typing, in each frame that composes the window group.
    // The stand-in has no message, so nothing types.
    virtual void StepTyping(Engine& e);
    // The window group's layers the text owns: the glyphs of the page as
    // typed at the window's text opacity, and the quick buttons.
    virtual void DrawGlyphs(Engine& e, int textAlpha);
    virtual void DrawQuickButtons(Engine& e);

protected:
    void NotBuilt(Engine& e) const;
};

// Text drawn into pictures from the glyph cache (the speaker's name).
class GlyphService {
public:
    virtual ~GlyphService() = default;
    // Draws the Shift-JIS `text` into the soft picture `image`, its first
    // glyph at (x, y), each next one `advance` × its columns / 2 further
    // right (a double-byte character counts 2 columns), in `colour`
    // (0xAARRGGBB). Glyphs are cut to the picture on every side, so x and y
    // may be negative.
    virtual void DrawTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image,
                                 int advance, uint32_t colour);

protected:
    void NotBuilt(Engine& e) const;
};

// Voices, effects, loops and music.
class SoundService {
public:
    virtual ~SoundService() = default;
    // Once per frame: fades, volumes, streaming.
    virtual void Step(Engine& e);
    virtual bool VoicePlaying(Engine& e);
    virtual bool EffectPlaying(Engine& e);
    virtual void StopVoice(Engine& e);
    // Plays a voice or a sound effect by name.
    virtual void PlayVoice(Engine& e, const std::string& name);
    virtual void PlayEffect(Engine& e, const std::string& name);
    // Stops the sound effects at once.
    virtual void StopEffects(Engine& e);
    // Returning to the script: the voices, the music and the loops stop.
    virtual void StopForReturn(Engine& e);
    // Plays system sound n (4 a quick button hovered, 9 one clicked).
    virtual void PlaySystemSound(Engine& e, int n);
    // Plays the last voice again.
    virtual void ReplayVoice(Engine& e);
    // Sets every channel's volume again from the settings and what is
    // audible now (the panic picture silences the game).
    virtual void ApplyVolumes(Engine& e);

protected:
    void NotBuilt(Engine& e) const;
};

// Character sprites.
class SpriteService {
public:
    virtual ~SpriteService() = default;
    // Puts the sprite layout presets back (a new script, a new game).
    virtual void ResetLayout(Engine& e);
    // Removes the sprites of the sprite list with an effect. The
    // stand-in empties the list without an effect.
    virtual void Clear(Engine& e, int effect);

protected:
    void NotBuilt(Engine& e) const;
};

// Save files and the save and load screens.
class SaveService {
public:
    virtual ~SaveService() = default;
    virtual void OpenSaveScreen(Engine& e);
    virtual void OpenLoadScreen(Engine& e);
    virtual void QuickSave(Engine& e);
    virtual void QuickLoad(Engine& e);

protected:
    void NotBuilt(Engine& e) const;
};

// Confirmation panels asked from the window menu.
enum class Confirmation { Quit, EndReplay, ReturnToTitle };

// How the backlog is shown (the numbers name the views in logs).
enum class BacklogView : int { Screen = 2, InWindow = 3 };

// The system menu, confirmations, the configuration screen and the
// backlog.
class SystemService {
public:
    virtual ~SystemService() = default;
    // The window menu with its items.
    virtual void BuildWindowMenu(Engine& e);
    virtual void OpenConfigScreen(Engine& e);
    virtual void AskConfirmation(Engine& e, Confirmation which);
    // Opens the backlog as a screen of its own or inside the text window.
    virtual void OpenBacklog(Engine& e, BacklogView view);
    virtual void ScrollBacklog(Engine& e, int delta);
    // The pop-up system menu, drawn while it is open.
    virtual void DrawSystemMenu(Engine& e);
    // The notice that a quick save was made.
    virtual void ShowSavedNotice(Engine& e);

protected:
    void NotBuilt(Engine& e) const;
};

// The gallery: seen pictures and scene replay.
class ViewerService {
public:
    virtual ~ViewerService() = default;
    virtual void MarkImageSeen(Engine& e, const std::string& name);
    // Ends a replayed scene and goes back to the gallery.
    virtual void LeaveReplay(Engine& e);

protected:
    void NotBuilt(Engine& e) const;
};

// The game's own screens: map, status and the credits roll.
class GameScreenService {
public:
    virtual ~GameScreenService() = default;
    // A picture command while the credits roll runs.
    virtual void ShowRollPicture(Engine& e, const std::string& name);
    // The game's own status screen.
    virtual void OpenStatusScreen(Engine& e);

protected:
    void NotBuilt(Engine& e) const;
};

// The services of an engine: each points at its owner's implementation,
// or at the stand-in until the owner is installed.
class Services {
public:
    Services() = default;
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    ScriptService* script = &notBuiltScript_;
    TextService* text = &notBuiltText_;
    GlyphService* glyphs = &notBuiltGlyphs_;
    SoundService* sound = &notBuiltSound_;
    SpriteService* sprites = &notBuiltSprites_;
    SaveService* save = &notBuiltSave_;
    SystemService* system = &notBuiltSystem_;
    ViewerService* viewer = &notBuiltViewer_;
    GameScreenService* gameScreens = &notBuiltGameScreens_;

private:
    ScriptService notBuiltScript_;
    TextService notBuiltText_;
    GlyphService notBuiltGlyphs_;
    SoundService notBuiltSound_;
    SpriteService notBuiltSprites_;
    SaveService notBuiltSave_;
    SystemService notBuiltSystem_;
    ViewerService notBuiltViewer_;
    GameScreenService notBuiltGameScreens_;
};

}  // namespace kove
