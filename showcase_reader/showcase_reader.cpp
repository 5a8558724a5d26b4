#include "showcase_reader/showcase_reader.h"

#include <iterator>

#include "articles/view_file.h"
#include "articles/viewer.h"
#include "console/console.h"
#include "machine/platform/bytes.h"
#include "panels/colour_settings.h"
#include "panels/panel_chain.h"
#include "panels/renderer.h"
#include "showcase_reader/content.h"
#include "showcase_reader/issue_text.h"

namespace showcase_reader {

namespace {

using namespace reader;

ShowcaseState program_state;

// The text file of a main-menu key, from MAIN_MENU_TEXTS.
template <KeyCode key>
void view_text(ProgramState& s) {
    view_article(s, *MAIN_MENU_TEXTS[key - KEY_F1]);
}

constexpr MenuChoice MAIN_MENU[] = {
    {KEY_F1, view_text<KEY_F1>},
    {KEY_F2, colour_settings_panel},
    {KEY_F3, view_text<KEY_F3>},
    {KEY_F4, view_text<KEY_F4>},
    {KEY_F5, [](ProgramState& s) { demo_menu(static_cast<ShowcaseState&>(s)); }},
};

void main_menu(ProgramState& s) {
    run_menu(s, TITLE_MAIN_MENU, BODY_MAIN_MENU, MAIN_MENU, std::size(MAIN_MENU));
}

constexpr FrontMatterPanel FRONT_MATTER[] = {
    {TITLE_BECAUSE_YOU_ASKED, BODY_BECAUSE_YOU_ASKED},
    {TITLE_HIGHLIGHTS, BODY_HIGHLIGHTS},
    {TITLE_ADVERTISERS, BODY_ADVERTISERS},
};
constexpr PanelChain CHAIN = {TITLE_MASTHEAD, BODY_MASTHEAD, FRONT_MATTER, 3, main_menu};

uint16_t word_at(pc::Platform& platform, uint16_t segment, uint16_t offset) {
    return pc::get16(platform.memory() + pc::linear(segment, offset));
}

}  // namespace

ShowcaseState& state() {
    return program_state;
}

bool view(pc::Platform& platform, const char name11[11]) {
    ShowcaseState& s = program_state;
    s = ShowcaseState{};
    s.selected_demo = &s.demos[0];
    init_program_state(s, platform, PROFILE);
    return view_one_file(s, name11);
}

reader::MenuTree menu_tree() {
    reader::MenuTree tree;
    auto panel = [](uint16_t title, uint16_t body) {
        return reader::menu_panel(CONTENT, title, body);
    };
    tree.magazine = reader::title_text(CONTENT.titles[TITLE_MASTHEAD].text);
    tree.issue = MASTHEAD_ISSUE_LABEL;
    tree.date = MASTHEAD_ISSUE_DATE;
    tree.panels.push_back(panel(TITLE_MAIN_MENU, BODY_MAIN_MENU));
    for (size_t k = 0; k < std::size(MAIN_MENU_TEXTS) && k < tree.panels[0].items.size(); ++k)
        if (MAIN_MENU_TEXTS[k]) tree.panels[0].items[k].file = reader::record_file_name(*MAIN_MENU_TEXTS[k]);
    // F5: the DEMOS panel, each entry with its advertisement.
    reader::MenuPanel demos = panel(TITLE_DEMOS, BODY_DEMOS);
    for (size_t k = 0; k < std::size(DEMO_TABLE) && k < demos.items.size(); ++k)
        demos.items[k].file = reader::record_file_name(DEMO_TABLE[k].ad_record);
    tree.panels.push_back(std::move(demos));
    if (tree.panels[0].items.size() >= 5) tree.panels[0].items[4].panel = 1;
    return tree;
}

void run(pc::Platform& platform) {
    ShowcaseState& s = program_state;
    s = ShowcaseState{};
    s.selected_demo = &s.demos[0];
    init_program_state(s, platform, PROFILE);  // keeps psp_segment
    s.environment_segment = word_at(platform, s.psp_segment, pc::psp::ENVIRONMENT_SEGMENT);
    run_panel_chain(s, CHAIN);
}

}  // namespace showcase_reader
