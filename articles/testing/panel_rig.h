// A program state on a test machine, for drawing panels of a profile's
// content and looking at the screen.
#pragma once

#include <memory>
#include <vector>

#include "console/console.h"
#include "machine/testing/rig.h"
#include "panels/renderer.h"

namespace reader::testing {

struct PanelRig {
    std::unique_ptr<pc::testing::Rig> rig;
    ProgramState s;

    // A fresh machine (colour or mono) with the adapter detected and the
    // service log emptied.
    void start(const ProgramProfile& profile, bool mono = false) {
        pc::testing::RigOptions o;
        o.mono = mono;
        rig = std::make_unique<pc::testing::Rig>(o);
        init_program_state(s, rig->machine(), profile);
        detect_adapter(s);
        rig->clear_trace();
    }
    void draw_with(uint16_t op, uint16_t title, uint16_t prompt, uint16_t body) {
        s.title_index = title;
        s.prompt_index = prompt;
        s.body_index = body;
        s.draw_op = op;
        draw(s);
    }
    std::vector<uint8_t> snapshot() { return {rig->cells(), rig->cells() + pc::TEXT_SCREEN_BYTES}; }
};

}  // namespace reader::testing
