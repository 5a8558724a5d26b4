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
#include "machine/host_console.h"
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

class ArticleWalk final : public pc::HostConsole {
  public:
    using StateView = std::function<const reader::ProgramState*()>;

    ArticleWalk(pc::HostConsole& inner, const reader::MenuTree& tree, StateView state,
                bool in_viewer = false);

    // From the next key read on, the keys to `file` (empty: the viewer the
    // reader is in) and `line` (1-based, as --cat counts) in view; false
    // when no menu names the file.
    bool go_to(const std::string& file, size_t line);
    bool going() const { return going_; }
    // Every key the walk typed, in order.
    const std::vector<pc::KeyPress>& typed() const { return typed_; }
    const MenuPosition& position() const { return position_; }

    pc::KeyPress wait_key(const pc::ScreenView& screen) override;
    void screen_changed(const pc::ScreenView& screen) override { inner_.screen_changed(screen); }
    void refresh(const pc::ScreenView& screen) override { inner_.refresh(screen); }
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
    std::vector<int> path_;
    size_t steps_ = 0;
    int last_top_ = -1;  // the top line before the walk's last line move
    std::vector<pc::KeyPress> typed_;
};

}  // namespace host
