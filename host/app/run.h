// The common main of both readers: options, machine, front end, dumps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/common/option_table.h"
#include "machine/platform/platform.h"
#include "panels/menu_tree.h"

namespace host {

struct ReaderProgram {
    std::string name;
    // Whose options the command line takes.
    Reader reader = FOR_ARTICLE_READER;
    uint16_t image_paragraphs;
    std::function<void(pc::Platform&)> entry;
    // Whether the program starts other programs (demos): only then is a
    // real demo runner looked for.
    bool starts_programs = false;
    // --view: shows the file with the given FCB name on the current drive in
    // the program's viewer, with its loader, prompts and keys, until it is
    // left; false when it was not shown (missing or too large, after the
    // program's prompt and a key).
    std::function<bool(pc::Platform&, const char name11[11])> view;
    // --export: the program's menus and the files they name (and the
    // magazine's name, for --help).
    std::function<reader::MenuTree()> menus;
    // The program's state record, looked at (never changed) by the walks
    // that go to a line of an article through its keys.
    std::function<const reader::ProgramState&()> state;
    // The folder of its sample disk under the installed disks ("article").
    std::string sample_disk;
};

int run_reader(int argc, char** argv, const ReaderProgram& program);

}  // namespace host
