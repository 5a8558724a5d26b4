#include "host/window/x_connection.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace host {

namespace {

// Xlib's own types, as its handlers take them; the display stays opaque.
using IoErrorHandler = int (*)(void* display);
using IoErrorExitHandler = void (*)(void* display, void* data);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using SetIoErrorExitHandler = void (*)(void* display, IoErrorExitHandler, void* data);

std::atomic<bool> lost{false};
SetIoErrorExitHandler set_exit_handler = nullptr;

// Called by Xlib after the I/O error handler: returning lets the program go
// on, every later call on the display returning at once.
void go_on(void*, void*) {}

int on_io_error(void* display) {
    lost = true;
    if (set_exit_handler) {
        // This display may be another of SDL's own (the one it wakes its
        // event loop through).
        set_exit_handler(display, go_on, nullptr);
        return 0;
    }
    // An Xlib without exit handlers (before 1.7) ends the process when this
    // returns: end it here, as Ctrl-C would, with a line of our own.
    static const char line[] = "the connection to the X server was lost: the window is gone\n";
    (void)!::write(2, line, sizeof line - 1);
    _exit(130);
}

}  // namespace

void watch_x_connection(const char* video_driver, SDL_Window* window) {
    if (!video_driver || std::strcmp(video_driver, "x11") != 0) return;
    // SDL has loaded itself and Xlib already; neither is loaded here.
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!sdl || !xlib) return;
    using GetWmInfo = SDL_bool (*)(SDL_Window*, SDL_SysWMinfo*);
    auto get_info = reinterpret_cast<GetWmInfo>(dlsym(sdl, "SDL_GetWindowWMInfo"));
    auto set_handler = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    set_exit_handler =
        reinterpret_cast<SetIoErrorExitHandler>(dlsym(xlib, "XSetIOErrorExitHandler"));
    if (!get_info || !set_handler) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!get_info(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // Xlib calls the exit handler after the I/O error handler: both are set
    // before the error comes.
    if (set_exit_handler) set_exit_handler(info.info.x11.display, go_on, nullptr);
    set_handler(on_io_error);
}

bool x_connection_lost() {
    return lost.load();
}

}  // namespace host
