// The real executable at start-up: with no display to open, the video layer
// cannot start and the process says so on standard error and exits with
// status 100, also when no video driver is named in the environment (the
// program asks for X11 itself; the text-terminal drivers of the video layer
// never take over the terminal); a driver the user names is kept. A
// program launched with standard input, output or error closed, or under a
// calendar clock that does not move, opens its window and closes it as
// usual. And one started with no audio driver named, as the menu entry
// starts it, says nothing and writes nothing.
#include <gtest/gtest.h>

#include <SDL.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "demo_fixture.h"
#include "xvfb.h"

extern char** environ;

namespace {

// The text the video layer gives when its X11 driver finds no display at
// `display` (none when empty). Asked in a child process of its own: the
// compatibility library over SDL2 starts its video for a second call in one
// process although the first one failed.
std::string X11FailureText(const std::string& display)
{
    int report[2];
    if (pipe(report) != 0)
        return std::string();
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        if (display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        const char* text = SDL_Init(SDL_INIT_VIDEO) < 0 ? SDL_GetError() : "";
        const ssize_t written = write(report[1], text, strlen(text));
        _exit(written < 0 ? 1 : 0);
    }
    close(report[1]);
    std::string text;
    char buffer[256];
    ssize_t count;
    while ((count = read(report[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(count));
    close(report[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return text;
}

// A display number no server of this machine serves: no socket of its own
// in /tmp/.X11-unix, far above the numbers the tests' servers pick.
std::string DisplayWithoutServer()
{
    for (int number = 4917;; ++number) {
        struct stat info;
        if (stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &info) != 0)
            return ":" + std::to_string(number);
    }
}

struct ScatterRun {
    bool ended = false;  // by itself, within the time given
    int status = -1;     // exit status, -1 when it did not exit normally
    std::string standardError;
};

// Runs scatter with this environment minus DISPLAY and the video layer's
// driver settings, plus `extra`, its standard output to /dev/null (a text
// driver would draw there) and its standard error captured. Waits up to
// `timeoutMs`; a program still running then gets SIGTERM (and, if that does
// not end it, SIGKILL).
ScatterRun RunScatter(const std::vector<std::string>& extra, int timeoutMs)
{
    ScatterRun run;
    char stderrTemplate[] = "/tmp/scatter-stderr-XXXXXX";
    const int stderrFile = mkstemp(stderrTemplate);
    EXPECT_GE(stderrFile, 0);
    if (stderrFile < 0)
        return run;

    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("SDL_VIDEODRIVER=", 0) != 0 &&
            text.rfind("SDL_AUDIODRIVER=", 0) != 0 && text.rfind("TERM=", 0) != 0)
            entries.push_back(text);
    }
    // A terminal the video layer's text drivers would take.
    entries.push_back("TERM=xterm");
    entries.push_back("SDL_AUDIODRIVER=dummy");
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::vector<char*> environment;
    for (std::string& text : entries)
        environment.push_back(text.data());
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, stderrFile, STDERR_FILENO);
    char* argv[] = {const_cast<char*>(SCATTER_BINARY), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, SCATTER_BINARY, &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(stderrFile);
    EXPECT_EQ(spawned, 0);
    if (spawned == 0) {
        int status = 0;
        run.ended = Xvfb_WaitProcess(pid, timeoutMs, &status);
        bool exited = run.ended;
        if (!exited) {
            kill(pid, SIGTERM);
            exited = Xvfb_WaitProcess(pid, DemoExitWaitMs, &status);
            if (!exited)
                Xvfb_KillProcess(pid);
        }
        run.status = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream captured(stderrTemplate);
    std::stringstream text;
    text << captured.rdbuf();
    run.standardError = text.str();
    unlink(stderrTemplate);
    return run;
}

struct NoDisplayCase {
    const char* name;
    bool displaySet;  // DISPLAY names a display without a server
};

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, EndsWithStatusOneHundredAndTheVideoLayersText)
{
    const std::string display = GetParam().displaySet ? DisplayWithoutServer() : std::string();
    const std::string expectedText = X11FailureText(display);
    ASSERT_FALSE(expectedText.empty()) << "the video layer started without a display";

    std::vector<std::string> extra;
    if (!display.empty())
        extra.push_back("DISPLAY=" + display);
    const ScatterRun run = RunScatter(extra, 10000);
    ASSERT_TRUE(run.ended) << "scatter kept running without a display";
    EXPECT_EQ(run.status, 100);
    EXPECT_EQ(run.standardError, "Unable to init SDL: " + expectedText + "\n");
}

INSTANTIATE_TEST_SUITE_P(WithoutVideoDriver, NoDisplay,
                         ::testing::Values(NoDisplayCase{"DisplayUnset", false},
                                           NoDisplayCase{"DisplayWithoutServer", true}),
                         [](const ::testing::TestParamInfo<NoDisplayCase>& info) {
                             return std::string(info.param.name);
                         });

// A server that takes connections and never answers: a socket of the X11
// kind, listening, whose connections the kernel completes while nobody
// reads them. It claims the first free display number from 5917 on (the
// bind fails on a number taken). Closed and removed by its destructor.
struct SilentServer {
    SilentServer()
    {
        for (int number = 5917; number < 6917 && socketFd < 0; ++number) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0)
                return;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 8) == 0) {
                socketFd = fd;
                socketPath = path;
                display = ":" + std::to_string(number);
            } else {
                close(fd);
            }
        }
    }
    ~SilentServer()
    {
        if (socketFd >= 0) {
            close(socketFd);
            unlink(socketPath.c_str());
        }
    }
    int socketFd = -1;
    std::string socketPath;
    std::string display;
};

// Start-up once waited for the server's first answer for ever, silent;
// Ctrl+C then ended it by the signal.
TEST(SilentDisplay, EndsWithStatusOneHundredAndAReasonWithinSeconds)
{
    mkdir("/tmp/.X11-unix", 01777);
    SilentServer server;
    ASSERT_GE(server.socketFd, 0) << "no display number free for the silent server";
    const ScatterRun run = RunScatter({"DISPLAY=" + server.display}, 5000 * Demo_SlowFactor());
    ASSERT_TRUE(run.ended) << "scatter kept waiting for a server that never answers";
    EXPECT_EQ(run.status, 100);
    EXPECT_EQ(run.standardError, "Unable to init SDL: the X server at " + server.display + " does not answer\n");
}

// The dummy driver needs no display: named by the user, it is kept, and the
// program runs without a window until it is ended.
TEST(UserVideoDriver, IsKept)
{
    const ScatterRun run = RunScatter({"SDL_VIDEODRIVER=dummy"}, 2000);
    EXPECT_FALSE(run.ended) << "ended with status " << run.status << ": " << run.standardError;
    EXPECT_EQ(run.status, 0) << "SIGTERM did not end it with 0";
}

// Launched with some of descriptors 0, 1 and 2 closed, and ALSA named as the
// audio driver (which reports a missing sound card on standard error): the
// window appears, and the close message ends the program with 0. With standard error closed the first descriptor the program opened
// used to become standard error; the audio library's text then went into
// the X connection, and start-up waited for ever for the server's reply.
struct ClosedCase {
    const char* name;
    const char* redirections;  // for the shell that starts the program
};

// Starts the program through `sh -c command` ("$0" is the program), waits
// for its 640 by 480 window, sends the close message and expects status 0.
// Its standard error goes to `stderrPath` (empty: inherited).
class ShellLaunch : public DemoTest {
protected:
    void OpensAndClosesWithZero(const std::string& command, const std::string& stderrPath = std::string())
    {
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), SCATTER_BINARY, nullptr};
        demo.pid = Xvfb_Spawn(server, argv, nullptr, std::string(), stderrPath);
        ASSERT_GT(demo.pid, 0);
        demo.window = XWin_FindSized(server, "Untitled", 640, 480, DemoStateWaitMs);
        ASSERT_NE(demo.window, 0ul) << "no 640 by 480 window: " << Demo_Outcome(&demo, 0);
        ASSERT_TRUE(XWin_SendDelete(server, demo.window));
        EXPECT_EQ(Demo_Outcome(&demo, DemoExitWaitMs), "exit 0");
    }
};

class ClosedDescriptors : public ShellLaunch, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(ClosedDescriptors, TheWindowOpensAndClosesWithZero)
{
    OpensAndClosesWithZero(std::string("exec env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=alsa \"$0\" ") +
                           GetParam().redirections);
}

INSTANTIATE_TEST_SUITE_P(AtLaunch, ClosedDescriptors,
                         ::testing::Values(ClosedCase{"StandardInput", "0<&-"},
                                           ClosedCase{"StandardOutput", "1>&-"},
                                           ClosedCase{"StandardError", "2>&-"},
                                           ClosedCase{"AllThree", "0<&- 1>&- 2>&-"}),
                         [](const ::testing::TestParamInfo<ClosedCase>& info) {
                             return std::string(info.param.name);
                         });

// A main thread with a 64 KB stack (ulimit -s 64, which also sets the worker
// threads' default stack): start-up keeps its large buffers off the stack,
// so the window appears and the close message ends the program with 0. The
// executable's path was read into a 64 KB stack buffer, which crashed it.
TEST_F(ShellLaunch, SmallStackStartsAndClosesWithZero)
{
    if (Demo_Sanitized())
        GTEST_SKIP() << "the sanitizers' own frames need more than 64 KB";
    OpensAndClosesWithZero("ulimit -s 64 && exec \"$0\"");
}

// Every file and folder under `folder`, as paths relative to it.
std::vector<std::string> FolderContents(const std::string& folder)
{
    std::vector<std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        contents.push_back(entry.path().lexically_relative(folder).string());
    return contents;
}

// Started as the menu entry starts it, with no audio driver named, and with
// a home and a temporary folder of its own (the sound server's client keeps
// its runtime folder there when nothing else names one): standard error
// stays empty and both folders stay empty. On a machine without a sound
// card (this one, or any test server) the default audio drivers printed
// ALSA's search for a card and left the sound server's runtime folder
// behind.
TEST_F(ShellLaunch, WithoutAudioDriverSaysNothingAndWritesNothing)
{
    char folderTemplate[] = "/tmp/scatter-quiet-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    const std::string home = folder + "/home";
    const std::string temporary = folder + "/tmp";
    const std::string standardError = folder + "/stderr.txt";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);

    OpensAndClosesWithZero("exec env -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER -u XDG_RUNTIME_DIR -u XDG_CONFIG_HOME"
                           " -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u PULSE_SERVER -u PULSE_RUNTIME_PATH"
                           " HOME='" + home + "' TMPDIR='" + temporary + "' \"$0\"",
                           standardError);

    std::ifstream captured(standardError);
    std::stringstream text;
    text << captured.rdbuf();
    EXPECT_EQ(text.str(), "");
    EXPECT_EQ(FolderContents(home), std::vector<std::string>());
    EXPECT_EQ(FolderContents(temporary), std::vector<std::string>());
    std::filesystem::remove_all(folder);
}

// A calendar that never moves (the preload library holds the wall clock
// still; the tick counter runs): start-up's wait for the next second gives
// up after its bound, the window appears, and SIGTERM, sent during that
// wait or once the window is there, ends the program with 0. The wait had
// no bound, and the program spun in it for ever.
class FrozenCalendar : public DemoTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FrozenCalendar, StartsAndEndsWithZeroOnSigterm)
{
    const std::string preload = std::string("LD_PRELOAD=") + CLOCK_OFFSET_LIBRARY;
    const char* environment[] = {"ASAN_OPTIONS=verify_asan_link_order=0", preload.c_str(),
                                 "CLOCK_OFFSET_START=1704110400.5", "CLOCK_OFFSET_FROZEN=1", nullptr};
    if (GetParam()) {
        ASSERT_TRUE(Launch(SCATTER_BINARY, environment)) << "no 640 by 480 window under a frozen calendar";
    } else {
        ASSERT_TRUE(Demo_Start(server, SCATTER_BINARY, environment, &demo));
        Demo_SleepMs(1000);  // inside the two seconds of the wait
    }
    ASSERT_EQ(kill(demo.pid, SIGTERM), 0);
    EXPECT_EQ(Demo_Outcome(&demo, DemoExitWaitMs), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(Moments, FrozenCalendar, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnceTheWindowIsThere" : "DuringTheWait");
                         });

}  // namespace
