// ncursesw as the terminal front end uses it; its macros stay inside this
// folder.
#pragma once

#include <string>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#undef lines
#undef columns

namespace host {

// A string capability of the current terminal description, "" when absent.
inline std::string capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
    return value;
}

}  // namespace host
