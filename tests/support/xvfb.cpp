// Private X servers for tests (see xvfb.h).
#include "xvfb.h"

// Before Xlib, whose macros (None, Bool) would break the test framework.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_wait.h"

extern char** environ;

static bool CanConnect(const std::string& display)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr)
        return false;
    XCloseDisplay(connection);
    return true;
}

// Reads the display number Xvfb writes to its -displayfd pipe once it
// listens; -1 when it ended or said nothing within 10 s.
static int ReadDisplayNumber(int fd)
{
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        struct pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[16];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0)
            return -1;
        text.append(buffer, static_cast<size_t>(count));
        if (text.find('\n') != std::string::npos)
            return atoi(text.c_str());
    }
    return -1;
}

// Called in a child right after fork: the server or program it becomes is
// killed when the test process ends, also when that process dies without
// its TearDown (Xlib's exit on a lost connection, a crash). Left running,
// it would hold the test's output open and CTest would wait for it.
static void EndWithTestProcess(pid_t testProcess)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != testProcess)
        _exit(127);
}

bool Xvfb_Start(XvfbServer* server, int width, int height, int depth)
{
    server->pid = -1;
    // Xvfb picks a free display number itself and reports it through a
    // pipe, so that servers started at the same moment, by threads of one
    // test or by tests running in parallel, never take the same number (a
    // number tried by two would let one test connect to the other's server).
    int report[2];
    if (pipe(report) != 0)
        return false;
    const std::string fd = std::to_string(report[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    const pid_t testProcess = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        EndWithTestProcess(testProcess);
        close(report[0]);
        int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-noreset", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(report[1]);
    const int number = ReadDisplayNumber(report[0]);
    close(report[0]);
    // Appended rather than `":" + std::to_string(number)`, whose insert at
    // the front of a temporary GCC 12 at -O3 takes for an overlapping copy
    // (a false -Wrestrict).
    const std::string display = std::string(":").append(std::to_string(number));
    if (number < 0 || !CanConnect(display)) {
        Xvfb_KillProcess(pid);
        return false;
    }
    server->pid = pid;
    server->displayNumber = number;
    server->display = display;
    return true;
}

// The directory for the children's sanitizer reports, made on first use.
static const std::string& ReportDirectory()
{
    static const std::string& directory = *new std::string([] {
        char pattern[] = "/tmp/scatter-reports-XXXXXX";
        return std::string(mkdtemp(pattern) != nullptr ? pattern : "/tmp");
    }());
    return directory;
}

std::string Xvfb_TakeSanitizerReports()
{
    std::string reports;
    DIR* directory = opendir(ReportDirectory().c_str());
    if (directory == nullptr)
        return reports;
    while (struct dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = ReportDirectory() + "/" + entry->d_name;
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        reports += "---- " + std::string(entry->d_name) + "\n" + text.str();
        unlink(path.c_str());
    }
    closedir(directory);
    return reports;
}

static void FailOnSanitizerReports()
{
    const std::string reports = Xvfb_TakeSanitizerReports();
    if (!reports.empty())
        ADD_FAILURE() << "sanitizer reports of a spawned process:\n" << reports;
}

// The last look, for children spawned after the last Xvfb_Stop.
struct SanitizerReportCheck : ::testing::Environment {
    void TearDown() override
    {
        FailOnSanitizerReports();
        rmdir(ReportDirectory().c_str());
    }
};
static ::testing::Environment* const ReportCheck = ::testing::AddGlobalTestEnvironment(new SanitizerReportCheck);

void Xvfb_Resume(XvfbHeld* held)
{
    if (held->pid > 0)
        kill(held->pid, SIGCONT);
    held->pid = 0;
}

XvfbHeld::~XvfbHeld()
{
    Xvfb_Resume(this);
}

bool Xvfb_Hold(const XvfbServer& server, XvfbHeld* held)
{
    if (server.pid <= 0 || kill(server.pid, SIGSTOP) != 0)
        return false;
    held->pid = server.pid;
    return true;
}

void Xvfb_Stop(XvfbServer* server)
{
    if (server->pid > 0) {
        kill(server->pid, SIGTERM);
        int status;
        if (!Xvfb_WaitProcess(server->pid, 3000, &status))
            Xvfb_KillProcess(server->pid);
        server->pid = -1;
    }
    FailOnSanitizerReports();
}

// The sanitizer settings for a child: what this process was given, the
// test's own additions, then where the reports go and what is suppressed.
static std::string SanitizerOptions(const char* name, const char* const* extraEnvironment, const std::string& own)
{
    const std::string prefix = std::string(name) + "=";
    std::string value;
    if (const char* inherited = getenv(name))
        value = inherited;
    for (const char* const* entry = extraEnvironment; entry != nullptr && *entry != nullptr; ++entry) {
        if (strncmp(*entry, prefix.c_str(), prefix.size()) == 0)
            value += std::string(value.empty() ? "" : ":") + (*entry + prefix.size());
    }
    return prefix + value + (value.empty() ? "" : ":") + own;
}

static bool IsSanitizerOptions(const char* entry)
{
    return strncmp(entry, "ASAN_OPTIONS=", 13) == 0 || strncmp(entry, "TSAN_OPTIONS=", 13) == 0 ||
           strncmp(entry, "UBSAN_OPTIONS=", 14) == 0 || strncmp(entry, "LSAN_OPTIONS=", 13) == 0;
}

pid_t Xvfb_Spawn(const XvfbServer& server, const char* const* argv, const char* const* extraEnvironment,
                 const std::string& stdoutPath, const std::string& stderrPath)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (strncmp(*entry, "DISPLAY=", 8) != 0 && !IsSanitizerOptions(*entry))
            environment.emplace_back(*entry);
    }
    environment.push_back("DISPLAY=" + server.display);
    for (const char* const* entry = extraEnvironment; entry != nullptr && *entry != nullptr; ++entry) {
        if (!IsSanitizerOptions(*entry))
            environment.emplace_back(*entry);
    }
    const std::string& reports = ReportDirectory();
    const std::string suppressions = SANITIZER_SUPPRESSIONS_DIR;
    // Full stacks for allocations, so that a leak report shows who made the
    // block beyond the first library frame.
    environment.push_back(SanitizerOptions("ASAN_OPTIONS", extraEnvironment,
                                           "fast_unwind_on_malloc=0:log_path=" + reports + "/asan"));
    environment.push_back(SanitizerOptions("UBSAN_OPTIONS", extraEnvironment,
                                           "print_stacktrace=1:log_path=" + reports + "/ubsan"));
    environment.push_back(SanitizerOptions("LSAN_OPTIONS", extraEnvironment,
                                           "print_suppressions=0:suppressions=" + suppressions + "/lsan.supp"));
    environment.push_back(SanitizerOptions("TSAN_OPTIONS", extraEnvironment,
                                           "log_path=" + reports + "/tsan:suppressions=" + suppressions +
                                               "/tsan.supp"));
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t testProcess = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    EndWithTestProcess(testProcess);
    if (!stdoutPath.empty()) {
        int fd = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
            dup2(fd, 1);
    }
    if (!stderrPath.empty()) {
        int fd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
            dup2(fd, 2);
    }
    execve(argv[0], const_cast<char* const*>(argv), envp.data());
    _exit(127);
}

bool Xvfb_WaitProcess(pid_t pid, int timeoutMs, int* status)
{
    return Test_WaitFor(
        [&] {
            const pid_t result = waitpid(pid, status, WNOHANG);
            return result == pid || (result < 0 && errno != EINTR);  // ended, or not our child any more
        },
        timeoutMs, 2);
}

void Xvfb_KillProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

int Xvfb_Run(const XvfbServer& server, const std::string& command)
{
    std::string line = "DISPLAY=" + server.display + " " + command;
    int status = system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Xvfb_Capture(const XvfbServer& server, const std::string& command)
{
    std::string line = "DISPLAY=" + server.display + " " + command;
    std::string output;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}
