// What the browser body's C side and its page side (web/library_web.js)
// share: the ring of input records the page's thread writes and the event
// loop reads, the key and focus words, and the page's own operations. The
// page's thread owns the document; every operation here that touches it
// runs there, and the calling worker waits for it.
#pragma once

#include <atomic>
#include <cstdint>

// One input record, as the page writes it.
enum WebRecordKind : int32_t {
    WebRecord_KeyDown = 1,
    WebRecord_KeyUp = 2,
    WebRecord_Motion = 3,
    WebRecord_ButtonDown = 4,
    WebRecord_ButtonUp = 5,
    WebRecord_Focus = 6,
};

struct WebRecord {
    int32_t kind;
    int32_t symbol;   // key: SDL 1.2 symbol; button: button number
    int32_t unicode;  // key down: its character (0 for none)
    int32_t mod;      // key: SDL 1.2 modifier bits; focus: the application state
    int32_t x;        // pointer, in canvas pixels
    int32_t y;
    int32_t relX;
    int32_t relY;
    int32_t buttons;  // pointer: SDL button bits held
};

constexpr uint32_t WebRingCapacity = 1024;

// Written by the page's thread (head, the records, the words), read by the
// event loop (tail). A record is whole before head passes it: the page
// stores head last, with Atomics, and the loop loads it with acquire.
struct WebPageShared {
    std::atomic<uint32_t> head;
    std::atomic<uint32_t> tail;
    std::atomic<int32_t> heldKeys;   // bit n: PlatKey n is down
    std::atomic<int32_t> lockKeys;   // bit n: PlatKey n's lock is on
    std::atomic<int32_t> keysKnown;  // 1 once a key or pointer event told the locks
    std::atomic<int32_t> appState;   // SDL_APP* bits
    std::atomic<int32_t> screenLeft; // 1: the page left or refused full screen by itself
    WebRecord records[WebRingCapacity];
};

extern WebPageShared WebPage;

extern "C" {
// Installs the page's listeners over `shared` and tells the video layer's
// emulation to leave the keyboard to them. Before SDL_Init.
void scatter_web_install(WebPageShared* shared, uint32_t capacity, uint32_t recordWords);
// Opens the modal dialog; `answer` gets a PlatBoxAnswer when it closes.
void scatter_web_show_box(const char* text, const char* caption, int32_t buttons, int32_t* answer);
// Closes the dialog that is open, as Escape does (its answer is stored as
// for any other); nothing when none is.
void scatter_web_close_box(void);
// Makes `data` and `mask` (SDL cursor bits, w x h) the canvas's pointer.
void scatter_web_set_cursor(const uint8_t* data, const uint8_t* mask, int32_t width, int32_t height, int32_t hotX,
                            int32_t hotY);
// Shows (1) or hides (0) the pointer over the canvas; -1 only asks.
// Returns the state before.
int32_t scatter_web_show_cursor(int32_t toggle);
// The screen's size in CSS pixels.
void scatter_web_screen_size(int32_t* width, int32_t* height);
}
