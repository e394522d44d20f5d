// Every test runs with its own XDG folders (settings, data, cache, the
// runtime folder of the single-instance lock), made for the test program
// and removed after it, so no test reads or writes the developer's own
// ~/.config/kove or ~/.local/share/kove. Programs the tests start inherit
// them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/os.h"

namespace kove::testing {
namespace {

class TempHome final : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(home_.Create());
        const std::string root = home_.Path();
        for (const char* name : {"config", "data", "cache", "runtime"}) MakeDirectories(root + "/" + name);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    }

private:
    TempDirectory home_;
};

// Registered before main runs; gtest owns the environment.
const ::testing::Environment* const kTempHome = ::testing::AddGlobalTestEnvironment(new TempHome);

}  // namespace
}  // namespace kove::testing
