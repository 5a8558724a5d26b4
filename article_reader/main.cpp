#include "article_reader/article_reader.h"
#include "host/run.h"

int main(int argc, char** argv) {
    return host::run_reader(argc, argv,
                            {"article_reader", reader::IMAGE_PARAGRAPHS,
                             [](pc::Platform& p) { article_reader::run(p); }});
}
