// CommandString, the chain-resume check, and the executable's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"

TEST(CommandStringTest, ArgumentsAfterTheProgramNameAreJoinedWithSingleBlanks)
{
    struct Case {
        std::vector<std::string> argv;
        const char* joined;
    };
    const Case cases[] = {
        {{"scatter"}, ""},
        {{"scatter", "x", "y", "z"}, "x y z"},
        {{"scatter", "a b", "c"}, "a b c"},
        {{"scatter", "", "q"}, " q"},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const std::string& argument : c.argv)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        CommandString = "left over";
        Host_BuildCommandString(static_cast<int>(c.argv.size()), argv.data());
        EXPECT_EQ(CommandString, c.joined);
    }
}

static const std::string Tag = "(unique-tag:=/@*$+-)chain";
// The tag with another first byte. Built by appending: GCC 12 at -O3 takes
// `"x" + Tag.substr(1)` (an insert at the front of a temporary) for an
// overlapping copy of absurd size and warns (-Wrestrict), falsely.
static const std::string TagOtherFirstByte = std::string("x").append(Tag, 1);

TEST(ChainResumeTest, OnlyAnExactMarkerTailIsCut)
{
    struct Case {
        std::string command;
        std::string after;
    };
    const Case cases[] = {
        {"", ""},
        {"plain arguments", "plain arguments"},
        {TagOtherFirstByte + "abc.tmp", TagOtherFirstByte + "abc.tmp"},
        {Tag + "abc.tmp", ""},
        {"run " + Tag + "abc.tmp", "run"},
        {"run" + Tag + "abc.tmp", "ru"},  // no blank before the tail: one byte goes all the same
        {"run " + Tag + "abc.TMP", "run " + Tag + "abc.TMP"},
        {"run " + Tag + "abc.tmq", "run " + Tag + "abc.tmq"},
        {"run (unique-tag:=/@*$+-)chaim" + std::string("abc.tmp"), "run (unique-tag:=/@*$+-)chaimabc.tmp"},
        {"run " + Tag + "abcd.tmp", "run " + Tag + "abcd.tmp"},  // tag not 32 bytes from the end
    };
    for (const Case& c : cases) {
        CommandString = c.command;
        Host_ChainResume();
        EXPECT_EQ(CommandString, c.after) << c.command;
    }
}

TEST(ChainResumeTest, ThirtyOneBytesEndingInTmpNeverTrigger)
{
    // The marker tail less its first byte: 31 bytes that end in ".tmp".
    std::string shortTail = Tag.substr(1) + "abc.tmp";
    ASSERT_EQ(shortTail.size(), 31u);
    CommandString = shortTail;
    Host_ChainResume();
    EXPECT_EQ(CommandString, shortTail);
    ASSERT_EQ((Tag + "abc.tmp").size(), 32u);
}

namespace fs = std::filesystem;

static std::set<std::string> Listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A new, empty folder of a name no other run uses, in the system's folder
// for temporary files.
static fs::path NewTemporaryFolder()
{
    std::random_device source;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path folder = fs::temp_directory_path() / ("chainresume" + std::to_string(source()));
        if (fs::create_directory(folder))
            return folder;
    }
    return {};
}

TEST(ChainResumeTest, AMarkedCommandTouchesNoFileAndKeepsTheWorkingDirectory)
{
    const fs::path folder = NewTemporaryFolder();
    ASSERT_FALSE(folder.empty());
    const fs::path launch = fs::current_path();
    fs::current_path(folder);
    {
        std::ofstream handOver(folder / "chainabc.tmp");
        handOver << "/\n";
    }
    std::set<std::string> before = Listing(folder);

    CommandString = "go " + Tag + "abc.tmp";
    Host_ChainResume();

    EXPECT_TRUE(fs::equivalent(fs::current_path(), folder));
    EXPECT_EQ(CommandString, "go");
    EXPECT_EQ(Listing(folder), before);
    std::ifstream handOver(folder / "chainabc.tmp");
    std::stringstream content;
    content << handOver.rdbuf();
    EXPECT_EQ(content.str(), "/\n");
    handOver.close();

    fs::current_path(launch);
    fs::remove_all(folder);
}

TEST(ExecutableFolderTest, CutAtTheLastSeparator)
{
    struct Case {
        const char* path;
        const char* folder;
    };
    const Case cases[] = {
        {"/usr/local/bin/scatter", "/usr/local/bin"},
        {"C:\\games\\scatter.exe", "C:\\games"},
        {"C:scatter.exe", "C:"},
        {"/opt/a:b/scatter", "/opt/a:b"},
        {"/opt/x/a:scatter", "/opt/x/a:"},
        {"/scatter", "/"},
        {"scatter", "scatter"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Host_ExecutableFolder(c.path), c.folder) << c.path;
}
