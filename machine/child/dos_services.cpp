/*
 * Edits a typed line against a template and works out seek targets, with no input or output of its
 * own. The line editor takes one key at a time and adds what the screen should show to the
 * caller's string; characters typed and characters copied from the template both enter the line
 * through append().
 */
#include "machine/child/dos_services.h"

namespace pc::dos {

namespace {
constexpr uint8_t SCAN_F1 = 0x3B, SCAN_F2 = 0x3C, SCAN_F3 = 0x3D, SCAN_F4 = 0x3E, SCAN_F5 = 0x3F,
                  SCAN_RIGHT = 0x4D, SCAN_INSERT = 0x52, SCAN_DELETE = 0x53;
}  // namespace

bool LineEditor::append(uint8_t c, std::string& echo) {
    // One place is left for the CR: with a max of 5 the fifth character is refused.
    if (max_ == 0 || line_.size() + 1 >= max_) {
        echo += '\a';
        return false;
    }
    line_ += static_cast<char>(c);
    // Code 01h shows as ^A and takes two cells, which Backspace must know; a tab is echoed as it
    // is and counted as one.
    if (c < 0x20 && c != 0x09) {
        echo += '^';
        echo += static_cast<char>(c + 0x40);
        widths_.push_back(2);
    } else {
        echo += static_cast<char>(c);
        widths_.push_back(1);
    }
    return true;
}

void LineEditor::copy_to(size_t end, std::string& echo) {
    // The place moves on after a character has gone in, so a full line stops the copy without
    // skipping any of the template.
    while (at_ < end && at_ < template_.size() &&
           append(static_cast<uint8_t>(template_[at_]), echo))
        ++at_;
}

void LineEditor::extended(uint8_t scan, std::string& echo) {
    // Another key without a character ends a pending F2 or F4.
    awaiting_ = 0;
    switch (scan) {
        case SCAN_F1:
        case SCAN_RIGHT:
            copy_to(at_ + 1, echo);
            return;
        case SCAN_F2:
        case SCAN_F4:
            awaiting_ = scan;
            return;
        case SCAN_F3:
            copy_to(template_.size(), echo);
            return;
        case SCAN_F5:
            echo += "@\r\n";
            template_ = line_;
            line_.clear();
            widths_.clear();
            at_ = 0;
            return;
        case SCAN_INSERT:
            insert_ = !insert_;
            return;
        case SCAN_DELETE:
            if (at_ < template_.size()) ++at_;
            return;
    }
}

bool LineEditor::key(uint8_t c, std::string& echo) {
    if (awaiting_) {
        // F2 copies, F4 skips, up to the character's next place in the
        // template; nothing when it is not there.
        const bool copy = awaiting_ == SCAN_F2;
        awaiting_ = 0;
        // The search starts one past the current place: in "ABCA" at 0, F2 and A copies "ABC".
        const size_t found = at_ < template_.size() ? template_.find(static_cast<char>(c), at_ + 1)
                                                    : std::string::npos;
        if (found == std::string::npos) return false;
        if (copy) {
            copy_to(found, echo);
        } else {
            at_ = found;
        }
        return false;
    }
    if (c == 0x0D) {
        echo += '\r';
        return true;
    }
    if (c == 0x08) {
        if (!line_.empty()) {
            for (uint8_t i = 0; i < widths_.back(); ++i) echo += "\b \b";
            line_.pop_back();
            widths_.pop_back();
            if (at_ > 0) --at_;
        }
        return false;
    }
    if (c == 0x1B) {
        echo += "\\\r\n";
        // The template stays, so the line can be built from it again.
        line_.clear();
        widths_.clear();
        at_ = 0;
        return false;
    }
    // Typing over passes one template character for each one accepted; a refused character passes
    // none.
    if (append(c, echo) && !insert_ && at_ < template_.size()) ++at_;
    return false;
}

uint16_t seek(uint32_t position, uint32_t size, uint8_t method, uint16_t cx, uint16_t dx,
              int64_t& to) {
    if (method > 2) return 1;
    // FFFFh:FFFEh is -2, so from the end of a 100-byte file the target is 98. The sum in 64 bits
    // cannot wrap.
    const int64_t offset = static_cast<int32_t>((static_cast<uint32_t>(cx) << 16) | dx);
    const int64_t base = method == 0 ? 0 : method == 1 ? position : size;
    to = base + offset;
    return 0;
}

}  // namespace pc::dos
