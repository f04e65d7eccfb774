/*
 * Checks how the data folder and the port offset are chosen from a command-line value and the
 * environment. ScopedEnv sets or clears one variable and puts back its earlier state when it
 * leaves scope, so each test leaves the process environment as it found it.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // Only the name pointer is kept, so the name must outlive the object.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was unset, so the destructor clears it rather than restoring a
    // value.
    std::optional<std::string> old_;
};

// The order shown is the explicit argument, then KESTREL_HOME, then XDG_DATA_HOME plus kestrel,
// then HOME's .local/share/kestrel.
TEST(Paths, DataRootPrecedence) {
    ScopedEnv home("HOME", "/home/u");
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    {
        ScopedEnv kestrel("KESTREL_HOME", nullptr);
        EXPECT_EQ(ResolveDataRoot(std::nullopt), "/home/u/.local/share/kestrel");
        ScopedEnv xdgSet("XDG_DATA_HOME", "/x");
        EXPECT_EQ(ResolveDataRoot(std::nullopt), "/x/kestrel");
    }
    ScopedEnv kestrel("KESTREL_HOME", "/k");
    EXPECT_EQ(ResolveDataRoot(std::nullopt), "/k");
    EXPECT_EQ(ResolveDataRoot("/cli"), "/cli");
}

TEST(Paths, PortOffset) {
    ScopedEnv env("KESTREL_PORT_OFFSET", "4000");
    EXPECT_EQ(ResolvePortOffset(std::nullopt).value, 4000);
    EXPECT_EQ(ResolvePortOffset("0").value, 0);
    EXPECT_EQ(ResolvePortOffset("64226").value, 64226);
    // Offsets run from 0 to 64226. Negatives, trailing text, an empty string, a leading space and
    // overflow all fail, and the message names the source the value came from.
    for (const char* bad : {"-1", "64227", "12x", "", " 5", "99999999999"}) {
        const PortOffset offset = ResolvePortOffset(bad);
        EXPECT_FALSE(offset.ok()) << bad;
        EXPECT_NE(offset.error.find("--port-offset"), std::string::npos);
    }
    ScopedEnv badEnv("KESTREL_PORT_OFFSET", "abc");
    EXPECT_NE(ResolvePortOffset(std::nullopt).error.find("KESTREL_PORT_OFFSET"), std::string::npos);
}

} // namespace
} // namespace kestrel
