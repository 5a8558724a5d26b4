/*
 * Answers a request to run a program by writing a message straight into video memory and holding
 * the caller until a key comes.
 */
#include "host/web/demo_stand_in.h"

#include <cstring>

namespace host::web {

uint16_t DemoStandIn::run(pc::Machine& machine, const pc::ExecRequest&) {
    // Row 23, counted from 0, at 160 bytes a row: a character and its attribute for each of 80
    // columns.
    uint8_t* row = machine.memory() + pc::linear(machine.video_segment(), 23 * 160);
    const uint8_t attribute = row[1];
    const size_t length = std::strlen(DEMOS_NEED_DESKTOP);
    for (size_t column = 0; column < 80; ++column) {
        row[column * 2] = column < length ? static_cast<uint8_t>(DEMOS_NEED_DESKTOP[column]) : ' ';
        row[column * 2 + 1] = attribute;
    }
    machine.console().wait_key(machine.screen());
    return 0;
}

}  // namespace host::web
