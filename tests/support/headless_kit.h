// A fixture with a headless kit and nothing else, for tests of picture
// operations that need no engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/kit.h"

namespace kove::testing {

class HeadlessKitTest : public ::testing::Test {
protected:
    std::unique_ptr<Kit, void (*)(Kit*)> kit{nullptr, nullptr};

    void SetUp() override {
        KitConfig c;
        c.headless = true;
        std::string err;
        kit = KitCreate(c, &err);
        ASSERT_TRUE(kit) << err;
    }
    Kit& K() { return *kit; }
};

}  // namespace kove::testing
