// The platform services on Windows.
#include "platform/platform.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <direct.h>
#include <windows.h>

void Plat_Init()
{
    // Nothing to prepare: the user-interface calls below may come from any
    // thread as they are.
}

bool Plat_BoxNeedsWindowedScreen()
{
    // The box takes the focus from a full-screen window, which the video
    // layer then minimises; Plat_ShowWindowMaximised brings it back.
    return false;
}

bool Plat_TakeScreenLeft()
{
    return false;
}

void Plat_ShowWindowMaximised()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.window == nullptr)
        return;
    ShowWindow(info.window, SW_SHOWMAXIMIZED);
}

// The video layer keeps the window's place across its modes itself.
void Plat_NoteWindowPlace() {}

void Plat_RestoreWindowPlace() {}

// Set once the process is ending (Plat_CloseMessageBoxes); never cleared.
static std::atomic<bool> BoxesClosing{false};
// The button a closed box answers with, per box thread.
static thread_local WPARAM CloseCommand = IDOK;

void Plat_CloseMessageBoxes()
{
    BoxesClosing.store(true, std::memory_order_release);
}

static BOOL CALLBACK CloseBoxWindow(HWND window, LPARAM)
{
    char className[16];
    if (GetClassNameA(window, className, sizeof className) != 0 && strcmp(className, "#32770") == 0)
        PostMessageA(window, WM_COMMAND, CloseCommand, 0);
    return TRUE;
}

// Runs in the box's own message loop, on its thread: once the process is
// ending, the box is answered as by its close.
static void CALLBACK CloseBoxWhenEnding(HWND, UINT, UINT_PTR, DWORD)
{
    if (BoxesClosing.load(std::memory_order_acquire))
        EnumThreadWindows(GetCurrentThreadId(), CloseBoxWindow, 0);
}

PlatBoxAnswer Plat_MessageBox(const char* text, const char* caption, PlatBoxButtons buttons)
{
    // System-modal with no owner: the box stays on top of every window and
    // does not depend on the video layer's window, whose thread keeps
    // running its event loop meanwhile.
    UINT style = MB_SYSTEMMODAL | (buttons == PlatBox_YesNo ? MB_YESNO : MB_OK);
    CloseCommand = buttons == PlatBox_YesNo ? IDNO : IDOK;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseBoxWhenEnding);
    const int pressed = MessageBoxA(nullptr, text, caption, style);
    if (timer != 0)
        KillTimer(nullptr, timer);
    switch (pressed) {
    case IDYES:
        return PlatBox_Yes;
    case IDNO:
        return PlatBox_No;
    case IDOK:
        return PlatBox_Ok;
    case 0:
        fprintf(stderr, "%s\n%s\n", caption, text);
        fflush(stderr);
        return PlatBox_NotShown;
    default:
        return PlatBox_NotShown;
    }
}

bool Plat_DisplayAnswers(uint32_t, std::string*)
{
    // The desktop is local: there is no server to wait for.
    return true;
}

void Plat_ReleaseTerminalSignals()
{
    // Plat_Init takes no signal here.
}

void Plat_WatchTerminalEnd(uint32_t, int32_t (*)())
{
    // The desktop is local: the window's end never waits on a server.
}

bool Plat_TerminalEndRequested()
{
    // The watch does nothing here, so it never notes a request.
    return false;
}

void Plat_QuitVideoLayer()
{
    SDL_Quit();
}

void Plat_DeliverWindowInput(PlatPump pump)
{
    // The video layer keeps the window's messages through a mode change.
    if (pump == PlatPump_Now)
        SDL_PumpEvents();
}

void Plat_Sleep(uint32_t delayMs)
{
    // Sleep(0) gives up the rest of the time slice, as the zero-length
    // waits of the handshakes want.
    Sleep(delayMs);
}

uint32_t Plat_Ticks()
{
    return SDL_GetTicks();
}

uint32_t Plat_SteadyMs()
{
    return static_cast<uint32_t>(GetTickCount64());
}

int64_t Plat_CalendarTime()
{
    return static_cast<int64_t>(time(nullptr));
}

bool Plat_LocalTimeOfDay(int64_t calendarTime, int32_t* hour, int32_t* minute, int32_t* second)
{
    // The C library's localtime_s fills the caller's record, so that threads
    // never share the library's static one.
    time_t t = static_cast<time_t>(calendarTime);
    struct tm local;
    if (localtime_s(&local, &t) != 0)
        return false;
    *hour = local.tm_hour;
    *minute = local.tm_min;
    *second = local.tm_sec;
    return true;
}

bool Plat_ReadKeyStates(uint32_t wanted, PlatKeyStates* states)
{
    // Indexed by PlatKey.
    static const int VirtualKeys[] = {
        VK_SCROLL, VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU, VK_CAPITAL, VK_NUMLOCK,
    };
    static_assert(sizeof VirtualKeys / sizeof VirtualKeys[0] == PlatKeyCount);
    // GetKeyState's high-order bit is "down", its low-order bit the toggle:
    // the same bits as PlatKeyHeld and PlatKeyOn. It follows the input
    // messages this thread has taken, so it agrees with the video layer's
    // key events handled so far, not with keys still on their way.
    const uint16_t mask = static_cast<uint16_t>(((wanted & PlatRead_Held) != 0 ? PlatKeyHeld : 0) |
                                                ((wanted & PlatRead_Locks) != 0 ? PlatKeyOn : 0));
    for (int key = 0; key < PlatKeyCount; ++key) {
        const bool lock = key == PlatKey_ScrollLock || key == PlatKey_CapsLock || key == PlatKey_NumLock;
        const uint16_t bits = lock ? mask : static_cast<uint16_t>(mask & PlatKeyHeld);
        states->keys[key] = static_cast<uint16_t>(static_cast<uint16_t>(GetKeyState(VirtualKeys[key])) & bits);
    }
    return true;
}

bool Plat_ReportsBreakAsPause()
{
    return false;
}

std::string Plat_ExecutablePath()
{
    static const DWORD BufferSize = 65536;
    char* buffer = new char[BufferSize];
    DWORD length = GetModuleFileNameA(nullptr, buffer, BufferSize);
    // A full buffer means the path was cut short.
    std::string path = (length == 0 || length >= BufferSize) ? std::string() : std::string(buffer, length);
    delete[] buffer;
    return path;
}

bool Plat_ChangeDirectory(const char* path)
{
    return _chdir(path) == 0;
}

void Plat_DetachConsole()
{
    // A program started from a console window would otherwise keep it; the
    // entry shim has already sent standard output and error to files.
    FreeConsole();
}
