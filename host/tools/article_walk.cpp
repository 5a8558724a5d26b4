/*
 * Types a program's own keys to reach a file and line, and lays a search line and a mark over its
 * screen. wait_key is the hub: during a walk it returns the keys next_key chooses, otherwise the
 * user's, less those the search takes. MenuPosition follows the returned keys, and next_key
 * decides by the place it reports, so the two must stay in step. go_to only sets the target; the
 * keys come out of later wait_key calls.
 */
#include "host/tools/article_walk.h"

#include <algorithm>
#include <cctype>

#include "host/common/cp437.h"
#include "host/common/keyboard.h"

namespace host {

namespace {

constexpr pc::KeyPress ENTER{0x0D, 0x1C};
constexpr pc::KeyPress ESC{0x1B, 0x01};
constexpr pc::KeyPress HOME{0, 0x47};
constexpr pc::KeyPress UP{0, 0x48};
constexpr pc::KeyPress PGUP{0, 0x49};
constexpr pc::KeyPress DOWN{0, 0x50};
constexpr pc::KeyPress PGDN{0, 0x51};

// The most keys one walk types: far more than the deepest menu and the
// longest file the loader holds need.
constexpr size_t MOST_STEPS = 4096;

// Only the character counts, so a key that gives 1Bh under another scan code is Esc too.
bool is_esc(pc::KeyPress key) {
    return key.ascii == 0x1B;
}

// 1 for F1 .. 10 for F10, else 0.
int function_key(pc::KeyPress key) {
    // F1 has scan code 3Bh, and 3Bh - 3Ah = 1; 44h gives 10. A key with a character is not a
    // function key, whatever its scan code.
    return key.ascii == 0 && key.scan >= 0x3B && key.scan <= 0x44 ? key.scan - 0x3A : 0;
}

pc::KeyPress f_key(int n) {
    return {0, static_cast<uint8_t>(0x3A + n)};
}

// DOS names: letters of either case alike.
bool same_name(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts keep characters above 7Fh from reaching toupper as negative numbers.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// Searches depth first. path holds the indexes tried so far: a hit leaves the whole route in it, a
// miss takes each index off again, so the caller finds it as it was.
bool find_path(const reader::MenuTree& tree, int panel, const std::string& file,
               std::vector<int>& path, int depth) {
    // The depth limit ends the search in menus that lead back to a panel above them.
    if (panel < 0 || static_cast<size_t>(panel) >= tree.panels.size() || depth > 32) return false;
    const auto& items = tree.panels[static_cast<size_t>(panel)].items;
    // Entries past the tenth have no function key, so a walk could not choose them.
    for (size_t i = 0; i < items.size() && i < 10; ++i) {
        path.push_back(static_cast<int>(i));
        if (same_name(items[i].file, file)) return true;
        if (items[i].panel >= 0 && find_path(tree, items[i].panel, file, path, depth + 1))
            return true;
        path.pop_back();
    }
    return false;
}

}  // namespace

std::vector<int> menu_path(const reader::MenuTree& tree, const std::string& file) {
    std::vector<int> path;
    // An item without a file has an empty name, so an empty name is turned away first or it would
    // match such an item.
    if (file.empty() || !find_path(tree, 0, file, path, 0)) path.clear();
    return path;
}

// Started in the viewer, panels_ stays empty, and that is how follow() knows that leaving the
// viewer ends in Gone and not in the menu.
MenuPosition::MenuPosition(const reader::MenuTree* tree, bool in_viewer)
    : tree_(tree), where_(in_viewer ? Where::Viewer : Where::Chain) {}

// Moves the position on by one key. s is used only in the viewer and may be null; then the viewer
// counts as loaded and only Esc leaves it.
void MenuPosition::follow(pc::KeyPress key, const reader::ProgramState* s) {
    switch (where_) {
        case Where::Gone:
            return;
        case Where::Chain:
            if (is_esc(key)) {
                if (chain_at_ == 0)
                    where_ = Where::Gone;
                else
                    --chain_at_;
            } else if (++chain_at_ > tree_->front_matter) {
                // With front_matter 2 the third key other than Esc opens the main menu: chain_at_
                // goes 1, 2, then 3 > 2.
                where_ = Where::Menu;
                panels_ = {0};
            }
            return;
        case Where::Menu: {
            if (is_esc(key)) {
                panels_.pop_back();
                if (panels_.empty()) {
                    where_ = Where::Chain;
                    chain_at_ = tree_->front_matter;
                }
                return;
            }
            const int n = function_key(key);
            if (static_cast<size_t>(panels_.back()) >= tree_->panels.size()) return;
            const auto& items = tree_->panels[static_cast<size_t>(panels_.back())].items;
            // A key that chooses no entry of the open panel leaves the position alone.
            if (n == 0 || static_cast<size_t>(n) > items.size()) return;
            const reader::MenuItem& item = items[static_cast<size_t>(n - 1)];
            // An item with both a panel and a file counts as a sub-menu here.
            if (item.panel >= 0) {
                panels_.push_back(item.panel);
            } else if (!item.file.empty()) {
                where_ = Where::Viewer;
                file_ = item.file;
            } else if (item.own) {
                where_ = Where::Own;
            }
            return;
        }
        case Where::Own:
            if (is_esc(key)) where_ = Where::Menu;
            return;
        case Where::Viewer: {
            // The key after a load that failed (its prompt) goes back to the
            // menu, but for the prompt that asks for drive A first.
            const bool loading = s && !s->viewer_active;
            const bool asks_for_drive_a =
                loading && s->profile && s->prompt_index == s->profile->prompts.read_drive_a;
            if (asks_for_drive_a || (!loading && !is_esc(key))) return;
            file_.clear();
            where_ = panels_.empty() ? Where::Gone : Where::Menu;
            return;
        }
    }
}

// position_ keeps a pointer to this object's own copy of the tree, which is declared before it and
// so is built first.
ArticleWalk::ArticleWalk(pc::HostConsole& inner, const reader::MenuTree& tree, StateView state,
                         bool in_viewer)
    : inner_(inner), tree_(tree), state_(std::move(state)), position_(&tree_, in_viewer) {}

bool ArticleWalk::go_to(const std::string& file, size_t line, bool at_top) {
    path_.clear();
    if (!file.empty()) {
        path_ = menu_path(tree_, file);
        if (path_.empty()) return false;
    }
    file_.clear();
    // The name as the menus spell it.
    for (size_t depth = 0, panel = 0; depth < path_.size(); ++depth) {
        // Follows the indexes down again to take the file name from the last item: next_key
        // compares names exactly, while the search ignored case.
        const reader::MenuItem& item = tree_.panels[panel].items[static_cast<size_t>(path_[depth])];
        if (depth + 1 == path_.size()) file_ = item.file;
        // The last item may have panel -1, but the loop ends before that index is used.
        panel = static_cast<size_t>(item.panel);
    }
    line_ = line == 0 ? 1 : line;
    at_top_ = at_top;
    going_ = true;
    steps_ = 0;
    // No top line equals -1, so the first move cannot pass for one that failed to move.
    last_top_ = -1;
    return true;
}

// Chooses one move from the window as it is now and is asked again after each key. False means the
// line is where it was wanted or no move brings it nearer.
bool ArticleWalk::line_move(const reader::ProgramState& s, pc::KeyPress& key) {
    const size_t top = s.top_line, lines = s.window_lines;
    const bool in_view = line_ >= top && line_ < top + lines;
    if (in_view && (!at_top_ || line_ == top)) return false;
    // A move that did not move: the viewer goes no further that way.
    if (last_top_ == static_cast<int>(top)) return false;
    const reader::KeyMap& keys = s.profile->keys;
    const auto has = [](reader::KeyCode k) { return k != reader::KEY_NONE; };
    if (at_top_) {
        // Pages while a whole one does not pass the line, then lines; a
        // viewer without line moves stops with the line in view.
        const size_t step = s.scroll_step ? s.scroll_step : 1;
        if (line_ == 1 && has(keys.home))
            key = HOME;
        else if (line_ > top && top + step <= line_ && has(keys.pgdn))
            key = PGDN;
        else if (line_ > top && has(keys.down))
            key = DOWN;
        else if (line_ < top && top >= line_ + step && has(keys.pgup))
            key = PGUP;
        else if (line_ < top && has(keys.up))
            key = UP;
        else if (!in_view && line_ > top && has(keys.pgdn))
            key = PGDN;
        else if (!in_view && line_ < top && has(keys.pgup))
            key = PGUP;
        else
            return false;
        // Kept for the next call: if the top is still the same then, the key had no effect and the
        // walk ends.
        last_top_ = static_cast<int>(top);
        return true;
    }
    // A page moves no more than a window: one always leaves the line in
    // view or nearer; Home where the first window holds it.
    if (line_ < top) {
        if (has(keys.home) && line_ <= lines)
            key = HOME;
        else if (has(keys.pgup))
            key = PGUP;
        else if (has(keys.up))
            key = UP;
        else
            return false;
    } else {
        if (has(keys.pgdn))
            key = PGDN;
        else if (has(keys.down))
            key = DOWN;
        else
            return false;
    }
    last_top_ = static_cast<int>(top);
    return true;
}

bool ArticleWalk::next_key(pc::KeyPress& key) {
    // The step count also ends a walk whose keys never bring it to its target.
    if (child_running_ || ++steps_ > MOST_STEPS) return false;
    const reader::ProgramState* s = state_ ? state_() : nullptr;
    switch (position_.where()) {
        case MenuPosition::Where::Gone:
            return false;
        case MenuPosition::Where::Chain:
            key = ENTER;
            return true;
        case MenuPosition::Where::Own:
            key = ESC;
            return true;
        case MenuPosition::Where::Viewer:
            if (file_.empty() || position_.file() == file_) {
                // Arrived: the load failed (its prompt waits), or line moves.
                if (!s || !s->viewer_active || !s->profile) return false;
                return line_move(*s, key);
            }
            key = ESC;
            return true;
        case MenuPosition::Where::Menu: {
            const std::vector<int>& open = position_.panels();
            // On the way while the panels open are the path's first ones.
            int panel = 0;
            // depth counts the open panels that lie on the path. For path {2, 0} with only the
            // main menu open it is 1, so the key is F3; with the right sub-menu open too it is 2,
            // and the key is F1. A panel off the path leaves depth short of open.size(), and Esc
            // closes it.
            size_t depth = 0;
            for (; depth < open.size() && depth < path_.size(); ++depth) {
                if (open[depth] != panel) break;
                const auto& items = tree_.panels[static_cast<size_t>(panel)].items;
                panel = items[static_cast<size_t>(path_[depth])].panel;
            }
            if (file_.empty() || depth < open.size() || depth == 0) {
                key = ESC;
                return true;
            }
            key = f_key(path_[depth - 1] + 1);
            return true;
        }
    }
    return false;
}

pc::KeyPress ArticleWalk::wait_key(const pc::ScreenView& screen) {
    for (;;) {
        pc::KeyPress key{};
        if (going_ && next_key(key)) {
            typed_.push_back(key);
            // Followed before the key is returned, so the state is the one from before the program
            // acts on it.
            position_.follow(key, state_ ? state_() : nullptr);
            return key;
        }
        if (going_) {
            going_ = false;
            // Arrived at a hit: its row marked, where the viewer shows it.
            const reader::ProgramState* s = state_ ? state_() : nullptr;
            if (mark_on_arrival_ && s && s->viewer_active && line_ >= s->top_line &&
                line_ < static_cast<size_t>(s->top_line) + s->window_lines)
                mark_row_ = static_cast<int>(line_ - s->top_line);
            mark_on_arrival_ = false;
        }
        key = inner_.wait_key(shown(screen));
        const bool marked = mark_row_ >= 0;
        // The mark lasts for one key; marked remembers that it has to be wiped from the screen.
        mark_row_ = -1;
        if (!child_running_ && is_search_key(key)) {
            if (!line_open_) {
                line_open_ = true;
                inner_.screen_changed(shown(screen));
            } else {
                go_to_hit(hit_ < 0 ? 0 : static_cast<size_t>(hit_ + 1));
            }
            // Back to the top of the loop: if go_to_hit started a walk, its first key is returned
            // there without waiting for the user.
            continue;
        }
        if (line_open_) {
            search_line_key(key, screen);
            continue;
        }
        if (marked) inner_.screen_changed(shown(screen));
        // Keys read while a child runs are not the menus' keys, so the position stays put.
        if (!child_running_) position_.follow(key, state_ ? state_() : nullptr);
        return key;
    }
}

void ArticleWalk::search_line_key(pc::KeyPress key, const pc::ScreenView& screen) {
    if (key.ascii == 0x1B) {
        line_open_ = false;
    } else if (key.ascii == 0x0D) {
        go_to_hit(0);
    } else if (key.ascii == 0x08) {
        if (!words_.empty()) words_.pop_back();
        // Changed words make the old hit number meaningless, so the next F11 starts from the first
        // hit.
        hit_ = -1;
    } else if (key.ascii >= 0x20 && key.ascii != 0x7F && words_.size() < 64) {
        words_ += static_cast<char>(key.ascii);
        hit_ = -1;
    }
    inner_.screen_changed(shown(screen));
}

void ArticleWalk::go_to_hit(size_t n) {
    std::string words;
    // Bytes below 80h are taken as ASCII; only the upper half goes through the code page.
    for (unsigned char c : words_) append_utf8(words, c < 0x80 ? c : cp437_to_unicode(c));
    std::string file;
    size_t line = 0;
    // On failure hit_ keeps its value, so F11 past the last hit beeps and another F11 tries the
    // same number again.
    if (!searcher_ || !searcher_(words, n, file, line) || !go_to(file, line)) {
        inner_.beep();
        return;
    }
    hit_ = static_cast<long>(n);
    mark_on_arrival_ = true;
}

pc::ScreenView ArticleWalk::shown(const pc::ScreenView& screen) {
    const bool text = screen.cells &&
                      (screen.mode == 0x03 || screen.mode == 0x07 || screen.mode == 0x02) &&
                      screen.columns == 80;
    if (!text || (!line_open_ && mark_row_ < 0)) return screen;
    // Drawn on a copy, so the program's own cells keep their contents.
    overlay_.assign(screen.cells, screen.cells + pc::TEXT_SCREEN_BYTES);
    if (mark_row_ >= 0 && mark_row_ < 25) {
        uint8_t* row = overlay_.data() + mark_row_ * 160;
        for (int c = 0; c < 80; ++c) {
            const uint8_t a = row[c * 2 + 1];
            // Swaps text and background colour but keeps the bits 80h and 08h in place: 1Eh
            // becomes 69h.
            row[c * 2 + 1] = static_cast<uint8_t>((a & 0x88) | (a & 0x07) << 4 | (a & 0x70) >> 4);
        }
    }
    if (line_open_) {
        std::string label = " Search: " + words_;
        const std::string help = "Enter: go  F11: next  Esc: close ";
        // The help is 33 characters and starts at column 47 while the words have 37 or fewer.
        // Longer words push it right, and the last resize cuts the row at 80.
        label.resize(std::max<size_t>(label.size() + 1, 80 - help.size()), ' ');
        label += help;
        label.resize(80, ' ');
        uint8_t* row = overlay_.data() + 24 * 160;
        for (int c = 0; c < 80; ++c) {
            row[c * 2] = static_cast<uint8_t>(label[static_cast<size_t>(c)]);
            row[c * 2 + 1] = 0x70;
        }
    }
    pc::ScreenView view = screen;
    // The view points into overlay_, so it holds only until the next call of shown() that draws.
    view.cells = overlay_.data();
    if (line_open_) {
        view.cursor_row = 24;
        // 9 is the length of " Search: ", so the cursor stands just after the words.
        view.cursor_column = static_cast<uint8_t>(std::min<size_t>(9 + words_.size(), 79));
        view.cursor_start = 0x06;
        view.cursor_end = 0x07;
    }
    return view;
}

}  // namespace host
