// Watches the reader's calls on its way to the machine for the title of the
// terminal's window: the magazine, and the file the viewer shows, e.g.
// "BRAMBLECOURIER: TOC.TXT". A file opened by name (DOS function 0Fh) is
// shown from then on, until Esc, with which the viewer is left; its text is
// there for the copy keys.
#pragma once

#include <functional>
#include <string>

#include "host/common/screen_controls.h"
#include "machine/machine.h"

namespace host {

class ShownFileWatch final : public pc::Platform, public ShownFile {
  public:
    using TitleSink = std::function<void(const std::string&)>;
    ShownFileWatch(pc::Machine& machine, std::string magazine, TitleSink sink);

    void int10_set_mode(uint8_t mode) override { machine_.int10_set_mode(mode); }
    void int10_set_cursor_shape(uint8_t start_line, uint8_t end_line) override {
        machine_.int10_set_cursor_shape(start_line, end_line);
    }
    void int10_set_cursor_position(uint8_t page, uint8_t row, uint8_t column) override {
        machine_.int10_set_cursor_position(page, row, column);
    }
    void int10_set_palette(uint8_t palette_register, uint8_t colour) override {
        machine_.int10_set_palette(palette_register, colour);
    }
    uint16_t int11_equipment() override { return machine_.int11_equipment(); }
    uint16_t int12_memory_size() override { return machine_.int12_memory_size(); }
    pc::KeyPress int16_read_key() override;
    void port_out(uint16_t port, uint8_t value) override { machine_.port_out(port, value); }
    uint8_t port_in(uint16_t port) override { return machine_.port_in(port); }
    uint8_t* memory() override { return machine_.memory(); }
    void dos_display_string(const uint8_t* text) override { machine_.dos_display_string(text); }
    uint8_t dos_open_file(uint8_t* fcb) override;
    uint8_t dos_close_file(uint8_t* fcb) override { return machine_.dos_close_file(fcb); }
    uint8_t dos_sequential_read(uint8_t* fcb) override { return machine_.dos_sequential_read(fcb); }
    void dos_set_transfer_area(uint8_t* buffer) override { machine_.dos_set_transfer_area(buffer); }
    uint8_t dos_current_drive() override { return machine_.dos_current_drive(); }
    uint8_t dos_version() override { return machine_.dos_version(); }
    pc::DosResult dos_resize_memory(uint16_t segment, uint16_t paragraphs) override {
        return machine_.dos_resize_memory(segment, paragraphs);
    }
    pc::DosResult dos_exec(const char* path, const uint8_t* parameter_block) override {
        return machine_.dos_exec(path, parameter_block);
    }
    uint16_t dos_program_segment() override { return machine_.dos_program_segment(); }
    void dos_exit() override { machine_.dos_exit(); }

    const std::string& title() const { return title_; }
    // The file shown, converted up to 16 MiB of text.
    bool shown_file(std::string& name, std::string& text) override;
    static constexpr size_t COPY_LIMIT = 16u << 20;

  private:
    void show(const std::string& title);

    // The machine itself (a final class): the calls go to it directly, not
    // through the interface again, which matters for the port reads of
    // every character drawn.
    pc::Machine& machine_;
    std::string magazine_;
    TitleSink sink_;
    std::string title_;
    // The file shown: its drive (0 = A) and FCB name; none outside the viewer.
    bool shown_ = false;
    uint8_t drive_ = 0;
    char name11_[11] = {};
    std::string name_;
};

}  // namespace host
