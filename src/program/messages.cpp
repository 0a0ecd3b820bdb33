#include "program/messages.h"

namespace ipf {

namespace {

// The length of the UTF-8 sequence at s[k], or 0 when none starts there.
size_t utf8_length(const std::string& s, size_t k) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = at(k);
    const size_t n = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (n == 0 || k + n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((at(k + i) & 0xC0) != 0x80) return 0;
    // No overlong form, no surrogate, nothing past U+10FFFF.
    const unsigned char second = at(k + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90))
        return 0;
    return n;
}

}  // namespace

std::string for_terminal(const std::string& message) {
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(message.size());
    for (size_t k = 0; k < message.size();) {
        const unsigned char c = static_cast<unsigned char>(message[k]);
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
            ++k;
            continue;
        }
        const size_t n = c >= 0x80 ? utf8_length(message, k) : 0;
        const bool c1_control = n == 2 && c == 0xC2 && static_cast<unsigned char>(message[k + 1]) < 0xA0;
        if (n > 0 && !c1_control) {
            shown.append(message, k, n);
            k += n;
            continue;
        }
        // One byte at a time: a C1 control's two bytes come out as two.
        shown += "\\x";
        shown += hex[c >> 4];
        shown += hex[c & 15];
        ++k;
    }
    return shown;
}

}  // namespace ipf
