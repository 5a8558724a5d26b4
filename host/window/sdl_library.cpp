/*
 * Opens SDL2 with dlopen once per process and fills a table of function pointers, keeping the
 * outcome, good or bad, for later calls.
 */
#include "host/window/sdl_library.h"

#include <dlfcn.h>

namespace host {

const SdlLibrary* load_sdl(std::string& error) {
    static SdlLibrary library;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            failure = "cannot open a window: SDL2 is not installed (libsdl2-2.0-0)";
        } else {
// For GetTicks this looks up "SDL_GetTicks"; the empty() test keeps the first missing name as the
// reason.
#define READERS_SDL_LOAD(name)                                                            \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, "SDL_" #name)); \
    if (!library.name && failure.empty())                                                 \
        failure = "cannot open a window: this SDL2 has no SDL_" #name;
            READERS_SDL_FUNCTIONS(READERS_SDL_LOAD)
#undef READERS_SDL_LOAD
        }
    }
    if (!failure.empty()) {
        error = failure;
        return nullptr;
    }
    // The handle is never closed, so these pointers stay valid.
    return &library;
}

}  // namespace host
