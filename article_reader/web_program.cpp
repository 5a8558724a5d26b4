// The article reader as the web page starts it.
#include "article_reader/article_reader.h"
#include "host/web/programs.h"

const host::ReaderProgram& host::web::article_program() {
    static const ReaderProgram program{
        .name = "article_reader",
        .image_paragraphs = reader::IMAGE_PARAGRAPHS,
        .entry = [](pc::Platform& p) { article_reader::run(p); },
        .menus = article_reader::menu_tree,
        .state = article_reader::state,
    };
    return program;
}
