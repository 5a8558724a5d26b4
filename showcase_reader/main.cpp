#include "host/run.h"
#include "showcase_reader/showcase_reader.h"

int main(int argc, char** argv) {
    return host::run_reader(argc, argv,
                            {"showcase_reader", reader::IMAGE_PARAGRAPHS,
                             [](pc::Platform& p) { showcase_reader::run(p); }, true});
}
