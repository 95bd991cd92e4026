// The environment as the window sees it.

#include "gui/logic/Services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or unsets a variable for the life of the object.
class ScopedEnv {
public:
    // The old value is copied into a std::string before the variable changes, because the pointer
    // from getenv may not survive setenv. A null value unsets the variable, while "" sets it to an
    // empty string.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object. String literals do.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(SystemEnv, DomainIsUserDomainElseTheShortHostName) {
    gui::CSystemEnv env;
    {
        ScopedEnv domain("USERDOMAIN", "EXAMPLE");
        EXPECT_EQ(env.Domain(), "EXAMPLE");
    }
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // Without a dot, find returns npos and substr keeps the whole name; "pc1.example.org" would
    // become "pc1".
    const std::string shortName = std::string(host).substr(0, std::string(host).find('.'));
    // An unset and an empty variable must both fall back to the host name. The cast gives both
    // list elements one type, which the braced list needs.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnv domain("USERDOMAIN", value);
        EXPECT_EQ(env.Domain(), shortName);
    }
}

TEST(SystemEnv, FoldersOfTheUserAndTheProgram) {
    gui::CSystemEnv env;
    ASSERT_TRUE(env.UserName().has_value());
    EXPECT_FALSE(env.UserName()->empty());
    {
        ScopedEnv home("HOME", "/home/tester");
        ScopedEnv config("XDG_CONFIG_HOME", "/nonexistent-config");
        EXPECT_EQ(env.DocumentsFolder(), "/home/tester/Documents/VeltraneKVTabulon");
    }
    const std::string program = env.ProgramPath();
    EXPECT_EQ(program.substr(program.rfind('/') + 1), "gui_logic_tests");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(env.CurrentDirectory(), cwd);
}

}  // namespace
