// Posts key messages to a window as Windows' own input would deliver them,
// for tests/windows/wine_test.sh: keys whose messages Wine never makes from
// an X server's events (it turns Ctrl+Pause into Break with Num Lock's scan
// code, while Windows gives Ctrl+Num Lock as the Pause key with Ctrl held).
//   post_keys TITLE KEY...
// Each KEY is +VK (key down) or -VK (key up), VK a virtual-key number in
// hex (11 Ctrl, 13 Pause). Exits 0 when every message was posted to the
// window titled TITLE, 1 when there is no such window or a post failed.
#include <cstdio>
#include <cstdlib>
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: post_keys TITLE +VK|-VK...\n");
        return 2;
    }
    HWND window = FindWindowA(nullptr, argv[1]);
    if (window == nullptr) {
        fprintf(stderr, "post_keys: no window titled %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const bool down = argv[i][0] == '+';
        const UINT key = static_cast<UINT>(strtoul(argv[i] + 1, nullptr, 16));
        const UINT scan = MapVirtualKeyA(key, MAPVK_VK_TO_VSC);
        // Repeat count 1 and the scan code; a key-up also has the previous
        // state (bit 30) and the transition (bit 31) set.
        LPARAM lParam = static_cast<LPARAM>(1u | (scan << 16));
        if (!down)
            lParam |= static_cast<LPARAM>(0xC0000000u);
        if (!PostMessageA(window, down ? WM_KEYDOWN : WM_KEYUP, key, lParam)) {
            fprintf(stderr, "post_keys: PostMessage failed (%lu)\n", GetLastError());
            return 1;
        }
        Sleep(20);
    }
    return 0;
}
