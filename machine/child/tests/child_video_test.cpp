// The child's video BIOS and the colour adapter's registers as the display
// shows them: 40-column text, pages, the CRT controller's start address and
// cursor, the mode control register's blink bit, text from the ROM's 8x8
// set in the graphics modes, and the BIOS data area's video fields.
#include <gtest/gtest.h>

#include <functional>

#include "machine/child/rom_font.h"
#include "machine/child/tests/child_rig.h"

namespace pc {
namespace {

// A byte of the BIOS data area into AL.
std::string bda_byte(int offset) {
    // AX and ES are overwritten, so a case puts this after its INT 10h calls, as the last thing
    // before the exit code is taken from AL. The offset goes into the source in decimal: 0x49
    // becomes "[es:73]".
    return "mov ax, 40h\nmov es, ax\nmov al, [es:" + std::to_string(offset) + "]\n";
}

// The BIOS data area is the reader's again once the child has ended: the
// programs read it themselves and end with what they read.
TEST(ChildVideo, BiosDataAreaKeepsTheVideoFields) {
    struct Case {
        const char* what;
        // A string rather than a char pointer, since most cases are joined at run time with
        // bda_byte(). The 0Bh case makes two calls: BX = 0015h puts 15h (background 5 and the
        // bright bit) in the low five bits of the palette value, then BX = 0100h picks palette 0,
        // which leaves bit 5 clear, so the byte read is 15h.
        std::string source;
        // Only one byte comes back from a run, so word fields are tested by the half that tells
        // the cases apart. The page size at 4Ch is read at 4Dh: 0800h gives 08h and 1000h gives
        // 10h. Page 7's offset in 40 columns is 7 * 800h = 3800h, hence 38h at 4Fh. The cursor
        // table at 50h holds column then row for a page, so page 2 is at 54h and 55h.
        uint8_t exit_code;
    } cases[] = {
        {"mode 01h: the mode", "mov ax, 1\nint 10h\n" + bda_byte(0x49), 0x01},
        {"mode 01h: 40 columns", "mov ax, 1\nint 10h\n" + bda_byte(0x4A), 40},
        {"mode 01h: pages of 800h bytes", "mov ax, 1\nint 10h\n" + bda_byte(0x4D), 0x08},
        {"mode 03h: pages of 1000h bytes", "mov ax, 3\nint 10h\n" + bda_byte(0x4D), 0x10},
        {"mode 06h: one page of 4000h bytes", "mov ax, 6\nint 10h\n" + bda_byte(0x4D), 0x40},
        {"mode 01h: the mode control register's value", "mov ax, 1\nint 10h\n" + bda_byte(0x65),
         0x28},
        {"mode 04h: the mode control register's value", "mov ax, 4\nint 10h\n" + bda_byte(0x65),
         0x2A},
        {"mode 06h: the palette register's value", "mov ax, 6\nint 10h\n" + bda_byte(0x66), 0x3F},
        {"the CRT controller's port", "mov ax, 3\nint 10h\n" + bda_byte(0x63), 0xD4},
        {"0Bh: background 5 and the bright palette",
         "mov ax, 4\nint 10h\nmov ah, 0Bh\nmov bx, 15h\nint 10h\nmov bx, 100h\nint 10h\n" +
             bda_byte(0x66),
         0x15},
        {"02h: page 2's column",
         "mov ax, 3\nint 10h\nmov ah, 2\nmov bh, 2\nmov dx, 0507h\nint 10h\n" + bda_byte(0x54), 7},
        {"02h: page 2's row",
         "mov ax, 3\nint 10h\nmov ah, 2\nmov bh, 2\nmov dx, 0507h\nint 10h\n" + bda_byte(0x55), 5},
        {"02h on page 2 leaves page 0's cursor",
         "mov ax, 3\nint 10h\nmov ah, 2\nmov bh, 2\nmov dx, 0507h\nint 10h\n" + bda_byte(0x51), 0},
        {"01h: the cursor's start line", "mov ah, 1\nmov cx, 0105h\nint 10h\n" + bda_byte(0x61), 1},
        {"01h: the cursor's end line", "mov ah, 1\nmov cx, 0105h\nint 10h\n" + bda_byte(0x60), 5},
        {"05h: the active page", "mov ax, 1\nint 10h\nmov ax, 0507h\nint 10h\n" + bda_byte(0x62),
         7},
        {"05h: page 7's offset in 40 columns",
         "mov ax, 1\nint 10h\nmov ax, 0507h\nint 10h\n" + bda_byte(0x4F), 0x38},
        {"05h: page 4 does not exist in 80 columns",
         "mov ax, 3\nint 10h\nmov ax, 0504h\nint 10h\n" + bda_byte(0x62), 0},
        {"0Fh: columns in AH", "mov ax, 1\nint 10h\nmov ah, 0Fh\nint 10h\nmov al, ah\n", 40},
        {"0Fh: the active page in BH",
         "mov ax, 3\nint 10h\nmov ax, 0503h\nint 10h\nmov ah, 0Fh\nint 10h\nmov al, bh\n", 3},
        {"03h: page 1's cursor",
         "mov ah, 2\nmov bh, 1\nmov dx, 0A0Bh\nint 10h\nmov ah, 3\nmov bh, 1\nint 10h\n"
         "mov al, dh\nadd al, dl\n",
         21},
        {"08h: the character on page 1, not page 0",
         "mov ax, 3\nint 10h\nmov ah, 2\nmov bh, 1\nxor dx, dx\nint 10h\nmov ax, 0A51h\nmov cx, 1\n"
         "int 10h\nmov ah, 8\nmov bh, 1\nint 10h\n",
         'Q'},
        {"08h in 640x200 reads the glyph back",
         "mov ax, 6\nint 10h\nmov ax, 0E5Ah\nmov bl, 1\nint 10h\nmov ah, 2\nxor bh, bh\nxor dx, "
         "dx\n"
         "int 10h\nmov ah, 8\nint 10h\n",
         'Z'},
        {"08h in 320x200 reads a glyph of any colour",
         "mov ax, 4\nint 10h\nmov ax, 0926h\nmov bl, 2\nmov cx, 1\nint 10h\nmov ah, 8\nint 10h\n",
         '&'},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so that no video mode, page or cursor setting carries over from
        // the case before.
        ChildRig child;
        // EXIT_AL comes last because the source leaves the byte under test in AL; a case that adds
        // code after that point must keep AL.
        const ChildRun r = child.run("org 100h\n" + c.source + EXIT_AL);
        // Checked apart from the exit code, so a run that stopped for some reason fails even if
        // its code happens to match.
        EXPECT_EQ(r.stop_reason, "") << c.what;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    }
}

// The screen as the front ends are given it, after a program ran.
TEST(ChildVideo, DisplayShowsWhatTheAdaptersRegistersSelect) {
    struct Case {
        const char* what;
        const char* source;
        // Takes the finished screen. Cells are two bytes, character then attribute, so the cell at
        // a row and column is at (row * columns + column) * 2, counted from the top left of the
        // picture shown and not from the start of video memory.
        std::function<void(const ScreenView&)> check;
    } cases[] = {
        {"mode 01h: 40 cells a row, the 41st character on the next",
         "mov ax, 1\nint 10h\nmov ax, 0E41h\nint 10h\nmov cx, 40\nl: mov ax, 0E42h\nint 10h\n"
         "loop l\n",
         [](const ScreenView& v) {
             // One 'A' and 40 'B's make 41 characters. With 40 columns a row takes 80 bytes, so
             // column 39 is at 78 and the 41st character opens row 1 at 80, leaving the cursor one
             // cell after it.
             EXPECT_EQ(v.columns, 40);
             EXPECT_EQ(v.cells[0], 'A');
             EXPECT_EQ(v.cells[2], 'B');
             EXPECT_EQ(v.cells[78], 'B') << "column 39";
             EXPECT_EQ(v.cells[80], 'B') << "row 1, column 0";
             EXPECT_EQ(v.cells[82], ' ');
             EXPECT_EQ(v.cursor_row, 1);
             EXPECT_EQ(v.cursor_column, 1);
         }},
        {"mode 00h: 40 columns too", "mov ax, 0\nint 10h\n",
         [](const ScreenView& v) { EXPECT_EQ(v.columns, 40); }},
        {"3D8h written with bit 0 clear: 40 columns in mode 03h",
         "mov ax, 3\nint 10h\nmov dx, 3D8h\nmov al, 28h\nout dx, al\n",
         [](const ScreenView& v) { EXPECT_EQ(v.columns, 40); }},
        {"3D8h without its blink bit: attribute bit 7 is a bright background",
         "mov ax, 3\nint 10h\nmov dx, 3D8h\nmov al, 09h\nout dx, al\n",
         [](const ScreenView& v) {
             // 09h sets bit 0 (80 columns) and bit 3 (video enable) and leaves bit 5 (blink)
             // clear, so the other two checks show that only blinking went away.
             EXPECT_FALSE(v.blink);
             EXPECT_TRUE(v.lit);
             EXPECT_EQ(v.columns, 80);
         }},
        {"3D8h without video enable: the screen is dark",
         "mov ax, 3\nint 10h\nmov dx, 3D8h\nmov al, 21h\nout dx, al\n",
         [](const ScreenView& v) { EXPECT_FALSE(v.lit); }},
        {"3D8h: graphics 640x200 chosen by the register, not the BIOS mode",
         "mov ax, 3\nint 10h\nmov dx, 3D8h\nmov al, 1Ah\nout dx, al\n",
         [](const ScreenView& v) { EXPECT_EQ(v.mode, 0x06); }},
        {"3D9h: the border of a text mode",
         "mov ax, 3\nint 10h\nmov dx, 3D9h\nmov al, 0Ch\nout dx, al\n",
         [](const ScreenView& v) { EXPECT_EQ(v.border, 0x0C); }},
        {"CRTC start address 80 words: the picture starts at row 1",
         "mov ax, 3\nint 10h\nmov ax, 0B800h\nmov es, ax\nmov byte [es:0A0h], 'S'\n"
         "mov ah, 2\nxor bh, bh\nmov dx, 0100h\nint 10h\n"
         "mov dx, 3D4h\nmov ax, 000Ch\nout dx, ax\nmov ax, 500Dh\nout dx, ax\n",
         [](const ScreenView& v) {
             // A word OUT to 3D4h sends AL, the register number, to the index port and AH, the
             // value, to the data port after it. Registers 0Ch and 0Dh are the high and low bytes
             // of a start address counted in words: 0050h is 80 cells, or byte 0A0h, where the 'S'
             // was put.
             EXPECT_EQ(v.cells[0], 'S');
             // The CRT controller's cursor address is absolute in video memory: row 1, column 0 is
             // cell 80, and less the start address of 80 that is cell 0 of the picture.
             EXPECT_EQ(v.cursor_row, 0) << "the cursor moves with the picture";
             EXPECT_EQ(v.cursor_column, 0);
         }},
        {"CRTC start address near the end: the picture wraps round to B800:0000",
         "mov ax, 3\nint 10h\nmov ax, 0B800h\nmov es, ax\nmov byte [es:0], 'W'\n"
         "mov dx, 3D4h\nmov ax, 1F0Ch\nout dx, ax\nmov ax, 0F0Dh\nout dx, ax\n",
         [](const ScreenView& v) { EXPECT_EQ(v.cells[(0x2000 - 0x1F0F) * 2], 'W'); }},
        {"CRTC cursor address written at the ports",
         "mov ax, 3\nint 10h\nmov dx, 3D4h\nmov ax, 000Eh\nout dx, ax\nmov ax, 0A40Fh\nout dx, "
         "ax\n",
         [](const ScreenView& v) {
             // Registers 0Eh and 0Fh hold the high and low bytes of the cursor address: 00A4h is
             // 164 cells, which is 2 * 80 + 4. The BIOS takes no part in this move.
             EXPECT_EQ(v.cursor_row, 2);
             EXPECT_EQ(v.cursor_column, 4) << "address 164";
         }},
        {"CRTC cursor shape written at the ports",
         "mov ax, 3\nint 10h\nmov dx, 3D4h\nmov ax, 200Ah\nout dx, ax\n",
         [](const ScreenView& v) { EXPECT_EQ(v.cursor_start, 0x20); }},
        {"cursor moved below the screen is not shown",
         "mov ax, 3\nint 10h\nmov ah, 2\nxor bh, bh\nmov dx, 1900h\nint 10h\n",
         [](const ScreenView& v) { EXPECT_GE(v.cursor_row, 25); }},
        {"05h shows page 1 with its own cursor",
         "mov ax, 3\nint 10h\nmov ah, 2\nmov bh, 1\nmov dx, 0203h\nint 10h\nmov ax, 0950h\n"
         "mov bx, 011Eh\nmov cx, 1\nint 10h\nmov ax, 0501h\nint 10h\n",
         [](const ScreenView& v) {
             // The character and cursor are put on page 1 through BH while page 0 is still
             // displayed, and 0501h switches afterwards. Cells count from the start of the
             // displayed page, so page 1's offset does not enter into the index. 09h leaves the
             // cursor where it was, so it is still at column 3.
             EXPECT_EQ(v.cells[(2 * 80 + 3) * 2], 'P');
             EXPECT_EQ(v.cells[(2 * 80 + 3) * 2 + 1], 0x1E);
             EXPECT_EQ(v.cursor_row, 2);
             EXPECT_EQ(v.cursor_column, 3);
         }},
        {"05h back to page 0",
         "mov ax, 3\nint 10h\nmov ax, 0E30h\nint 10h\nmov ax, 0501h\nint 10h\nmov ax, 0500h\n"
         "int 10h\n",
         [](const ScreenView& v) {
             // The '0' went to page 0 before the switch, so both the text and the advanced cursor
             // must survive the visit to page 1.
             EXPECT_EQ(v.cells[0], '0');
             EXPECT_EQ(v.cursor_column, 1);
         }},
        {"teletype on page 7 of 40 columns",
         "mov ax, 1\nint 10h\nmov ax, 0507h\nint 10h\nmov ax, 0E37h\nint 10h\n",
         [](const ScreenView& v) {
             // The source does not load BH before 0Eh; page 7 was made active by 05h, and the
             // character has to land there to show at cell 0.
             EXPECT_EQ(v.cells[0], '7');
             EXPECT_EQ(v.columns, 40);
         }},
    };
    for (const Case& c : cases) {
        // The checks inside the lambdas print no case name of their own; the trace adds it to
        // their failures.
        SCOPED_TRACE(c.what);
        ChildRig child;
        const ChildRun r =
            child.run(std::string("org 100h\n") + c.source + "mov ax, 4C00h\nint 21h\n");
        EXPECT_EQ(r.stop_reason, "");
        // The screen is taken after the program has ended but while the rig that owns the machine
        // is still alive.
        c.check(child.rig.machine().screen());
    }
}

// Rows of the glyph of `ch` in the ROM's set.
const uint8_t* rom_glyph(uint8_t ch) {
    // Eight bytes a glyph, the top row first and the leftmost pixel in bit 7. 'A' is 41h, so its
    // rows start at byte 208h.
    return ROM_FONT_8X8 + ch * 8;
}

// Scan line `line` of text row `row`'s byte `byte` in CGA video memory.
uint8_t graphics_byte(const Machine& m, int row, int byte, int line) {
    // The cast is there because memory() is called on a non-const machine; the bytes are only read
    // here.
    const uint8_t* video = const_cast<Machine&>(m).memory() + linear(COLOUR_SEGMENT, 0);
    return video[(line & 1) * 0x2000 + (row * 4 + line / 2) * 80 + byte];
}

// A 320x200 glyph row: each bit two bits of `colour`.
uint16_t in_colour(uint8_t bits, uint8_t colour) {
    uint16_t out = 0;
    // The leftmost pixel, bit 7, goes to bits 15 and 14, and the rightmost to bits 1 and 0: 81h in
    // colour 2 gives 8002h. The colour must be 0 to 3, or it runs into the pixel on its left.
    for (int i = 0; i < 8; ++i)
        if (bits & (0x80 >> i)) out = static_cast<uint16_t>(out | (colour << (14 - 2 * i)));
    return out;
}

TEST(ChildVideo, GraphicsModesDrawTextFromTheRomsCharacterSet) {
    struct Case {
        const char* what;
        const char* source;
        // Takes the machine and not the screen, since these checks compare pixel bytes in video
        // memory.
        std::function<void(const Machine&)> check;
    } cases[] = {
        {"640x200: 09h draws the glyph a byte a scan line, the cursor stays",
         "mov ax, 6\nint 10h\nmov ah, 2\nxor bh, bh\nmov dx, 0102h\nint 10h\n"
         "mov ax, 0941h\nmov bl, 1\nmov cx, 2\nint 10h\n",
         [](const Machine& m) {
             // DX = 0102h is row 1, column 2. At one bit a pixel a cell is one byte wide, so a
             // count of 2 fills bytes 2 and 3, and byte 4 must remain untouched.
             for (int line = 0; line < 8; ++line) {
                 EXPECT_EQ(graphics_byte(m, 1, 2, line), rom_glyph('A')[line]) << line;
                 EXPECT_EQ(graphics_byte(m, 1, 3, line), rom_glyph('A')[line]) << "count 2";
                 EXPECT_EQ(graphics_byte(m, 1, 4, line), 0);
             }
         }},
        {"320x200: two bytes a cell in the colour of BL",
         "mov ax, 4\nint 10h\nmov ah, 2\nxor bh, bh\nmov dx, 0203h\nint 10h\n"
         "mov ax, 0947h\nmov bl, 2\nmov cx, 1\nint 10h\n",
         [](const Machine& m) {
             for (int line = 0; line < 8; ++line) {
                 // Column 3 starts at byte 6 because a cell is 16 bits wide here. The left half of
                 // the glyph is the high byte and comes first in memory, so the word is compared
                 // in halves rather than read as a little-endian value.
                 const uint16_t want = in_colour(rom_glyph('G')[line], 2);
                 EXPECT_EQ(graphics_byte(m, 2, 6, line), want >> 8) << line;
                 EXPECT_EQ(graphics_byte(m, 2, 7, line), want & 0xFF) << line;
             }
         }},
        {"bit 7 of the colour XORs: twice leaves nothing",
         "mov ax, 6\nint 10h\nmov ax, 0958h\nmov bl, 81h\nmov cx, 1\nint 10h\nint 10h\n",
         [](const Machine& m) {
             // 81h is colour 1 with the XOR bit. The second INT 10h runs with the same registers,
             // so it draws the same glyph in the same cell and cancels the first.
             for (int line = 0; line < 8; ++line) EXPECT_EQ(graphics_byte(m, 0, 0, line), 0);
         }},
        {"0Eh writes in the colour of BL, advances, and scrolls the pixels at the bottom",
         "mov ax, 6\nint 10h\nmov ah, 2\nxor bh, bh\nmov dx, 1800h\nint 10h\n"
         "mov ax, 0E4Bh\nmov bl, 1\nint 10h\nmov al, 4Dh\nint 10h\nmov al, 0Dh\nint 10h\n"
         "mov al, 0Ah\nint 10h\n",
         [](const Machine& m) {
             // The text starts on row 24, the last one. The carriage return only goes back to
             // column 0; it is the line feed that finds no row below and moves the pixels up by
             // eight scan lines, taking 'K' and 'M' to row 23. The later calls load just AL, so AH
             // and BL must come back from INT 10h unchanged.
             for (int line = 0; line < 8; ++line) {
                 EXPECT_EQ(graphics_byte(m, 23, 0, line), rom_glyph('K')[line]) << line;
                 EXPECT_EQ(graphics_byte(m, 23, 1, line), rom_glyph('M')[line]) << line;
                 EXPECT_EQ(graphics_byte(m, 24, 0, line), 0) << "the new line is blank";
             }
         }},
        {"characters from 80h from the ROM's own second half",
         "mov ax, 6\nint 10h\nmov ax, 09DBh\nmov bl, 1\nmov cx, 1\nint 10h\n",
         [](const Machine& m) {
             for (int line = 0; line < 8; ++line)
                 EXPECT_EQ(graphics_byte(m, 0, 0, line), rom_glyph(0xDB)[line]);
         }},
        {"characters from 80h from the table INT 1Fh's vector points at",
         "mov ax, 251Fh\nmov dx, table - 8 * 2\nint 21h\nmov ax, 6\nint 10h\n"
         "mov ax, 0982h\nmov bl, 1\nmov cx, 1\nint 10h\nmov ax, 4C00h\nint 21h\n"
         "table: db 1, 2, 4, 8, 16, 32, 64, 128\n",
         [](const Machine& m) {
             // The vector's table begins with glyph 80h, so 82h is 2 * 8 bytes in; pointing the
             // vector 16 bytes before the label makes the label's eight bytes that glyph. The
             // source ends the program itself ahead of the data, because the exit code appended to
             // it below lands after the table.
             for (int line = 0; line < 8; ++line)
                 EXPECT_EQ(graphics_byte(m, 0, 0, line), 1 << line) << "glyph 82h of the table";
         }},
        {"characters below 80h ignore INT 1Fh",
         "mov ax, 251Fh\nxor dx, dx\nint 21h\nmov ax, 6\nint 10h\n"
         "mov ax, 0931h\nmov bl, 1\nmov cx, 1\nint 10h\n",
         [](const Machine& m) {
             // The vector is set to offset 0 of the program's own segment, which holds no font, so
             // a glyph fetched through it would not match the ROM's.
             for (int line = 0; line < 8; ++line)
                 EXPECT_EQ(graphics_byte(m, 0, 0, line), rom_glyph('1')[line]);
         }},
        {"06h scrolls the pixels of text rows up",
         "mov ax, 6\nint 10h\nmov ah, 2\nxor bh, bh\nmov dx, 0300h\nint 10h\n"
         "mov ax, 0952h\nmov bl, 1\nmov cx, 1\nint 10h\nmov ax, 0602h\nxor bh, bh\nxor cx, cx\n"
         "mov dx, 184Fh\nint 10h\n",
         [](const Machine& m) {
             // 0602h moves the window from 0,0 to row 24, column 79 up by two text rows: the 'R'
             // goes from row 3 to row 1, and row 3 receives the blank row 5.
             for (int line = 0; line < 8; ++line) {
                 EXPECT_EQ(graphics_byte(m, 1, 0, line), rom_glyph('R')[line]);
                 EXPECT_EQ(graphics_byte(m, 3, 0, line), 0);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildRig child;
        const ChildRun r =
            child.run(std::string("org 100h\n") + c.source + "mov ax, 4C00h\nint 21h\n");
        EXPECT_EQ(r.stop_reason, "");
        // The rig must outlive this call, as the check reads the machine's memory directly.
        c.check(child.rig.machine());
    }
}

TEST(ChildVideo, RomHoldsTheCharacterSetWhereProgramsReadIt) {
    // Glyph 'A' at F000:FA6Eh, glyph DBh (the full block) through INT 1Fh's
    // vector: the program ends with a row of each.
    ChildRig child;
    // The vector for INT 1Fh is at 0000:007Ch, so DS is zeroed for LES and only then set to F000h.
    // The table starts at glyph 80h, which makes the block's offset (DBh - 80h) * 8. Its first row
    // has all bits set, so the AND passes the row of 'A' through unchanged if both reads found the
    // right place, and the result stays in AL as the exit code.
    const ChildRun r = child.run(
        "org 100h\nxor ax, ax\nmov ds, ax\nles si, [1Fh * 4]\nmov bl, [es:si + (0DBh - 80h) * 8]\n"
        "mov ax, 0F000h\nmov ds, ax\nmov al, [0FA6Eh + 41h * 8 + 1]\nand al, bl\n"
        "mov ah, 4Ch\nint 21h\n");
    EXPECT_EQ(r.stop_reason, "");
    EXPECT_EQ(r.exit_code, rom_glyph('A')[1]);
    // Without this, a character set of zeros would satisfy the comparison above.
    EXPECT_NE(r.exit_code, 0);
}

}  // namespace
}  // namespace pc
