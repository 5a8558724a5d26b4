// The window's connection to the X server, when SDL draws through X11. By
// default Xlib ends the process with its own text, status 1, when the
// server goes away (killed, the session ended); watched, the loss is only
// noted and the window ends as a closed one does.
#pragma once

struct SDL_Window;

namespace host {

// Takes Xlib's fatal I/O error on the window's display, where SDL's video
// driver is X11 (nothing otherwise): the loss is noted, and Xlib's calls on
// the lost display do nothing from then on.
void watch_x_connection(const char* video_driver, SDL_Window* window);

// Whether the connection was lost.
bool x_connection_lost();

}  // namespace host
