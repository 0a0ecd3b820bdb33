/*
 * Copies printable ASCII and well-formed UTF-8 through, and writes every other byte as \xHH.
 */
#include "text/controls_escaped.h"

#include "text/utf8.h"

namespace ipf {

std::string controls_escaped(std::string_view message) {
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(message.size());
    for (size_t k = 0; k < message.size();) {
        const unsigned char c = static_cast<unsigned char>(message[k]);
        // A backslash passes unchanged, so the result cannot be turned back unambiguously. DEL
        // (0x7F) falls through to be escaped, as 1B is to \x1b.
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
            ++k;
            continue;
        }
        const size_t n = c >= 0x80 ? utf8_length(message, k) : 0;
        // U+0080 to U+009F are C2 80 to C2 9F; C2 A0 is already text.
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
