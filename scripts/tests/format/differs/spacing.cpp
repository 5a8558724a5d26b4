// The format check's fixture: a function, a pointer, a switch.
#include "formatted/spacing.h"

namespace fixture {

int twice( int x ) {
  return 2*x;
}

const char *name_of(int code) {
    switch (code) {
        case 0:
            return "zero";
        default:
            return "other";
    }
}

}  // namespace fixture
