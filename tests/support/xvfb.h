// A private X server for one test: Xvfb on a free display number that it
// chooses itself, started with -noreset and stopped by its process id.
#pragma once

#include <string>
#include <sys/types.h>

struct XvfbServer {
    pid_t pid = -1;
    int displayNumber = -1;
    std::string display;  // ":N"
};

// Starts Xvfb with one screen of width x height pixels of `depth` bits and
// waits until it accepts connections. Returns false (with pid -1) when it
// could not start.
bool Xvfb_Start(XvfbServer* server, int width = 1024, int height = 768, int depth = 24);

// Stops the server by its process id and waits for it. Safe to call twice.
// Then reports, as a test failure, any sanitizer report of a child spawned
// so far (see Xvfb_Spawn).
void Xvfb_Stop(XvfbServer* server);

// A server held stopped (SIGSTOP), so that it answers nothing, until the
// record goes out of scope and resumes it (SIGCONT): a test that fails while
// the server is stopped leaves no stopped server behind.
struct XvfbHeld {
    pid_t pid = 0;  // the stopped server, 0 when none
    XvfbHeld() = default;
    XvfbHeld(const XvfbHeld&) = delete;
    XvfbHeld& operator=(const XvfbHeld&) = delete;
    ~XvfbHeld();
};

// Stops `server` and records it in `held`. False when the signal could not
// be sent.
bool Xvfb_Hold(const XvfbServer& server, XvfbHeld* held);

// Resumes the held server now; the record then holds none.
void Xvfb_Resume(XvfbHeld* held);

// Takes the sanitizer reports the spawned children have written so far:
// their text, empty when there is none. The files are removed.
std::string Xvfb_TakeSanitizerReports();

// Starts `argv` (argv[0] a path) with DISPLAY set to the server's display and
// the given extra environment entries ("NAME=value"). Standard output and
// error go to the files named (empty: inherited). Returns the pid or -1.
// The child's sanitizer reports (AddressSanitizer with LeakSanitizer,
// UndefinedBehaviorSanitizer, ThreadSanitizer, in whichever build) are
// written to files of a private directory instead of its standard error,
// with the suppression files of tests/sanitizers; extra ASAN_OPTIONS,
// LSAN_OPTIONS, TSAN_OPTIONS or UBSAN_OPTIONS entries are added to those
// settings, not replacing them.
// Xvfb_Stop, and the end of the test program, fail the current test with
// the text of every report found there.
pid_t Xvfb_Spawn(const XvfbServer& server, const char* const* argv,
                 const char* const* extraEnvironment = nullptr,
                 const std::string& stdoutPath = std::string(),
                 const std::string& stderrPath = std::string());

// Waits up to `timeoutMs` for process `pid` to end. Returns true and its raw
// wait status when it ended; false when it is still running.
bool Xvfb_WaitProcess(pid_t pid, int timeoutMs, int* status);

// Kills process `pid` (SIGKILL) and reaps it, when still running.
void Xvfb_KillProcess(pid_t pid);

// Runs a shell command line with DISPLAY set to the server's display
// (for xdotool and the like). Returns the command's exit status.
int Xvfb_Run(const XvfbServer& server, const std::string& command);

// Runs the command and returns its standard output (trailing newline cut).
std::string Xvfb_Capture(const XvfbServer& server, const std::string& command);
