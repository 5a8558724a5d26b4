// The program that the simulated DOS runs for function 4Bh when no real
// runner is named: it behaves as a demo program may, so that the launcher's
// rebuild of its screen can be seen to work. It sets the video mode, paints
// the screen in colours of its own, moves and shows the cursor, changes the
// border and overwrites all the memory it was given.
#pragma once

#include <string>

#include "machine/machine.h"

namespace pc {

class SimulatedProgram final : public ProgramRunner {
  public:
    uint16_t run(Machine& machine, const ExecRequest& request) override;
    // The last run's command tail, as the program saw it.
    const std::string& last_tail() const { return last_tail_; }
    int runs() const { return runs_; }

  private:
    std::string last_tail_;
    int runs_ = 0;
};

}  // namespace pc
