// SDL 1.2's key header: the browser build's SDL.h defines the symbols.
#pragma once

#include <SDL.h>
