// The article reader as the web page starts it.
#include "article_reader/article_reader.h"
#include "host/web/programs.h"

const host::ReaderProgram& host::web::article_program() {
    static const ReaderProgram program{"article_reader", reader::IMAGE_PARAGRAPHS,
                                       [](pc::Platform& p) { article_reader::run(p); }};
    return program;
}
