// The real executable's start-up failures: with no display to open, the
// video layer cannot start and the process says so on standard error and
// exits with status 100.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "xvfb.h"

extern char** environ;

// The text the video layer gives for the same failure in this process.
static std::string VideoLayerFailureText()
{
    unsetenv("DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    std::string text;
    if (SDL_Init(SDL_INIT_VIDEO) < 0)
        text = SDL_GetError();
    SDL_Quit();
    return text;
}

TEST(StartupFailureTest, NoDisplayEndsWithStatusOneHundredAndTheVideoLayersText)
{
    std::string expectedText = VideoLayerFailureText();
    ASSERT_FALSE(expectedText.empty()) << "the video layer started without a display";

    char stderrTemplate[] = "/tmp/scatter-stderr-XXXXXX";
    int stderrFile = mkstemp(stderrTemplate);
    ASSERT_GE(stderrFile, 0);

    // Everything of this environment but DISPLAY, plus the drivers.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("SDL_VIDEODRIVER=", 0) != 0 &&
            text.rfind("SDL_AUDIODRIVER=", 0) != 0)
            entries.push_back(text);
    }
    entries.push_back("SDL_VIDEODRIVER=x11");
    entries.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> environment;
    for (std::string& text : entries)
        environment.push_back(text.data());
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stderrFile, STDERR_FILENO);
    char* argv[] = {const_cast<char*>(SCATTER_BINARY), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, SCATTER_BINARY, &actions, nullptr, argv, environment.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(stderrFile);

    int status = 0;
    bool ended = Xvfb_WaitProcess(pid, 10000, &status);
    if (!ended)
        Xvfb_KillProcess(pid);
    ASSERT_TRUE(ended) << "scatter kept running without a display";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 100);

    std::ifstream captured(stderrTemplate);
    std::stringstream text;
    text << captured.rdbuf();
    EXPECT_EQ(text.str(), "Unable to init SDL: " + expectedText + "\n");
    unlink(stderrTemplate);
}
