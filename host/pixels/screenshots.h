// Numbered PNG screenshots: PROGRAM-001.png, PROGRAM-002.png, ... in a
// folder, never over a file that is there.
#pragma once

#include <string>
#include <vector>

#include "host/common/screenshot.h"
#include "host/pixels/pixel_renderer.h"

namespace host::pixels {

class PngScreenshots final : public ScreenshotTaker {
  public:
    // `font` may be empty (height 0): the system's font is loaded at the
    // first screenshot then.
    PngScreenshots(std::string program, std::string dir, Font font);
    std::string take(const pc::ScreenView& screen) override;
    std::string summary() const override;
    const std::vector<std::string>& saved() const { return saved_; }

  private:
    std::string program_, dir_;
    Font font_;
    int next_ = 1;
    std::vector<std::string> saved_;
    std::string last_failure_;
};

// The font of the pictures: `path`, or the system's 8x16 font (found at
// `system_font`, default_font_path() when not given) when it is "". False
// with a one-line reason, naming the package when the system's font is not
// installed.
bool load_picture_font(const std::string& path, Font& font, std::string& error);
bool load_picture_font(const std::string& path, Font& font, std::string& error,
                       const std::string& system_font);

}  // namespace host::pixels
