// Feeds arbitrary file contents through the simulated DOS and the loader, in
// both strategies the readers' profiles choose from, and checks the image's
// invariant and capacity after each load.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "articles/loader.h"
#include "articles/testing/test_profiles.h"
#include "console/console.h"
#include "machine/machine.h"

namespace {

// A drive that holds one file, ARTICLE.TXT, in memory.
class OneFileDrive final : public pc::Drive {
  public:
    // Borrowed from the fuzzer and set anew for each input; the drive never frees it.
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool open(const char name11[11], pc::DriveFile& file) override {
        // The name is in directory form: eight characters padded with blanks, then three of
        // extension, with no dot.
        if (std::memcmp(name11, "ARTICLE TXT", 11) != 0) return false;
        file = {0, static_cast<uint32_t>(size), 0, 0};
        return true;
    }
    size_t read(const pc::DriveFile&, uint32_t offset, uint8_t* out, size_t count) override {
        // Must come before the subtraction below, which would wrap for an offset past the end.
        // With 100 bytes, a read of 80 at offset 80 gives 20.
        if (offset >= size) return 0;
        size_t n = std::min(count, size - offset);
        std::memcpy(out, data + offset, n);
        return n;
    }
    void close(const pc::DriveFile&) override {}
    bool extract(const pc::DriveFile&, const std::string&) override { return false; }
    std::string host_directory() const override { return ""; }
    std::string describe() const override { return "memory"; }
};

class NoKeys final : public pc::HostConsole {
  public:
    // A wait for a key ends the load with an exception instead of hanging; the caller turns that
    // into an abort.
    pc::KeyPress wait_key(const pc::ScreenView&) override { throw pc::InputEnded(); }
};

// abort rather than assert, so that the checks also hold in builds with NDEBUG, and the fuzzer
// records the input as a crash.
void check(bool condition) {
    if (!condition) std::abort();
}

// The same file converted one byte after the other through convert_byte,
// into a buffer of its own: what the load must have stored.
void check_against_byte_by_byte(const reader::ProgramState& loaded, const uint8_t* data,
                                size_t size) {
    // Large enough for any 16-bit write position.
    static uint8_t buffer[65536];
    static reader::ProgramState s;
    // The copy brings over the profile, line width and limit. It then needs its own text_buffer,
    // or the second conversion would overwrite the image it is compared with.
    s = loaded;
    s.text_buffer = buffer;
    reader::reset_loader(s);
    bool room = true;
    // Steps through records of 80 as load_file does. A file of 160 bytes without a Ctrl-Z gets a
    // third pass with n = 0, which supplies the end of the text.
    for (size_t at = 0; room && !s.eof_seen; at += 80) {
        // load_file also tests for a full image before converting a record, so a text that fills
        // it exactly is too large even if only its Ctrl-Z is left.
        if (s.write_pos >= s.buffer_limit) {
            room = false;
            break;
        }
        const size_t n = at < size ? std::min<size_t>(80, size - at) : 0;
        for (size_t k = 0; k < n && room && !s.eof_seen; ++k) {
            s.current_char = data[at + k];
            room = reader::convert_byte(s);
        }
        if (room && !s.eof_seen && n < 80) {
            s.current_char = 0x1A;
            room = reader::convert_byte(s);
        }
    }
    check((room ? reader::LOAD_OK : reader::LOAD_TOO_LARGE) == loaded.load_status);
    check(s.write_pos == loaded.write_pos && s.line_count == loaded.line_count &&
          s.column == loaded.column && s.total_lines == loaded.total_lines);
    // Only the first write_pos bytes count; beyond them this buffer may still hold an earlier
    // input's text.
    check(std::memcmp(buffer, loaded.text_buffer, s.write_pos) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NoKeys keys;
    // Built once and kept for the whole process, since only the drive's contents change between
    // inputs. Index 2 is drive C.
    static pc::Machine* machine = [] {
        pc::MachineConfig config;
        auto drive = std::make_unique<OneFileDrive>();
        config.drives[2] = std::move(drive);
        return new pc::Machine(std::move(config), keys);
    }();
    // The drive was moved into the machine, so it is fetched back here; the cast holds because
    // nothing else is put at index 2.
    auto* drive = static_cast<OneFileDrive*>(machine->drive(2));
    drive->data = data;
    drive->size = size;

    // Drive byte 0, the current drive, then name and extension: the 12 bytes prepare_fcb copies.
    static const reader::NameRecord record = {
        {0, 'A', 'R', 'T', 'I', 'C', 'L', 'E', ' ', 'T', 'X', 'T'}};
    for (const reader::ProgramProfile* profile :
         {&reader::testing::line_profile(), &reader::testing::page_profile()}) {
        static reader::ProgramState s;
        reader::init_program_state(s, *machine, *profile);
        // A guard byte just past the image's capacity.
        s.text_buffer[s.buffer_limit] = 0x5A;
        // load_with_fallback does not clear the counters itself, so without this the checks would
        // not start from an empty image.
        reader::reset_loader(s);
        try {
            reader::load_with_fallback(s, record);
        } catch (const pc::InputEnded&) {
            std::abort();  // the file is there: no prompt may wait for a key
        }
        // Holds because storing a byte moves the position and the column together, and a full line
        // turns into one more line_count and column 0.
        check(s.write_pos == s.line_count * s.line_width + s.column);
        check(s.column < s.line_width);
        check(s.text_buffer[s.buffer_limit] == 0x5A);
        check_against_byte_by_byte(s, data, size);
        if (s.load_status == reader::LOAD_OK) {
            check(s.eof_seen);
            // total_lines is taken at the Ctrl-Z, before the end fill, which can only add lines.
            check(s.total_lines <= s.line_count);
            if (profile->end_fill == reader::fill_to_whole_window) {
                // The fill adds whole lines: with a window of 20 and 45 lines, the remainder 5
                // gives 15 more, making 60.
                check(s.line_count % s.window_lines == 0 || s.column != 0);
            } else {
                // The other fill stores a full screen of blanks after any text, so even an empty
                // file reaches this size.
                check(s.write_pos >= pc::TEXT_CELLS);
            }
        } else {
            check(s.load_status == reader::LOAD_TOO_LARGE);
            // A load may be refused only when less than one line of 80 is left in the image.
            check(s.write_pos == s.buffer_limit || s.write_pos + 80 > s.buffer_limit);
        }
    }
    return 0;
}
