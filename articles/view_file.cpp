/*
 * Wraps one viewer session in screen set-up and exit for a hand-built record; load_status decides
 * the result.
 */
#include "articles/view_file.h"

#include <cstring>

#include "articles/viewer.h"
#include "console/console.h"
#include "panels/renderer.h"

namespace reader {

bool view_one_file(ProgramState& s, const char name11[11]) {
    detect_adapter(s);
    hide_cursor(s);
    park_cursor(s);
    s.draw_op = DRAW_FRAME;
    draw(s);
    NameRecord record{};
    // The name fills bytes 1 to 11; byte 0 stays zero.
    std::memcpy(record.bytes + 1, name11, 11);
    view_article(s, record);
    const bool shown = s.load_status == LOAD_OK;
    restore_cursor(s);
    s.draw_op = DRAW_CLEAR;
    draw(s);
    s.platform->dos_exit();
    return shown;
}

}  // namespace reader
