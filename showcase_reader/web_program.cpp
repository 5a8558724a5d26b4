// The showcase reader as the web page starts it.
#include "host/web/programs.h"
#include "showcase_reader/showcase_reader.h"

const host::ReaderProgram& host::web::showcase_program() {
    static const ReaderProgram program{"showcase_reader", reader::IMAGE_PARAGRAPHS,
                                       [](pc::Platform& p) { showcase_reader::run(p); }, true};
    return program;
}
