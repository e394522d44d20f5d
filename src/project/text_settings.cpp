#include "project/text_settings.h"

#include <span>

#include "main/config.h"
#include "main/config_text.h"
#include "platform/os.h"

namespace kove {

std::optional<TextSettings> ReadTextSettings(const std::string& path, std::vector<std::string>* problems) {
    std::string text;
    if (!ReadWholeFile(path, &text)) {
        problems->push_back(path + ": cannot be read");
        return std::nullopt;
    }
    std::vector<ConfigTextError> errors;
    auto bytes = BuildConfigFile(text, &errors);
    if (!bytes) {
        for (const auto& e : errors) problems->push_back(path + ":" + std::to_string(e.line) + ": " + e.message);
        return std::nullopt;
    }
    // The rules the engine applies (the computed grid among them) included.
    const ConfigState config = ParseConfigFile(std::span<const uint8_t>(bytes->data(), bytes->size()));
    TextSettings settings;
    settings.nameBracketMode = config.values.Int(cfgval::kNameBracketMode);
    settings.columns = config.values.Int(cfgval::kWindowColumns);
    settings.rows = config.values.Int(cfgval::kWindowRows);
    return settings;
}

}  // namespace kove
