/*
 * Builds the project's configuration, parses the result as the engine parses its config file, and
 * copies the name-bracket mode and the text window's columns and rows into a TextSettings for the
 * text tools.
 */
#include "project/text_settings.h"

#include <span>

#include "main/config.h"
#include "project/project.h"

namespace kove {

std::optional<TextSettings> ReadTextSettings(const std::string& path, std::vector<std::string>* problems) {
    std::vector<ProjectProblem> found;
    auto bytes = BuildProjectConfig(path, &found);
    for (const ProjectProblem& p : found) problems->push_back(FormatProjectProblem(p));
    // Build problems are copied out before this check, so a failed build still leaves its
    // formatted lines in *problems.
    if (!bytes) return std::nullopt;
    // The rules the engine applies (the computed grid among them) included.
    const ConfigState config = ParseConfigFile(std::span<const uint8_t>(bytes->data(), bytes->size()));
    TextSettings settings;
    settings.nameBracketMode = config.values.Int(cfgval::kNameBracketMode);
    settings.columns = config.values.Int(cfgval::kWindowColumns);
    settings.rows = config.values.Int(cfgval::kWindowRows);
    return settings;
}

}  // namespace kove
