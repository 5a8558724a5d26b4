// The screen as pixels: rendering one screen, encoding it as PNG (and the
// PNG's size), and the window's frame for a new screen, for the main menu
// and a full article page of the article reader.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include "article_reader/article_reader.h"
#include "host/common/keyboard.h"
#include "host/pixels/png.h"
#include "host/pixels/screenshots.h"
#include "host/window/window_console.h"
#include "machine/drives/directory_drive.h"
#include "machine/machine.h"

namespace {

using namespace host;

// The last screen of a headless walk on the sample disk.
std::vector<uint8_t> walk_screen(const std::vector<pc::KeyPress>& keys) {
    struct Console final : pc::HostConsole {
        std::vector<pc::KeyPress> keys;
        size_t next = 0;
        pc::KeyPress wait_key(const pc::ScreenView&) override {
            if (next >= keys.size()) throw pc::InputEnded();
            return keys[next++];
        }
    } console;
    console.keys = keys;
    pc::MachineConfig config;
    config.image_paragraphs = reader::IMAGE_PARAGRAPHS;
    config.drives[2] = pc::open_directory_drive(ARTICLE_DISK);
    pc::Machine machine(std::move(config), console);
    try {
        article_reader::run(machine);
    } catch (const pc::InputEnded&) {
    }
    return {machine.video_cells(), machine.video_cells() + 4000};
}

std::vector<pc::KeyPress> keys(const char* list) {
    std::vector<pc::KeyPress> out;
    std::string bad;
    parse_key_list(list, out, bad);
    return out;
}

const std::vector<uint8_t>& screen(int which) {
    static const std::vector<uint8_t> menu = walk_screen(keys("a b c F1"));
    static const std::vector<uint8_t> page = walk_screen(keys("a b c F1 F1 F4"));
    return which == 0 ? menu : page;
}

const pixels::Font& font() {
    static const pixels::Font f = [] {
        pixels::Font loaded;
        std::string error;
        if (!pixels::load_picture_font("", loaded, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(2);
        }
        return loaded;
    }();
    return f;
}

pc::ScreenView view_of(const std::vector<uint8_t>& cells) {
    pc::ScreenView view;
    view.cells = cells.data();
    return view;
}

void BM_Render(benchmark::State& state) {
    const pc::ScreenView view = view_of(screen(static_cast<int>(state.range(0))));
    pixels::Image image;
    for (auto _ : state) {
        pixels::render_text_screen(view, font(), true, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetLabel(state.range(0) == 0 ? "main menu" : "article page");
}
BENCHMARK(BM_Render)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EncodePng(benchmark::State& state) {
    const pc::ScreenView view = view_of(screen(static_cast<int>(state.range(0))));
    pixels::Image image;
    pixels::render_text_screen(view, font(), true, image);
    std::vector<uint8_t> png;
    std::string error;
    for (auto _ : state) {
        pixels::encode_png(image, png, error);
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = static_cast<double>(png.size());
    state.SetLabel(state.range(0) == 0 ? "main menu" : "article page");
}
BENCHMARK(BM_EncodePng)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A key's new frame in the window: the screen changes between the menu and
// the page, and each change is rendered, copied to the texture and
// presented (SDL's offscreen driver, software renderer, scale 2).
void BM_WindowFrame(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    WindowSettings settings;
    settings.title = "bench";
    settings.font = font();
    settings.scale = static_cast<int>(state.range(0));
    std::string error;
    auto window = WindowConsole::open(settings, error);
    if (!window) {
        state.SkipWithError(error.c_str());
        return;
    }
    const pc::ScreenView views[2] = {view_of(screen(0)), view_of(screen(1))};
    int i = 0;
    for (auto _ : state) window->screen_changed(views[i++ & 1]);
    state.counters["frames"] = static_cast<double>(window->frames());
}
BENCHMARK(BM_WindowFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
