// --dump-png and the README's pictures, from the reader programs as a user
// runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "host/pixels/png.h"
#include "host/pixels/tests/needs.h"
#include "machine/testing/scratch_dir.h"

namespace host::pixels {
namespace {

struct Result {
    // The exit code, or -1 when the run did not end by a normal exit, which matches none of the
    // statuses the tests expect.
    int status;
    std::string err;
};

Result run(const std::string& program, const std::string& args) {
    pc::testing::ScratchDir scratch;
    const std::string err = scratch.file("err");
    const std::string binary = program == "article_reader" ? ARTICLE_READER : SHOWCASE_READER;
    // A shell runs the line, so quotes and redirections inside `args` work. Standard error goes to
    // a file to be read back, and standard input is empty.
    const int raw = std::system((binary + " " + args + " 2>" + err + " </dev/null").c_str());
    std::ifstream f(err);
    std::stringstream s;
    s << f.rdbuf();
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, s.str()};
}

std::string disk_of(const std::string& program) {
    return program == "article_reader" ? ARTICLE_DISK : SHOWCASE_DISK;
}

std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // An unreadable file gives an empty vector, so callers check the size or compare the contents.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(DumpPng, IsTheRenderingOfTheLastScreenPixelForPixel) {
    Font font;
    READERS_LOAD_SYSTEM_FONT(font);
    pc::testing::ScratchDir dir;
    struct Case {
        const char* program;
        bool mono;
        const char* keys;
        // With false, the expected view keeps the cursor fields of a default ScreenView.
        bool exits;  // the run ends at DOS: the cursor is shown again
    } cases[] = {
        {"article_reader", false, "a b c F1 F1 F4 PgDn", false},
        {"article_reader", true, "a b c F1 F2", false},
        {"showcase_reader", false, "F1 F1 F1 F1 F5 F1", false},
        {"showcase_reader", true, "F1 F1 F1 F1", false},
        {"article_reader", false, "Esc", true},
        {"showcase_reader", true, "Esc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.program << " " << c.keys << " mono " << c.mono);
        // The same two names serve each case in turn, and the status check below comes before
        // either file is read.
        const std::string png = dir.file("s.png"), dump = dir.file("s.bin");
        const Result r = run(c.program, std::string("--headless --drive=C:") + disk_of(c.program) +
                                            (c.mono ? " --adapter=mono" : "") + " --keys='" +
                                            c.keys + "' --dump=" + dump + " --dump-png=" + png);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> cells = slurp(dump);
        // 25 rows of 80 cells, each a character byte and an attribute byte: 25 * 80 * 2 = 4000.
        ASSERT_EQ(cells.size(), 4000u);
        pc::ScreenView view;
        view.cells = cells.data();
        view.mono = c.mono;
        if (c.exits) {
            view.cursor_start = c.mono ? 0x0B : 0x06;
            view.cursor_end = c.mono ? 0x0C : 0x07;
            view.cursor_row = 24;
            view.cursor_column = 0;
        }
        Image image;
        render_text_screen(view, font, true, image);
        RgbImage decoded;
        std::string error;
        ASSERT_TRUE(read_png(png, decoded, error)) << error;
        EXPECT_EQ(decoded.width, 640);
        EXPECT_EQ(decoded.height, 400);
        EXPECT_TRUE(decoded.rgb == to_rgb(image).rgb);
        // A palette of the colours the screen uses, at the lowest bit depth
        // that holds them.
        std::set<uint8_t> used(image.pixels.begin(), image.pixels.end());
        // The depths used are 1, 2 and 4 bits: 2 colours fit in 1 bit, 3 need 2 bits, and 5
        // already need 4.
        const int depth = used.size() <= 2 ? 1 : used.size() <= 4 ? 2 : 4;
        const std::vector<uint8_t> bytes = slurp(png);
        // The offsets below follow from the PNG layout: 8 bytes of signature and 25 of the IHDR
        // chunk put the next chunk at byte 33. Its length is in bytes 33-36 and its name in 37-40.
        ASSERT_GT(bytes.size(), 41u);
        EXPECT_EQ(bytes[24], depth) << used.size() << " colours";
        EXPECT_EQ(bytes[25], 3) << "a palette PNG";
        EXPECT_EQ(std::string(bytes.begin() + 37, bytes.begin() + 41), "PLTE");
        // Byte 36 is the low byte of the big-endian chunk length. At three bytes a colour, 16
        // colours make 48, so the low byte alone holds the length.
        EXPECT_EQ(bytes[36], 3 * used.size()) << "the palette holds the colours used only";
    }
    // "-": the same PNG on standard output.
    const std::string args = std::string("--headless --drive=C:") + ARTICLE_DISK + " --keys='a'";
    ASSERT_EQ(run("article_reader", args + " --dump-png=" + dir.file("f.png")).status, 0);
    // The redirection is part of the arguments and reaches the shell in run(), which sends only
    // standard error elsewhere.
    ASSERT_EQ(run("article_reader", args + " --dump-png=- >" + dir.file("out.png")).status, 0);
    EXPECT_EQ(slurp(dir.file("out.png")), slurp(dir.file("f.png")));
}

// Spline draws its curve in CGA mode 04h on the built-in runner; the keys
// run out mid-run, and the PNG is that picture, each pixel as 2x2.
TEST(DumpPng, ChildsCgaGraphicsArePixelExact) {
    pc::testing::ScratchDir dir;
    const std::string png = dir.file("spline.png");
    const Result r =
        run("showcase_reader", std::string("--headless --coprocessor --drive=C:") + SHOWCASE_DISK +
                                   " --keys='F1 F1 F1 F1 F5 F3 F1' --dump-png=" + png);
    ASSERT_EQ(r.status, 0) << r.err;
    RgbImage image;
    std::string error;
    ASSERT_TRUE(read_png(png, image, error)) << error;
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    auto pixel = [&](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 3;
        // Packs the three bytes as 0xRRGGBB, so that a colour is a single int to compare and to
        // put in a set.
        return (image.rgb[at] << 16) | (image.rgb[at + 1] << 8) | image.rgb[at + 2];
    };
    std::set<int> colours;
    bool doubled = true;
    // Steps through the top left corners of the 2x2 blocks. The other three pixels of a block are
    // compared with that corner, so the set needs only the corner's colour.
    for (int y = 0; y < 400; y += 2)
        for (int x = 0; x < 640; x += 2) {
            const int c = pixel(x, y);
            colours.insert(c);
            doubled =
                doubled && pixel(x + 1, y) == c && pixel(x, y + 1) == c && pixel(x + 1, y + 1) == c;
        }
    EXPECT_TRUE(doubled);
    EXPECT_EQ(colours.size(), 4u) << "the background and the palette's three colours";
}

// A child in 40-column text with the blink bit off: 'A' in blue on bright
// white in its second cell. The keys run out at its key wait; --dump-text
// has 40 characters a row, and the PNG's cells are 16 pixels wide.
TEST(DumpPng, ChildsFortyColumnTextWithBrightBackgrounds) {
    pc::testing::ScratchDir dir;
    const std::string disk = dir.file("disk");
    // The child program is written into a copy, so the disk that the other tests use stays as it
    // was.
    std::filesystem::copy(SHOWCASE_DISK, disk);
    // Mode 1 is 40-column text, and CX = 2000h hides the cursor. Function 09h writes one 'A' with
    // attribute F1h at row 0, column 1. Port 3D8h then gets 08h, which keeps the video on with the
    // blink bit (20h) clear, so the F in F1h means bright white instead of blinking on grey. INT
    // 16h waits for a key, which holds the screen for the picture.
    dir.write("esc.asm",
              "bits 16\norg 100h\nmov ax, 1\nint 10h\nmov ah, 1\nmov cx, 2000h\nint 10h\n"
              "mov ah, 2\nxor bh, bh\nmov dx, 1\nint 10h\nmov ax, 0941h\nmov bx, 0F1h\n"
              "mov cx, 1\nint 10h\nmov dx, 3D8h\nmov al, 08h\nout dx, al\nxor ah, ah\n"
              "int 16h\nmov ax, 4C00h\nint 21h\n");
    const std::string nasm = NASM;
    // A missing assembler fails the test; it is not skipped.
    ASSERT_FALSE(nasm.empty()) << "nasm was not found: install Debian's nasm package";
    ASSERT_EQ(
        std::system((nasm + " -f bin -o " + disk + "/ESC.EXE " + dir.file("esc.asm")).c_str()), 0);
    const std::string png = dir.file("forty.png"), text = dir.file("forty.txt");
    const Result r = run("showcase_reader", "--headless --drive=C:" + disk +
                                                " --keys='F1 F1 F1 F1 F5 F1 F1' --dump-png=" + png +
                                                " --dump-text=" + text);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> rows = slurp(text);
    // Only the first row matters here: everything up to the first newline.
    const std::string first(rows.begin(), std::find(rows.begin(), rows.end(), '\n'));
    // One blank, the 'A' and 38 blanks make the 40 characters of the row.
    EXPECT_EQ(first, " A" + std::string(38, ' '));
    RgbImage image;
    std::string error;
    ASSERT_TRUE(read_png(png, image, error)) << error;
    ASSERT_EQ(image.width, 640);
    auto pixel = [&](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 3;
        return (image.rgb[at] << 16) | (image.rgb[at + 1] << 8) | image.rgb[at + 2];
    };
    int blue = 0, white = 0, other = 0;
    bool doubled = true;
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; x += 2) {
            const int c = pixel(x, y);
            blue += c == 0x0000AA;
            white += c == 0xFFFFFF;
            // Blue is attribute colour 1 and bright white is colour 15. Anything else, such as the
            // grey AAAAAA of colour 7, is counted here and fails the test.
            other += c != 0x0000AA && c != 0xFFFFFF;
            doubled = doubled && pixel(x + 1, y) == c;
            EXPECT_EQ(pixel(x - 16, y), 0) << "the first cell is blank, black";
        }
    EXPECT_GT(blue, 8) << "the glyph";
    EXPECT_GT(white, 8) << "the background: bright white, not grey";
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(doubled) << "each glyph pixel two wide";
}

// The picture is 640 pixels wide and 25 glyphs of --font high, a text
// screen and a CGA graphics mode alike (640x400 only in an 8x16 font).
TEST(DumpPng, FontHeightSetsThePicturesHeight) {
    pc::testing::ScratchDir dir;
    const struct {
        int height;
        const char* program;
        const char* args;
    } cases[] = {
        {8, "article_reader", "--keys='a'"},
        {14, "article_reader", "--keys='a b c F1 F1 F4'"},
        {14, "showcase_reader", "--coprocessor --keys='F1 F1 F1 F1 F5 F3 F1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.program << " " << c.args << " in 8x" << c.height);
        // A PSF1 header: two magic bytes, mode 0 for 256 glyphs, and the glyph height. The braces
        // build the string from single characters, so the zero byte is kept where a C string would
        // end.
        std::string font = {'\x36', '\x04', 0, static_cast<char>(c.height)};
        // The glyph bytes are only a varied pattern; their number is what matters, 256 glyphs of
        // `height` bytes each.
        for (int i = 0; i < 256 * c.height; ++i) font += static_cast<char>(i * 37);
        const std::string png = dir.file("s.png");
        const Result r =
            run(c.program, "--headless --drive=C:" + disk_of(c.program) + " " + c.args +
                               " --font=" + dir.write("f.psf", font) + " --dump-png=" + png);
        ASSERT_EQ(r.status, 0) << r.err;
        RgbImage decoded;
        std::string error;
        ASSERT_TRUE(read_png(png, decoded, error)) << error;
        EXPECT_EQ(decoded.width, 640);
        // Height 8 gives 200 rows and height 14 gives 350. The last case shows graphics, whose 200
        // lines must fill the same 350 rows.
        EXPECT_EQ(decoded.height, 25 * c.height);
    }
}

// Each bad option must end the run with status 2 and a single line on standard error that starts
// with the program's name, before any output is made.
TEST(DumpPng, BadPathsAndPictureOptionsStopTheRunAtStart) {
    pc::testing::ScratchDir dir;
    const std::string text = dir.write("text.psf", "not a font");
    const std::string file = dir.write("file", "x");
    const std::string cases[] = {
        "--dump-png=/no/such/dir/s.png",
        "--dump-png=" + dir.path(),
        "--dump-png=",
        "--font=" + dir.file("missing.psf"),
        "--font=" + text,
        "--screenshot-dir=/no/such/dir",
        "--screenshot-dir=" + file,
        "--scale=0",
        "--scale=17",
        "--scale=two",
        "--window --headless",
        "--aspect=yes",
        "--window=1",
    };
    for (const std::string& args : cases) {
        // A dump is asked for in each run as a probe: the file would exist if the program had gone
        // on to run.
        const std::string dump = dir.file("dump");
        const Result r = run("article_reader", "--headless --dump=" + dump + " " + args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
        EXPECT_EQ(r.err.rfind("article_reader: ", 0), 0u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dump)) << args << ": the run went on";
    }
}

// docs/*.png against a fresh rendering of the walks in docs/pictures.list.
TEST(DocsPictures, AreWhatTheirWalksShowNow) {
    Font font;
    READERS_LOAD_SYSTEM_FONT(font);
    std::ifstream list(DOCS_DIR "/pictures.list");
    ASSERT_TRUE(list) << DOCS_DIR "/pictures.list";
    pc::testing::ScratchDir dir;
    std::string line;
    int pictures = 0;
    while (std::getline(list, line)) {
        // A line holds a file name, a program, an adapter and then the keys. For example, "x.png
        // article_reader mono F1 F2" gives the keys "F1 F2", joined again by single blanks.
        std::istringstream words(line);
        std::string file, program, adapter, key, keys;
        // Blank lines fail the extraction and are skipped, as are lines that start with '#'. After
        // a successful extraction the word has at least one character, so file[0] exists.
        if (!(words >> file) || file[0] == '#') continue;
        words >> program >> adapter;
        while (words >> key) keys += (keys.empty() ? "" : " ") + key;
        ++pictures;
        const std::string fresh = dir.file(file);
        const Result r =
            run(program, "--headless --drive=C:" + disk_of(program) + " --adapter=" + adapter +
                             " --keys='" + keys + "' --dump-png=" + fresh);
        ASSERT_EQ(r.status, 0) << line << ": " << r.err;
        RgbImage want, got;
        std::string error;
        ASSERT_TRUE(read_png(DOCS_DIR "/" + file, want, error)) << error;
        ASSERT_TRUE(read_png(fresh, got, error)) << error;
        // Decoded pixels are compared, not file bytes, so a file that was only compressed
        // differently still passes. The sizes are compared too, since pictures of different shapes
        // can have equally many pixels.
        EXPECT_TRUE(want.width == got.width && want.height == got.height && want.rgb == got.rgb)
            << "docs/" << file << " is stale: run scripts/pictures.sh";
    }
    // Without this, a list with no entries would pass without checking anything.
    EXPECT_GE(pictures, 1);
}

}  // namespace
}  // namespace host::pixels
