// Message text: each text record's line laid out in the text window's rows
// (text/message_layout.h), typed glyph by glyph, with the inline commands
// in square brackets, and the page recorded for the backlog when it ends.
//
// A page starts with the first text record after the last one ended and
// grows by further text records until the end-of-message wait ends it.
// Layout may stop inside a line at an inline wait ([W ms], [U], [=]); the
// interpreter then lays out the rest as soon as the wait is over, before it
// runs another record (ContinueMessage), so no text is ever lost.
//
// Typing: a glyph added at speed v < 255 appears over (255 + its delay) /
// step frames, step v / 4 + 8, each next glyph (255 − v) / 3 + 2 later;
// speed 255 (and skipping) shows it at once. Every frame all glyphs' fades
// go down by the page's step, which a glyph sets to its own while it
// appears. A new page after a typed one starts one full appearance later;
// the rest of a line after an inline wait goes on from what is still
// appearing then.
//
// Inline commands (upper-cased, split at the first space):
//   [~text]   ruby: small glyphs of the configured ruby size above the
//             current column, appearing with the next glyph
//   [=]       wait for a click (auto mode: 20 characters' time)
//   [U]       wait for the voice and the effect; [U CV] the voice, [U SE]
//             the effect (skipping: no wait)
//   [SEOFF]   stop the sound effect
//   [CV name] play a voice (recorded with the page); [SE name] an effect;
//             [BG name] a background with transition 4 — none while skipping
//   [FACE name] the face, transition 4
//   [W ms]    wait ms milliseconds (not while skipping)
//   [S speed] typing speed for the rest of the page (0: the setting's)
//   [E n]     appearance effect 0..6 for the rest of the page
//   [C rgb]   colour of the rest of the line, three hex digits each × 16
//             (a missing or bad digit counts 255)
// Anything else (SPR, FONT, …) is ignored. A page laid out again from
// storage (RelayoutPage) runs only ~, S, E and C: waits, sounds, the
// background and the face belong to the moment the page was first shown.
//
// The backlog keeps the last kBacklogCapacity pages; one more drops the
// oldest kBacklogTrim. A page records its voices as the speaker's name,
// then the voice the CV command started during the page, then the names
// of its inline [CV] commands (matched without regard to case).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "main/services.h"
#include "main/subsystem.h"

namespace kove {

struct Engine;

// A text record's line (names substituted) in `colour`: laid out as far as
// it goes now. False when layout stopped inside the line (at a wait, or
// because a screen is open); ContinueMessage goes on later.
bool ShowMessageLine(Engine& engine, const std::string& lineSjis, uint32_t colour);
// Lays out what is pending of the page (only while no screen is open).
void ProcessMessageLine(Engine& engine);
// True while a line is not laid out to its end.
bool MessageLayoutPending(const Engine& engine);

// Every glyph appearing or waiting to appear is shown at once.
void ShowRestOfMessage(Engine& engine);
// Ends the page: frees its glyphs, records it in the backlog (in a game),
// resets the layout, and hides or marks the name plate.
void EndMessage(Engine& engine);
// Lays out stored lines at once in `colour` (a restored page, a preview),
// down to the window's last row.
void RelayoutPage(Engine& engine, uint32_t colour, const std::vector<std::string>& lines);
// Sets the auto-advance countdown for n characters while auto mode is on.
void AutoWait(Engine& engine, int n);
// The auto-advance time of a click wait, in characters.
inline constexpr int kClickWaitCharacters = 20;
// One frame of typing: every glyph's fade goes down by the page's step;
// typing ends when no glyph appears any more.
void StepMessageTyping(Engine& engine);
// The page's glyphs as they are now, at opacity `alpha`.
void DrawMessageGlyphs(Engine& engine, int alpha);
// The typing speed from the settings (a new game, the configuration closed).
void RecomputeTypingSpeed(Engine& engine);
void ResetBacklog(Engine& engine);
// The CV command started a voice: the page records it first.
void NoteVoiceStarted(Engine& engine, const std::string& name);

// The read status of the line of the record being run (message lines and
// speaker records): marks it read, sets S809 and the skip state, and gives
// the colour its text takes (S30, or S31 for a read line when the player
// asked for it).
uint32_t MarkLineRead(Engine& engine);

// The text service: the message text's own operations, and the window's
// (showing it, the name plate, the quick buttons) by the window's
// functions. It keeps no state of its own: a test may make one and
// install it over a fake.
class MessageTextService final : public TextService {
public:
    void EndMessage(Engine& e) override;
    void ShowRestOfMessage(Engine& e) override;
    bool MessagePending(Engine& e) override;
    void ContinueMessage(Engine& e) override;
    void ShowWindow(Engine& e, int ms) override;
    void RefreshQuickButtons(Engine& e) override;
    void PressQuickButton(Engine& e, int n) override;
    void ClearSpeakerName(Engine& e) override;
    void ResetWindowFlags(Engine& e) override;
    void StepTyping(Engine& e) override;
    void DrawGlyphs(Engine& e, int textAlpha) override;
    void DrawQuickButtons(Engine& e) override;
};

// The message text subsystem: the text service, the text records (1 text, 4 wait for a click, 5 page end), CLICK and CLS.
// A new game: the typing speed and an empty backlog. Each composed frame:
// typing. Restoring images: every glyph's drawable copy again.
class MessageText final : public Subsystem {
public:
    explicit MessageText(Engine& engine);
    void ResetGame(Engine& e) override;
    void RestoreImages(Engine& e, bool reenter) override;
    // Typing, in every frame that composes the window group (a hidden
    // window's page types on too, so a message does not wait for ever).
    void Animate(Engine& e) override;

private:
    MessageTextService service_;
};

}  // namespace kove
