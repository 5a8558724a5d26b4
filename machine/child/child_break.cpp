// DOS's Ctrl-C check for the child: function 33h (the BREAK flag), the
// look at the keyboard buffer before a call, and the break itself: "^C" on
// the console, then INT 23h with the call's registers. The default handler
// ends the program; a program's own that returns with IRET has the call
// made again.
#include "machine/child/child.h"

namespace pc {

namespace {
constexpr uint8_t CTRL_C = 0x03;

// The character functions that check: all of 01h..0Ch but the two direct
// ones (06h and 07h), which pass Ctrl-C on as a character.
bool checks_always(uint8_t function) {
    return function >= 0x01 && function <= 0x0C && function != 0x06 && function != 0x07;
}
}  // namespace

bool Child::dos_break(uint8_t function) {
    auto& r = regs_;
    if (function == 0x33) {
        switch (r.al()) {
            case 0x00:
                r.dl() = break_flag_ ? 1 : 0;
                break;
            case 0x01:
                break_flag_ = r.dl() & 1;
                break;
            default:
                r.al() = 0xFF;
                break;
        }
        trace_.line("int21 33 al=%02x -> dl=%02x", r.al(), r.dl());
        return true;
    }
    if (!checks_always(function) && !break_flag_) return false;
    // A Ctrl-C waiting in the buffer is taken before the call.
    if (keys_.empty() || keys_.front().ascii != CTRL_C) return false;
    keys_.pop_front();
    return break_check();
}

bool Child::break_check() {
    trace_.line("int21 break");
    teletype('^');
    teletype('C');
    teletype('\r');
    teletype('\n');
    // INT 23h from the INT 21h stub, returning to the stub's INT 21h: an
    // IRET makes the call again with the registers it had.
    regs_.ip = static_cast<uint16_t>(0x21 * 8 + 1);
    dispatch(0x23);
    return true;
}

}  // namespace pc
