// The PC's I/O ports as a child program reaches them: the keyboard's data
// port here, the display adapters' in the reader's machine.
#include "machine/child/child.h"

namespace pc {

uint8_t Child::port_in(uint16_t port) {
    if (port == 0x60) {
        trace_.port_read(port);
        return last_scan_;
    }
    return machine_.port_in(port);
}

void Child::port_out(uint16_t port, uint8_t value) {
    machine_.port_out(port, value);
    // The display adapter's registers: the next refresh shows their effect.
    if (port >= PORT_CRTC_INDEX && port <= PORT_COLOUR_SELECT) screen_dirty_ = true;
}

}  // namespace pc
