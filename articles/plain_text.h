// A file's text as the loader converts it, without the loader's capacity:
// 80-column lines, TAB to the next multiple of 8, LF ends a line, CR is
// dropped, and the text ends at a Ctrl-Z or at the end of the file. The
// conversion is the loader's own (convert_record), run over a buffer that
// hands on its complete lines whenever it fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "console/program_state.h"

namespace reader {

class PlainText {
  public:
    // Receives each line of the image as stored, in order: the complete
    // lines (80 characters), then at the end the unfinished last line
    // (fewer characters, `complete` false), when there is one.
    using LineSink = std::function<void(const uint8_t* line, size_t length, bool complete)>;

    explicit PlainText(LineSink sink);
    // Converts the next bytes of the file; false once the text has ended at
    // a Ctrl-Z (later bytes are not looked at).
    bool feed(const uint8_t* data, size_t size);
    // The end of the file: hands on what is left.
    void finish();

  private:
    void hand_on_complete_lines();

    LineSink sink_;
    std::vector<uint8_t> image_;
    ProgramState s_;
    bool ended_ = false;
};

}  // namespace reader
