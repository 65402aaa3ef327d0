// Frame presentation: the visible page turned into window pixels.
#include "display/display.h"

std::atomic<int32_t> FrameValid{0};
std::atomic<int32_t> AutoDisplay{1};
