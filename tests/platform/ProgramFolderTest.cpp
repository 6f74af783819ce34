#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

TEST(ProgramFolder, HomeVariableElseTheExecutablesFolder)
{
    unsetenv("KAVRIN_HOME");
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(kavrin::ProgramFolder(), exe.parent_path().string() + "/");

    setenv("KAVRIN_HOME", "/var/lib/kavrin", 1);
    EXPECT_EQ(kavrin::ProgramFolder(), "/var/lib/kavrin/");
    setenv("KAVRIN_HOME", "/var/lib/kavrin/", 1);
    EXPECT_EQ(kavrin::ProgramFolder(), "/var/lib/kavrin/");
    setenv("KAVRIN_HOME", "", 1);
    EXPECT_EQ(kavrin::ProgramFolder(), exe.parent_path().string() + "/") << "empty counts as unset";
    unsetenv("KAVRIN_HOME");
}
