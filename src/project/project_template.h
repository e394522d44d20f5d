// The project a new author starts from (`kovetool new`): a folder that
// builds and plays at once. It holds config.txt laid out for the screen
// size, project.txt, a short story in scripts/ (a title, a background, a
// character, a message, a two-way choice with two endings), the pictures
// it shows and the system pictures of the text window and the choice menu
// (drawn by code, see template_art.h), a short music track, empty sound
// folders and a README for the author. Everything is UTF-8.
#pragma once

#include <string>

namespace kove {

struct TemplateSize {
    int width = 1280;
    int height = 720;
};

// The sizes the template is laid out for: the text window, the name plate
// and the choice menu need at least 640x480, and the pictures are drawn
// at the screen size, so at most 4096 pixels a side.
inline constexpr int kTemplateMinWidth = 640, kTemplateMinHeight = 480;
inline constexpr int kTemplateMaxSide = 4096;

// "WxH" ("1280x720"); false with a message (English) for anything else or
// a size out of range.
bool ParseTemplateSize(const std::string& text, TemplateSize* size, std::string* error);

// The configuration text (config.txt) for a screen of this size.
std::string TemplateConfigText(const TemplateSize& size);

// Writes the template into dir, made when missing; dir must be empty or
// missing. False with a message when it is not, or a file cannot be
// written.
bool WriteProjectTemplate(const std::string& dir, const TemplateSize& size, std::string* error);

}  // namespace kove
