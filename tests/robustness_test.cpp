// Damaged and extreme help files: each converts to a defined result, and
// under the sanitizer build, without touching memory outside its buffers.
#include <gtest/gtest.h>

#include <set>

#include "fixture.h"
#include "helpfile/helpfile.h"

using fx::Text;

namespace {

std::string sample() {
    fx::HelpBuilder b;
    uint16_t s0 = b.section(Text("Some words").code(fx::PARA).raw(fx::margin(4)).w("indented").code(fx::LINE)
                                .raw(fx::margin(0)).raw(fx::link(1)).w("see").code(fx::LINE));
    uint16_t s1 = b.section(Text("linked").code(fx::TOGGLE).w("run on").code(fx::TOGGLE).raw(fx::nospace_on())
                                .w("a b").raw(fx::nospace_off()).code(fx::SPACE).raw(fx::link(0)).code(fx::PARA));
    b.section(Text("orphan"));
    b.heading(1, "First", {s0}, true);
    b.heading(2, "Second", {s1, s0});
    b.heading(1, "Glossary", {s1});
    return b.bytes();
}

const ipf::Settings settings[] = {
    {}, {.mode = ipf::Mode::listing}, {.mode = ipf::Mode::batch, .end_heading = 1, .expand_links = true, .child_continuation = true}, {.end_heading = 9, .width = 0, .margin = 3, .blank_lines = ipf::BlankLines::in_texts_too, .expand_links = true},
    {.mode = ipf::Mode::range, .first_heading = 1, .end_heading = 2, .width = fx::all, .expand_links = true, .child_continuation = true},
    {.blank_lines = ipf::BlankLines::in_texts_too, .expand_links = true, .code_page = 949},
};

// The most text a file can give: every heading's list and every orphan
// section decoded once, each of their text bytes (no more than the file
// holds) worth at most a word and its space, a margin escape's padding or
// two flushes of the indentation and margin; and a heading line each.
size_t most_text(const std::string& file, const ipf::Settings& s) {
    const ipf::Document doc(ipf::ByteView(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
    size_t decodes = doc.hdr.section_count;
    for (uint32_t h = 0; h < doc.hdr.heading_count; ++h) decodes += doc.decode_entry(h).section_count;
    const size_t line = 255 + s.margin + 2;
    return decodes * (file.size() * (255 + 2 * line) + 2 * line) + doc.hdr.heading_count * (270 + s.margin);
}

// What must hold for any input: every LF stands in a CR LF pair, the text
// ends with a line break, it is no longer than the file can give, a second
// run gives the same bytes, and so do several threads in tiny chunks.
void expect_sound(const std::string& file, const ipf::Settings& s, const std::string& what) {
    fx::Result r = fx::run(file, s);
    // UTF-8 takes at most three bytes for a byte.
    EXPECT_LE(r.text.size(), most_text(file, s) * (s.code_page != 0 ? 3 : 1)) << what;
    EXPECT_EQ(r.status, ipf::Status::ok) << what;
    EXPECT_TRUE(fx::crlf_only(r.text)) << what;
    fx::Result again = fx::run(file, s);
    EXPECT_TRUE(again.text == r.text && again.next == r.next) << what;
    fx::Result many = fx::run(file, s, {.threads = 3, .chunk_bytes = 5});
    EXPECT_TRUE(many.text == r.text && many.next == r.next && many.status == r.status) << what << ", on threads";
}

// Whether text is UTF-8 that HTML takes: no NUL, no C0 control but the
// line end.
bool clean_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 0xE ? 3 : 0;
        if (n == 0 || i + n > s.size() || (c < 0x20 && c != '\n')) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// HTML and Markdown of any input: clean UTF-8, the same on threads; HTML's
// elements closed as opened, and every link naming an id of the page.
void expect_sound_markup(const std::string& file, const std::string& what) {
    for (ipf::Settings s : {ipf::Settings{.format = ipf::Format::html}, ipf::Settings{.format = ipf::Format::markdown},
                            ipf::Settings{.mode = ipf::Mode::batch, .end_heading = 1, .child_continuation = true, .format = ipf::Format::html}}) {
        const fx::Result r = fx::run(file, s);
        EXPECT_EQ(r.status, ipf::Status::ok) << what;
        EXPECT_TRUE(clean_utf8(r.text)) << what;
        const fx::Result many = fx::run(file, s, {.threads = 3, .chunk_bytes = 5});
        EXPECT_TRUE(many.text == r.text && many.next == r.next) << what << ", on threads";
        if (s.format != ipf::Format::html) continue;
        const std::string& t = r.text;
        EXPECT_EQ(count(t, "<p>") + count(t, "<p "), count(t, "</p>")) << what;
        EXPECT_EQ(count(t, "<pre"), count(t, "</pre>")) << what;
        EXPECT_EQ(count(t, "<a "), count(t, "</a>")) << what;
        auto quoted_after = [&](const std::string& start) {
            std::set<std::string> found;
            for (size_t at = t.find(start); at != std::string::npos; at = t.find(start, at + 1))
                found.insert(t.substr(at + start.size(), t.find('"', at + start.size()) - at - start.size()));
            return found;
        };
        const std::set<std::string> ids = quoted_after(" id=\"");
        for (const std::string& id : quoted_after("href=\"#")) EXPECT_TRUE(ids.count(id)) << what << ": #" << id;
    }
}

}  // namespace

TEST(Damaged, EveryPrefixOfAFileConverts) {
    const std::string f = sample();
    for (size_t n = 0; n <= f.size(); ++n) {
        for (auto args : settings) expect_sound(f.substr(0, n), args, "prefix " + std::to_string(n));
        expect_sound_markup(f.substr(0, n), "prefix " + std::to_string(n));
    }
    // a file cut inside the header has no headings
    EXPECT_EQ(fx::convert(f.substr(0, 8), {.mode = ipf::Mode::listing}), "");
}

TEST(Damaged, EveryByteSetTo0Or255) {
    const std::string f = sample();
    for (size_t i = 0; i < f.size(); ++i) {
        for (char v : {'\0', '\xFF'}) {
            std::string g = f;
            g[i] = v;
            const std::string what = "byte " + std::to_string(i) + " = " + std::to_string(v & 0xFF);
            for (auto args : settings) expect_sound(g, args, what);
            expect_sound_markup(g, what);
        }
    }
}

TEST(Damaged, HeaderClaimsBeyondTheFile) {
    fx::HelpBuilder b;
    b.heading(1, "Only", {b.section(Text("text"))});
    b.stated_heading_count = 65535;           // more headings than entries
    b.stated_section_count = 65535;        // more sections than records
    b.stated_headings_length = 0xFFFFFFFFu;
    b.stated_dictionary_length = 0xFFFFFFFFu;
    std::string out = fx::convert(b.bytes(), {.mode = ipf::Mode::listing});
    EXPECT_EQ(out.substr(0, 20), "      1/1     Only\r\n");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 65535);
    out = fx::convert(b.bytes());
    EXPECT_EQ(out.substr(0, 25), " Only    1/1 \r\n\r\ntext\r\n\r\n");
}

TEST(Deep, ChainOfLinksThroughEveryHeading) {
    // Heading h's text is its number, a link to heading h + 1, and a line
    // end; the last heading has only the empty section 0. Every list ends
    // with section 0: the last section number of an entry must have a high
    // byte below 0x20 to decode as stored.
    const unsigned n = 65535;
    fx::HelpBuilder b;
    uint16_t empty = b.section(Text());
    for (unsigned h = 0; h + 1 < n; ++h)
        b.heading(1, "H", {b.section(Text(std::to_string(h)).raw(fx::link(static_cast<uint16_t>(h + 1))).code(fx::LINE)), empty});
    b.heading(1, "H", {empty});
    fx::Result r = fx::run(b.bytes(), {.mode = ipf::Mode::batch, .end_heading = 1, .expand_links = true});
    std::string expected = " H    1/1 \r\n\r\n";
    for (unsigned h = 0; h + 1 < n; ++h) expected += std::to_string(h) + "\r\n";
    for (unsigned h = 0; h < n; ++h) expected += "\r\n";  // the trailer of every nested text
    // compared as a whole, not printed: a diff of 130000 lines is too big
    EXPECT_TRUE(r.text == expected) << "first difference at byte "
                                    << std::mismatch(r.text.begin(), r.text.end(), expected.begin(), expected.end()).first - r.text.begin();
    EXPECT_EQ(r.next, n + 1);  // all written by expansion
}
