// The modes beside the readers' screens: a drive's listing, one file as
// UTF-8 text, the whole issue as a small static site.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "machine/platform/drive.h"
#include "panels/menu_tree.h"

namespace host {

using Drives = std::array<std::unique_ptr<pc::Drive>, 26>;

// The entries of a directory of drive `letter` as a table, headed by the
// directory's DOS path (C:\ART) and ending with the bytes free where the
// drive counts them (an image); false when there is no such directory.
bool write_listing(pc::Drive& drive, char letter, const std::string& directory, std::FILE* out);

// Writes an open file as the loader converts it,
// code page 437 mapped to UTF-8, each line without its trailing blanks.
bool write_plain_text(pc::Drive& drive, const pc::DriveFile& file, std::FILE* out);
// The same into `text`, reading no more once it holds `limit` bytes (the
// piece read last is converted whole); false when reading failed.
bool read_file_text(pc::Drive& drive, const pc::DriveFile& file, std::string& text,
                    size_t limit = SIZE_MAX);
// The same for a stream (standard input).
bool write_plain_text(std::FILE* in, std::FILE* out);

// Writes the site of a menu tree into `directory`, finding each file on
// `current` (the current drive) and then on drive A, as the readers do;
// one line on `messages` per missing file. Returns 0, or 1 when the site
// could not be written (a line on `messages` says why).
// Text for HTML: <, >, & and " as their entities.
std::string html_escape(const std::string& s);

int write_site(const reader::MenuTree& tree, pc::Drive* current, pc::Drive* drive_a,
               const std::string& directory, const std::string& program, std::FILE* messages);

}  // namespace host
