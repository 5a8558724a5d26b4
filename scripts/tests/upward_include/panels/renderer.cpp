// The panel renderer reaching up into the viewer: an include the layers forbid.
#include "articles/viewer.h"
#include "console/console.h"
