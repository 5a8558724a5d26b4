/*
 * Renders a text screen to an image, encodes it as a PNG in memory and writes that to the next
 * free numbered file of a folder. The font is loaded at the first take() if none was given, and a
 * file is opened only after rendering and encoding worked. Each outcome returns as one line and
 * also updates the saved paths or the last failure, from which summary() builds its closing line.
 */
#include "host/pixels/screenshots.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/pixels/png.h"

namespace host::pixels {

bool load_picture_font(const std::string& path, Font& font, std::string& error) {
    // The system font is looked up only when no path is given, since a given path wins in the
    // four-argument overload.
    return load_picture_font(path, font, error, path.empty() ? default_font_path() : "");
}

bool load_picture_font(const std::string& path, Font& font, std::string& error,
                       const std::string& system_font) {
    if (!path.empty()) return load_psf_font(path, font, error);
    if (system_font.empty()) {
        error =
            "no 8x16 PC font: install the console-data package (its default8x16.psf.gz), or "
            "give --font=FILE";
        return false;
    }
    return load_psf_font(system_font, font, error);
}

PngScreenshots::PngScreenshots(std::string program, std::string dir, Font font)
    : program_(std::move(program)), dir_(std::move(dir)), font_(std::move(font)) {}

std::string PngScreenshots::take(const pc::ScreenView& screen) {
    auto failed = [&](const std::string& why) {
        last_failure_ = why;
        return program_ + ": screenshot not saved: " + why;
    };
    if (font_.rows.empty()) {
        std::string error;
        if (!load_picture_font("", font_, error)) {
            // Empty rows make the next take() try the load again.
            font_ = Font{};
            font_.rows.clear();
            return failed(error);
        }
    }
    Image image;
    render_text_screen(screen, font_, true, image);
    std::vector<uint8_t> png;
    std::string error;
    if (!encode_png(image, png, error)) return failed(error);
    // The next number whose file is not there yet, created exclusively.
    for (; next_ <= 9999; ++next_) {
        char name[64];
        std::snprintf(name, sizeof name, "-%03d.png", next_);
        const std::string path = dir_ + "/" + program_ + name;
        // O_EXCL joins the check and the creation in one step, so a file that another process has
        // just made is skipped too, not overwritten.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return failed(path + ": " + std::strerror(errno));
        }
        size_t done = 0;
        while (done < png.size()) {
            const ssize_t n = ::write(fd, png.data() + done, png.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The reason is copied first because close() and unlink() may change errno.
                const std::string why = std::strerror(errno);
                ::close(fd);
                ::unlink(path.c_str());
                return failed(path + ": " + why);
            }
            done += static_cast<size_t>(n);
        }
        if (::close(fd) != 0) return failed(path + ": " + std::strerror(errno));
        ++next_;
        saved_.push_back(path);
        // A success clears the earlier failure, so summary() reports a failure only if it came
        // after the last saved file.
        last_failure_.clear();
        return program_ + ": screenshot saved: " + path;
    }
    return failed("9999 screenshots in " + dir_ + " already");
}

std::string PngScreenshots::summary() const {
    std::string line;
    if (saved_.size() == 1) {
        line = program_ + ": screenshot saved: " + saved_.front();
    } else if (!saved_.empty()) {
        line = program_ + ": " + std::to_string(saved_.size()) +
               " screenshots saved: " + saved_.front() + " to " + saved_.back();
    }
    if (!last_failure_.empty())
        line += (line.empty() ? program_ + ": " : "; ") + "screenshot not saved: " + last_failure_;
    return line.empty() ? line : line + "\n";
}

}  // namespace host::pixels
