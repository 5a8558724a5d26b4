// The readers in a detached tmux session, driven as a person would drive
// them: keys sent with send-keys, the screen read back with capture-pane and
// compared with the headless run of the same keys.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/demo_runner/tests/fake_x_server.h"
#include "host/pixels/png.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string run_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    pclose(p);
    return out;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) lines.push_back(line);
    return lines;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The words of a --keys list as tmux send-keys names.
std::string tmux_key(const std::string& word) {
    if (word == "Esc") return "Escape";
    if (word == "PgUp") return "PPage";
    if (word == "PgDn") return "NPage";
    if (word == "Plus") return "+";
    if (word == "Minus") return "-";
    return word;  // F1..F10, Home, End, Up, Down, Enter, Space, characters
}

std::vector<std::string> words(const std::string& list) {
    std::vector<std::string> out;
    std::stringstream s(list);
    std::string w;
    while (s >> w) out.push_back(w);
    return out;
}

class Tmux {
  public:
    Tmux() {
        dir_ = fs::temp_directory_path() /
               ("reader-tmux-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "tmux.conf") << "set -g escape-time 0\n"
                                          << "set -g default-terminal tmux-256color\n"
                                          << "set -g remain-on-exit on\n"
                                          << "set -g status off\n";
    }
    ~Tmux() {
        tmux("kill-server");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    const fs::path& dir() const { return dir_; }

    std::string tmux(const std::string& args) {
        return run_output(std::string(TMUX_PROGRAM) + " -S " + quote((dir_ / "sock").string()) +
                          " -f " + quote((dir_ / "tmux.conf").string()) + " " + args +
                          " 2>/dev/null");
    }
    void start(const std::string& command, int columns = 80, int rows = 25,
               const std::string& env = "") {
        tmux("new-session -d -s t -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
             " " + quote("env LANG=C.UTF-8 LC_ALL=C.UTF-8 ESCDELAY=10 " + env + " " + command));
    }
    void send(const std::string& key) { tmux("send-keys -t t " + quote(key)); }
    // Sends the keys of a --keys list one by one; after Esc a pause longer
    // than the escape delay, so that the next key is not read as Alt+key.
    void send_list(const std::string& list) {
        for (const std::string& w : words(list)) {
            send(tmux_key(w));
            std::this_thread::sleep_for(w == "Esc" ? 80ms : 10ms);
        }
    }
    std::string capture(bool escapes = false) {
        return tmux(std::string("capture-pane -p -N -t t") + (escapes ? " -e" : ""));
    }
    std::string format(const std::string& f) { return tmux("display-message -p -t t " + quote(f)); }
    bool dead() { return format("#{pane_dead}").rfind("1", 0) == 0; }
    int pane_pid() { return std::atoi(format("#{pane_pid}").c_str()); }

    // Waits until the condition holds on the captured screen.
    bool wait_for(const std::function<bool(const std::string&)>& ok,
                  std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            if (ok(capture())) return true;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

  private:
    static inline int counter_ = 0;
    fs::path dir_;
};

std::string reader_command(const std::string& extra = "") {
    return std::string(ARTICLE_READER) + " --drive=C:" + ARTICLE_DISK + " " + extra;
}

struct Headless {
    std::vector<std::string> rows;  // 25 rows of glyphs, trailing blanks removed
    std::string cells;              // the 4000 bytes
};

Headless headless(const std::string& keys, const std::string& extra = "") {
    const fs::path dir = fs::temp_directory_path();
    const fs::path text = dir / ("reader-headless-" + std::to_string(getpid()) + ".txt");
    const fs::path dump = dir / ("reader-headless-" + std::to_string(getpid()) + ".bin");
    const std::string command = reader_command(extra) + " --headless --keys=" + quote(keys) +
                                " --dump-text=" + quote(text.string()) +
                                " --dump=" + quote(dump.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Headless h;
    for (const std::string& row : split_lines(read_text(text))) h.rows.push_back(rtrim(row));
    h.cells = read_text(dump);
    fs::remove(text);
    fs::remove(dump);
    return h;
}

std::vector<std::string> screen_rows(const std::string& capture, int top = 0, int left = 0) {
    std::vector<std::string> rows;
    auto lines = split_lines(capture);
    for (int r = top; r < top + 25 && r < static_cast<int>(lines.size()); ++r) {
        // Columns are cells; each glyph is one UTF-8 character.
        const std::string& line = lines[r];
        std::string row;
        int column = 0;
        for (size_t i = 0; i < line.size();) {
            size_t len = 1;
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (c >= 0xF0)
                len = 4;
            else if (c >= 0xE0)
                len = 3;
            else if (c >= 0xC0)
                len = 2;
            if (column >= left && column < left + 80) row += line.substr(i, len);
            ++column;
            i += len;
        }
        rows.push_back(rtrim(row));
    }
    return rows;
}

std::string join(const std::vector<std::string>& rows) {
    std::string out;
    for (const auto& r : rows) out += r + "\n";
    return out;
}

// ---- colours as capture-pane -e reports them

struct Cell {
    std::string glyph;
    int fg = -1, bg = -1;  // 256-colour index, or 0x1000000 | RGB; -1 default
    bool bold = false, underline = false, blink = false, reverse = false;
};

std::vector<std::vector<Cell>> parse_sgr_screen(const std::string& capture) {
    std::vector<std::vector<Cell>> rows;
    Cell pen;  // carries over from line to line
    for (const std::string& line : split_lines(capture)) {
        std::vector<Cell> row;
        for (size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                size_t end = line.find('m', i);
                if (end == std::string::npos) break;
                std::vector<int> p;
                std::stringstream s(line.substr(i + 2, end - i - 2));
                std::string n;
                while (std::getline(s, n, ';')) p.push_back(n.empty() ? 0 : std::atoi(n.c_str()));
                if (p.empty()) p.push_back(0);
                for (size_t k = 0; k < p.size(); ++k) {
                    const int v = p[k];
                    auto extended = [&](int& target) {
                        if (k + 2 < p.size() && p[k + 1] == 5) {
                            target = p[k + 2];
                            k += 2;
                        } else if (k + 4 < p.size() && p[k + 1] == 2) {
                            target = 0x1000000 | (p[k + 2] << 16) | (p[k + 3] << 8) | p[k + 4];
                            k += 4;
                        }
                    };
                    if (v == 0)
                        pen = Cell{};
                    else if (v == 1)
                        pen.bold = true;
                    else if (v == 4)
                        pen.underline = true;
                    else if (v == 5)
                        pen.blink = true;
                    else if (v == 7)
                        pen.reverse = true;
                    else if (v == 22)
                        pen.bold = false;
                    else if (v == 24)
                        pen.underline = false;
                    else if (v == 25)
                        pen.blink = false;
                    else if (v == 27)
                        pen.reverse = false;
                    else if (v >= 30 && v <= 37)
                        pen.fg = v - 30;
                    else if (v >= 90 && v <= 97)
                        pen.fg = v - 90 + 8;
                    else if (v == 39)
                        pen.fg = -1;
                    else if (v >= 40 && v <= 47)
                        pen.bg = v - 40;
                    else if (v >= 100 && v <= 107)
                        pen.bg = v - 100 + 8;
                    else if (v == 49)
                        pen.bg = -1;
                    else if (v == 38)
                        extended(pen.fg);
                    else if (v == 48)
                        extended(pen.bg);
                }
                i = end + 1;
                continue;
            }
            size_t len = 1;
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (c >= 0xF0)
                len = 4;
            else if (c >= 0xE0)
                len = 3;
            else if (c >= 0xC0)
                len = 2;
            Cell cell = pen;
            cell.glyph = line.substr(i, len);
            row.push_back(cell);
            i += len;
        }
        rows.push_back(row);
    }
    return rows;
}

// The colour adapter's palette, by attribute colour number.
const uint32_t ADAPTER_RGB[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The RGB of a 256-colour palette entry (the cube and the grey ramp).
uint32_t rgb_of_256(int index) {
    if (index >= 232) {
        const uint32_t v = static_cast<uint32_t>(8 + 10 * (index - 232));
        return v << 16 | v << 8 | v;
    }
    const int i = index - 16;
    auto level = [](int l) { return static_cast<uint32_t>(l == 0 ? 0 : 55 + 40 * l); };
    return level(i / 36) << 16 | level(i / 6 % 6) << 8 | level(i % 6);
}

bool close_to(uint32_t a, uint32_t b) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 45 || d < -45) return false;
    }
    return true;
}

// Every cell's colours on a 256-colour terminal are the nearest palette
// entries of the attribute byte's adapter colours.
void expect_colours_256(const std::string& capture, const std::string& cells, int top, int left) {
    auto screen = parse_sgr_screen(capture);
    ASSERT_GE(screen.size(), static_cast<size_t>(top + 25));
    int checked = 0;
    for (int r = 0; r < 25; ++r) {
        const auto& row = screen[top + r];
        for (int c = 0; c < 80 && left + c < static_cast<int>(row.size()); ++c) {
            const Cell& cell = row[left + c];
            const uint8_t attribute = static_cast<uint8_t>(cells[(r * 80 + c) * 2 + 1]);
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c << " attribute "
                                            << std::hex << int{attribute});
            ASSERT_GE(cell.bg, 16);
            EXPECT_TRUE(close_to(rgb_of_256(cell.bg), ADAPTER_RGB[(attribute >> 4) & 7]));
            if (cell.glyph != " ") {
                ASSERT_GE(cell.fg, 16);
                EXPECT_TRUE(close_to(rgb_of_256(cell.fg), ADAPTER_RGB[attribute & 15]));
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 1500);
}

// ---- the screen, cell for cell

struct Walk {
    const char* name;
    const char* keys;
};

const Walk WALKS[] = {
    {"title panel", ""},
    {"front matter", "Space Space"},
    {"main menu", "Space Space Space Space"},
    {"an article, paged and scrolled",
     "Space Space Space Space F1 F1 Plus Plus Down Down Minus PgDn End Up"},
    {"the longest article, keypad keys", "Space Space Space Space F6 F6 F2 + + + Home PgDn"},
    {"back out with Esc", "Space Space Space Space F6 F6 F2 Esc Esc"},
    {"colour settings", "Space Space Space Space F2 F2 F1 F3 F4 F4 F4"},
};

TEST(TerminalScreen, MatchesTheHeadlessRunCellForCell) {
    for (const Walk& walk : WALKS) {
        SCOPED_TRACE(walk.name);
        const Headless expected = headless(walk.keys);
        ASSERT_EQ(expected.rows.size(), 25u);
        Tmux tmux;
        tmux.start(reader_command());
        ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }));
        tmux.send_list(walk.keys);
        const bool same =
            tmux.wait_for([&](const std::string& s) { return screen_rows(s) == expected.rows; });
        EXPECT_TRUE(same) << "terminal:\n"
                          << join(screen_rows(tmux.capture())) << "headless:\n"
                          << join(expected.rows);
        if (same && std::string(walk.name) == "colour settings")
            expect_colours_256(tmux.capture(true), expected.cells, 0, 0);
        if (same && std::string(walk.name) == "title panel")
            expect_colours_256(tmux.capture(true), expected.cells, 0, 0);
    }
}

// Where the terminal's description pads its sequences (vt100's), ncurses
// draws the cells itself: the same screens (but for the colour settings,
// whose prompt line in one colour on itself a terminal without colours
// shows as blanks).
TEST(TerminalScreen, TerminalDrawnThroughNcursesMatchesTheHeadlessRun) {
    for (const Walk& walk : WALKS) {
        if (std::string(walk.name) == "colour settings") continue;
        SCOPED_TRACE(walk.name);
        const Headless expected = headless(walk.keys);
        Tmux tmux;
        tmux.start(reader_command(), 80, 25, "TERM=vt100");
        ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }));
        tmux.send_list(walk.keys);
        EXPECT_TRUE(tmux.wait_for([&](const std::string& s) {
            return screen_rows(s) == expected.rows;
        })) << "terminal:\n"
            << join(screen_rows(tmux.capture())) << "headless:\n"
            << join(expected.rows);
    }
}

TEST(TerminalScreen, TypedAheadKeysOpenTheReaderAtAnArticle) {
    const char* keys = "Space Space Space Space F6 F6 F2 PgDn";
    const Headless expected = headless(keys);
    Tmux tmux;
    tmux.start(reader_command(std::string("--keys=") + quote(keys)));
    EXPECT_TRUE(tmux.wait_for([&](const std::string& s) {
        return screen_rows(s) == expected.rows;
    })) << join(screen_rows(tmux.capture()));
    // The user's own keys follow the typed-ahead ones.
    tmux.send("NPage");
    const Headless next = headless(std::string(keys) + " PgDn");
    EXPECT_TRUE(tmux.wait_for([&](const std::string& s) { return screen_rows(s) == next.rows; }));
}

TEST(TerminalScreen, EightColourTerminalUsesTheTerminalsColourOrder) {
    const Headless expected = headless("");
    Tmux tmux;
    tmux.start(reader_command(), 80, 25, "TERM=xterm");
    ASSERT_TRUE(
        tmux.wait_for([&](const std::string& s) { return screen_rows(s) == expected.rows; }));
    // Title panel: bright white (0Fh) is the terminal's white, bold, on black.
    auto screen = parse_sgr_screen(tmux.capture(true));
    EXPECT_EQ(screen[0][0].fg, 7);
    EXPECT_TRUE(screen[0][0].bold);
    EXPECT_EQ(screen[0][0].bg, 0);
    // Colour settings, black on adapter blue (1): the terminal's blue is 4.
    const char* keys = "Space Space Space Space F2 F2 F1 F3 F3 F3 F3 F3";
    tmux.send_list(keys);
    const Headless coloured = headless(keys);
    ASSERT_TRUE(
        tmux.wait_for([&](const std::string& s) { return screen_rows(s) == coloured.rows; }));
    screen = parse_sgr_screen(tmux.capture(true));
    EXPECT_EQ(screen[0][0].bg, 4);
    EXPECT_EQ(screen[0][0].fg, 0);
    EXPECT_FALSE(screen[0][0].bold);
    // The prompt line in 04h: adapter red, the terminal's red (1).
    const uint8_t prompt = static_cast<uint8_t>(coloured.cells[(23 * 80 + 20) * 2 + 1]);
    EXPECT_EQ(prompt, 0x04);
    EXPECT_EQ(screen[23][20].fg, 1);
}

TEST(TerminalScreen, NoColorAndMonochromeShowRenditionsOnly) {
    {
        Tmux tmux;
        tmux.start(reader_command(), 80, 25, "NO_COLOR=1");
        const Headless expected = headless("");
        ASSERT_TRUE(
            tmux.wait_for([&](const std::string& s) { return screen_rows(s) == expected.rows; }));
        for (const auto& row : parse_sgr_screen(tmux.capture(true)))
            for (const Cell& cell : row) {
                EXPECT_EQ(cell.fg, -1);
                EXPECT_EQ(cell.bg, -1);
            }
    }
    {
        Tmux tmux;
        tmux.start(reader_command("--adapter=mono"));
        const Headless expected = headless("", "--adapter=mono");
        ASSERT_TRUE(
            tmux.wait_for([&](const std::string& s) { return screen_rows(s) == expected.rows; }));
        auto screen = parse_sgr_screen(tmux.capture(true));
        // Frame 07h normal; prompt line 0Fh bright.
        EXPECT_FALSE(screen[0][0].bold);
        EXPECT_EQ(screen[0][0].fg, -1);
        const uint8_t prompt = static_cast<uint8_t>(expected.cells[(23 * 80 + 20) * 2 + 1]);
        EXPECT_EQ(screen[23][20].bold, (prompt & 0x08) != 0);
    }
}

TEST(TerminalScreen, LargerTerminalCentresTheScreenInTheBorderColour) {
    const char* keys = "Space Space Space Space F2 F4 F4 F4 F4 F4 F4";  // border 6, brown
    const Headless expected = headless(keys);
    Tmux tmux;
    tmux.start(reader_command(), 100, 31);
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }));
    tmux.send_list(keys);
    ASSERT_TRUE(tmux.wait_for([&](const std::string& s) {
        return screen_rows(s, 3, 10) == expected.rows;
    })) << tmux.capture();
    const std::string capture = tmux.capture(true);
    expect_colours_256(capture, expected.cells, 3, 10);
    auto screen = parse_sgr_screen(capture);
    for (auto [r, c] : {std::pair{0, 0}, std::pair{1, 50}, std::pair{10, 5}, std::pair{10, 95},
                        std::pair{30, 99}}) {
        ASSERT_LT(static_cast<size_t>(c), screen[r].size()) << r << "," << c;
        EXPECT_EQ(screen[r][c].bg, 130) << r << "," << c;  // brown
    }
}

// Rows that only move go by scrolling part of the terminal; what the scroll
// opens is drawn whole, margins included, in the right colours.
TEST(TerminalScreen, ScrolledArticleMatchesTheHeadlessRunInColour) {
    const char* keys =
        "Space Space Space Space F1 F1 Plus Down Down Down Up Up PgDn Down Minus Up End Up";
    const Headless expected = headless(keys);
    struct Size {
        int columns, rows, top, left;
    };
    for (const Size size : {Size{80, 25, 0, 0}, Size{100, 31, 3, 10}}) {
        SCOPED_TRACE(testing::Message() << size.columns << "x" << size.rows);
        Tmux tmux;
        tmux.start(reader_command(), size.columns, size.rows);
        ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }));
        tmux.send_list(keys);
        ASSERT_TRUE(tmux.wait_for([&](const std::string& s) {
            return screen_rows(s, size.top, size.left) == expected.rows;
        })) << tmux.capture();
        const std::string capture = tmux.capture(true);
        expect_colours_256(capture, expected.cells, size.top, size.left);
        if (size.left > 0) {
            // Every margin cell has the background of the corner, which
            // nothing but the margin ever covers (a cell past a row's end
            // is one tmux left out as plain).
            auto screen = parse_sgr_screen(capture);
            auto bg = [&](int r, int c) {
                return static_cast<size_t>(c) < screen[r].size() ? screen[r][c].bg : -1;
            };
            for (int r = 0; r < size.rows; ++r)
                for (int c : {0, size.left - 1, size.left + 80, size.columns - 1})
                    EXPECT_EQ(bg(r, c), bg(0, 0)) << r << "," << c;
        }
    }
}

// On terminals whose erase gives the background colour (xterm's) and on
// those where it does not (tmux's own), with the terminal's size changed
// under the reader: each screen matches the headless run, margins in the
// border colour, the cursor hidden as the panels hide it.
TEST(TerminalScreen, ResizedTerminalIsClearedAndDrawnAgainInTheBorderColour) {
    const char* keys = "Space Space Space Space F2 F4 F4 F4 F4 F4 F4 Esc F1 F1 Plus";  // border 6
    const Headless expected = headless(keys);
    struct Size {
        int columns, rows, top, left;
    };
    for (const char* term : {"xterm-256color", "tmux-256color"}) {
        SCOPED_TRACE(term);
        Tmux tmux;
        tmux.start(reader_command(), 80, 25, std::string("TERM=") + term);
        ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }));
        EXPECT_EQ(tmux.format("#{cursor_flag} #{alternate_on}"), "0 1\n");
        tmux.send_list(keys);
        for (const Size size :
             {Size{80, 25, 0, 0}, Size{100, 31, 3, 10}, Size{90, 27, 1, 5}, Size{80, 25, 0, 0}}) {
            SCOPED_TRACE(testing::Message() << size.columns << "x" << size.rows);
            tmux.tmux("resize-window -t t -x " + std::to_string(size.columns) + " -y " +
                      std::to_string(size.rows));
            ASSERT_TRUE(tmux.wait_for([&](const std::string& s) {
                return screen_rows(s, size.top, size.left) == expected.rows;
            })) << tmux.capture();
            const std::string capture = tmux.capture(true);
            expect_colours_256(capture, expected.cells, size.top, size.left);
            // Nothing of the picture before the resize is left above or
            // below the screen.
            const std::vector<std::string> lines = split_lines(tmux.capture());
            for (int r = 0; r < static_cast<int>(lines.size()); ++r)
                if (r < size.top || r >= size.top + 25) {
                    EXPECT_EQ(rtrim(lines[r]), "") << r;
                }
            // The side margins (rows above and below that tmux keeps as
            // erased in a colour are left out of its capture).
            auto screen = parse_sgr_screen(capture);
            for (int r = size.top; r < size.top + 25 && size.left > 0; ++r) {
                ASSERT_LT(static_cast<size_t>(size.columns - 1), screen[r].size()) << r;
                for (int c : {0, size.left - 1, size.left + 80, size.columns - 1})
                    EXPECT_EQ(screen[r][c].bg, 130) << r << "," << c;
            }
            EXPECT_EQ(tmux.format("#{cursor_flag}"), "0\n");
        }
    }
}

// Keys typed while the terminal is too small are held, and act once it
// is large enough.
void expect_keys_held_until_large_enough(Tmux& tmux) {
    tmux.send_list("Space Space Space Space F1");
    std::this_thread::sleep_for(200ms);
    tmux.tmux("resize-window -t t -x 80 -y 25");
    const Headless expected = headless("Space Space Space Space F1");
    EXPECT_TRUE(tmux.wait_for([&](const std::string& s) {
        return screen_rows(s) == expected.rows;
    })) << tmux.capture();
}

TEST(TerminalScreen, SmallTerminalSaysSoAndKeepsTheKeys) {
    Tmux tmux;
    tmux.start(reader_command(), 80, 23);
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("80x23") != s.npos; }));
    auto lines = split_lines(tmux.capture());
    ASSERT_EQ(lines.size(), 23u);
    int text_rows = 0;
    for (size_t r = 0; r < lines.size(); ++r) {
        if (rtrim(lines[r]).empty()) continue;
        ++text_rows;
        EXPECT_EQ(r, 11u);
        EXPECT_NE(lines[r].find("80x24"), std::string::npos);
        const size_t lead = lines[r].find_first_not_of(' ');
        const size_t trail = 80 - rtrim(lines[r]).size();
        EXPECT_LE(lead > trail ? lead - trail : trail - lead, 1u);
    }
    EXPECT_EQ(text_rows, 1);
    expect_keys_held_until_large_enough(tmux);
}

TEST(TerminalScreen, NonUtf8LocaleFallsBackToAsciiAndSaysSoAtExit) {
    Tmux tmux;
    const fs::path err = tmux.dir() / "stderr";
    tmux.start("sh -c " + quote(reader_command() + " 2>" + quote(err.string())), 80, 25,
               "LANG=C LC_ALL=C");
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }));
    const std::string screen = tmux.capture();
    EXPECT_EQ(screen.find("\xe2\x95\x90"), std::string::npos);  // no U+2550
    tmux.send("Escape");
    ASSERT_TRUE(tmux.wait_for([&](const std::string&) { return tmux.dead(); }));
    const std::string message = read_text(err);
    EXPECT_NE(message.find("not UTF-8"), std::string::npos) << message;
    EXPECT_EQ(split_lines(message).size(), 1u) << message;
}

// ---- the terminal given back on every way out

struct Ending {
    const char* name;
    int signal;       // sent with kill(2); 0: a key instead
    const char* key;  // sent with send-keys
    int status;       // the shell's $?
};

const Ending ENDINGS[] = {
    {"Esc on the title panel", 0, "Escape", 0}, {"Ctrl-C", 0, "C-c", 130},
    {"SIGINT", SIGINT, nullptr, 130},           {"SIGTERM", SIGTERM, nullptr, 143},
    {"SIGHUP", SIGHUP, nullptr, 129},           {"SIGQUIT", SIGQUIT, nullptr, 131},
    {"SIGSEGV", SIGSEGV, nullptr, 139},         {"SIGABRT", SIGABRT, nullptr, 134},
    {"SIGUSR1", SIGUSR1, nullptr, 138},         {"SIGUSR2", SIGUSR2, nullptr, 140},
    {"SIGALRM", SIGALRM, nullptr, 142},         {"SIGVTALRM", SIGVTALRM, nullptr, 154},
    {"SIGPROF", SIGPROF, nullptr, 155},         {"SIGXCPU", SIGXCPU, nullptr, 152},
    {"SIGXFSZ", SIGXFSZ, nullptr, 153},         {"SIGPIPE", SIGPIPE, nullptr, 141},
};

int child_of(int pid) {
    const std::string children =
        read_text("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    return std::atoi(children.c_str());
}

// Runs `command` from a shell in tmux once for each way out, `started`
// telling when it is up, and checks that the terminal is as the shell had
// it: its modes, its screen (`shown` gone), the cursor, the keypad, the
// title, and nothing left in the temporary folder.
void expect_terminal_back_on_every_way_out(const std::string& command,
                                           const std::function<bool(Tmux&)>& started,
                                           const std::string& shown, bool child_keys = false) {
    for (const Ending& ending : ENDINGS) {
        // Esc and Ctrl-C are a child's own keys while it runs.
        if (child_keys && ending.key &&
            (std::string(ending.key) == "Escape" || std::string(ending.key) == "C-c"))
            continue;
        SCOPED_TRACE(ending.name);
        Tmux tmux;
        const std::string d = tmux.dir().string();
        fs::create_directories(d + "/tmp");
        const std::string script =
            "printf '\\033]2;SHELL-TITLE\\007'; echo SHELL-SCREEN-MARK; stty -g > " +
            quote(d + "/before") + "; " + command + " 2>/dev/null; echo $? > " +
            quote(d + "/status") + "; stty -g > " + quote(d + "/after") + "; echo DONE; sleep 30";
        tmux.start("sh -c " + quote(script), 80, 25, "TMPDIR=" + quote(d + "/tmp"));
        ASSERT_TRUE(started(tmux)) << tmux.capture();
        if (ending.signal) {
            const int reader = child_of(tmux.pane_pid());
            ASSERT_GT(reader, 0);
            kill(reader, ending.signal);
        } else {
            tmux.send(ending.key);
        }
        ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("DONE") != s.npos; }))
            << tmux.capture();
        EXPECT_EQ(std::atoi(read_text(d + "/status").c_str()), ending.status);
        EXPECT_EQ(read_text(d + "/after"), read_text(d + "/before"));
        const std::string screen = tmux.capture();
        EXPECT_NE(screen.find("SHELL-SCREEN-MARK"), std::string::npos) << screen;
        EXPECT_EQ(screen.find(shown), std::string::npos) << screen;
        EXPECT_EQ(tmux.format("#{cursor_flag} #{keypad_cursor_flag} #{keypad_flag}"), "1 0 0\n");
        EXPECT_EQ(tmux.format("#{pane_title}"), "SHELL-TITLE\n") << "the old title is back";
        EXPECT_TRUE(fs::is_empty(d + "/tmp")) << "left behind in " << d << "/tmp";
    }
}

TEST(TerminalRestore, ModesAndShellScreenComeBackOnEveryWayOut) {
    expect_terminal_back_on_every_way_out(
        reader_command(),
        [](Tmux& tmux) {
            return tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; });
        },
        "Issue");
}

TEST(ShowcaseReader, MatchesTheHeadlessRunInTheTerminal) {
#ifndef SHOWCASE_READER
    GTEST_SKIP() << "showcase_reader is not built yet";
#else
    const std::string base = std::string(SHOWCASE_READER) + " --drive=C:" + SHOWCASE_DISK;
    for (const char* keys : {"", "Space Space", "Space Space Space F1 PgDn"}) {
        SCOPED_TRACE(keys);
        const std::string text = (fs::temp_directory_path() / "showcase-headless.txt").string();
        ASSERT_EQ(
            std::system((base + " --headless --keys=" + quote(keys) + " --dump-text=" + quote(text))
                            .c_str()),
            0);
        std::vector<std::string> expected;
        for (const auto& row : split_lines(read_text(text))) expected.push_back(rtrim(row));
        Tmux tmux;
        tmux.start(base);
        ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return !rtrim(s).empty(); }));
        std::this_thread::sleep_for(200ms);
        tmux.send_list(keys);
        EXPECT_TRUE(tmux.wait_for([&](const std::string& s) { return screen_rows(s) == expected; }))
            << join(screen_rows(tmux.capture()));
    }
#endif
}

// ---- small terminals, resizes, Ctrl-Z, the title, messages

TEST(SmallTerminals, EightyByTwentyFourShowsRowsZeroToTwentyThree) {
    const char* keys = "Space Space Space Space F1 F1 PgDn";
    const Headless expected = headless(keys);
    Tmux tmux;
    tmux.start(reader_command(), 80, 24);
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }))
        << tmux.capture();
    tmux.send_list(keys);
    const std::vector<std::string> first_24(expected.rows.begin(), expected.rows.begin() + 24);
    EXPECT_TRUE(tmux.wait_for([&](const std::string& s) { return screen_rows(s) == first_24; }))
        << join(screen_rows(tmux.capture())) << "headless:\n"
        << join(expected.rows);
    EXPECT_EQ(split_lines(tmux.capture()).size(), 24u);
}

// The whole message, as the rows of the capture that hold text.
std::string shown_text(const std::string& capture) {
    std::string text;
    for (const std::string& line : split_lines(capture)) {
        const std::string row = rtrim(line);
        const size_t lead = row.find_first_not_of(' ');
        if (lead == std::string::npos) continue;
        if (!text.empty()) text += ' ';
        text.append(row, lead, std::string::npos);
    }
    return text;
}

TEST(SmallTerminals, TooSmallLineIsRepaintedWholeAtEveryResize) {
    Tmux tmux;
    tmux.start(reader_command(), 100, 30);
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }));
    struct Step {
        int columns, rows;
    } steps[] = {{60, 20}, {70, 22}, {30, 12}, {79, 40}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.columns) + "x" + std::to_string(step.rows));
        tmux.tmux("resize-window -t t -x " + std::to_string(step.columns) + " -y " +
                  std::to_string(step.rows));
        const std::string expected = "The terminal is " + std::to_string(step.columns) + "x" +
                                     std::to_string(step.rows) +
                                     "; the reader needs 80x24. Keys are held; Ctrl-C quits.";
        // Nothing else on the screen: no frame left from before, no old size.
        EXPECT_TRUE(tmux.wait_for([&](const std::string& s) { return shown_text(s) == expected; }))
            << tmux.capture();
        for (const std::string& line : split_lines(tmux.capture()))
            EXPECT_LE(rtrim(line).size(), static_cast<size_t>(step.columns));
    }
    expect_keys_held_until_large_enough(tmux);
}

TEST(SmallTerminals, TerminalThatCannotPlaceTheCursorIsRefused) {
    Tmux tmux;
    const fs::path err = tmux.dir() / "stderr";
    tmux.start("sh -c " + quote(reader_command() + " 2>" + quote(err.string()) +
                                "; echo status $?; sleep 30"),
               80, 25, "TERM=dumb");
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("status") != s.npos; }));
    EXPECT_NE(tmux.capture().find("status 2"), std::string::npos) << tmux.capture();
    const std::string message = read_text(err);
    EXPECT_EQ(split_lines(message).size(), 1u) << message;
    EXPECT_NE(message.find("'dumb' cannot place the cursor"), std::string::npos) << message;
}

// Starts an interactive shell with job control, keeps its terminal modes
// in DIR/before, and runs `command` from it; false when no prompt came.
bool start_from_shell(Tmux& tmux, const std::string& command) {
    tmux.start("bash --norc --noprofile -i", 80, 25, "PS1='ready$ '");
    if (!tmux.wait_for([](const std::string& s) { return s.find("ready$") != s.npos; }))
        return false;
    tmux.send("stty -g > " + quote(tmux.dir().string() + "/before"));
    tmux.send("Enter");
    tmux.send(command);
    tmux.send("Enter");
    return true;
}

// Ctrl-Z, or a stop sent from elsewhere (kill -TSTP): the shell's terminal
// back while stopped, everything drawn again on fg.
TEST(JobControl, StopGivesTheTerminalBackAndFgDrawsTheReaderAgain) {
    for (const bool from_outside : {false, true}) {
        SCOPED_TRACE(from_outside ? "kill -TSTP" : "Ctrl-Z");
        Tmux tmux;
        const std::string d = tmux.dir().string();
        ASSERT_TRUE(start_from_shell(tmux, reader_command()));
        ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }));
        tmux.send_list("Space Space Space Space F1");
        const Headless menu = headless("Space Space Space Space F1");
        ASSERT_TRUE(
            tmux.wait_for([&](const std::string& s) { return screen_rows(s) == menu.rows; }));

        if (from_outside) {
            const std::string shell = rtrim(tmux.format("#{pane_pid}"));
            ASSERT_EQ(std::system(("kill -TSTP $(pgrep -P " + shell + ")").c_str()), 0);
        } else {
            tmux.send("C-z");
        }
        ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Stopped") != s.npos; }))
            << tmux.capture();
        EXPECT_EQ(tmux.capture().find("Issue"), std::string::npos) << "the shell's screen is back";
        EXPECT_EQ(tmux.format("#{cursor_flag} #{keypad_cursor_flag}"), "1 0\n");
        tmux.send("stty -g > " + quote(d + "/stopped"));
        tmux.send("Enter");
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(read_text(d + "/stopped"), read_text(d + "/before")) << "the shell's modes";

        tmux.send("fg");
        tmux.send("Enter");
        EXPECT_TRUE(tmux.wait_for([&](const std::string& s) {
            return screen_rows(s) == menu.rows;
        })) << tmux.capture();
        tmux.send("F1");
        const Headless next = headless("Space Space Space Space F1 F1");
        EXPECT_TRUE(tmux.wait_for([&](const std::string& s) {
            return screen_rows(s) == next.rows;
        })) << "keys work after fg\n"
            << tmux.capture();
    }
}

TEST(Title, NamesTheMagazineAndTheFileShown) {
    Tmux tmux;
    tmux.start("sh -c " + quote("printf '\\033]2;BEFORE\\007'; " + reader_command() +
                                "; echo DONE; sleep 30"));
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }));
    auto title_is = [&](const std::string& t) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            if (tmux.format("#{pane_title}") == t + "\n") return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    EXPECT_TRUE(title_is("BRAMBLECOURIER")) << tmux.format("#{pane_title}");
    tmux.send_list("Space Space Space Space F1 F1");
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (tmux.format("#{pane_title}").find(':') == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    const std::string in_viewer = tmux.format("#{pane_title}");
    EXPECT_EQ(in_viewer.rfind("BRAMBLECOURIER: ", 0), 0u) << in_viewer;
    EXPECT_NE(in_viewer.find(".TXT"), std::string::npos) << in_viewer;
    tmux.send_list("Esc");
    EXPECT_TRUE(title_is("BRAMBLECOURIER")) << tmux.format("#{pane_title}");
    tmux.send_list("Esc Esc Esc Esc Esc Esc Esc");
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("DONE") != s.npos; }));
    EXPECT_TRUE(title_is("BEFORE")) << tmux.format("#{pane_title}");
}

// A 360 KiB floppy image of the article disk whose files' cluster chains
// loop back from their second cluster to their first; "" and `why` when
// the tools to make it are missing.
std::string looping_image(const fs::path& dir, std::string& why) {
    for (const char* tool : {"mkfs.fat", "mcopy"}) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
            why = std::string(tool) + " is needed (apt-get install dosfstools mtools)";
            return "";
        }
    }
    // A control sequence in the name, which the warning must not send.
    const std::string image = (dir / "looping\x1b[7m.img").string();
    const std::string make = "mkfs.fat -C " + quote(image) +
                             " 360 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i " + quote(image) +
                             " " + ARTICLE_DISK + "/* ::";
    if (std::system(make.c_str()) != 0) {
        why = "could not make the image";
        return "";
    }
    std::string bytes = read_text(image);
    auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) |
                                     static_cast<uint8_t>(bytes[at + 1]) << 8);
    };
    const uint32_t sector = u16(11), reserved = u16(14), fats = static_cast<uint8_t>(bytes[16]),
                   entries = u16(17), per_fat = u16(22);
    auto fat12 = [&](uint32_t fat, uint32_t cluster) -> uint32_t {
        const size_t at = (reserved + fat * per_fat) * sector + cluster + cluster / 2;
        const uint32_t pair = u16(at);
        return cluster & 1 ? pair >> 4 : pair & 0xFFF;
    };
    auto set12 = [&](uint32_t fat, uint32_t cluster, uint32_t value) {
        const size_t at = (reserved + fat * per_fat) * sector + cluster + cluster / 2;
        uint32_t pair = u16(at);
        pair = cluster & 1 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | value;
        bytes[at] = static_cast<char>(pair & 0xFF);
        bytes[at + 1] = static_cast<char>(pair >> 8);
    };
    const size_t root = (reserved + fats * per_fat) * sector;
    for (uint32_t e = 0; e < entries; ++e) {
        const size_t at = root + e * 32;
        if (bytes[at] == 0) break;
        const uint32_t first = u16(at + 26);
        if (first < 2) continue;
        const uint32_t second = fat12(0, first);
        if (second >= 0xFF8 || second < 2) continue;
        for (uint32_t fat = 0; fat < fats; ++fat) set12(fat, second, first);
    }
    std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
    return image;
}

TEST(Messages, WarningOfADamagedImageWaitsForTheScreenToClose) {
    Tmux tmux;
    std::string why;
    const std::string image = looping_image(tmux.dir(), why);
    if (image.empty()) {
        if (std::getenv("CI")) FAIL() << why;
        GTEST_SKIP() << why;
    }
    tmux.start("sh -c " + quote(std::string(ARTICLE_READER) + " --drive=C:" + quote(image) +
                                "; echo DONE; sleep 30"));
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }));
    tmux.send_list("Space Space Space Space F1 F1");
    std::this_thread::sleep_for(300ms);
    tmux.send_list("PgDn PgDn Esc");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(tmux.capture().find("looping"), std::string::npos)
        << "nothing written over the screen:\n"
        << tmux.capture();
    tmux.send_list("Esc Esc Esc Esc Esc Esc Esc");
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("DONE") != s.npos; }));
    const std::string after = tmux.capture();
    const size_t warning = after.find("looping\\x1b[7m.img: ");
    EXPECT_NE(warning, std::string::npos) << "the warning comes after the screen:\n" << after;
    EXPECT_LT(warning, after.find("DONE"));
}

TEST(DemoRuns, DosBoxWindowLeavesOneLineAndWhatIsTypedMeanwhileIsDropped) {
#ifndef SHOWCASE_READER
    GTEST_SKIP() << "showcase_reader is not built yet";
#else
    host::testing::FakeXServer x(6000 + getpid() % 1000);
    ASSERT_TRUE(x.listening);
    Tmux tmux;
    const std::string dosbox = (tmux.dir() / "dosbox").string();
    std::ofstream(dosbox) << "#!/bin/sh\nsleep 1.5\n";
    fs::permissions(dosbox, fs::perms::owner_all);
    const std::string base = std::string(SHOWCASE_READER) + " --drive=C:" + SHOWCASE_BUILT_DISK +
                             " --demo-runner=" + quote(dosbox);
    const std::string keys = "F1 F1 F1 F1 F5 F1 F1";
    const std::string text = (tmux.dir() / "expected.txt").string();
    const std::string env = "DISPLAY=" + x.display() + " SDL_VIDEODRIVER=";
    ASSERT_EQ(std::system(("env " + env + " " + base + " --headless --keys=" + quote(keys) +
                           " --dump-text=" + quote(text))
                              .c_str()),
              0);
    std::vector<std::string> expected;
    for (const auto& row : split_lines(read_text(text))) expected.push_back(rtrim(row));

    tmux.start(base, 80, 25, env);
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return !rtrim(s).empty(); }));
    std::this_thread::sleep_for(200ms);
    tmux.send_list(keys);
    const std::string line = "ESC.EXE is running in DOSBox; close its window to come back";
    ASSERT_TRUE(tmux.wait_for([&](const std::string& s) { return s.find(line) != s.npos; }))
        << tmux.capture();
    tmux.send_list("F1 Esc");
    tmux.send("x");
    std::this_thread::sleep_for(200ms);
    const std::string held = tmux.capture();
    EXPECT_EQ(rtrim(held).find_first_not_of(" \n"), held.find(line)) << "the line alone:\n" << held;
    EXPECT_EQ(held.find("^["), std::string::npos) << held;
    EXPECT_TRUE(tmux.wait_for([&](const std::string& s) { return screen_rows(s) == expected; }))
        << join(screen_rows(tmux.capture()));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(screen_rows(tmux.capture()), expected) << "the keys typed meanwhile were dropped";
#endif
}

// ---- a child on the built-in runner, in the terminal

#ifdef SHOWCASE_READER
// The showcase reader over the sample disk with its assembled demos, and
// the keys that run ES/C's demo (some five seconds, counting down).
std::string showcase_command(const std::string& extra = "") {
    return std::string(SHOWCASE_READER) + " --drive=C:" + SHOWCASE_BUILT_DISK + " " + extra;
}
const char* const RUN_ESC_DEMO = "F1 F1 F1 F1 F5 F1 F1";
const std::string COUNTDOWN = "Press any key to end the demo ... ";

// The seconds the demo's countdown shows, -1 when it is not on the screen.
int countdown(const std::string& screen) {
    const size_t at = screen.find(COUNTDOWN);
    if (at == std::string::npos || at + COUNTDOWN.size() >= screen.size()) return -1;
    const char digit = screen[at + COUNTDOWN.size()];
    return digit >= '0' && digit <= '9' ? digit - '0' : -1;
}

// Starts the reader (in `tmux`, already running a shell or the reader) and
// runs the demo; true once its countdown shows.
bool demo_running(Tmux& tmux) {
    if (!tmux.wait_for([](const std::string& s) { return !rtrim(s).empty(); })) return false;
    std::this_thread::sleep_for(200ms);
    tmux.send_list(RUN_ESC_DEMO);
    return tmux.wait_for([](const std::string& s) { return countdown(s) >= 0; });
}
#endif

// Every way out while a child runs on the built-in runner: the terminal
// as the shell had it, and nothing left in the temporary folder (a run's
// overlay is in memory; the built-in runner makes no folder).
TEST(DemoRuns, BuiltinChildEndsOnEverySignalWithTheTerminalRestored) {
#ifndef SHOWCASE_READER
    GTEST_SKIP() << "showcase_reader is not built yet";
#else
    // Esc and Ctrl-C are the demo's own keys.
    expect_terminal_back_on_every_way_out(showcase_command(), demo_running, "DEMONSTRATION", true);
#endif
}

// Ctrl-Z while a child runs stops the reader as a job; `fg` draws the
// child's screen again, and the child goes on from where it was (its
// countdown has not run on while it was stopped), then ends by itself.
TEST(DemoRuns, CtrlZStopsTheChildAndFgDrawsItsScreenAgain) {
#ifndef SHOWCASE_READER
    GTEST_SKIP() << "showcase_reader is not built yet";
#else
    Tmux tmux;
    const std::string d = tmux.dir().string();
    ASSERT_TRUE(start_from_shell(tmux, showcase_command()));
    // The reader has the screen: the shell's prompt is gone.
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("ready$") == s.npos; }));
    ASSERT_TRUE(demo_running(tmux)) << tmux.capture();
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return countdown(s) == 4; }));

    tmux.send("C-z");
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Stopped") != s.npos; }))
        << tmux.capture();
    EXPECT_EQ(tmux.capture().find("DEMONSTRATION"), std::string::npos) << "the shell's screen";
    EXPECT_EQ(tmux.format("#{cursor_flag} #{keypad_cursor_flag}"), "1 0\n");
    tmux.send("stty -g > " + quote(d + "/stopped"));
    tmux.send("Enter");
    std::this_thread::sleep_for(3s);  // longer than the countdown's next two steps
    EXPECT_EQ(read_text(d + "/stopped"), read_text(d + "/before")) << "the shell's modes";

    tmux.send("fg");
    tmux.send("Enter");
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) {
        return s.find(" ES/C 1.0 DEMONSTRATION") != s.npos && countdown(s) >= 0;
    })) << tmux.capture();
    EXPECT_GE(countdown(tmux.capture()), 3) << "the time stopped is not made up\n"
                                            << tmux.capture();
    EXPECT_TRUE(
        tmux.wait_for([](const std::string& s) { return s.find("Press F1") != s.npos; }, 10s))
        << "the demo ends by itself and the reader's page comes back\n"
        << tmux.capture();
#endif
}

// Ctrl-C while a demo reads its keys through DOS (disks/test_demos'
// PCFORTH.COM, which polls function 0Bh and drops what it reads): DOS's
// break check takes it and calls INT 23h, whose default ends the demo. The
// reader is not ended, as Ctrl-C would end it outside a demo: its panel
// comes back and it goes on to its own end.
TEST(DemoRuns, CtrlCReachesTheDemoWhichEndsThroughInt23h) {
#ifndef SHOWCASE_READER
    GTEST_SKIP() << "showcase_reader is not built yet";
#else
    Tmux tmux;
    const std::string trace = (tmux.dir() / "trace").string();
    const std::string status = (tmux.dir() / "status").string();
    tmux.start("sh -c " + quote(std::string(SHOWCASE_READER) + " --drive=C:" + TEST_DEMOS_DISK +
                                " --trace=" + quote(trace) + "; echo $? > " + quote(status)));
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return !rtrim(s).empty(); }));
    std::this_thread::sleep_for(200ms);
    tmux.send_list("F1 F1 F1 F1 F5 F2 F1");
    const auto demo = [](const std::string& s) { return s.find("DOS KEYS DEMO") != s.npos; };
    ASSERT_TRUE(tmux.wait_for(demo)) << tmux.capture();
    tmux.send("x");  // read and dropped: the demo goes on
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(demo(tmux.capture())) << tmux.capture();

    tmux.send("C-c");
    ASSERT_TRUE(tmux.wait_for([&](const std::string& s) {
        return !demo(s) && s.find("Press F1 to run") != s.npos;
    })) << "the reader's panel after the demo\n"
        << tmux.capture();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(tmux.dead()) << "Ctrl-C was the demo's, not the reader's";
    // Esc back through the panels ends the reader as it does after any demo.
    for (int i = 0; i < 8 && !tmux.dead(); ++i) {
        tmux.send("Escape");
        std::this_thread::sleep_for(150ms);
    }
    ASSERT_TRUE(tmux.dead()) << tmux.capture();
    EXPECT_EQ(read_text(status), "0\n");
    // In the log: the key read and dropped, the break, and nothing of the
    // demo's after it: the next line is the reader's own, its exec's end.
    const std::vector<std::string> lines = split_lines(read_text(trace));
    const auto brk = std::find(lines.begin(), lines.end(), "child int21 break");
    ASSERT_NE(brk, lines.end());
    EXPECT_NE(std::find(lines.begin(), brk, "child int21 08 -> 78"), brk) << "the x";
    ASSERT_NE(brk + 1, lines.end());
    EXPECT_EQ(brk[1].rfind("int21 4b path=\"C:PCFORTH.COM\"", 0), 0u) << brk[1];
#endif
}

// While a child runs, an 80x24 terminal shows its rows 0 to 23; a smaller
// one shows the line saying so while the child goes on, and the child's
// screen comes back once the terminal is large enough.
TEST(DemoRuns, SmallTerminalWhileTheChildRuns) {
#ifndef SHOWCASE_READER
    GTEST_SKIP() << "showcase_reader is not built yet";
#else
    Tmux tmux;
    tmux.start(showcase_command(), 80, 24);
    ASSERT_TRUE(demo_running(tmux)) << tmux.capture();
    std::vector<std::string> lines = split_lines(tmux.capture());
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0].rfind(" ES/C 1.0 DEMONSTRATION", 0), 0u) << tmux.capture();
    EXPECT_NE(lines[12].find("printf(\"hello, world"), std::string::npos) << tmux.capture();
    EXPECT_EQ(tmux.capture().find("BELLESOFT"), std::string::npos) << "row 24 is not shown";
    tmux.tmux("resize-window -t t -x 80 -y 25");
    EXPECT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("BELLESOFT") != s.npos; }))
        << "row 24 once there is room\n"
        << tmux.capture();

    const int before = countdown(tmux.capture());
    ASSERT_GE(before, 2) << tmux.capture();
    tmux.tmux("resize-window -t t -x 60 -y 20");
    const std::string line =
        "The terminal is 60x20; the reader needs 80x24. Keys are held; Ctrl-C quits.";
    EXPECT_TRUE(tmux.wait_for([&](const std::string& s) { return shown_text(s) == line; }))
        << tmux.capture();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(shown_text(tmux.capture()), line) << "the line stays while the child runs";
    tmux.tmux("resize-window -t t -x 80 -y 25");
    EXPECT_TRUE(tmux.wait_for([&](const std::string& s) {
        return s.find(" ES/C 1.0 DEMONSTRATION") != s.npos && countdown(s) >= 0 &&
               countdown(s) < before;
    })) << "the child went on meanwhile\n"
        << tmux.capture();
#endif
}

// A demo that writes its screen once, then only polls the keyboard (INT 16h
// function 01h) for a key: a resize draws its screen again all the same, a
// text mode's cells and a CGA mode's half blocks.
TEST(DemoRuns, ResizeDrawsAgainTheScreenOfADemoThatOnlyPolls) {
#ifndef SHOWCASE_READER
    GTEST_SKIP() << "showcase_reader is not built yet";
#else
    // The polling loop and the exit, after each program's start.
    using namespace std::string_literals;
    const std::string poll = "\xB4\x01\xCD\x16\x74\xFA\xB4\x00\xCD\x16\xB8\x00\x4C\xCD\x21"s;
    const struct {
        const char* what;
        std::string program;  // a .COM image, run as ESC.EXE
        std::function<bool(const std::string&)> shown;
    } cases[] = {
        {"text mode",
         // "POLLING ONLY" at the top left, yellow on blue, through B800h.
         "\xB8\x00\xB8\x8E\xC0\x31\xFF\xBE\x23\x01\xB4\x1E\xAC\x84\xC0\x74\x03\xAB\xEB\xF8"s +
             poll + "POLLING ONLY\0"s,
         [](const std::string& s) { return s.find("POLLING ONLY") != std::string::npos; }},
        {"CGA mode 04h",
         // Mode 04h, its even lines in colour 2.
         "\xB8\x04\x00\xCD\x10\xB8\x00\xB8\x8E\xC0\x31\xFF\xB8\xAA\xAA\xB9\x00\x10\xF3\xAB"s + poll,
         [](const std::string& s) {
             size_t blocks = 0;
             for (size_t at = s.find("\u2580"); at != std::string::npos;
                  at = s.find("\u2580", at + 1))
                 ++blocks;
             return blocks == 80 * 25;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tmux tmux;
        const fs::path disk = tmux.dir() / "disk";
        fs::copy(SHOWCASE_BUILT_DISK, disk);
        std::ofstream(disk / "ESC.EXE", std::ios::binary | std::ios::trunc) << c.program;
        tmux.start(std::string(SHOWCASE_READER) + " --drive=C:" + disk.string(), 80, 25);
        ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return !rtrim(s).empty(); }));
        std::this_thread::sleep_for(200ms);
        tmux.send_list("F1 F1 F1 F1 F5 F1");
        ASSERT_TRUE(tmux.wait_for([](const std::string& s) {
            return s.find("Press F1 to run the demo") != std::string::npos;
        })) << tmux.capture();
        tmux.send("F1");
        ASSERT_TRUE(tmux.wait_for(c.shown)) << tmux.capture();
        for (const char* size : {"-x 100 -y 30", "-x 80 -y 25"}) {
            tmux.tmux(std::string("resize-window -t t ") + size);
            EXPECT_TRUE(tmux.wait_for(c.shown, 5s)) << size << "\n" << tmux.capture();
        }
        tmux.send("Space");
        EXPECT_TRUE(tmux.wait_for([&](const std::string& s) { return !c.shown(s); }))
            << "the key ends the demo\n"
            << tmux.capture();
    }
#endif
}

// Ctrl-] ends a demo at once even while its DOS calls are slow on the host
// and its own clock hardly moves: 65,535 bytes to the console by 40h, over
// and over, at 5,000,000 instructions a second: the child's clock falls far
// behind the wall clock's. The bound is loose: the key is looked at by the
// wall clock 30 times a second.
TEST(DemoRuns, CtrlCloseBracketEndsADemoBusyInSlowCalls) {
#ifndef SHOWCASE_READER
    GTEST_SKIP() << "showcase_reader is not built yet";
#else
    using namespace std::string_literals;
    // again: mov ah, 40h; mov bx, 1; mov cx, 0FFFFh; mov dx, 100h; int 21h;
    // jmp again.
    const std::string program = "\xB4\x40\xBB\x01\x00\xB9\xFF\xFF\xBA\x00\x01\xCD\x21\xEB\xF1"s;
    Tmux tmux;
    const fs::path disk = tmux.dir() / "disk";
    fs::copy(SHOWCASE_BUILT_DISK, disk);
    std::ofstream(disk / "ESC.EXE", std::ios::binary | std::ios::trunc) << program;
    tmux.start(
        std::string(SHOWCASE_READER) + " --mute --demo-speed=5000000 --drive=C:" + disk.string(),
        80, 25);
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return !rtrim(s).empty(); }));
    std::this_thread::sleep_for(200ms);
    tmux.send_list("F1 F1 F1 F1 F5 F1");
    const auto panel = [](const std::string& s) {
        return s.find("Press F1 to run the demo") != std::string::npos;
    };
    ASSERT_TRUE(tmux.wait_for(panel)) << tmux.capture();
    tmux.send("F1");
    ASSERT_TRUE(tmux.wait_for([&](const std::string& s) { return !panel(s); })) << tmux.capture();
    std::this_thread::sleep_for(500ms);
    const auto sent = std::chrono::steady_clock::now();
    tmux.send("C-]");
    EXPECT_TRUE(tmux.wait_for(panel, 10s)) << tmux.capture();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(took, 1.5) << "Ctrl-] waited for the child's clock";
#endif
}

// F12 saves the screen as the next numbered PNG, the same picture as the
// headless run's --dump-png; the note goes to the title and, at exit, to
// standard error, never onto the 80x25 screen.
TEST(TerminalScreen, F12SavesAScreenshotWithoutTouchingTheScreen) {
    Tmux tmux;
    const fs::path shots = tmux.dir() / "shots";
    fs::create_directories(shots);
    std::ofstream(shots / "article_reader-001.png") << "not ours";  // never overwritten
    const Headless expected = headless("a b c F1");
    const std::string want_png = (tmux.dir() / "headless.png").string();
    ASSERT_EQ(
        std::system(
            (reader_command("--headless --keys='a b c F1' --dump-png=" + quote(want_png))).c_str()),
        0);
    tmux.start(reader_command("--screenshot-dir=" + quote(shots.string())));
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }));
    tmux.send_list("a b c F1");
    ASSERT_TRUE(
        tmux.wait_for([&](const std::string& s) { return screen_rows(s) == expected.rows; }));
    tmux.send("F12");
    const fs::path shot = shots / "article_reader-002.png";
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(shot) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(shot));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(screen_rows(tmux.capture()), expected.rows);
    EXPECT_NE(tmux.format("#{pane_title}").find("screenshot saved"), std::string::npos)
        << tmux.format("#{pane_title}");
    EXPECT_EQ(read_text(shots / "article_reader-001.png"), "not ours");
    host::pixels::RgbImage got, want;
    std::string error;
    ASSERT_TRUE(host::pixels::read_png(shot.string(), got, error)) << error;
    ASSERT_TRUE(host::pixels::read_png(want_png, want, error)) << error;
    EXPECT_TRUE(got.rgb == want.rgb);
    tmux.send_list("Esc Esc Esc Esc Esc");
    const std::string line = "article_reader: screenshot saved: " + shot.string();
    bool told = false;
    for (int i = 0; i < 200 && !told; ++i, std::this_thread::sleep_for(20ms))
        told = tmux.tmux("capture-pane -p -J -S -50 -t t").find(line) != std::string::npos;
    EXPECT_TRUE(told) << tmux.capture();
}

}  // namespace

namespace {

// Waits until the pane's title holds `part`; the title then.
std::string title_with(Tmux& tmux, const std::string& part) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    std::string title;
    do {
        title = tmux.format("#{pane_title}");
        if (title.find(part) != std::string::npos) break;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return title;
}

// Shift+F12 with tmux taking the clipboard sequence: in the viewer tmux's
// buffer holds the whole file as --cat converts it, outside it the screen's
// rows; the title says what was copied. A terminal known to drop the
// sequence gets none, and the title says so.
TEST(Clipboard, ShiftF12CopiesTheFileShownThroughTheClipboardSequence) {
    Tmux tmux;
    tmux.start(reader_command());
    tmux.tmux("set -g set-clipboard on");
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }));
    tmux.send_list("a b c");
    const Headless menu = headless("a b c");
    ASSERT_TRUE(tmux.wait_for([&](const std::string& s) { return screen_rows(s) == menu.rows; }));
    tmux.send("S-F12");
    EXPECT_NE(title_with(tmux, "copied the screen to the clipboard").find("copied the screen"),
              std::string::npos);
    EXPECT_EQ(tmux.tmux("show-buffer"), join(menu.rows));

    tmux.send_list("F1 F1 F1");
    const std::string title = title_with(tmux, ".TXT");
    const size_t colon = title.find(": ");
    ASSERT_NE(colon, std::string::npos) << title;
    const std::string name = title.substr(colon + 2, title.find('\n') - colon - 2);
    const std::string cat = run_output(reader_command("--cat=" + quote(name)));
    ASSERT_FALSE(cat.empty()) << name;
    tmux.send("S-F12");
    EXPECT_NE(title_with(tmux, "copied " + name).find("copied " + name + " to the clipboard"),
              std::string::npos);
    EXPECT_EQ(tmux.tmux("show-buffer"), cat);
    // More than a screen's worth: the file, not the rows shown.
    EXPECT_GT(split_lines(cat).size(), 25u);
}

TEST(Clipboard, TerminalThatDropsTheSequenceIsSaidSoInTheTitle) {
    Tmux tmux;
    tmux.start(reader_command(), 80, 25, "TERM=xterm-256color VTE_VERSION=7200");
    tmux.tmux("set -g set-clipboard on");
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return s.find("Issue") != s.npos; }));
    tmux.send("S-F12");
    EXPECT_NE(title_with(tmux, "clipboard").find("this terminal takes no clipboard sequence"),
              std::string::npos);
    EXPECT_EQ(tmux.tmux("list-buffers"), "");
}

}  // namespace
