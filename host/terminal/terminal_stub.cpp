/*
 * Answers for a terminal console that is not built: opening fails, with a reason.
 */
#include "host/terminal/terminal.h"

namespace host {

std::unique_ptr<pc::HostConsole> open_terminal_console(const Options&, std::string& error) {
    error = "the terminal front end is not built; use --headless";
    return nullptr;
}

std::string terminal_closing_messages() { return ""; }

}  // namespace host
