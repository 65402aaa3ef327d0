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

#include "box_watch.h"
#include "host/host.h"
#include "platform/platform.h"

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
    std::thread watcher(BoxWatch_Report, caption);
    PlatBoxAnswer answer = Plat_MessageBox(text.c_str(), caption.c_str(), buttons);
    watcher.join();
    printf("answer=%d\n", static_cast<int>(answer));
    return static_cast<int>(answer);
}
