#include "host/sound/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace host {

namespace {
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// The 44-byte header of a PCM WAV file with `data_bytes` of samples.
void header(uint8_t h[44], uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, data_bytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : data_bytes + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 1);  // mono
    put32(h + 24, pc::SOUND_SAMPLE_RATE);
    put32(h + 28, pc::SOUND_SAMPLE_RATE * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}
// Large enough that the writes are few, small enough that the fresh pages
// it takes (a fault each) and its stay in the caches cost less than the
// writes a larger one saves.
constexpr size_t BUFFER_BYTES = 32 * 1024;
}  // namespace

WavFile::WavFile(const std::string& path) {
    if (path == "-") {
        file_ = stdout;
    } else {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            error_ = errno;
            ::close(fd);
            return;
        }
        // Not zeroed: its pages are first touched as the samples fill it.
        buffer_ = std::make_unique_for_overwrite<char[]>(BUFFER_BYTES);
        std::setvbuf(file_, buffer_.get(), _IOFBF, BUFFER_BYTES);
    }
    uint8_t h[44];
    header(h, 0xFFFFFFFFu);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) error_ = errno;
}

WavFile::~WavFile() {
    close();
}

void WavFile::play(const int16_t* samples, size_t count) {
    if (!file_ || error_) return;
    const uint64_t room = (MAX_DATA_BYTES / 2) - samples_;
    if (count > room) count = static_cast<size_t>(room);
    if constexpr (std::endian::native == std::endian::little) {
        // The samples are already the file's little-endian words.
        if (std::fwrite(samples, 2, count, file_) != count) {
            error_ = errno ? errno : EIO;
            return;
        }
        samples_ += count;
        return;
    }
    uint8_t bytes[4096];
    size_t done = 0;
    while (done < count) {
        const size_t n = std::min(count - done, sizeof bytes / 2);
        for (size_t i = 0; i < n; ++i)
            put16(bytes + 2 * i, static_cast<uint16_t>(samples[done + i]));
        if (std::fwrite(bytes, 2, n, file_) != n) {
            error_ = errno ? errno : EIO;
            return;
        }
        done += n;
    }
    samples_ += count;
}

int WavFile::close() {
    if (!file_) return error_;
    if (!error_ && std::fseek(file_, 0, SEEK_SET) == 0) {
        uint8_t h[44];
        header(h, static_cast<uint32_t>(samples_ * 2));
        if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) error_ = errno;
    }
    if (std::fflush(file_) != 0 && !error_) error_ = errno;
    // What an earlier, longer file held past the new end goes.
    struct stat st {};
    const off_t end = static_cast<off_t>(44 + samples_ * 2);
    if (file_ != stdout && ::fstat(::fileno(file_), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size > end && ::ftruncate(::fileno(file_), end) != 0 && !error_)
        error_ = errno;
    if (file_ != stdout && std::fclose(file_) != 0 && !error_) error_ = errno;
    file_ = nullptr;
    return error_;
}

}  // namespace host
