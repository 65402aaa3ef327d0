// A request to end from the terminal while the X server does not answer
// (stopped, or its link hung): the end of the process must not wait for the
// server to come back.
#include "platform/connections_linux.h"
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <semaphore.h>

// How often the watch asks again while the process still runs after a
// request to end: the server may stop during the orderly end.
static constexpr uint32_t TerminalRecheckMs = 250;

// Posted by the signal handler (sem_post is safe there), taken by the
// watch thread.
static sem_t TerminalEnd;
static uint32_t TerminalAnswerMs = 0;
static int32_t (*TerminalStatus)() = nullptr;
// Set by the signal handler (a lock-free store is safe there), read by
// start-up's waits on the main thread; nothing else rides on it.
static std::atomic<bool> TerminalEndNoted{false};

// The handlers that were in place before the watch's (the video layer's),
// for SIGINT and SIGTERM; written once before the watch's are installed.
static struct sigaction HandlerBefore[2];
static struct sigaction WatchHandler;

static int SlotOf(int signal)
{
    return signal == SIGINT ? 0 : 1;
}

// Before the video layer starts, nothing turns the two signals into an end
// through the event loop, and their default action ended the process by
// the signal also while a critical error's box (the main thread's, at
// start-up) waited for its OK: a box open then is closed as its close
// button would close it, and its answer ends the process with its status.
static bool TakenAtStartUp[2];

static void EndAtStartUp(int signal)
{
    if (Box_OpenCount() > 0) {
        Plat_CloseMessageBoxes();
        return;
    }
    // Blocked while its handler runs: the default action follows the return.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

void Plat_TakeTerminalSignals()
{
    struct sigaction handler {};
    handler.sa_handler = EndAtStartUp;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction previous {};
        TakenAtStartUp[SlotOf(signal)] = sigaction(signal, nullptr, &previous) == 0 &&
                                         (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL &&
                                         sigaction(signal, &handler, nullptr) == 0;
    }
}

void Plat_ReleaseTerminalSignals()
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (const int signal : {SIGINT, SIGTERM}) {
        if (TakenAtStartUp[SlotOf(signal)])
            sigaction(signal, &standard, nullptr);
        TakenAtStartUp[SlotOf(signal)] = false;
    }
}

static void NoteTerminalEnd(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    TerminalEndNoted.store(true, std::memory_order_relaxed);
    sem_post(&TerminalEnd);
    // A box on the main thread would hold the event loop that ends the
    // process; one on another thread the end closes anyway.
    if (Box_OpenCount() > 0)
        Plat_CloseMessageBoxes();
    const struct sigaction& before = HandlerBefore[SlotOf(signal)];
    if ((before.sa_flags & SA_SIGINFO) != 0)
        before.sa_sigaction(signal, info, context);
    else
        before.sa_handler(signal);
    // The video layer's handler puts itself back with signal(), which
    // replaces this one.
    sigaction(signal, &WatchHandler, nullptr);
    errno = savedErrno;
}

bool Plat_TerminalEndRequested()
{
    return TerminalEndNoted.load(std::memory_order_relaxed);
}

static void* WatchTerminalEnd(void*)
{
    while (sem_wait(&TerminalEnd) != 0) {
    }
    for (;;) {
        if (!Plat_ServerAnswersWithin(TerminalAnswerMs))
            std::_Exit(TerminalStatus());
        Plat_Sleep(TerminalRecheckMs);
    }
}

void Plat_WatchTerminalEnd(uint32_t answerMs, int32_t (*status)())
{
    TerminalAnswerMs = answerMs;
    TerminalStatus = status;
    if (sem_init(&TerminalEnd, 0, 0) != 0)
        return;
    // The terminal's signals go to the main thread, not to the watch.
    sigset_t terminal;
    sigemptyset(&terminal);
    sigaddset(&terminal, SIGINT);
    sigaddset(&terminal, SIGTERM);
    sigaddset(&terminal, SIGHUP);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &terminal, &before);
    const bool started = Plat_StartHelperThread(WatchTerminalEnd, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started)
        return;

    WatchHandler.sa_sigaction = NoteTerminalEnd;
    WatchHandler.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&WatchHandler.sa_mask);
    sigaddset(&WatchHandler.sa_mask, SIGINT);
    sigaddset(&WatchHandler.sa_mask, SIGTERM);
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction& previous = HandlerBefore[SlotOf(signal)];
        if (sigaction(signal, nullptr, &previous) != 0)
            continue;
        const bool plain = (previous.sa_flags & SA_SIGINFO) == 0;
        if (plain && (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN))
            continue;
        sigaction(signal, &WatchHandler, nullptr);
    }
}
