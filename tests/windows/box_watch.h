// Finds a message box by its caption and prints what it holds, for the
// probes that tests/windows/wine_test.sh reads: a line "text=..." (line
// feeds as "\n", carriage returns dropped) and a line "topmost=0|1", or
// "no box titled ..." when none appears within 20 seconds. Any thread.
#pragma once

#include <cstdio>
#include <string>
#include <windows.h>

inline void BoxWatch_Report(const std::string& caption)
{
    // The control that holds the text of a system message box.
    const int messageTextId = 0xFFFF;
    for (int waitedMs = 0; waitedMs < 20000; waitedMs += 20) {
        HWND box = FindWindowA(nullptr, caption.c_str());
        if (box != nullptr) {
            char text[1024] = {0};
            GetDlgItemTextA(box, messageTextId, text, sizeof text);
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
