// The front end without a terminal: keys from a list, no picture.
#pragma once

#include <cstddef>
#include <vector>

#include "machine/host_console.h"

namespace host {

class HeadlessConsole final : public pc::HostConsole {
  public:
    explicit HeadlessConsole(std::vector<pc::KeyPress> keys) : keys_(std::move(keys)) {}
    pc::KeyPress wait_key(const pc::ScreenView&) override {
        if (next_ >= keys_.size()) throw pc::InputEnded();
        return keys_[next_++];
    }
    bool poll_key(const pc::ScreenView&, pc::KeyPress& key) override {
        key = wait_key({});
        return true;
    }

  private:
    std::vector<pc::KeyPress> keys_;
    size_t next_ = 0;
};

}  // namespace host
