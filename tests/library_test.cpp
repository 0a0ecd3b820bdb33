// The C interface: documents, headings, and conversions that give the
// bytes of the core's, with every refusal a status.
#include <ipftext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"

namespace {

// Checks the C interface by running each conversion twice, once through the library's functions
// and once through the fixture's core conversion, and comparing the bytes. Input is built in
// memory by fx::HelpBuilder or a sample function, opened as a Document, and converted with this
// function as the write callback, which gathers the pieces in the std::string behind user. It
// returns 0 to let the run go on; any test that hands the same string to two calls finds both
// texts in it. Settings start from defaults(), and variations() pairs them with the core's terms.
int append(void* user, const char* data, size_t size) {
    static_cast<std::string*>(user)->append(data, size);
    return 0;
}

// A document of its own copy of the bytes.
struct Document {
    // The copy lets a test pass a temporary such as b.bytes(), which is gone once the declaration
    // ends. EXPECT_EQ stands here because gtest's ASSERT macros return from the function, which a
    // constructor does not allow.
    explicit Document(const std::string& bytes) {
        EXPECT_EQ(ipftext_open(bytes.data(), bytes.size(), IPFTEXT_OPEN_COPY, &doc), IPFTEXT_OK);
    }
    // The document closes with the scope, also when an ASSERT leaves the test early. Keep one
    // Document to a handle: a copy would close the same handle again.
    ~Document() { ipftext_close(doc); }
    ipftext_document* doc = nullptr;
};

// The text holds whatever was written before the call returned, so it is meaningful only beside
// the status. next stays 0 for a single heading, as that call has no such result.
struct Output {
    std::string text;
    ipftext_status status = IPFTEXT_OK;
    uint32_t next = 0;
};

// A null s is passed on as it is and means the default settings.
Output convert(const ipftext_document* doc, const ipftext_settings* s) {
    Output o;
    o.status = ipftext_convert(doc, s, append, &o.text, &o.next);
    return o;
}

Output convert_heading(const ipftext_document* doc, uint32_t h, const ipftext_settings* s) {
    Output o;
    o.status = ipftext_convert_heading(doc, h, s, append, &o.text);
    return o;
}

// Every block begins here, so that its size field is filled in; the library refuses a block whose
// size is wrong before it looks at the rest.
ipftext_settings defaults() {
    ipftext_settings s;
    ipftext_settings_init(&s);
    return s;
}

// Settings that each change one thing from the defaults, and the same in
// the core's terms.
struct Variation {
    // The two members must describe the same conversion, so a change to one needs the matching
    // change to the other.
    ipftext_settings settings;
    ipf::Settings core;
};
std::vector<Variation> variations() {
    std::vector<Variation> all;
    // Each change is applied to a fresh block, so no variation inherits from the one before. The
    // parameter is auto because every lambda has a type of its own.
    auto add = [&](auto change, ipf::Settings core) {
        ipftext_settings s = defaults();
        change(s);
        all.push_back({s, core});
    };
    add([](ipftext_settings&) {}, {});
    add([](ipftext_settings& s) { s.mode = IPFTEXT_MODE_LISTING; }, {.mode = ipf::Mode::listing});
    add([](ipftext_settings& s) { s.mode = IPFTEXT_MODE_BATCH, s.first_heading = 1, s.end_heading = 3; },
        {.mode = ipf::Mode::batch, .first_heading = 1, .end_heading = 3});
    add([](ipftext_settings& s) { s.mode = IPFTEXT_MODE_RANGE, s.first_heading = 2, s.child_continuation = 1; },
        {.mode = ipf::Mode::range, .first_heading = 2, .child_continuation = true});
    add([](ipftext_settings& s) { s.width = 20, s.margin = 3, s.blank_lines = 2; },
        {.width = 20, .margin = 3, .blank_lines = ipf::BlankLines::in_texts_too});
    // The core side has no thread count here: fx::run converts on one thread by default, so this
    // entry also checks that three threads give the same bytes as one.
    add([](ipftext_settings& s) { s.expand_links = 1, s.threads = 3; }, {.expand_links = true});
    // With UTF-8 asked for and no code page set, the C defaults mean 850, which the core has to be
    // told explicitly.
    add([](ipftext_settings& s) { s.encoding = IPFTEXT_ENCODING_UTF8, s.line_ends = IPFTEXT_LINE_ENDS_LF; },
        {.code_page = 850, .lf_line_ends = true});
    add([](ipftext_settings& s) { s.encoding = IPFTEXT_ENCODING_UTF8, s.code_page = 932; }, {.code_page = 932});
    // The page formats use the code page without the UTF-8 encoding being set, hence 850 on the
    // core's side although only the format changes on the C side.
    add([](ipftext_settings& s) { s.format = IPFTEXT_FORMAT_HTML; }, {.code_page = 850, .format = ipf::Format::html});
    add([](ipftext_settings& s) { s.format = IPFTEXT_FORMAT_MARKDOWN, s.mode = IPFTEXT_MODE_RANGE, s.end_heading = 2; },
        {.mode = ipf::Mode::range, .end_heading = 2, .code_page = 850, .format = ipf::Format::markdown});
    return all;
}

// The core's settings for heading h alone.
ipf::Settings only_heading(ipf::Settings o, uint32_t h) {
    // The end is exclusive, so heading 2 alone is the range from 2 to 3. Child continuation is
    // turned off because one variation turns it on, and the range could then go on past the one
    // heading.
    o.mode = ipf::Mode::range, o.first_heading = h, o.end_heading = h + 1, o.child_continuation = false;
    return o;
}

TEST(Library, ConvertsAsTheCoreDoes) {
    for (const std::string& file : {fx::sample_help_file(), fx::links_and_orphans()}) {
        const Document d(file);
        for (const auto& [s, core] : variations()) {
            SCOPED_TRACE("mode " + std::to_string(s.mode) + " format " + std::to_string(s.format));
            // The expected text is made anew for each variation from the file's bytes, not from
            // the open document, so one document must serve all the settings in turn without
            // carrying anything over.
            const fx::Result want = fx::run(file, core);
            const Output got = convert(d.doc, &s);
            ASSERT_EQ(got.status, IPFTEXT_OK);
            EXPECT_EQ(got.text, want.text);
            // The next heading matters for the batch variation; the others must agree with the
            // core on it all the same.
            EXPECT_EQ(got.next, want.next);
        }
        // No settings are the defaults.
        EXPECT_EQ(convert(d.doc, nullptr).text, fx::convert(file));
    }
}

TEST(Library, OneHeadingIsTheRangeOfThatHeading) {
    for (const std::string& file : {fx::sample_help_file(), fx::links_and_orphans()}) {
        const Document d(file);
        const uint32_t count = ipftext_heading_count(d.doc);
        // The variations name headings up to 2, and the loop below would prove nothing on a file
        // without headings.
        ASSERT_GT(count, 2u);
        for (const auto& [s, core] : variations()) {
            for (uint32_t h = 0; h < count; ++h) {
                SCOPED_TRACE("heading " + std::to_string(h) + " format " + std::to_string(s.format));
                const Output got = convert_heading(d.doc, h, &s);
                ASSERT_EQ(got.status, IPFTEXT_OK);
                // The mode and range of s must have no effect here: the listing and batch
                // variations too are expected to give just the text of heading h.
                EXPECT_EQ(got.text, fx::convert(file, only_heading(core, h)));
            }
            // Numbers run from 0 to count - 1, so count itself is the first one refused.
            EXPECT_EQ(convert_heading(d.doc, count, &s).status, IPFTEXT_NO_SUCH_HEADING);
        }
    }
}

TEST(Library, HeadingsAsTheTableOfContentsHasThem) {
    fx::HelpBuilder b;
    // Section two is listed under both headings below, so the section counts are of list entries
    // (2 and 1) and not of sections that a heading has to itself.
    const uint16_t one = b.section(fx::Text("one")), two = b.section(fx::Text("two"));
    b.heading(1, "Top", {one, two}, true);
    b.heading(2, "Inner <&>", {two});
    b.heading(3, "", {});
    const Document d(b.bytes());
    ASSERT_EQ(ipftext_heading_count(d.doc), 3u);
    struct Want {
        const char* title;
        unsigned level;
        int children;
        unsigned sections;
    };
    // "Inner <&>" reports no children although a level 3 heading follows it: the answer is the
    // flag stored in the entry, not a comparison of levels. Its title also comes back as stored,
    // without HTML escapes.
    const Want want[] = {{"Top", 1, 1, 2}, {"Inner <&>", 2, 0, 1}, {"", 3, 0, 0}};
    for (uint32_t h = 0; h < 3; ++h) {
        // The odd starting value shows that the call stores the size, above all for the empty
        // title, where it must become 0.
        size_t size = 99;
        const char* title = ipftext_heading_title(d.doc, h, &size);
        // An empty title is still a pointer to an empty string; null is kept for a heading that
        // does not exist. The check must stop the test, since a std::string is built from the
        // pointer next.
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(std::string(title, size), want[h].title);
        // The terminator lies just behind the counted bytes, so C callers can use the title
        // without the size.
        EXPECT_EQ(title[size], '\0');
        EXPECT_EQ(ipftext_heading_level(d.doc, h), want[h].level);
        EXPECT_EQ(ipftext_heading_has_children(d.doc, h), want[h].children);
        EXPECT_EQ(ipftext_heading_section_count(d.doc, h), want[h].sections);
    }
    // Past the last heading, and without a document: nothing.
    size_t size = 99;
    // Three headings have the numbers 0 to 2, so 3 is the first past the end. The size must be set
    // to 0 as well, not left at 99.
    EXPECT_EQ(ipftext_heading_title(d.doc, 3, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(ipftext_heading_level(d.doc, 3), 0u);
    EXPECT_EQ(ipftext_heading_has_children(nullptr, 0), 0);
    EXPECT_EQ(ipftext_heading_count(nullptr), 0u);
    // The code page that its titles are in: as the file names it, where
    // known; else 850.
    EXPECT_EQ(ipftext_document_code_page(d.doc), 850u);  // the file names none
    EXPECT_EQ(ipftext_document_code_page(nullptr), 0u);
    EXPECT_STREQ(ipftext_document_language(d.doc), "und");  // too few words
    EXPECT_STREQ(ipftext_document_language(nullptr), "");
    // Each pair is the code page that the file names and the one reported: 866 and 932 are known
    // and come back unchanged, while 1 is not and falls back to 850.
    for (const auto& [named, meant] : {std::pair{866u, 866u}, std::pair{932u, 932u}, std::pair{1u, 850u}}) {
        fx::HelpBuilder c;
        c.book("Named", static_cast<uint16_t>(named));
        const Document e(c.bytes());
        EXPECT_EQ(ipftext_document_code_page(e.doc), meant) << named;
    }
}

TEST(Library, CopiedBytesMayGoBorrowedMayNot) {
    const std::string file = fx::sample_help_file();
    const std::string want = fx::convert(file);
    std::string bytes = file;
    ipftext_document* copied = nullptr;
    ASSERT_EQ(ipftext_open(bytes.data(), bytes.size(), IPFTEXT_OPEN_COPY, &copied), IPFTEXT_OK);
    ipftext_document* borrowed = nullptr;
    // Without the copy flag the document reads the caller's buffer, which must stay in place and
    // unchanged until the close.
    ASSERT_EQ(ipftext_open(bytes.data(), bytes.size(), 0, &borrowed), IPFTEXT_OK);
    EXPECT_EQ(convert(borrowed, nullptr).text, want);
    // Everything from byte 78 on is overwritten, 78 being the size that HelpBuilder starts from
    // before any part is added. The buffer is changed rather than freed, so that reading it
    // through the borrowed document stays defined.
    std::memset(bytes.data() + 78, 0xEE, bytes.size() - 78);
    EXPECT_EQ(convert(copied, nullptr).text, want);
    // The difference proves that nothing was copied behind the caller's back: the borrowed
    // document sees the new bytes although it had already converted the old ones.
    EXPECT_NE(convert(borrowed, nullptr).text, want);
    ipftext_close(copied);
    ipftext_close(borrowed);
    ipftext_close(nullptr);

    // Empty bytes, even without a pointer, are a document without headings.
    ipftext_document* empty = nullptr;
    // A null pointer is accepted only with size 0; with size 1 the same call is a bad argument, as
    // RefusalsAreStatuses checks.
    ASSERT_EQ(ipftext_open(nullptr, 0, IPFTEXT_OPEN_COPY, &empty), IPFTEXT_OK);
    EXPECT_EQ(ipftext_heading_count(empty), 0u);
    const Output o = convert(empty, nullptr);
    EXPECT_EQ(o.status, IPFTEXT_OK);
    EXPECT_EQ(o.text, fx::convert(""));
    ipftext_close(empty);
}

// A caller built against 1.3.0 keeps working when later versions add fields:
// its block, of the 1.3.0 layout written out here by hand, is read as it
// is, and the fields it lacks take their defaults.
TEST(Library, SettingsOfTheFirstLayoutAreTaken) {
    const Document d(fx::sample_help_file());
    struct Settings130 {
        // The order of the fields is the contract, as the library reads them by position. The
        // first holds the block's own size, from which the library knows how many of them it may
        // read.
        uint32_t size, mode, first_heading, end_heading, width, margin, blank_lines, expand_links,
            child_continuation, format, encoding, code_page, line_ends, threads;
    } old{sizeof(Settings130), IPFTEXT_MODE_CONVERT, 1, UINT32_MAX, 30, 2, 1, 0, 0, IPFTEXT_FORMAT_TEXT,
          IPFTEXT_ENCODING_UTF8, 437, IPFTEXT_LINE_ENDS_LF, 1};
    // Fourteen fields of 4 bytes make 56. A field added here by mistake would stop the build
    // instead of quietly testing another layout.
    static_assert(sizeof(Settings130) == 56);
    std::string text;
    ASSERT_EQ(ipftext_convert(d.doc, reinterpret_cast<const ipftext_settings*>(&old), append, &text, nullptr),
              IPFTEXT_OK);
    EXPECT_EQ(text, fx::convert(fx::sample_help_file(), {.mode = ipf::Mode::range, .first_heading = 1, .width = 30, .margin = 2,
                                                         .code_page = 437, .lf_line_ends = true}));
}

// Filling a block writes no byte past it: a program built with the 1.3.0
// header has a shorter block than this library's, and calls the function
// by its name; a program of this header passes its block's size.
TEST(Library, FillingTheSettingsStaysInTheBlock) {
    struct Guarded {
        // These 14 fields are the first layout's 56 bytes; the guard behind them shows any write
        // that goes too far, and gives room for the longer block tested below.
        uint32_t fields[14];
        uint32_t guard[20];
    };
    // The name is put in parentheses in the call below so that a macro of that name does not
    // expand: the function itself is called, as an older program would call it, with no size to go
    // by.
    Guarded first;
    std::fill(std::begin(first.guard), std::end(first.guard), 0xA5A5A5A5u);
    (ipftext_settings_init)(reinterpret_cast<ipftext_settings*>(&first));
    // The size written is the first layout's 56, not that of the present block, so the later
    // conversion would not read past what the caller owns.
    EXPECT_EQ(first.fields[0], 56u);
    EXPECT_EQ(first.fields[4], 80u);  // the width
    EXPECT_EQ(first.guard[0], 0xA5A5A5A5u);
    // A block of this header: every field, the size its own.
    ipftext_settings mine;
    // With every byte set first, a field that the call left alone would show as 0xFFFFFFFF rather
    // than happen to be 0.
    std::memset(&mine, 0xFF, sizeof mine);
    ipftext_settings_init(&mine);
    EXPECT_EQ(mine.size, sizeof mine);
    EXPECT_EQ(mine.pictures, IPFTEXT_PICTURES_INLINE);
    // A later header's longer block: the fields this library does not know
    // are 0, and the block converts; a field set there is refused.
    Guarded later;
    std::fill(std::begin(later.guard), std::end(later.guard), 0xA5A5A5A5u);
    // Eight bytes more are two fields that this library does not know.
    const uint32_t later_size = sizeof(ipftext_settings) + 8;
    ipftext_settings_init_size(reinterpret_cast<ipftext_settings*>(&later), later_size);
    EXPECT_EQ(later.fields[0], later_size);
    // The index in guard of the first unknown field: were the present block 60 bytes, it would be
    // (60 - 56) / 4 = 1, so guard[1] and guard[2] are the unknown fields and guard[3] lies outside
    // the block.
    const uint32_t past = (sizeof(ipftext_settings) - sizeof later.fields) / 4;
    EXPECT_EQ(later.guard[past], 0u);
    EXPECT_EQ(later.guard[past + 1], 0u);
    EXPECT_EQ(later.guard[past + 2], 0xA5A5A5A5u);
    const Document d(fx::sample_help_file());
    std::string text;
    EXPECT_EQ(ipftext_convert(d.doc, reinterpret_cast<const ipftext_settings*>(&later), append, &text, nullptr), IPFTEXT_OK);
    EXPECT_EQ(text, fx::convert(fx::sample_help_file()));
    // This is the last field inside the stated size, so the refusal shows that the check runs to
    // the end of the block and not just to the first unknown field.
    later.guard[past + 1] = 1;
    EXPECT_EQ(ipftext_convert(d.doc, reinterpret_cast<const ipftext_settings*>(&later), append, &text, nullptr),
              IPFTEXT_BAD_SETTINGS);
}

TEST(Library, RefusalsAreStatuses) {
    const Document d(fx::sample_help_file());
    struct Case {
        const char* what;
        // A plain function pointer is enough, as none of the lambdas captures anything.
        void (*change)(ipftext_settings&);
        ipftext_status want;
    };
    // The code page is judged only where it is used: 999 is refused with UTF-8 output but accepted
    // in the last case, which leaves the text in the file's own bytes. Size 52 is a whole number
    // of fields, yet one short of the first layout's 14.
    const Case cases[] = {
        {"mode", [](ipftext_settings& s) { s.mode = 4; }, IPFTEXT_BAD_SETTINGS},
        {"encoding", [](ipftext_settings& s) { s.encoding = 2; }, IPFTEXT_BAD_SETTINGS},
        {"line ends", [](ipftext_settings& s) { s.line_ends = 2; }, IPFTEXT_BAD_SETTINGS},
        {"pictures", [](ipftext_settings& s) { s.pictures = 2; }, IPFTEXT_BAD_SETTINGS},
        {"size not of whole fields", [](ipftext_settings& s) { s.size -= 2; }, IPFTEXT_BAD_SETTINGS},
        {"size below the first layout's", [](ipftext_settings& s) { s.size = 52; }, IPFTEXT_BAD_SETTINGS},
        {"format", [](ipftext_settings& s) { s.format = 4; }, IPFTEXT_UNKNOWN_FORMAT},
        {"margin", [](ipftext_settings& s) { s.margin = IPFTEXT_MAX_MARGIN + 1; }, IPFTEXT_MARGIN_TOO_WIDE},
        {"code page", [](ipftext_settings& s) { s.encoding = IPFTEXT_ENCODING_UTF8, s.code_page = 999; },
         IPFTEXT_UNKNOWN_CODE_PAGE},
        {"code page 0", [](ipftext_settings& s) { s.format = IPFTEXT_FORMAT_HTML, s.code_page = 0; },
         IPFTEXT_UNKNOWN_CODE_PAGE},
        {"code page of the file's bytes", [](ipftext_settings& s) { s.code_page = 999; }, IPFTEXT_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ipftext_settings s = defaults();
        c.change(s);
        std::string text;
        // A refused call must still store 0 here, so a caller never goes on from a stale heading
        // number.
        uint32_t next = 77;
        EXPECT_EQ(ipftext_convert(d.doc, &s, append, &text, &next), c.want);
        EXPECT_EQ(ipftext_convert_heading(d.doc, 0, &s, append, &text), c.want);
        EXPECT_EQ(next, 0u);
        // Both calls append to the same string, so one check covers them. The accepted case is
        // left out because it does write text.
        if (c.want != IPFTEXT_OK) {
            EXPECT_EQ(text, "");
        }
    }

    // A newer caller's larger block: its unknown fields must be zero.
    struct Larger {
        ipftext_settings known;
        uint32_t later;
    } larger{defaults(), 0};
    // The size has to be raised by hand: defaults() stated the size of the known part only, and
    // the library would not look at the field behind it.
    larger.known.size = sizeof larger;
    EXPECT_EQ(convert(d.doc, &larger.known).status, IPFTEXT_OK);
    larger.later = 1;
    EXPECT_EQ(convert(d.doc, &larger.known).status, IPFTEXT_BAD_SETTINGS);
    // Sizes that are not of a whole layout, a few bytes either way.
    for (const uint32_t size : {0u, 4u, 52u, 54u, 55u, 57u, 58u, 59u, 61u}) {
        larger.known.size = size;
        // Cleared again, so that the refusal can come from the size alone. The list leaves out 56
        // and 60, which are whole numbers of fields from the first layout on.
        larger.later = 0;
        EXPECT_EQ(convert(d.doc, &larger.known).status, IPFTEXT_BAD_SETTINGS) << size;
    }

    std::string text;
    EXPECT_EQ(ipftext_convert(nullptr, nullptr, append, &text, nullptr), IPFTEXT_BAD_ARGUMENT);
    EXPECT_EQ(ipftext_convert(d.doc, nullptr, nullptr, &text, nullptr), IPFTEXT_BAD_ARGUMENT);
    EXPECT_EQ(ipftext_convert_heading(d.doc, 0, nullptr, nullptr, &text), IPFTEXT_BAD_ARGUMENT);
    // A pointer that is not null, never followed: it shows that a refused open clears the result
    // instead of leaving what was there.
    ipftext_document* doc = reinterpret_cast<ipftext_document*>(&text);
    EXPECT_EQ(ipftext_open("x", 1, 2, &doc), IPFTEXT_BAD_ARGUMENT);
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(ipftext_open(nullptr, 1, 0, &doc), IPFTEXT_BAD_ARGUMENT);
    EXPECT_EQ(ipftext_open("x", 1, 0, nullptr), IPFTEXT_BAD_ARGUMENT);

    // Every status has a name of its own.
    std::vector<std::string> names;
    // The loop relies on the statuses being consecutive and NAME_REFUSED being the last. A status
    // added behind it needs this bound moved, and the check past the end below with it.
    for (int status = IPFTEXT_OK; status <= IPFTEXT_NAME_REFUSED; ++status) {
        const std::string name = ipftext_status_name(status);
        EXPECT_NE(name, "unknown status");
        for (const std::string& other : names) EXPECT_NE(name, other);
        names.push_back(name);
    }
    EXPECT_STREQ(ipftext_status_name(-1), "unknown status");
    EXPECT_STREQ(ipftext_status_name(IPFTEXT_NAME_REFUSED + 1), "unknown status");
}

// Pictures as entries, through the C callback: each once, named in order,
// and referred to by the prefix and the name.
TEST(Library, PicturesAsEntries) {
    fx::HelpBuilder b;
    b.book("Pictures");
    // At 8 bits the palette has 256 entries of 3 bytes, 768 in all, and each row of two pixels
    // takes (2 * 8 + 7) / 8 = 2 bytes, so four bytes make the two rows.
    fx::Bitmap bm{2, 2, 8, fx::Bytes(768, 5), {1, 2, 3, 4}};
    // book() has to come before this, since pictures need the whole header.
    const uint32_t at = b.picture(fx::bitmap_bytes(bm));
    b.heading(1, "One", {b.section(fx::Text("a").raw(fx::picture(at)).raw(fx::picture(at)))});
    const Document d(b.bytes());
    struct Taken {
        std::vector<std::string> names;
        int refuse = 0;
    } taken;
    // The callback is a C function pointer, so the lambda captures nothing and reaches its state
    // through user. What it returns decides whether the run goes on.
    auto take = [](void* user, uint32_t kind, const char* name, const void* data, size_t size) {
        auto* t = static_cast<Taken*>(user);
        EXPECT_EQ(kind, IPFTEXT_ENTRY_PICTURE);
        EXPECT_EQ(std::string(static_cast<const char*>(data), 4), "\x89PNG");
        EXPECT_GT(size, 8u);
        t->names.push_back(name);
        return t->refuse;
    };
    ipftext_settings s = defaults();
    s.format = IPFTEXT_FORMAT_HTML;
    s.code_page = 850;
    s.pictures = IPFTEXT_PICTURES_FILES;
    std::string page;
    ASSERT_EQ(ipftext_convert_with_entries(d.doc, &s, append, &page, take, &taken, "book%20pictures/", nullptr),
              IPFTEXT_OK);
    // The section shows the picture twice, but it is handed over once, and its name comes without
    // the prefix.
    EXPECT_EQ(taken.names, std::vector<std::string>{"picture-1.png"});
    // The prefix goes into the page exactly as given: the caller has already written the blank as
    // %20, and it must not be escaped again.
    EXPECT_NE(page.find("<img src=\"book%20pictures/picture-1.png\" width=\"2\" height=\"2\" alt=\"Picture in: One\">"),
              std::string::npos);
    EXPECT_EQ(page.find("data:"), std::string::npos);
    // Refused, it stops the run; without the call the pictures stay inline.
    taken.refuse = 1;
    EXPECT_EQ(ipftext_convert_with_entries(d.doc, &s, append, &page, take, &taken, nullptr, nullptr),
              IPFTEXT_WRITE_FAILED);
    EXPECT_EQ(ipftext_convert_with_entries(d.doc, &s, append, &page, nullptr, nullptr, nullptr, nullptr),
              IPFTEXT_BAD_ARGUMENT);
    std::string inline_page;
    // The settings still ask for pictures as files, but this function has no entry callback to
    // hand them to.
    ASSERT_EQ(ipftext_convert(d.doc, &s, append, &inline_page, nullptr), IPFTEXT_OK);
    EXPECT_NE(inline_page.find("data:image/png;base64,"), std::string::npos);
}

// An e-book: a zip through write, or its files as entries, write getting
// nothing.
TEST(Library, EbooksPackedOrAsEntries) {
    fx::HelpBuilder b;
    b.book("Pictures");
    fx::Bitmap bm{2, 2, 8, fx::Bytes(768, 5), {1, 2, 3, 4}};
    const uint32_t at = b.picture(fx::bitmap_bytes(bm));
    b.heading(1, "One", {b.section(fx::Text("a").raw(fx::picture(at)))});
    const Document d(b.bytes());
    ipftext_settings s = defaults();
    s.format = IPFTEXT_FORMAT_EPUB;
    s.code_page = 850;
    std::string zip;
    ASSERT_EQ(ipftext_convert(d.doc, &s, append, &zip, nullptr), IPFTEXT_OK);
    // These four bytes open the first file record of a zip archive.
    EXPECT_EQ(zip.substr(0, 4), "PK\x03\x04");
    std::vector<std::pair<uint32_t, std::string>> taken;
    auto take = [](void* user, uint32_t kind, const char* name, const void*, size_t) {
        static_cast<std::vector<std::pair<uint32_t, std::string>>*>(user)->emplace_back(kind, name);
        return 0;
    };
    std::string nothing;
    // The prefix has no effect on an e-book: the picture's name below starts with EPUB/, not with
    // ignored/.
    ASSERT_EQ(ipftext_convert_with_entries(d.doc, &s, append, &nothing, take, &taken, "ignored/", nullptr), IPFTEXT_OK);
    EXPECT_EQ(nothing, "");
    // The checks that follow index up to 8, so another count must end the test here. The order
    // matters too, since an EPUB archive has to begin with its mimetype file.
    ASSERT_EQ(taken.size(), 9u);
    EXPECT_EQ(taken[0], (std::pair<uint32_t, std::string>{IPFTEXT_ENTRY_EBOOK_PART, "mimetype"}));
    EXPECT_EQ(taken[3], (std::pair<uint32_t, std::string>{IPFTEXT_ENTRY_PICTURE, "EPUB/picture-1.png"}));
    EXPECT_EQ(taken[8], (std::pair<uint32_t, std::string>{IPFTEXT_ENTRY_EBOOK_PART, "EPUB/package.opf"}));
}

TEST(Library, AWriteRefusedStopsTheRun) {
    const Document d(fx::links_and_orphans());
    int calls = 0;
    auto refuse = [](void* user, const char*, size_t) {
        ++*static_cast<int*>(user);
        return -1;
    };
    ipftext_settings s = defaults();
    // With four threads, text may be ready from several at once; after the first refusal none of
    // it may reach the callback, so the count must stay at 1.
    s.threads = 4;
    EXPECT_EQ(ipftext_convert(d.doc, &s, refuse, &calls, nullptr), IPFTEXT_WRITE_FAILED);
    EXPECT_EQ(calls, 1);
    calls = 0;
    EXPECT_EQ(ipftext_convert_heading(d.doc, 0, &s, refuse, &calls), IPFTEXT_WRITE_FAILED);
    EXPECT_EQ(calls, 1);
}

TEST(Library, TitlesInUtf8) {
    struct Case {
        std::string bytes;
        uint32_t code_page;
        std::string utf8;
    };
    // The literal is split before the last e because a hex escape takes every hex digit that
    // follows, and E1e would be read as one number. In the second case the CR LF pair stays a line
    // break, while the lone LF becomes the character that code page 437 shows for it.
    const Case cases[] = {
        {"Gr\x81\xE1" "e", 850, "Gr\u00FC\u00DFe"},
        {"\x01\r\n\n", 437, "\u263A\r\n\u25D9"},
        {"\x93\xFA\x96\x7B", 932, "\u65E5\u672C"},
        {"", 850, ""},
    };
    for (const Case& c : cases) {
        std::string got;
        EXPECT_EQ(ipftext_to_utf8(c.bytes.data(), c.bytes.size(), c.code_page, append, &got), IPFTEXT_OK);
        EXPECT_EQ(got, c.utf8);
    }
    std::string got;
    EXPECT_EQ(ipftext_to_utf8("x", 1, 0, append, &got), IPFTEXT_UNKNOWN_CODE_PAGE);
    EXPECT_EQ(ipftext_to_utf8(nullptr, 1, 850, append, &got), IPFTEXT_BAD_ARGUMENT);
    EXPECT_EQ(ipftext_to_utf8("x", 1, 850, nullptr, nullptr), IPFTEXT_BAD_ARGUMENT);
    // The string is untouched by all three refusals: the arguments are checked before anything is
    // written.
    EXPECT_EQ(got, "");
}

TEST(Library, VersionsAgree) {
    // The function answers for the library that was linked and the macro for the header compiled
    // against, so a mismatched pair fails here.
    EXPECT_STREQ(ipftext_version(), IPFTEXT_VERSION_STRING);
    EXPECT_STREQ(ipftext_version(), IPFTEXT_VERSION);
    EXPECT_EQ(ipftext_version_number(), unsigned(IPFTEXT_VERSION_NUMBER));
}

// Many threads on one document at once, each of them rendering on threads
// of its own too: the same bytes as one at a time (and, under
// ThreadSanitizer, no race).
TEST(Library, ThreadsShareOneDocument) {
    const std::string file = fx::links_and_orphans();
    const Document d(file);
    const uint32_t count = ipftext_heading_count(d.doc);
    ipftext_settings s = defaults();
    s.expand_links = 1;
    s.threads = 2;
    // Slot 0 holds the whole text and slot h + 1 the text of heading h; the threads below use the
    // same numbering.
    std::vector<std::string> want;
    want.push_back(convert(d.doc, &s).text);
    for (uint32_t h = 0; h < count; ++h) want.push_back(convert_heading(d.doc, h, &s).text);

    // All slots exist before the threads start, and each thread writes only its own row of
    // want.size() strings, so no lock is needed.
    std::vector<std::string> got(8 * want.size());
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < want.size(); ++i) {
                // Each thread starts at another item, so different conversions overlap: with 5
                // items, thread 3 goes through 3, 4, 0, 1, 2.
                const size_t k = (i + t) % want.size();
                got[t * want.size() + k] =
                    k == 0 ? convert(d.doc, &s).text : convert_heading(d.doc, uint32_t(k - 1), &s).text;
            }
        });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i % want.size()]) << i;
}

// A file cut anywhere opens, and its headings read and convert as the
// bytes convert.
TEST(Library, CutFilesOpenAndConvert) {
    const std::string file = fx::sample_help_file();
    // Steps of 7 keep the run short and still cut inside fields as well as between them. The first
    // cut is the empty file, and the next ones end within the header.
    for (size_t cut = 0; cut <= file.size(); cut += 7) {
        const std::string part = file.substr(0, cut);
        const Document d(part);
        EXPECT_EQ(convert(d.doc, nullptr).text, fx::convert(part));
        for (uint32_t h = 0; h < ipftext_heading_count(d.doc); ++h) {
            EXPECT_EQ(convert_heading(d.doc, h, nullptr).text, fx::convert(part, only_heading({}, h))) << cut << " " << h;
            // A heading that is counted always has a title to point to, even in a cut file. The
            // size argument may be null.
            EXPECT_NE(ipftext_heading_title(d.doc, h, nullptr), nullptr);
        }
    }
}

// A shelf takes books by names that stay inside its tree, whatever the
// system, and tells what became of each; a book whose page could not be
// taken is linked by no other, whose page comes again without the link.
TEST(Library, ShelvesOfNamedBooks) {
    ipftext_shelf* shelf = nullptr;
    ASSERT_EQ(ipftext_shelf_new(&shelf), IPFTEXT_OK);
    const std::string bytes = fx::sample_help_file();
    // Refused are an empty name, an absolute one, empty, "." and ".." parts, a backslash and a
    // colon. The last two mean something only on some systems but are refused on all, so a shelf
    // accepts the same names everywhere.
    for (const char* refused : {"", "/abs.inf", "../up.inf", "a/../b.inf", "a//b.inf", "./a.inf", "a/", "a\\b.inf",
                                "c:x.inf", "a/b:c.inf", ".", ".."}) {
        EXPECT_EQ(ipftext_shelf_add(shelf, refused, bytes.data(), bytes.size(), 0), IPFTEXT_NAME_REFUSED) << refused;
    }
    EXPECT_EQ(ipftext_shelf_add(nullptr, "a.inf", bytes.data(), bytes.size(), 0), IPFTEXT_BAD_ARGUMENT);
    EXPECT_EQ(ipftext_shelf_add(shelf, nullptr, bytes.data(), bytes.size(), 0), IPFTEXT_BAD_ARGUMENT);
    EXPECT_EQ(ipftext_shelf_add(shelf, "a.inf", nullptr, 5, 0), IPFTEXT_BAD_ARGUMENT);
    EXPECT_EQ(ipftext_shelf_add(shelf, "a.inf", bytes.data(), bytes.size(), 4), IPFTEXT_BAD_ARGUMENT);
    // A refused book takes no number, so the next one added is still book 0.
    EXPECT_EQ(ipftext_shelf_book_count(shelf), 0u);

    // Book 0 holds number 5; book 1 links to it; book 2 is no help file,
    // skipped; book 3 is no help file either, converted as asked.
    fx::HelpBuilder held;
    held.book("Held");
    // Resource number 5 stands for heading 0, which the finished page marks as h1; the link that
    // the other book is expected to get ends in #h1 for that reason.
    held.resources.push_back({5, 0});
    held.heading(1, "Keys", {held.section(fx::Text("about keys"))});
    fx::HelpBuilder linking;
    linking.book("Linking");
    linking.heading(1, "Start", {linking.section(fx::Text("see").raw(fx::other_link(0x1D, 5)).w("Keys").raw(fx::link_end()))});
    const std::string books[] = {held.bytes(), linking.bytes(), "no help file", "no help file either"};
    const char* names[] = {"sub/held.inf", "\x01odd\x1b[2J\xff.inf", "notes.hlp", "named.hlp"};
    // Books 2 and 3 are alike in not being help files; only the flag on book 2 makes it skipped
    // rather than converted.
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(ipftext_shelf_add(shelf, names[k], books[k].data(), books[k].size(),
                                    IPFTEXT_OPEN_COPY | (k == 2 ? IPFTEXT_SHELF_HELP_FILES_ONLY : 0)),
                  IPFTEXT_OK);
    // A name can be used once, even with other bytes, as the output files are named after it.
    EXPECT_EQ(ipftext_shelf_add(shelf, "sub/held.inf", bytes.data(), bytes.size(), 0), IPFTEXT_NAME_REFUSED);
    EXPECT_EQ(ipftext_shelf_book_count(shelf), 4u);
    EXPECT_EQ(ipftext_shelf_book_state(shelf, 0, nullptr), IPFTEXT_BOOK_NOT_CONVERTED);

    struct Taken {
        std::vector<std::pair<uint32_t, std::string>> entries;  // kind, name
        // Assigned by name, so a page that comes twice leaves its last version here, while entries
        // keeps every arrival in order.
        std::map<std::string, std::string> files;
        bool refuse_held = false;
    };
    auto take = [](void* user, uint32_t kind, const char* name, const void* data, size_t size) {
        Taken& t = *static_cast<Taken*>(user);
        t.entries.push_back({kind, name});
        // The refusal comes after the entry is noted but before its bytes are stored, so the
        // refused page shows up in entries and not in files.
        if (t.refuse_held && std::string(name) == "sub/held.inf.html") return 1;
        t.files[name].assign(static_cast<const char*>(data), size);
        return 0;
    };
    ipftext_settings s = defaults();
    s.format = IPFTEXT_FORMAT_HTML;
    // Both rounds use the same shelf: a conversion can be repeated, and the states are those of
    // the latest run.
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "the held book refused" : "every book taken");
        Taken t;
        t.refuse_held = refuse;
        // One book's refused page does not fail the whole run; the caller has to ask for the state
        // of each book.
        ASSERT_EQ(ipftext_shelf_convert(shelf, &s, take, &t), IPFTEXT_OK);
        ipftext_status why = IPFTEXT_FAILED;
        EXPECT_EQ(ipftext_shelf_book_state(shelf, 0, &why), refuse ? IPFTEXT_BOOK_FAILED : IPFTEXT_BOOK_CONVERTED);
        EXPECT_EQ(why, refuse ? IPFTEXT_WRITE_FAILED : IPFTEXT_OK);
        EXPECT_EQ(ipftext_shelf_book_state(shelf, 1, nullptr), IPFTEXT_BOOK_CONVERTED);
        EXPECT_EQ(ipftext_shelf_book_state(shelf, 2, nullptr), IPFTEXT_BOOK_SKIPPED);
        EXPECT_EQ(ipftext_shelf_book_state(shelf, 3, nullptr), IPFTEXT_BOOK_CONVERTED);
        // Past the last book the answer is the same as for a book that was never converted.
        EXPECT_EQ(ipftext_shelf_book_state(shelf, 4, nullptr), IPFTEXT_BOOK_NOT_CONVERTED);
        const std::string linking_page = t.files["\x01odd\x1b[2J\xff.inf.html"];
        EXPECT_EQ(linking_page.find("href=\"sub/held.inf.html#h1\"") != std::string::npos, !refuse) << linking_page;
        // The library page and its index last, the index's table first and
        // then its parts; the linking page twice when it had to be written
        // again.
        const auto page = std::find(t.entries.begin(), t.entries.end(),
                                    std::pair<uint32_t, std::string>{IPFTEXT_ENTRY_LIBRARY_PAGE, "index.html"});
        // This covers a missing library page too, as the distance is then 0, and it must hold
        // before page[1] is read. Four entries are the page, search.js and at least two parts.
        ASSERT_GE(t.entries.end() - page, 4);
        EXPECT_EQ(page[1], (std::pair<uint32_t, std::string>{IPFTEXT_ENTRY_SEARCH_INDEX, "search.js"}));
        for (auto e = page + 2; e != t.entries.end(); ++e) {
            EXPECT_EQ(e->first, IPFTEXT_ENTRY_SEARCH_INDEX);
            EXPECT_EQ(e->second.rfind("search/", 0), 0u) << e->second;
        }
        EXPECT_EQ(std::count(t.entries.begin(), t.entries.end(),
                             std::pair<uint32_t, std::string>{IPFTEXT_ENTRY_PAGE, "\x01odd\x1b[2J\xff.inf.html"}),
                  refuse ? 2 : 1);
        const std::string library = t.files["index.html"];
        // Bytes of the name that cannot be shown are written out as visible text, so the library
        // page holds the characters \x1b and never the control byte itself.
        EXPECT_NE(library.find("\\x01odd\\x1b[2J\\xff.inf"), std::string::npos) << library;
        EXPECT_EQ(library.find('\x1b'), std::string::npos);
        EXPECT_EQ(library.find("notes.hlp"), std::string::npos);
        EXPECT_EQ(library.find("held.inf") != std::string::npos, !refuse);
    }
    EXPECT_EQ(ipftext_shelf_convert(shelf, &s, nullptr, nullptr), IPFTEXT_BAD_ARGUMENT);
    s.format = 9;
    EXPECT_EQ(ipftext_shelf_convert(shelf, &s, [](void*, uint32_t, const char*, const void*, size_t) { return 0; },
                                    nullptr),
              IPFTEXT_UNKNOWN_FORMAT);
    // A refused run clears the states as well: book 0 had failed in the last round and now counts
    // as not converted.
    EXPECT_EQ(ipftext_shelf_book_state(shelf, 0, nullptr), IPFTEXT_BOOK_NOT_CONVERTED);
    ipftext_shelf_free(shelf);
    ipftext_shelf_free(nullptr);
}

}  // namespace
