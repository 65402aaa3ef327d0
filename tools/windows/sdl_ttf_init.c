/* The start-up part of the font library, for the Windows build when the
 * archive cannot supply the library's source: initialising and closing the
 * FreeType engine, reference-counted, behind the library's own header. The
 * program calls nothing else of it; glyph rendering is absent here. Built
 * into SDL_ttf.dll by scripts/windows-deps.sh. */
#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "SDL_ttf.h"

static FT_Library Library;
static int InitCount;

const SDL_version* TTF_Linked_Version(void)
{
    static SDL_version linked;
    SDL_TTF_VERSION(&linked);
    return &linked;
}

int TTF_Init(void)
{
    if (InitCount == 0 && FT_Init_FreeType(&Library) != 0) {
        SDL_SetError("Couldn't init FreeType engine");
        return -1;
    }
    ++InitCount;
    return 0;
}

int TTF_WasInit(void)
{
    return InitCount;
}

void TTF_Quit(void)
{
    if (InitCount > 0 && --InitCount == 0)
        FT_Done_FreeType(Library);
}
