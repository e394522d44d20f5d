#include "main/subsystems.h"

#include "choice/choice.h"
#include "debug/diagnostics.h"
#include "file/archive_set.h"
#include "graph/background.h"
#include "graph/image_cache.h"
#include "graph/sprites.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "main/story_screen.h"
#include "script/interpreter.h"
#include "sound/sound.h"
#include "system/notice_box.h"
#include "system/screen_modes.h"
#include "text/fonts.h"
#include "text/message_text.h"
#include "window/text_window.h"

namespace kove {

void InstallSubsystems(Engine& e) {
    SubsystemList& list = e.subsystems;
    // In start-up order.
    list.Add<Story>(e);        // the base screen: reading rules, wheel, keys, the script's slice
    list.Add<ScreenModes>(e);  // the Shift escape and the saved screen mode
    list.Add<Files>(e, ShowMissingFilesNotice);        // the temporary folder and the resource archives
    list.Add<Interpreter>(e, ShowMissingFilesNotice);  // the script slots, the command handlers, "_start"
    list.Add<Fonts>(e);        // font discovery and the glyph cache
    list.Add<Pictures>(e);     // the picture cache, the composite rule sets
    list.Add<Backgrounds>(e);  // backgrounds, overlay, zoom, scrolling, movies
    list.Add<Sprites>(e);      // sprites, characters, objects, the face
    // Transitions after the backgrounds: whether the frame draws the
    // transition depends on the scroll and the movie they step.
    list.Add<Transitions>(e);  // screen transitions and their commands
    // Message text before the window: the click-wait icon the window steps
    // shows only once the frame's typing is done.
    list.Add<MessageText>(e);  // message layout, typing, the backlog's pages
    list.Add<TextWindow>(e);   // the text window's pictures, types and fades
    list.Add<Sound>(e);        // voices, effects, loops, music
    list.Add<Choices>(e);      // choice constructs and the menu
    list.Add<Diagnostics>(e);  // the debug font
}

}  // namespace kove
