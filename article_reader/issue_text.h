/*
 * Holds the issue's texts as compile-time constants and checks their lengths while compiling, so a
 * line that would not fit its place on the 80-column panel stops the build. Single lines are
 * checked directly, and the three groups of lines by small functions that loop over their array.
 * content.cpp joins the lines into panel bodies, and the column positions there depend on the
 * widths checked here. The constants are inline, so source files that include them share one
 * definition.
 */
#pragma once

// Texts of the BRAMBLECOURIER issue shown on the article reader's panels:
// the masthead, the sponsor lines, the highlights, the subscription terms
// and the article entries of the sub-menus.  Plain ASCII; "~" and "@" are
// panel markup and never appear here.

#include <cstddef>
#include <string>

namespace article_reader {

// Length of a string constant, for the checks below.
constexpr std::size_t issue_text_length(const char* s) {
    // char_traits is used because its length function can run at compile time, which static_assert
    // needs. The terminating zero is not counted.
    return std::char_traits<char>::length(s);
}

// Masthead, row 1 column 3: the issue label.
inline constexpr const char* MASTHEAD_ISSUE_LABEL = "Issue 9";
// Seven characters from column 3 end at column 9. A longer issue number needs a new length here.
static_assert(issue_text_length(MASTHEAD_ISSUE_LABEL) == 7);

// Masthead, row 1 column 64: the issue date.
inline constexpr const char* MASTHEAD_ISSUE_DATE = "December 1984";
// Columns 64 to 76, which leaves three columns free on the right, as the label does on the left. A
// shorter month name changes the length and fails this check.
static_assert(issue_text_length(MASTHEAD_ISSUE_DATE) == 13);

// Masthead, row 10 column 31: the editor's line.
inline constexpr const char* MASTHEAD_EDITOR = "Editor: Noel Hartly";
// Centred: (80 - 19) / 2 is 30.5, taken as column 31. Another length would put the line off
// centre.
static_assert(issue_text_length(MASTHEAD_EDITOR) == 19);

// Masthead, row 14 column 15: notice of rights with year and publisher.
inline constexpr const char* MASTHEAD_RIGHTS = "(C) 1984, Bramble Hill Press. All rights reserved.";
// Exactly centred at (80 - 50) / 2 = 15; the address and telephone lines follow the same sum with
// 46 and 14 characters.
static_assert(issue_text_length(MASTHEAD_RIGHTS) == 50);

// Masthead, row 16 column 17: the publisher's postal address.
inline constexpr const char* MASTHEAD_ADDRESS = "P.O. Box 417, Hollis Falls, Vermont 05649-0417";
static_assert(issue_text_length(MASTHEAD_ADDRESS) == 46);

// Masthead, row 18 column 33: the publisher's telephone number.
inline constexpr const char* MASTHEAD_PHONE = "(802) 555-0148";
static_assert(issue_text_length(MASTHEAD_PHONE) == 14);

// Article entry lines of the sub-menus: key, quoted title, byline.
inline constexpr const char* ENTRY_HARDWARE_1 =
    "<F1> : \"Full and Fractional Size Floppy Drives\" by Tobias Wren";
// Escaped quotes count as one character. This line has 62: 7 up to the title, 40 for the title
// with its quotes, 4 for " by " and 11 for the name. The same limits, 33 to 67, apply to the other
// entry lines.
static_assert(issue_text_length(ENTRY_HARDWARE_1) >= 33 &&
              issue_text_length(ENTRY_HARDWARE_1) <= 67);

// The key label is part of the text, so the number in it must match the position of the file in
// the record array: <F1> goes with the first record in content.cpp.
inline constexpr const char* ENTRY_OS_1 = "<F1> : \"PC-DOS Interrupts\" by Marcus Feld";
static_assert(issue_text_length(ENTRY_OS_1) >= 33 && issue_text_length(ENTRY_OS_1) <= 67);

inline constexpr const char* ENTRY_OS_2 = "<F2> : \"DOS Source Code\" by Marcus Feld";
static_assert(issue_text_length(ENTRY_OS_2) >= 33 && issue_text_length(ENTRY_OS_2) <= 67);

inline constexpr const char* ENTRY_OS_3 = "<F3> : \"Random File I/O\" by Marcus Feld";
static_assert(issue_text_length(ENTRY_OS_3) >= 33 && issue_text_length(ENTRY_OS_3) <= 67);

inline constexpr const char* ENTRY_PCAGE_1 = "<F1> : \"A New Collaboration\" by Harriet Loomis";
static_assert(issue_text_length(ENTRY_PCAGE_1) >= 33 && issue_text_length(ENTRY_PCAGE_1) <= 67);

inline constexpr const char* ENTRY_ADA_1 =
    "<F1> : \"Introduction to Data Types\" by Rosalind Okafor";
static_assert(issue_text_length(ENTRY_ADA_1) >= 33 && issue_text_length(ENTRY_ADA_1) <= 67);

// One of the longest entries with 64 characters, which leaves room for three more.
inline constexpr const char* ENTRY_ADA_2 =
    "<F2> : \"CLEANUP Your WordStar Files With Ada\" by Rosalind Okafor";
static_assert(issue_text_length(ENTRY_ADA_2) >= 33 && issue_text_length(ENTRY_ADA_2) <= 67);

inline constexpr const char* ENTRY_ADA_3 = "<F3> : \"CLEANUP Source Code\" by Rosalind Okafor";
static_assert(issue_text_length(ENTRY_ADA_3) >= 33 && issue_text_length(ENTRY_ADA_3) <= 67);

inline constexpr const char* ENTRY_ASM_1 =
    "<F1> : \"Introduction to Assembly Language\" by Ignatius Pole";
static_assert(issue_text_length(ENTRY_ASM_1) >= 33 && issue_text_length(ENTRY_ASM_1) <= 67);

inline constexpr const char* ENTRY_BASIC_1 = "<F1> : \"Tips & Hints\" by Sally Merrivale";
static_assert(issue_text_length(ENTRY_BASIC_1) >= 33 && issue_text_length(ENTRY_BASIC_1) <= 67);

inline constexpr const char* ENTRY_C_1 = "<F1> : \"Introduction to C\" by Dana Whitcombe";
static_assert(issue_text_length(ENTRY_C_1) >= 33 && issue_text_length(ENTRY_C_1) <= 67);

inline constexpr const char* ENTRY_C_2 = "<F2> : \"C Programs\" by Dana Whitcombe";
static_assert(issue_text_length(ENTRY_C_2) >= 33 && issue_text_length(ENTRY_C_2) <= 67);

inline constexpr const char* ENTRY_FORTH_1 = "<F1> : \"Venture FORTH\" by Kit Barrow";
static_assert(issue_text_length(ENTRY_FORTH_1) >= 33 && issue_text_length(ENTRY_FORTH_1) <= 67);

inline constexpr const char* ENTRY_FORTH_2 = "<F2> : \"Using FORTH\" by Lars Henning";
static_assert(issue_text_length(ENTRY_FORTH_2) >= 33 && issue_text_length(ENTRY_FORTH_2) <= 67);

inline constexpr const char* ENTRY_FORTH_3 = "<F3> : \"FORTH Processor Summary\" by Ruth Ellery";
static_assert(issue_text_length(ENTRY_FORTH_3) >= 33 && issue_text_length(ENTRY_FORTH_3) <= 67);

inline constexpr const char* ENTRY_FORTRAN_1 =
    "<F1> : \"What The !%#$%& is a Bicubic Spline??\" by Dana Whitcombe";
static_assert(issue_text_length(ENTRY_FORTRAN_1) >= 33 && issue_text_length(ENTRY_FORTRAN_1) <= 67);

inline constexpr const char* ENTRY_FORTRAN_2 = "<F2> : \"QINTERP Source Code\" by Dana Whitcombe";
static_assert(issue_text_length(ENTRY_FORTRAN_2) >= 33 && issue_text_length(ENTRY_FORTRAN_2) <= 67);

inline constexpr const char* ENTRY_LISP_1 =
    "<F1> : \"Error-handling in Arithmetic Expressions\" by Jo Tam";
static_assert(issue_text_length(ENTRY_LISP_1) >= 33 && issue_text_length(ENTRY_LISP_1) <= 67);

// The shortest entry with 35 characters, two above the lower limit.
inline constexpr const char* ENTRY_LISP_2 = "<F2> : \"LISP Source Code\" by Jo Tam";
static_assert(issue_text_length(ENTRY_LISP_2) >= 33 && issue_text_length(ENTRY_LISP_2) <= 67);

inline constexpr const char* ENTRY_PASCAL_1 =
    "<F1> : \"A Comparison of PC Pascal and Pascal/VS\" by Warren Ashby";
static_assert(issue_text_length(ENTRY_PASCAL_1) >= 33 && issue_text_length(ENTRY_PASCAL_1) <= 67);

// Sponsors panel: name padded to 30 columns, then the telephone number.
inline constexpr const char* SPONSOR_LINES[7] = {
    "Halverson Data Supply         (802) 555-0191", "Northfield Software Guild     (617) 555-0122",
    "Greenleaf Micro Repair        (603) 555-0177", "Castleton Memory Works        (518) 555-0136",
    "Orchard Lane Associates       (802) 555-0105", "Pine Ridge Printers           (207) 555-0164",
    "Winterholm Computer Center    (413) 555-0158",
};
// Runs during compilation, because a static_assert takes a single condition and the array has
// seven lines.
constexpr bool sponsor_lines_fit() {
    for (const char* line : SPONSOR_LINES) {
        // 30 columns of name and padding plus 14 of telephone number make 44. The padding is typed
        // by hand, so one blank too few or too many fails here instead of shifting a number out of
        // its column.
        if (!(issue_text_length(line) == 44)) return false;
    }
    return true;
}
static_assert(sponsor_lines_fit());

// Highlights panel: one-line teasers for articles of the issue.
inline constexpr const char* HIGHLIGHT_LINES[9] = {
    "Half-height drives: what changed inside, and why",
    "Every PC-DOS interrupt a program may decently use",
    "Random file I/O: record numbers without tears",
    "Strip WordStar high bits with an Ada program",
    "Your first 8088 program, assembled and explained",
    "Three short C programs: DETAB, WC and SCRN",
    "Venture FORTH: a greenhouse business in 8K",
    "Bicubic splines, with a FORTRAN listing to match",
    "One Pascal program, two compilers, a PC and a mainframe",
};
// Checks the nine lines as a group; one line out of range makes the result false.
constexpr bool highlight_lines_fit() {
    for (const char* line : HIGHLIGHT_LINES) {
        // The upper limit is what column 12 allows for a centred block: 12 + 56 = 68 leaves 12
        // columns on the right as well.
        if (!(issue_text_length(line) >= 37 && issue_text_length(line) <= 56)) return false;
    }
    return true;
}
static_assert(highlight_lines_fit());

// "Because You Asked": prices and terms (0-4), copies for non-profit use (5-6).
inline constexpr const char* SUBSCRIPTION_LINES[7] = {
    "Single issue: $12.00, postpaid in North America.",
    "One year, six issues: $60.00.  Back issues $8.00.",
    "Pay by check on a U.S. bank or by money order to",
    "Bramble Hill Press, Inc.  Sorry, no credit cards;",
    "orders outside North America add $6.00 per year.",
    "Copies may be made and shared for non-profit use;",
    "if you receive one, please send $5.00 per issue.",
};
// The five lines of terms and the two on copying are checked alike. The blank line between the
// groups is added when the panel body is joined, so it is not part of this array and does not fail
// the lower limit.
constexpr bool subscription_lines_fit() {
    for (const char* line : SUBSCRIPTION_LINES) {
        // The same upper limit as for the highlights, since both texts start at column 12.
        if (!(issue_text_length(line) >= 47 && issue_text_length(line) <= 56)) return false;
    }
    return true;
}
static_assert(subscription_lines_fit());

}  // namespace article_reader
