// Whether an X server answers at a DISPLAY value, without any X library:
// a connection to its socket, the local one (named or abstract) or TCP
// port 6000 + the display number, is tried with a short time limit.
#pragma once

#include <string>

namespace host {

// True when something accepts a connection where `display` points.
bool x_server_answers(const std::string& display, int timeout_ms = 1000);

}  // namespace host
