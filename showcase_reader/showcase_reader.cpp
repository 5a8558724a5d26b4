#include "showcase_reader/showcase_reader.h"

#include <iterator>

#include "articles/viewer.h"
#include "console/console.h"
#include "machine/bytes.h"
#include "panels/colour_settings.h"
#include "panels/panel_chain.h"
#include "panels/renderer.h"
#include "showcase_reader/content.h"

namespace showcase_reader {

namespace {

using namespace reader;

ShowcaseState program_state;

constexpr MenuChoice MAIN_MENU[] = {
    {KEY_F1, [](ProgramState& s) { view_article(s, TABLE_OF_CONTENTS); }},
    {KEY_F2, colour_settings_panel},
    {KEY_F3, [](ProgramState& s) { view_article(s, INTRODUCTION); }},
    {KEY_F4, [](ProgramState& s) { view_article(s, ADVERTISEMENTS); }},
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

void run(pc::Platform& platform) {
    ShowcaseState& s = program_state;
    s = ShowcaseState{};
    s.selected_demo = &s.demos[0];
    init_program_state(s, platform, PROFILE);  // keeps psp_segment
    s.environment_segment = word_at(platform, s.psp_segment, pc::psp::ENVIRONMENT_SEGMENT);
    run_panel_chain(s, CHAIN);
}

}  // namespace showcase_reader
