// The front end without a terminal: keys from a list, no picture.
#pragma once

#include <cstddef>
#include <vector>

#include "host/common/keyboard.h"
#include "host/common/screenshot.h"
#include "machine/platform/host_console.h"

namespace host {

class HeadlessConsole final : public pc::HostConsole {
  public:
    // F12 in the list takes a screenshot (when `screenshots` is given)
    // instead of reaching the reader.
    explicit HeadlessConsole(std::vector<pc::KeyPress> keys,
                             host::ScreenshotTaker* screenshots = nullptr)
        : keys_(std::move(keys)), screenshots_(screenshots) {}
    pc::KeyPress wait_key(const pc::ScreenView& screen) override {
        for (;;) {
            if (next_ >= keys_.size()) throw pc::InputEnded();
            const pc::KeyPress key = keys_[next_++];
            if (!screenshots_ || !is_screenshot_key(key)) return key;
            screenshots_->take(screen);
        }
    }
    bool poll_key(const pc::ScreenView&, pc::KeyPress& key) override {
        key = wait_key({});
        return true;
    }

  private:
    std::vector<pc::KeyPress> keys_;
    host::ScreenshotTaker* screenshots_;
    size_t next_ = 0;
};

}  // namespace host
