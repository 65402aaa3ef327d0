// Run-time errors: the pending error, raising, the two message tables and the
// text of the error dialog.
#include "host/host.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"

struct CriticalError {
    int32_t number;
    const char* message;
    const char* caption;
};

static const CriticalError CriticalErrors[] = {
    {256, "Out of stack space", "Critical Error"},
    {257, "Out of memory", "Critical Error #1"},
    {259, "Cannot find dynamic library file", "Critical Error"},
    {260, "Sub/Function does not exist in dynamic library", "Critical Error"},
    {502, "Out of memory", "Critical Error #2"},
    {503, "Out of memory", "Critical Error #3"},
    {504, "Out of memory", "Critical Error #4"},
    {505, "Out of memory", "Critical Error #5"},
    {506, "Out of memory", "Critical Error #6"},
    {507, "Out of memory", "Critical Error #7"},
    {508, "Out of memory", "Critical Error #8"},
    {509, "Out of memory", "Critical Error #9"},
    {510, "Out of memory", "Critical Error #10"},
    {511, "Out of memory", "Critical Error #11"},
    {512, "Out of memory", "Critical Error #12"},
    {513, "Out of memory", "Critical Error #13"},
    {514, "Out of memory", "Critical Error #14"},
    {515, "Out of memory", "Critical Error #15"},
    {516, "Out of memory", "Critical Error #16"},
    {517, "Out of memory", "Critical Error #17"},
};

struct ErrorMessage {
    int32_t number;
    const char* message;
};

static const ErrorMessage ErrorMessages[] = {
    {1, "NEXT without FOR"},
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {8, "Label not defined"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {12, "Illegal in direct mode"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {17, "Cannot continue"},
    {18, "Function not defined"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {26, "FOR without NEXT"},
    {27, "Out of paper"},
    {29, "WHILE without WEND"},
    {30, "WEND without WHILE"},
    {33, "Duplicate label"},
    {35, "Subprogram not defined"},
    {37, "Argument-count mismatch"},
    {38, "Array not defined"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {258, "Invalid handle"},
};

static const CriticalError* FindCritical(int32_t n)
{
    for (const CriticalError& row : CriticalErrors) {
        if (row.number == n)
            return &row;
    }
    return nullptr;
}

bool Host_IsCriticalError(int32_t n)
{
    return FindCritical(n) != nullptr;
}

const char* Host_CriticalMessage(int32_t n)
{
    const CriticalError* row = FindCritical(n);
    return row != nullptr ? row->message : nullptr;
}

const char* Host_CriticalCaption(int32_t n)
{
    const CriticalError* row = FindCritical(n);
    return row != nullptr ? row->caption : nullptr;
}

const char* Host_ErrorMessage(int32_t n)
{
    for (const ErrorMessage& row : ErrorMessages) {
        if (row.number == n)
            return row.message;
    }
    return "Unprintable error";
}

void Host_FormatErrorReport(int32_t n, uint32_t line, std::string* text, std::string* caption)
{
    *text = "Line:" + std::to_string(line) + "\n" + Host_ErrorMessage(n) + "\nContinue?";
    *caption = "Unhandled Error #" + std::to_string(n);
}

// The main thread's id, written once before any other thread of ours exists
// and published by MainThreadKnown.
static std::thread::id MainThreadId;
static std::atomic<bool> MainThreadKnown{false};

void Host_MarkMainThread()
{
    MainThreadId = std::this_thread::get_id();
    MainThreadKnown.store(true, std::memory_order_release);
}

bool Host_OnMainThread()
{
    if (!MainThreadKnown.load(std::memory_order_acquire))
        return true;
    return std::this_thread::get_id() == MainThreadId;
}

void Host_PollExitRequest()
{
    const int32_t status = Host_ExitRequest.load(std::memory_order_acquire);
    if (status != 0)
        exit(status);
}

// Ends the process with `status` through the normal exit, so that the
// clean-up registered at start-up runs. The exit handlers close the video
// layer, which the main thread may be using at that moment, so only the main
// thread exits: any other thread hands the exit to it through
// Host_ExitRequest and waits for it. The first request stays.
[[noreturn]] static void EndProcess(int32_t status)
{
    if (Host_OnMainThread())
        exit(status);
    int32_t none = 0;
    Host_ExitRequest.compare_exchange_strong(none, status, std::memory_order_acq_rel);
    for (;;)
        Plat_Sleep(16);
}

// Shows a critical error's box and ends the process with
// ExitStatusCriticalError; with ExitStatusDisplayLost when the X server went
// away while the box was open, as the main thread's own connection would.
[[noreturn]] static void EndWithCriticalError(const CriticalError& row)
{
    const bool mainThread = Host_OnMainThread();
    Host_CriticalBoxOpen.store(1, std::memory_order_release);
    if (!mainThread)
        Host_DialogOpen.store(1, std::memory_order_release);
    const PlatBoxAnswer answer = Plat_MessageBox(row.message, row.caption, PlatBox_OkOnly);
    const int32_t status = answer == PlatBox_DisplayLost ? ExitStatusDisplayLost : ExitStatusCriticalError;
    if (!mainThread) {
        // The exit request is there before the box counts as closed: a
        // shutdown that closed the box and waits for it to go then finds
        // the status, instead of ending with 0 in between.
        int32_t none = 0;
        Host_ExitRequest.compare_exchange_strong(none, status, std::memory_order_acq_rel);
        Host_DialogOpen.store(0, std::memory_order_release);
    }
    EndProcess(status);
}

void Host_RaiseError(int32_t n)
{
    // Critical errors are never pending, whatever else is.
    if (const CriticalError* row = FindCritical(n))
        EndWithCriticalError(*row);
    if (n <= 0)
        n = 5;
    int32_t none = 0;
    if (!Host_PendingError.compare_exchange_strong(none, n, std::memory_order_acq_rel))
        return;  // the first error raised wins until it has been reported
    Host_EventFlag.store(1, std::memory_order_release);
}

void Host_ReportError()
{
    int32_t n = Host_PendingError.load(std::memory_order_acquire);
    std::string text;
    std::string caption;
    Host_FormatErrorReport(n, Host_ErrorLine.load(std::memory_order_relaxed), &text, &caption);

    // While the box is open the main thread keeps the window live and lets a
    // full-screen window make room for the box.
    Host_DialogOpen.store(1, std::memory_order_release);
    PlatBoxAnswer answer = Plat_MessageBox(text.c_str(), caption.c_str(), PlatBox_YesNo);
    if (answer == PlatBox_Yes) {
        if (Plat_BoxNeedsWindowedScreen()) {
            // The window left full screen for the box: the main thread takes
            // it up again.
            Host_RetakeFullScreen.store(1, std::memory_order_release);
        } else if (FullScreenMode.load(std::memory_order_acquire) != 0) {
            // The window stayed in full screen, and the system took it down
            // when the box took the focus.
            Plat_ShowWindowMaximised();
        }
    }
    Host_DialogOpen.store(0, std::memory_order_release);

    if (answer == PlatBox_DisplayLost) {
        // The X server is gone: the process ends as it does when the main
        // thread's connection sees that, with status 1, from the main thread.
        EndProcess(ExitStatusDisplayLost);
    }
    if (answer == PlatBox_No) {
        // The event loop sees the request and shuts down; this thread waits
        // in Host_EndProgram for the stop request and ends there.
        Host_CloseRequest.store(1, std::memory_order_release);
        Host_EndProgram();
    }
    // Yes, or a box that could not be shown: the error is dropped and the
    // program goes on with its next statement.
    Host_PendingError.store(0, std::memory_order_release);
}
