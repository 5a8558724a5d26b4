/*
 * Passes the command line and a description of the article reader to host::run_reader, whose
 * result becomes the exit status. The description carries functions for a full run, a single view,
 * the menu tree and the state record.
 */
#include "article_reader/article_reader.h"
#include "host/app/run.h"

int main(int argc, char** argv) {
    return host::run_reader(argc, argv,
                            {.name = "article_reader",
                             .reader = host::FOR_ARTICLE_READER,
                             .image_paragraphs = reader::IMAGE_PARAGRAPHS,
                             .entry = [](pc::Platform& p) { article_reader::run(p); },
                             .starts_programs = false,
                             .view = article_reader::view,
                             .menus = article_reader::menu_tree,
                             .state = article_reader::state,
                             .sample_disk = "article"});
}
