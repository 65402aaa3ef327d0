// The window and its video mode.
#include "display/display.h"

std::atomic<int32_t> FullScreenMode{0};
std::atomic<int32_t> FullScreenRequest{-1};
std::atomic<int32_t> FullScreenToggles{0};
