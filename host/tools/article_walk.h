// Going to a line of an article through the reader's own keys. The walk
// stands between a front end's console and the machine: it follows every
// key the reader reads against the program's menus (the title panel and
// front matter, the main menu, its sub-menus, the viewer; Esc climbs), and
// when asked to go to NAME:LINE it types, one key read at a time, the keys
// that open that article as the menus would from where the reader is, then
// the viewer's own line moves until that line is in view. The program's
// state is only looked at (the viewer's window), never changed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "console/program_state.h"
#include "machine/platform/host_console.h"
#include "panels/menu_tree.h"

namespace host {

// Where the reader is, as the keys it read say.
class MenuPosition {
  public:
    enum class Where { Chain, Menu, Own, Viewer, Gone };

    // At the title panel of a program whose chain has `front_matter`
    // panels before the main menu; or, `in_viewer`, in the viewer that
    // --view opens (Esc leaves the program).
    MenuPosition(const reader::MenuTree* tree, bool in_viewer);

    // The reader read `key`; `s` is the program's state as it read it.
    void follow(pc::KeyPress key, const reader::ProgramState* s);

    Where where() const { return where_; }
    // The panels open, the main menu first (Menu, and under Viewer and Own).
    const std::vector<int>& panels() const { return panels_; }
    // The file the viewer shows (Viewer; empty for --view's).
    const std::string& file() const { return file_; }
    int chain_at() const { return chain_at_; }

  private:
    const reader::MenuTree* tree_;
    Where where_;
    std::vector<int> panels_;
    std::string file_;
    int chain_at_ = 0;  // 0 the title panel, 1.. the front matter
};

// The keys of a path through the menus to the first entry that shows
// `file`: the index of the entry on each panel from the main menu down;
// empty when no menu names it.
std::vector<int> menu_path(const reader::MenuTree& tree, const std::string& file);

// F11, the search key of every front end: like F12, never given to the
// readers. It opens a search line over the bottom row (drawn by the host
// over the program's screen, not in its video memory): typed characters
// edit the words, Enter goes to the first line that holds them all (as
// --search finds them, in the order of the menus), F11 to the next, Esc
// closes the line. The line gone to is shown reversed until the next key.
class ArticleWalk final : public pc::HostConsole {
  public:
    using StateView = std::function<const reader::ProgramState*()>;
    // Hit `n` (0 the first) of the words (UTF-8): its file and line; false
    // when there are fewer hits.
    using Searcher =
        std::function<bool(const std::string& words, size_t n, std::string& file, size_t& line)>;

    ArticleWalk(pc::HostConsole& inner, const reader::MenuTree& tree, StateView state,
                bool in_viewer = false);

    // From the next key read on, the keys to `file` (empty: the viewer the
    // reader is in) and `line` (1-based, as --cat counts) in view, or,
    // `at_top`, at the top of the window where the viewer's moves reach it
    // (a page's address, as the viewer was left); false when no menu names
    // the file.
    bool go_to(const std::string& file, size_t line, bool at_top = false);
    bool going() const { return going_; }
    // Every key the walk typed, in order.
    const std::vector<pc::KeyPress>& typed() const { return typed_; }
    const MenuPosition& position() const { return position_; }
    void set_searcher(Searcher searcher) { searcher_ = std::move(searcher); }
    // The search line is open.
    bool searching() const { return line_open_; }

    pc::KeyPress wait_key(const pc::ScreenView& screen) override;
    void screen_changed(const pc::ScreenView& screen) override {
        inner_.screen_changed(shown(screen));
    }
    void refresh(const pc::ScreenView& screen) override { inner_.refresh(shown(screen)); }
    bool poll_key(const pc::ScreenView& screen, pc::KeyPress& key) override {
        return inner_.poll_key(screen, key);
    }
    void beep() override { inner_.beep(); }
    void child_running(bool running) override {
        child_running_ = running;
        inner_.child_running(running);
    }
    void suspend() override { inner_.suspend(); }
    void resume() override { inner_.resume(); }

  private:
    // The screen as the front end shows it: with the search line and the
    // mark of the line gone to over it.
    pc::ScreenView shown(const pc::ScreenView& screen);
    // A key while the search line is open.
    void search_line_key(pc::KeyPress key, const pc::ScreenView& screen);
    void go_to_hit(size_t n);
    // The walk's next key, or false when it has arrived or cannot go on.
    bool next_key(pc::KeyPress& key);
    bool line_move(const reader::ProgramState& s, pc::KeyPress& key);

    pc::HostConsole& inner_;
    reader::MenuTree tree_;
    StateView state_;
    MenuPosition position_;
    bool going_ = false;
    bool child_running_ = false;
    std::string file_;
    size_t line_ = 1;
    bool at_top_ = false;
    std::vector<int> path_;
    size_t steps_ = 0;
    int last_top_ = -1;  // the top line before the walk's last line move
    std::vector<pc::KeyPress> typed_;

    Searcher searcher_;
    bool line_open_ = false;
    std::string words_;  // code page 437, as typed
    long hit_ = -1;      // the hit gone to last, -1 none
    bool mark_on_arrival_ = false;
    int mark_row_ = -1;
    std::vector<uint8_t> overlay_;
};

}  // namespace host
