// The two readers the page offers, linked into one module. Each program
// hands its ReaderProgram from its own folder (web_program.cpp beside its
// main.cpp), as main.cpp does for the command line.
#pragma once

#include "host/app/run.h"

namespace host::web {

const ReaderProgram& article_program();
const ReaderProgram& showcase_program();

}  // namespace host::web
