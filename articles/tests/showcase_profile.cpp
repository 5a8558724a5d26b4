/*
 * Returns a reference to the profile the showcase reader itself defines.
 */
#include "showcase_profile.h"

#include "showcase_reader/content.h"

namespace reader {

const ProgramProfile& showcase_profile() {
    return showcase_reader::PROFILE;
}

}  // namespace reader
