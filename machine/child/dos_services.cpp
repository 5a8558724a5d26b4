#include "machine/child/dos_services.h"

namespace pc::dos {

bool LineEditor::key(uint8_t c, std::string& echo) {
    if (c == 0x0D) {
        echo += '\r';
        return true;
    }
    if (c == 0x08) {
        if (!line_.empty()) {
            for (uint8_t i = 0; i < widths_.back(); ++i) echo += "\b \b";
            line_.pop_back();
            widths_.pop_back();
        }
        return false;
    }
    if (c == 0x1B) {
        echo += "\\\r\n";
        line_.clear();
        widths_.clear();
        return false;
    }
    if (max_ == 0 || line_.size() + 1 >= max_) {
        echo += '\a';
        return false;
    }
    line_ += static_cast<char>(c);
    if (c < 0x20 && c != 0x09) {
        echo += '^';
        echo += static_cast<char>(c + 0x40);
        widths_.push_back(2);
    } else {
        echo += static_cast<char>(c);
        widths_.push_back(1);
    }
    return false;
}

uint16_t seek(uint32_t position, uint32_t size, uint8_t method, uint16_t cx, uint16_t dx,
              int64_t& to) {
    if (method > 2) return 1;
    const int64_t offset = static_cast<int32_t>((static_cast<uint32_t>(cx) << 16) | dx);
    const int64_t base = method == 0 ? 0 : method == 1 ? position : size;
    to = base + offset;
    return 0;
}

}  // namespace pc::dos
