// The stand-ins of the services: every operation reports once that its
// owner is not built yet and does nothing.
#include "main/services.h"

#include "debug/diagnostics.h"
#include "graph/graph_state.h"
#include "main/engine.h"

namespace kove {

// Each NotBuilt passes the name of the missing owner to ReportNotBuilt, and every reporting
// operation of its class goes through it.
void ScriptService::NotBuilt(Engine& e) const { ReportNotBuilt(e, "the interpreter"); }
// Returning 1 makes RunSlice end the slice after this single step, so the frame does not keep
// calling a script that cannot run.
int ScriptService::RunStep(Engine& e, int) {
    NotBuilt(e);
    return 1;
}
void ScriptService::StartScript(Engine& e, const std::string&) { NotBuilt(e); }

void TextService::NotBuilt(Engine& e) const { ReportNotBuilt(e, "message text and the text window"); }
void TextService::EndMessage(Engine& e) { NotBuilt(e); }
void TextService::ShowRestOfMessage(Engine& e) { NotBuilt(e); }
// Answers false without reporting, since no message is laid out and so nothing is left to
// continue.
bool TextService::MessagePending(Engine&) { return false; }
void TextService::ContinueMessage(Engine& e) { NotBuilt(e); }
void TextService::ShowWindow(Engine& e, int) { NotBuilt(e); }
void TextService::RefreshQuickButtons(Engine& e) { NotBuilt(e); }
void TextService::PressQuickButton(Engine& e, int) { NotBuilt(e); }
void TextService::ClearSpeakerName(Engine& e) { NotBuilt(e); }
void TextService::ResetWindowFlags(Engine& e) { NotBuilt(e); }
// Does nothing and reports nothing, because there is no message to type in any frame.
void TextService::StepTyping(Engine&) {}
void TextService::DrawGlyphs(Engine& e, int) { NotBuilt(e); }
void TextService::DrawQuickButtons(Engine& e) { NotBuilt(e); }

void GlyphService::NotBuilt(Engine& e) const { ReportNotBuilt(e, "text drawn into pictures"); }
// The text, position, picture, advance and colour are all ignored, and nothing is drawn.
void GlyphService::DrawTextToImage(Engine& e, std::string_view, int, int, KitSoftImageHandle, int, uint32_t) {
    NotBuilt(e);
}

void SoundService::NotBuilt(Engine& e) const { ReportNotBuilt(e, "sound"); }
void SoundService::Step(Engine& e) { NotBuilt(e); }
// This and EffectPlaying both answer false, so ScriptStep's voice and effect waits end the first
// time they are checked.
bool SoundService::VoicePlaying(Engine& e) {
    NotBuilt(e);
    return false;
}
bool SoundService::EffectPlaying(Engine& e) {
    NotBuilt(e);
    return false;
}
void SoundService::StopVoice(Engine& e) { NotBuilt(e); }
void SoundService::PlayVoice(Engine& e, const std::string&) { NotBuilt(e); }
void SoundService::PlayEffect(Engine& e, const std::string&) { NotBuilt(e); }
void SoundService::StopEffects(Engine& e) { NotBuilt(e); }
// Called on a return to the script, it only reports; voices, music and loops are left as they are.
void SoundService::StopForReturn(Engine& e) { NotBuilt(e); }
void SoundService::PlaySystemSound(Engine& e, int) { NotBuilt(e); }
void SoundService::ReplayVoice(Engine& e) { NotBuilt(e); }
void SoundService::ApplyVolumes(Engine& e) { NotBuilt(e); }

void SpriteService::NotBuilt(Engine& e) const { ReportNotBuilt(e, "sprites"); }
void SpriteService::ResetLayout(Engine& e) { NotBuilt(e); }
// This is the only operation here that changes state after reporting; the effect argument is
// ignored.
void SpriteService::Clear(Engine& e, int) {
    NotBuilt(e);
    // Even without the sprite subsystem a background command must not
    // leave sprites of the old scene standing.
    auto& g = e.st.graph;
    // Every slot is reset, not only the first spriteCount, so no entry of the old scene stays past
    // the count.
    for (ListSprite& sp : g.sprites) sp = ListSprite{};
    g.spriteCount = 0;
}

void SaveService::NotBuilt(Engine& e) const { ReportNotBuilt(e, "saves"); }
void SaveService::OpenSaveScreen(Engine& e) { NotBuilt(e); }
void SaveService::OpenLoadScreen(Engine& e) { NotBuilt(e); }
void SaveService::QuickSave(Engine& e) { NotBuilt(e); }
void SaveService::QuickLoad(Engine& e) { NotBuilt(e); }

void SystemService::NotBuilt(Engine& e) const { ReportNotBuilt(e, "the system menu and screens"); }
void SystemService::BuildWindowMenu(Engine& e) { NotBuilt(e); }
void SystemService::OpenConfigScreen(Engine& e) { NotBuilt(e); }
// The confirmation asked for is ignored, and no panel opens.
void SystemService::AskConfirmation(Engine& e, Confirmation) { NotBuilt(e); }
void SystemService::OpenBacklog(Engine& e, BacklogView) { NotBuilt(e); }
void SystemService::ScrollBacklog(Engine& e, int) { NotBuilt(e); }
void SystemService::DrawSystemMenu(Engine& e) { NotBuilt(e); }
void SystemService::ShowSavedNotice(Engine& e) { NotBuilt(e); }

void ViewerService::NotBuilt(Engine& e) const { ReportNotBuilt(e, "the gallery"); }
void ViewerService::MarkImageSeen(Engine& e, const std::string&) { NotBuilt(e); }
void ViewerService::LeaveReplay(Engine& e) { NotBuilt(e); }

void GameScreenService::NotBuilt(Engine& e) const { ReportNotBuilt(e, "the game screens"); }
void GameScreenService::ShowRollPicture(Engine& e, const std::string&) { NotBuilt(e); }
void GameScreenService::OpenStatusScreen(Engine& e) { NotBuilt(e); }

}  // namespace kove
