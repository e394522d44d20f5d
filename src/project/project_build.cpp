#include "project/project_build.h"

#include <filesystem>

namespace kove {

std::string DefaultGameDir(const std::string& projectDir) {
    return (std::filesystem::path(projectDir) / kProjectGameDir).string();
}

ProjectSettings ReadProjectSettings(const std::string&, std::vector<ProjectProblem>*) { return {}; }

BuildReport BuildProject(const std::string& projectDir, const BuildOptions&) {
    BuildReport report;
    report.errors.push_back({projectDir, 0, "building a project is not available yet"});
    return report;
}

}  // namespace kove
