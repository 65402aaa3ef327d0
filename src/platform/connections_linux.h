// The Xlib I/O-error handling that the message boxes and the video
// connection share (messagebox_linux.cpp).
#pragma once

// Puts the process-wide I/O-error handler in place above whichever handler
// is there now (the video layer's): a box's connection then ends only its
// box, and any other connection notes that the server is gone (see
// Plat_QuitVideoLayer) before the handler below it ends the process. Any
// thread; called again whenever the handler may have been replaced.
void Plat_WatchConnections();
