/*
 * Rewrites text as UTF-8, with the line ends asked for, and gathers it in out_, which goes to the
 * next sink about 64 KiB at a time. A line end or a double-byte character can be split between two
 * calls of write, so a CR or a first byte waits in cr_ or first_ until the next byte decides its
 * meaning. finish settles what still waits, so it has to come last.
 */
#include "text/recode.h"

#include <cstring>

#include "text/utf8.h"

namespace ipf {

namespace {

constexpr size_t gathered = size_t{64} << 10;

// Whether a byte needs more than a copy: a control byte, DEL, or one past
// ASCII.
inline bool special(uint8_t b) { return b < 0x20 || b >= 0x7F; }

// The length of the run of plain ASCII bytes from p on, eight at a time
// where it can.
size_t plain_run(const uint8_t* p, size_t n) {
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t w;
        std::memcpy(&w, p + k, 8);
        // A byte below 0x20, or at 0x7F or above, in any lane.
        const uint64_t high = w & 0x8080808080808080ull;
        // Subtracting 0x20 from a smaller byte borrows and sets the high bit: 0x1F gives 0xFF,
        // 0x20 gives 0. A borrow can also mark the lane above a real hit, so the masks tell only
        // that the word holds a special byte, and the byte loop finds where.
        const uint64_t low = (w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull;
        const uint64_t del = ((w ^ 0x7F7F7F7F7F7F7F7Full) - 0x0101010101010101ull) & ~(w ^ 0x7F7F7F7F7F7F7F7Full) &
                             0x8080808080808080ull;
        if (high | low | del) break;
    }
    while (k < n && !special(p[k])) ++k;
    return k;
}

}  // namespace

Recoder::Recoder(Sink& next, const CodePage* page, bool lf) : next_(next), page_(page), lf_(lf) {
    out_.reserve(gathered + 16);
}

void Recoder::character(uint16_t c) {
    char utf8[3];
    out_.append(utf8, encode_utf8(c, utf8));
}

void Recoder::line_end() {
    if (!lf_) out_.push_back('\r');
    out_.push_back('\n');
}

bool Recoder::hand_on() {
    // After the first refusal the sink is not called again, and what is gathered is dropped.
    if (!failed_ && !out_.empty() && !next_.write(out_.data(), out_.size())) failed_ = true;
    out_.clear();
    return !failed_;
}

bool Recoder::write(const char* data, size_t len) {
    if (rewritten_) {
        if (!hand_on()) return false;
        if (!next_.write(data, len)) failed_ = true;
        return !failed_;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    size_t i = 0;
    while (i < len) {
        if (out_.size() >= gathered && !hand_on()) return false;
        const uint8_t b = p[i];
        if (cr_) {
            cr_ = false;
            if (b == '\n') {
                line_end();
                ++i;
                continue;
            }
            if (page_) character(page_->bytes[0x0D]);
            else out_.push_back('\r');
        }
        if (first_ >= 0) {
            const uint16_t c = page_->pair(static_cast<uint8_t>(first_), b);
            first_ = -1;
            if (c != CodePage::none) {
                character(c);
                ++i;
                continue;
            }
            character(CodePage::none);  // the first byte; b is read on its own
        }
        if (!special(b)) {
            // The test at the top leaves the size below gathered, and a held character adds at
            // most three bytes, so room is at least 14: the loop advances and out_ stays within
            // its reserve.
            const size_t room = gathered + 16 - out_.size();
            size_t n = plain_run(p + i, len - i);
            if (n > room) n = room;
            out_.append(data + i, n);
            i += n;
            continue;
        }
        ++i;
        if (b == '\r') {
            cr_ = true;
        } else if (!page_) {
            out_.push_back(static_cast<char>(b));
        } else if (const uint16_t c = page_->bytes[b]; c == CodePage::first_of_pair) {
            first_ = b;
        } else {
            character(c);
        }
    }
    return !failed_;
}

bool Recoder::finish() {
    // No LF can follow any more, so the CR is a character.
    if (cr_) {
        if (page_) character(page_->bytes[0x0D]);
        else out_.push_back('\r');
        cr_ = false;
    }
    if (first_ >= 0) {
        character(CodePage::none);
        first_ = -1;
    }
    return hand_on();
}

}  // namespace ipf
