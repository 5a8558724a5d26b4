/*
 * Describes the showcase reader to the host: its name, memory image size, sample disk and the
 * callbacks that run it, view one file, list its menus and expose its state. The host's result
 * becomes the exit code.
 */
#include "host/app/run.h"
#include "showcase_reader/showcase_reader.h"

int main(int argc, char** argv) {
    return host::run_reader(argc, argv,
                            {.name = "showcase_reader",
                             .reader = host::FOR_SHOWCASE_READER,
                             .image_paragraphs = reader::IMAGE_PARAGRAPHS,
                             .entry = [](pc::Platform& p) { showcase_reader::run(p); },
                             .starts_programs = true,
                             .view = showcase_reader::view,
                             .menus = showcase_reader::menu_tree,
                             .state = showcase_reader::state,
                             .sample_disk = "showcase"});
}
