// The real program under valgrind's memcheck: a few seconds of drawing in a
// real window, then the window manager's close message, so the orderly
// shutdown and the exit handlers run. Memcheck must see no invalid access
// and no definite leak (tests/sanitizers/valgrind.supp holds the few that
// lie inside the video layer or Xlib, with reasons). Built only in the
// normal build (a sanitizer runtime cannot run under valgrind); skipped
// where valgrind is not installed.
#include <gtest/gtest.h>

#include <sched.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "xvfb.h"
#include "xwindow.h"

namespace {

constexpr const char* Valgrind = "/usr/bin/valgrind";
constexpr const char* Taskset = "/usr/bin/taskset";

// The two highest-numbered processors this process may run on ("3,7"),
// or the only one.
std::string TwoProcessors()
{
    cpu_set_t set;
    int last = -1;
    int before = -1;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                before = last;
                last = cpu;
            }
        }
    }
    if (last < 0)
        return "0";
    return before < 0 ? std::to_string(last) : std::to_string(before) + "," + std::to_string(last);
}

TEST(Memcheck, DrawingAndClosingShowNoInvalidAccessAndNoDefiniteLeak)
{
    if (access(Valgrind, X_OK) != 0)
        GTEST_SKIP() << "valgrind is not installed";

    XvfbServer server;
    ASSERT_TRUE(Xvfb_Start(&server, 1024, 768));
    char logPath[] = "/tmp/scatter-memcheck-XXXXXX";
    const int logFile = mkstemp(logPath);
    ASSERT_GE(logFile, 0);
    close(logFile);
    const std::string logOption = std::string("--log-file=") + logPath;
    const std::string suppressions = std::string("--suppressions=") + SANITIZER_SUPPRESSIONS_DIR + "/valgrind.supp";
    // Valgrind runs one thread at a time; with its fair scheduling every
    // thread gets its turns, also on the two processors of a small machine,
    // where the pattern thread, which never waits, once kept the lock for
    // minutes and nothing ended the program.
    const std::string processor = TwoProcessors();
    const char* argv[] = {Taskset,
                          "-c",
                          processor.c_str(),
                          Valgrind,
                          "--tool=memcheck",
                          // The pattern thread never waits; fair scheduling
                          // lets the main thread take its turns.
                          "--fair-sched=yes",
                          "--leak-check=full",
                          "--show-leak-kinds=definite",
                          "--errors-for-leak-kinds=definite",
                          "--error-exitcode=99",
                          "--num-callers=30",
                          suppressions.c_str(),
                          logOption.c_str(),
                          SCATTER_BINARY,
                          nullptr};
    const char* environment[] = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", nullptr};
    const pid_t pid = Xvfb_Spawn(server, argv, environment);
    ASSERT_GT(pid, 0);

    // Start-up is slow under memcheck; then a few seconds of drawing.
    const unsigned long window = XWin_Find(server, "Untitled", 120000);
    bool drawn = window != 0 && XWin_WaitForSize(server, window, 640, 480, 120000);
    if (drawn) {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        EXPECT_TRUE(XWin_SendDelete(server, window));
    }
    int status = 0;
    const bool ended = Xvfb_WaitProcess(pid, 120000, &status);
    if (!ended)
        Xvfb_KillProcess(pid);
    Xvfb_Stop(&server);

    std::ifstream file(logPath);
    std::stringstream log;
    log << file.rdbuf();
    unlink(logPath);
    ASSERT_TRUE(drawn) << "no 640 by 480 window under memcheck\n" << log.str();
    ASSERT_TRUE(ended) << "still running two minutes after the close message\n" << log.str();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "memcheck found errors (99) or the program failed\n" << log.str();
    EXPECT_NE(log.str().find("ERROR SUMMARY: 0 errors"), std::string::npos) << log.str();
    const size_t summary = log.str().find("LEAK SUMMARY");
    if (summary != std::string::npos)
        printf("%s", log.str().substr(summary, log.str().find("Reachable", summary) - summary).c_str());
}

}  // namespace
