// A library of issues: many disks exported side by side, a page listing
// them, and one search over every article, answered in the page itself.
//
// Each disk is exported as --export does by a reader process of its own
// (so the disks run on every core), with --catalogue-part, which writes the
// disk's share beside its export: catalogue-part.txt, its line in the list
// of issues and the articles, whose NAME.txt files the index is made from.
// The merge reads the shares and writes index.html, search-index.js (the
// words, folded for case and accents, each with its article and line
// numbers) and search-text.js (the lines, for showing the hits).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "panels/menu_tree.h"

namespace host {

// The words of a line of UTF-8 text as the search folds them: lower case,
// Latin letters without their accents (æ is "ae", ß "ss"), runs of a..z and
// 0..9; every other character separates words.
std::vector<std::string> search_words(const std::string& line);

// The name a disk argument is listed by: the folder's or file's own name,
// "ISSUES.ZIP:OLD/ISSUE10.IMG" for an image in an archive.
std::string disk_name(const std::string& disk);

// The folder of each disk: safe (lower-case letters, digits, '.', '-',
// '_'), made from the disk's name, with a hash of the whole argument where
// disks share a name (or the name is one of the library's files): each
// disk's folder is the same in any order of the disks.
std::vector<std::string> catalogue_folders(const std::vector<std::string>& disks);

// Writes DIR/catalogue-part.txt for the site an export of `tree` from
// `disk` wrote into `site_dir`. False with one line on `messages`.
bool write_catalogue_part(const reader::MenuTree& tree, const std::string& disk,
                          const std::string& site_dir, const std::string& program,
                          std::FILE* messages);

// Writes DIR/index.html, DIR/search-index.js and DIR/search-text.js from the
// parts in `part_dirs`. Returns 0, 1 when a part could not be read (one line
// on `messages`; the others are listed), 2 when DIR could not be written.
int merge_catalogue(const std::string& dir, const std::vector<std::string>& part_dirs,
                    const std::string& program, std::FILE* messages);

// --catalogue=DIR DISK...: each disk (each floppy image of an archive of
// several) exported by `self --export=DIR/FOLDER --catalogue-part`, as many
// at once as there are cores, then merged. Returns 0, or 1 when a disk could
// not be catalogued, 2 when DIR cannot be made.
int run_catalogue(const std::string& dir, const std::vector<std::string>& disks,
                  const std::string& self, const std::string& program, std::FILE* messages);

}  // namespace host
