// The Xlib I/O-error handling that the message boxes and the video
// connection share (messagebox_linux.cpp).
#pragma once

// Puts the process-wide I/O-error and protocol-error handlers in place
// above whichever handlers are there now (the video layer's): a box's
// connection then ends only its box and its protocol errors are passed by,
// and any other connection notes that the server is gone (see
// Plat_QuitVideoLayer) before the handler below it ends the process. Any
// thread; called again whenever the handlers may have been replaced.
void Plat_WatchConnections();
