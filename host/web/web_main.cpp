// The C entry points the page (page/reader.js) calls: start a reader on its
// drives, read the screen as cells, text or pixels, and name keys the way
// --keys does.
#include <emscripten.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/common/keyboard.h"
#include "host/common/screen_dump.h"
#include "host/pixels/pixel_renderer.h"
#include "host/tools/article_walk.h"
#include "host/tools/search.h"
#include "host/tools/shown_file.h"
#include "host/web/programs.h"
#include "host/web/web_console.h"
#include "machine/archive/archive_drive.h"
#include "machine/child/cpu_runner.h"
#include "machine/drives/open_drive.h"
#include "machine/machine.h"

namespace {

using host::web::WebConsole;
using host::web::WebSound;

WebConsole console;
WebSound sound;
std::array<uint8_t, pc::CGA_GRAPHICS_BYTES> final_cells{};  // the text screen or a CGA picture
pc::ScreenView final_view{};
bool running = false;
std::string error_text, text_out, images_out;
// The copy keys: the file the viewer shows, while a reader runs.
host::ShownFileWatch* shown_file = nullptr;
std::string copy_name, copy_text;

const pc::ScreenView& current_view() {
    return running && console.has_view() ? console.view() : final_view;
}

// Opens a drive as --drive does; an archive libarchive knows but refuses
// (damaged, beyond the bounds) sets archive_refused.
bool archive_refused = false;
bool map_drive(pc::MachineConfig& config, int index, const char* path) {
    if (!path || !*path) return true;
    bool is_archive = false;
    std::unique_ptr<pc::Drive> drive;
    struct stat st {};
    if (::stat(path, &st) == 0 && S_ISREG(st.st_mode))
        drive = pc::open_archive_drive(path, is_archive, error_text);
    if (!is_archive) drive = pc::open_drive(path, error_text);
    archive_refused = is_archive && !drive;
    if (!drive) return false;
    config.drives[static_cast<size_t>(index)] = std::move(drive);
    return true;
}

// The run's walk to a line of an article (F11, the page's address), and the
// program it runs, while a reader runs.
host::ArticleWalk* walk_now = nullptr;
const host::ReaderProgram* program_now = nullptr;
std::string article_out;

host::pixels::Font font;
bool font_loaded = false;
host::pixels::Image image;
std::vector<uint8_t> rgba;

}  // namespace

extern "C" {

// Runs a reader (0 article, 1 showcase) until it returns to DOS (0), the
// page stops it (1), or a drive cannot be opened (2, reason in
// reader_error; 3 when it is an archive that is refused). `mono` and
// `coprocessor` choose the machine as --adapter=mono and --coprocessor do.
// Paths name the host side of drives A and C ("" = none). `article` and
// `line` ("" and 0: none): the run goes there first through the reader's
// own keys, as F11 goes to a hit.
EMSCRIPTEN_KEEPALIVE int reader_run(int program, int mono, int coprocessor, const char* drive_a,
                                    const char* drive_c, const char* article, int line) {
    const host::ReaderProgram& chosen =
        program == 0 ? host::web::article_program() : host::web::showcase_program();
    pc::MachineConfig config;
    config.mono = mono != 0;
    config.coprocessor = coprocessor != 0;
    config.image_paragraphs = chosen.image_paragraphs;
    error_text.clear();
    if (!map_drive(config, 0, drive_a) || !map_drive(config, 2, drive_c))
        return archive_refused ? 3 : 2;
    int status = 0;
    {
        const reader::MenuTree tree = chosen.menus();
        host::ArticleWalk walk(console, tree, [&chosen] { return &chosen.state(); });
        // The address's line is the window's top line, as it was left.
        if (article && *article)
            walk.go_to(article, line > 0 ? static_cast<size_t>(line) : 1, true);
        const uint8_t current_drive = config.current_drive;
        pc::Machine machine(std::move(config), walk);
        const std::vector<std::string> files = host::menu_files(tree);
        walk.set_searcher([&](const std::string& words, size_t n, std::string& file, size_t& at) {
            return host::find_hit(files, machine.drive(current_drive), machine.drive(0), words, n,
                                  file, at);
        });
        walk_now = &walk;
        program_now = &chosen;
        // Demos on the built-in 8086, paced to the wall clock as in the
        // terminal: someone watches them.
        pc::CpuSettings settings;
        settings.real_time = true;
        settings.sound = &sound;
        pc::CpuRunner demos(settings);
        machine.set_program_runner(&demos);
        host::ShownFileWatch watch(machine, "", nullptr);
        shown_file = &watch;
        running = true;
        try {
            chosen.entry(watch);
        } catch (const host::web::RunStopped&) {
            status = 1;
        }
        shown_file = nullptr;
        walk_now = nullptr;
        program_now = nullptr;
        final_view = machine.screen();
        std::memcpy(final_cells.data(), final_view.cells,
                    static_cast<size_t>(pc::shown_bytes(final_view)));
        final_view.cells = final_cells.data();
        running = false;
    }
    return status;
}

EMSCRIPTEN_KEEPALIVE const char* reader_error() {
    return error_text.c_str();
}

// The file the viewer shows, as the menus name it ("" outside the viewer),
// and its top line: where the page's address says the reader is.
EMSCRIPTEN_KEEPALIVE const char* reader_article() {
    article_out.clear();
    if (walk_now && program_now && program_now->state().viewer_active &&
        walk_now->position().where() == host::MenuPosition::Where::Viewer)
        article_out = walk_now->position().file();
    return article_out.c_str();
}
EMSCRIPTEN_KEEPALIVE int reader_top_line() {
    return program_now && program_now->state().viewer_active ? program_now->state().top_line : 0;
}
// The search line (F11) is open: Backspace is its.
EMSCRIPTEN_KEEPALIVE int reader_searching() {
    return walk_now && walk_now->searching() ? 1 : 0;
}

// The floppy images of the archive at `path`, one path in the archive a
// line, each as ARCHIVE:MEMBER takes it: the page offers the choice when
// there are several. "" for a file that is no archive, a refused archive
// (its reason is told when it is opened) or an archive without images.
EMSCRIPTEN_KEEPALIVE const char* reader_archive_images(const char* path) {
    images_out.clear();
    bool is_archive = false;
    std::string ignored;
    struct stat st {};
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return images_out.c_str();
    for (const std::string& member : pc::archive_floppy_images(path, is_archive, ignored)) {
        // A member path with a line break cannot be listed (nor typed).
        if (member.find_first_of("\r\n") != std::string::npos) continue;
        images_out += member + "\n";
    }
    if (!images_out.empty()) images_out.pop_back();
    return images_out.c_str();
}

// The 4,000 bytes of the text screen as the adapter shows it.
EMSCRIPTEN_KEEPALIVE const uint8_t* reader_cells() {
    const pc::ScreenView& view = current_view();
    return view.cells ? view.cells : final_cells.data();
}

// The 25 rows as --dump-text writes them, without the last newline.
EMSCRIPTEN_KEEPALIVE const char* reader_screen_text() {
    text_out = host::screen_text(reader_cells(), current_view().columns);
    if (!text_out.empty()) text_out.pop_back();
    return text_out.c_str();
}

// What the copy keys copy: with `whole_file`, the file the viewer shows as
// --cat converts it, else (and outside the viewer) the screen's rows
// without their trailing blanks; reader_copy_name names it ("TOC.TXT",
// "the screen").
EMSCRIPTEN_KEEPALIVE const char* reader_copy(int whole_file) {
    if (!whole_file || !shown_file || !shown_file->shown_file(copy_name, copy_text)) {
        copy_name = "the screen";
        copy_text = host::screen_copy_text(reader_cells(), current_view().columns);
    }
    return copy_text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* reader_copy_name() {
    return copy_name.c_str();
}

EMSCRIPTEN_KEEPALIVE int reader_border() {
    return current_view().border;
}
EMSCRIPTEN_KEEPALIVE int reader_mono() {
    return current_view().mono ? 1 : 0;
}

// A key name as --keys takes it, as (scan << 8 | ascii); -1 for a bad name.
EMSCRIPTEN_KEEPALIVE int reader_key_code(const char* name) {
    auto key = host::parse_key_name(name ? name : "");
    if (!key) return -1;
    return key->scan << 8 | key->ascii;
}

// Loads the 8x16 font the renderer draws with; false with reader_error.
EMSCRIPTEN_KEEPALIVE int reader_load_font(const char* path) {
    font_loaded = host::pixels::load_psf_font(path, font, error_text);
    return font_loaded ? 1 : 0;
}

// The text area as RGBA pixels (width reader_image_width, height
// reader_image_height), blinking characters shown or not; null before a
// font is loaded.
EMSCRIPTEN_KEEPALIVE const uint8_t* reader_render(int blink_visible) {
    if (!font_loaded) return nullptr;
    host::pixels::render_text_screen(current_view(), font, blink_visible != 0, image);
    rgba.resize(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const host::pixels::Rgb& c = host::pixels::PALETTE[image.pixels[i] & 15];
        rgba[i * 4] = c.r;
        rgba[i * 4 + 1] = c.g;
        rgba[i * 4 + 2] = c.b;
        rgba[i * 4 + 3] = 255;
    }
    return rgba.data();
}
// Whether the picture changes by itself (a blinking cell shows).
EMSCRIPTEN_KEEPALIVE int reader_blinks() {
    return host::pixels::has_blinking_cell(current_view()) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int reader_image_width() {
    return image.width;
}
EMSCRIPTEN_KEEPALIVE int reader_image_height() {
    return image.height;
}
// Colour index i (0..15) as 0xRRGGBB.
EMSCRIPTEN_KEEPALIVE int reader_palette(int i) {
    const host::pixels::Rgb& c = host::pixels::PALETTE[static_cast<size_t>(i & 15)];
    return c.r << 16 | c.g << 8 | c.b;
}

}  // extern "C"
