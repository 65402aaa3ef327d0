// Shows the error dialog or a critical-error box through the real Windows
// platform body and reports what the box holds, for tests/windows/wine_test.sh:
//   dialog_probe error NUMBER LINE    the Yes/No dialog of a run-time error
//   dialog_probe critical NUMBER      the OK box of a critical error
// A watcher thread finds the box by its caption and prints its text (line
// feeds as "\n") and whether it stays on top; the process then exits with
// the answer (PlatBox_Yes, PlatBox_No, PlatBox_Ok, or 0 when not shown).
#undef main  // a console program of its own, not the video layer's entry
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <windows.h>

#include "host/host.h"
#include "platform/platform.h"

// The control that holds the text of a system message box.
static const int MessageTextId = 0xFFFF;

static void Probe_Watch(std::string caption)
{
    for (int waitedMs = 0; waitedMs < 20000; waitedMs += 20) {
        HWND box = FindWindowA(nullptr, caption.c_str());
        if (box != nullptr) {
            char text[1024] = {0};
            GetDlgItemTextA(box, MessageTextId, text, sizeof text);
            std::string shown;
            for (const char* p = text; *p != 0; ++p) {
                if (*p == '\r')
                    continue;
                shown += (*p == '\n') ? std::string("\\n") : std::string(1, *p);
            }
            bool topmost = (GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
            printf("text=%s\ntopmost=%d\n", shown.c_str(), topmost ? 1 : 0);
            fflush(stdout);
            return;
        }
        Sleep(20);
    }
    printf("no box titled %s\n", caption.c_str());
    fflush(stdout);
}

int main(int argc, char** argv)
{
    Plat_Init();
    std::string text, caption;
    PlatBoxButtons buttons = PlatBox_YesNo;
    if (argc == 4 && strcmp(argv[1], "error") == 0) {
        Host_FormatErrorReport(atoi(argv[2]), static_cast<uint32_t>(atoi(argv[3])), &text, &caption);
    } else if (argc == 3 && strcmp(argv[1], "critical") == 0 && Host_CriticalMessage(atoi(argv[2])) != nullptr) {
        text = Host_CriticalMessage(atoi(argv[2]));
        caption = Host_CriticalCaption(atoi(argv[2]));
        buttons = PlatBox_OkOnly;
    } else {
        fprintf(stderr, "usage: dialog_probe error NUMBER LINE | critical NUMBER\n");
        return 2;
    }
    std::thread watcher(Probe_Watch, caption);
    PlatBoxAnswer answer = Plat_MessageBox(text.c_str(), caption.c_str(), buttons);
    watcher.join();
    printf("answer=%d\n", static_cast<int>(answer));
    return static_cast<int>(answer);
}
