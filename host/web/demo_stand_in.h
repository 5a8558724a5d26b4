// What runs a demo program in the page while it has no 8086 of its own: it
// says on the prompt line that demos need the desktop program, waits for a
// key and returns, so that the launcher rebuilds its screen as after a demo.
#pragma once

#include "machine/machine.h"

namespace host::web {

class DemoStandIn final : public pc::ProgramRunner {
  public:
    uint16_t run(pc::Machine& machine, const pc::ExecRequest& request) override;
};

// The prompt line's text while a demo is asked for.
inline constexpr const char* DEMOS_NEED_DESKTOP =
    "Demos need the desktop program (showcase_reader) - press any key";

}  // namespace host::web
