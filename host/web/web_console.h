// The front end of the web page: the picture goes to the page's canvas, keys
// come from the page. A key wait hands control back to the browser (the
// build uses Asyncify) until the page delivers a key or asks the run to end.
#pragma once

#include "machine/platform/host_console.h"
#include "machine/speaker.h"

namespace host::web {

// Thrown from wait_key when the page starts another run (or loads another
// disk): the running reader is unwound and its run ends.
struct RunStopped {};

class WebConsole final : public pc::HostConsole {
  public:
    pc::KeyPress wait_key(const pc::ScreenView& screen) override;
    void screen_changed(const pc::ScreenView& screen) override;
    // A demo on the built-in 8086 polls at each refresh: the page draws the
    // frame and runs its events, then hands over a key typed meanwhile.
    bool poll_key(const pc::ScreenView& screen, pc::KeyPress& key) override;
    void beep() override;
    // The page shows its Stop key while a child runs.
    void child_running(bool running) override;
    // The display as the machine last showed it to this front end.
    const pc::ScreenView& view() const { return view_; }
    bool has_view() const { return view_.cells != nullptr; }

  private:
    pc::ScreenView view_{};
};

// The speaker's samples to the page, which plays them through Web Audio
// once a key or a click has let it (browsers hold sound back until then),
// unless its Mute box is ticked.
class WebSound final : public pc::SoundOutput {
  public:
    void play(const int16_t* samples, size_t count) override;
};

}  // namespace host::web
