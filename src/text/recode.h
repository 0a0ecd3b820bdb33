// Text on its way to a sink, rewritten: in UTF-8 from a code page, and with
// LF line ends where asked.
#pragma once

#include <cstdint>
#include <string>

#include <ipftext.hpp>

#include "text/codepages.h"

namespace ipf {

// Takes text as the conversion makes it (the help file's bytes, every line
// end a CR LF pair) and hands it on rewritten. A CR LF pair is a line end,
// written as CR LF or LF; every other byte is a character of the code page
// (or, without one, the byte itself), so a CR of a word that no LF follows
// shows as its glyph. A byte, or a pair of a double-byte page, that stands
// for no character becomes U+FFFD; a first byte that no fitting second
// byte follows becomes U+FFFD, and the byte after it is read on its own.
class Recoder : public Sink {
public:
    Recoder(Sink& next, const CodePage* page, bool lf);
    bool write(const char* data, size_t len) override;
    // Writes what the end of the text held back (a CR, the first byte of a
    // pair) and everything gathered; false when the sink refuses.
    bool finish();

    // From now on, text comes already rewritten, and passes on as it is:
    // for text that threads rewrote piece by piece. Every piece the
    // conversion writes is whole lines, each ending in CR LF, where
    // nothing is held back; so rewriting the pieces apart gives the bytes
    // of rewriting them together.
    void take_rewritten() { rewritten_ = true; }
    const CodePage* page() const { return page_; }
    bool lf() const { return lf_; }

private:
    void character(uint16_t c);
    void line_end();
    bool hand_on();

    Sink& next_;
    const CodePage* page_;  // null: the bytes stay as they are
    const bool lf_;
    bool cr_ = false;   // a CR held back: a line end when an LF follows
    int first_ = -1;    // the first byte of a pair, held back
    bool failed_ = false;
    bool rewritten_ = false;
    std::string out_;   // gathered for the sink
};

}  // namespace ipf
