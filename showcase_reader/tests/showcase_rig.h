// Test helpers for the showcase reader: a simulated PC with the sample disk
// (or parts of it) on drive C, the screens seen at every key wait, and a
// program runner that answers with chosen DOS errors.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/testing/rig.h"
#include "machine/testing/simulated_program.h"
#include "showcase_reader/content.h"
#include "showcase_reader/demo_launcher.h"
#include "showcase_reader/issue_text.h"
#include "showcase_reader/showcase_reader.h"

namespace showcase_test {

using pc::KeyPress;
using pc::testing::ESC;
using pc::testing::F;

inline std::string disk_file(const std::string& name) {
    std::ifstream in(std::string(SHOWCASE_DISK) + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Copies files of the sample disk into a scratch drive.
inline void put_disk_files(const pc::testing::ScratchDir& dir,
                           const std::vector<std::string>& names) {
    for (const std::string& name : names) dir.write(name, disk_file(name));
}

inline const std::vector<std::string> WHOLE_DISK = {"TOCDX.TXT", "INTRODX.TXT", "ADS.TXT",
                                                    "DEMO1.AD",  "DEMO2.AD",    "DEMO3.AD",
                                                    "ESC.EXE",   "PCFORTH.COM", "SPLINE.EXE"};

// What the user saw at one key wait.
struct Seen {
    std::vector<uint8_t> cells;  // 4000 bytes
    pc::ScreenView view;
    int beeps = 0;
    std::string row(int r) const {
        std::string s;
        for (int c = 0; c < 80; ++c) s += static_cast<char>(cells[r * 160 + c * 2]);
        return s;
    }
};

// Records the screen at every key wait.
inline void record_waits(pc::testing::Rig& rig, std::vector<Seen>& seen) {
    rig.console.on_wait = [&rig, &seen](const pc::ScreenView& v) {
        Seen s;
        s.cells.assign(v.cells, v.cells + 4000);
        s.view = v;
        s.beeps = rig.console.beeps;
        seen.push_back(std::move(s));
    };
}

// Runs the reader with keys; the screens of every key wait in `seen`.
struct ReaderRun {
    explicit ReaderRun(pc::testing::RigOptions options = {},
                       const std::vector<std::string>& files = WHOLE_DISK)
        : rig(std::move(options)) {
        put_disk_files(rig.drive_c, files);
        record_waits(rig, seen);
    }
    bool go(std::vector<KeyPress> keys) {
        rig.console.keys = std::move(keys);
        return rig.run(showcase_reader::run);
    }
    pc::testing::Rig rig;
    std::vector<Seen> seen;
};

// Keys up to the DEMOS panel: three front-matter panels, the main menu's F5.
inline std::vector<KeyPress> to_demos() {
    return {F(1), F(1), F(1), F(1), F(5)};
}

inline std::vector<KeyPress> keys(std::vector<KeyPress> first, std::vector<KeyPress> then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// A prompt's text as the content tables hold it, without its "@".
inline std::string prompt_text(uint16_t prompt) {
    std::string t = showcase_reader::CONTENT.prompts[prompt].text;
    return t.substr(0, t.size() - 1);
}
// Whether row 23 shows the prompt.
inline bool shows_prompt(const std::string& row23, uint16_t prompt) {
    return row23.find(prompt_text(prompt)) != std::string::npos;
}

// The 4Bh lines of the service log.
inline std::vector<std::string> exec_lines(pc::testing::Rig& rig) {
    std::vector<std::string> out;
    for (const std::string& line : rig.trace_lines())
        if (line.rfind("int21 4b", 0) == 0) out.push_back(line);
    return out;
}

// Answers each run with the next of a list of DOS error codes (0: ran),
// and records what DOS handed over.
class ScriptedRunner final : public pc::ProgramRunner {
  public:
    std::vector<uint16_t> answers;
    std::vector<pc::ExecRequest> requests;
    std::vector<std::string> prompt_rows;  // row 23 while each program runs
    uint16_t run(pc::Machine& machine, const pc::ExecRequest& request) override {
        requests.push_back(request);
        std::string row;
        const uint8_t* cells = machine.video_cells();
        for (int c = 0; c < 80; ++c) row += static_cast<char>(cells[23 * 160 + c * 2]);
        prompt_rows.push_back(row);
        const size_t i = requests.size() - 1;
        return i < answers.size() ? answers[i] : 0;
    }
};

}  // namespace showcase_test
