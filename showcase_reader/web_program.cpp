// The showcase reader as the web page starts it.
#include "host/web/programs.h"
#include "showcase_reader/showcase_reader.h"

// Describes the reader to the web host; the static record is built on the first call, and later
// calls return the same object.
const host::ReaderProgram& host::web::showcase_program() {
    static const ReaderProgram program{
        .name = "showcase_reader",
        .image_paragraphs = reader::IMAGE_PARAGRAPHS,
        .entry = [](pc::Platform& p) { showcase_reader::run(p); },
        .starts_programs = true,
        .menus = showcase_reader::menu_tree,
        .state = showcase_reader::state,
    };
    return program;
}
