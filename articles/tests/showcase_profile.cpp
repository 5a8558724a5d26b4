#include "showcase_profile.h"

#include "article_reader/content.h"

namespace reader {

// Until the showcase reader's own tables are linked here: its loader and
// viewer rules with the article reader's texts.
const ProgramProfile& showcase_profile() {
    static const ProgramProfile profile = [] {
        ProgramProfile p = article_reader::PROFILE;
        p.kind = ReaderKind::Showcase;
        p.scroll_step = 22;
        p.keys.up = p.keys.down = p.keys.plus = p.keys.minus = KEY_NONE;
        return p;
    }();
    return profile;
}

}  // namespace reader
