#pragma once

// Texts of the MOSSGATEDIGEST issue (disk MGDX) shown on the showcase reader's
// panels: the masthead and the advertiser lines.  Plain ASCII; "~" and "@"
// are panel markup and never appear here.

#include <cstddef>
#include <string>

namespace showcase_reader {

// Length of a string constant, for the checks below.
constexpr std::size_t issue_text_length(const char* s) {
    return std::char_traits<char>::length(s);
}

// Masthead, row 1 column 3: the issue label.
inline constexpr const char* MASTHEAD_ISSUE_LABEL = "Disk DX";
static_assert(issue_text_length(MASTHEAD_ISSUE_LABEL) == 7);

// Masthead, row 1 column 64: the issue date.
inline constexpr const char* MASTHEAD_ISSUE_DATE = "February 1984";
static_assert(issue_text_length(MASTHEAD_ISSUE_DATE) == 13);

// Masthead, row 10 column 31: the editor's line.
inline constexpr const char* MASTHEAD_EDITOR = "Editor Celia Brandt";
static_assert(issue_text_length(MASTHEAD_EDITOR) == 19);

// Masthead, row 14 column 15: notice of rights with year and publisher.
inline constexpr const char* MASTHEAD_RIGHTS = "(C) 1984 Mossgate Media Group. All rights reserved";
static_assert(issue_text_length(MASTHEAD_RIGHTS) == 50);

// Masthead, row 16 column 17: the publisher's postal address.
inline constexpr const char* MASTHEAD_ADDRESS = "1400 Orchard Row, Suite 3, Ann Arbor, MI 48104";
static_assert(issue_text_length(MASTHEAD_ADDRESS) == 46);

// Masthead, row 18 column 33: the publisher's telephone number.
inline constexpr const char* MASTHEAD_PHONE = "(313) 555-0136";
static_assert(issue_text_length(MASTHEAD_PHONE) == 14);

// Advertisers panel: name padded to 30 columns, then the telephone number.
inline constexpr const char* ADVERTISER_LINES[7] = {
    "BELLESOFT, Inc.               (518) 555-0172", "Laboratory Microsystems, Inc. (515) 555-0140",
    "Microcompatibles              (617) 555-0129", "Harrowgate Disk Supply        (312) 555-0111",
    "Quarry Hill Memory            (914) 555-0183", "Tillinghast Computer Books    (401) 555-0150",
    "Fenwick Users' Exchange       (216) 555-0194",
};
constexpr bool advertiser_lines_fit() {
    for (const char* line : ADVERTISER_LINES) {
        if (!(issue_text_length(line) == 44)) return false;
    }
    return true;
}
static_assert(advertiser_lines_fit());

}  // namespace showcase_reader
