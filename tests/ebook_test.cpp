// E-books: the files of the package in their order, the links between its
// documents, its navigation, and titles of any bytes. (tests/markup/epub.py
// reads whole packages back and runs EPUBCheck on them.)
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "markup/pictures.h"
#include "markup/zip.h"
#include "synthetic.h"
#include "text/textout.h"
#include "zip_check.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

using fx::Text;

namespace {

constexpr ipf::Settings epub{.format = ipf::Format::epub};

// The files of an e-book, as a side output takes them.
struct Package : ipf::SideOutput {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<ipf::EntryKind> kinds;
    bool entry(ipf::EntryKind kind, std::string_view name, const char* data, size_t size) override {
        files.emplace_back(std::string(name), std::string(data, size));
        kinds.push_back(kind);
        return true;
    }
    std::string address(std::string_view name) const override { return std::string(name); }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& f : files) n.push_back(f.first);
        return n;
    }
    const std::string& operator[](std::string_view name) const {
        for (const auto& f : files)
            if (f.first == name) return f.second;
        static const std::string none = "(no such file)";
        return none;
    }
};

Package package_of(const std::string& file, const ipf::Settings& settings = epub, unsigned threads = 1) {
    Package p;
    ipf::StringSink nothing;
    const ipf::Result r = ipf::convert(reinterpret_cast<const uint8_t*>(file.data()), file.size(), settings, nothing,
                                       {.threads = threads}, nullptr, &p);
    EXPECT_EQ(r.status, ipf::Status::ok);
    EXPECT_EQ(nothing.bytes, "");
    return p;
}

// Two chapters, the first with a picture, a footnote and a link into the
// second, which has a section nested under it.
std::string two_chapters() {
    fx::HelpBuilder b;
    b.book("Two chapters", 866);
    fx::Bitmap picture{2, 2, 1, {0, 0, 0, 255, 255, 255}, {0x40, 0x80}};
    const uint32_t shown = b.picture(fx::bitmap_bytes(picture));
    b.heading(1, "One", {b.section(Text("see").raw(fx::link_words(2)).w("Deeper").raw(fx::link_end())
                                       .raw(fx::footnote_link(3)).w("note").raw(fx::link_end())
                                       .raw(fx::picture(shown)))});
    b.heading(1, "Two", {b.section(Text("second chapter"))});
    b.heading(2, "Deeper", {b.section(Text("nested").raw(fx::link_words(0)).w("back").raw(fx::link_end()))});
    b.heading(0, "", {b.section(Text("the footnote"))});
    return b.bytes();
}

}  // namespace

TEST(Ebook, FilesInThePackagesOrder) {
    const Package p = package_of(two_chapters());
    EXPECT_EQ(p.names(), (std::vector<std::string>{"mimetype", "META-INF/container.xml", "EPUB/title.xhtml",
                                                   "EPUB/picture-1.png", "EPUB/nav.xhtml", "EPUB/toc.ncx",
                                                   "EPUB/text-1.xhtml", "EPUB/text-2.xhtml", "EPUB/style.css",
                                                   "EPUB/package.opf"}));
    EXPECT_EQ(p.kinds[3], ipf::EntryKind::picture);
    EXPECT_EQ(p.kinds[4], ipf::EntryKind::ebook_part);
    EXPECT_EQ(p["mimetype"], "application/epub+zip");
    EXPECT_EQ(p["EPUB/picture-1.png"].substr(1, 3), "PNG");
    // A document for each chapter; links between them name the file.
    const std::string& one = p["EPUB/text-1.xhtml"];
    const std::string& two = p["EPUB/text-2.xhtml"];
    EXPECT_NE(one.find("<a href=\"text-2.xhtml#h3\">Deeper</a>"), std::string::npos) << one;
    EXPECT_NE(two.find("<a href=\"text-1.xhtml#h1\">back</a>"), std::string::npos) << two;
    EXPECT_NE(two.find("<h2 id=\"h3\">Deeper</h2>"), std::string::npos) << two;
    // The footnote, written last, is in the document that refers to it,
    // to pop up there; XHTML's empty elements.
    EXPECT_NE(one.find("<a class=\"footnote-ref\" epub:type=\"noteref\" role=\"doc-noteref\" href=\"#h4\">note</a>"), std::string::npos);
    EXPECT_NE(one.find("<aside class=\"footnote\" epub:type=\"footnote\" role=\"doc-footnote\" id=\"h4\">"), std::string::npos) << one;
    EXPECT_NE(one.find("<img src=\"picture-1.png\" width=\"2\" height=\"2\" alt=\"Picture in: One\"/>"), std::string::npos) << one;
    // Too few words to say their language.
    EXPECT_NE(one.find("lang=\"und\""), std::string::npos);
    // The navigation: the contents tree, the footnote out of it.
    const std::string& nav = p["EPUB/nav.xhtml"];
    EXPECT_NE(nav.find("<ol>\n<li><a href=\"text-1.xhtml#h1\">One</a></li>\n<li><a href=\"text-2.xhtml#h2\">Two</a>\n"
                       "<ol>\n<li><a href=\"text-2.xhtml#h3\">Deeper</a></li>\n</ol></li>\n</ol>"),
              std::string::npos)
        << nav;
    EXPECT_EQ(nav.find("#h4"), std::string::npos);
    const std::string& ncx = p["EPUB/toc.ncx"];
    EXPECT_NE(ncx.find("<navPoint id=\"nav-2\" playOrder=\"2\"><navLabel><text>Two</text></navLabel>"
                       "<content src=\"text-2.xhtml#h2\"/>\n<navPoint id=\"nav-3\" playOrder=\"3\">"),
              std::string::npos)
        << ncx;
    const std::string& opf = p["EPUB/package.opf"];
    EXPECT_NE(opf.find("<item id=\"picture-1\" href=\"picture-1.png\" media-type=\"image/png\"/>"), std::string::npos);
    EXPECT_NE(opf.find("<spine toc=\"ncx\">\n<itemref idref=\"title-page\"/>\n<itemref idref=\"text-1\"/>\n"
                       "<itemref idref=\"text-2\"/>\n</spine>"),
              std::string::npos)
        << opf;
    EXPECT_NE(opf.find("<dc:title>Two chapters</dc:title>"), std::string::npos) << opf;
    // What it offers a reader who does not see the pages, true to what it
    // holds: pictures, so visual too; no index.
    EXPECT_NE(opf.find("<meta property=\"schema:accessMode\">textual</meta>\n"
                       "<meta property=\"schema:accessMode\">visual</meta>\n"),
              std::string::npos)
        << opf;
    EXPECT_EQ(opf.find(">index<"), std::string::npos) << opf;
    EXPECT_NE(opf.find("<meta property=\"schema:accessibilityHazard\">none</meta>"), std::string::npos);
    // The title page: the title alone, as no name is given.
    EXPECT_NE(p["EPUB/title.xhtml"].find("<body>\n<h1 class=\"title\">Two chapters</h1>\n</body>"), std::string::npos)
        << p["EPUB/title.xhtml"];
}

// A book that a library shares its title with carries its name: on its
// title page, and as the package's subtitle, which a reader's library
// shows beside the title; a name of bytes that are no text is still text.
TEST(Ebook, TheNameOfABookOnItsTitlePageAndWhereTitlesAreShared) {
    ipf::Settings s = epub;
    s.book_name = "PM/GUIDE \x01<1>\xC3.INF";
    const Package named = package_of(two_chapters(), s);
    const std::string shown = "PM/GUIDE \xEF\xBF\xBD&lt;1&gt;\xEF\xBF\xBD.INF";
    EXPECT_NE(named["EPUB/title.xhtml"].find("<p class=\"name\">" + shown + "</p>"), std::string::npos)
        << named["EPUB/title.xhtml"];
    EXPECT_NE(named["EPUB/package.opf"].find("<dc:title>Two chapters</dc:title>"), std::string::npos);
    s.name_in_title = true;
    const Package shared = package_of(two_chapters(), s);
    const std::string& opf = shared["EPUB/package.opf"];
    EXPECT_NE(opf.find("<dc:title id=\"title\">Two chapters</dc:title>\n"
                       "<meta refines=\"#title\" property=\"title-type\">main</meta>\n"
                       "<dc:title id=\"subtitle\">" + shown + "</dc:title>\n"
                       "<meta refines=\"#subtitle\" property=\"title-type\">subtitle</meta>\n"),
              std::string::npos)
        << opf;
}

// The same book gives the same package, on any number of threads, packed
// or not; another book another identifier.
TEST(Ebook, TheSameBookTheSameBytes) {
    const std::string book = two_chapters();
    const fx::Result packed = fx::run(book, epub), again = fx::run(book, epub, {.threads = 4});
    ASSERT_EQ(packed.status, ipf::Status::ok);
    EXPECT_EQ(packed.text, again.text);
    EXPECT_EQ(packed.text.substr(0, 4), "PK\x03\x04");
    // A large book, whose documents render and deflate side by side.
    const std::string large = bench::synthetic_help_file(size_t{2} << 20);
    const fx::Result one = fx::run(large, epub), four = fx::run(large, epub, {.threads = 4, .chunk_bytes = 1});
    ASSERT_EQ(four.status, ipf::Status::ok);
    EXPECT_GT(one.text.size(), size_t{100} << 10);
    EXPECT_TRUE(one.text == four.text);
    // mimetype first and stored: its name, then its text.
    EXPECT_EQ(packed.text.substr(30, 28), "mimetypeapplication/epub+zip");
    const Package p = package_of(book);
    // Every file of the package is in the zip as it is.
    for (const auto& [name, bytes] : p.files)
        if (name.ends_with(".png")) {
            EXPECT_NE(packed.text.find(bytes), std::string::npos) << name;
        }
    const std::string id = p["EPUB/package.opf"].substr(p["EPUB/package.opf"].find("urn:uuid:"), 45);
    std::string other = book;
    other[other.size() - 1] ^= 1;
    const Package q = package_of(other);
    EXPECT_EQ(package_of(book)["EPUB/package.opf"].find(id) != std::string::npos, true);
    EXPECT_EQ(q["EPUB/package.opf"].find(id), std::string::npos) << id;
}

// A book of no headings is an e-book of one document that says so; titles
// of any bytes are escaped in every file.
TEST(Ebook, NoHeadingsAndTitlesOfAnyBytes) {
    fx::HelpBuilder empty;
    empty.book("A <b> & \x01 \xff");
    const Package p = package_of(empty.bytes());
    EXPECT_NE(p["EPUB/text-1.xhtml"].find("<p>This help file holds no headings.</p>"), std::string::npos);
    EXPECT_NE(p["EPUB/nav.xhtml"].find("<li><a href=\"text-1.xhtml\">"), std::string::npos) << p["EPUB/nav.xhtml"];
    for (const char* file : {"EPUB/text-1.xhtml", "EPUB/nav.xhtml", "EPUB/toc.ncx", "EPUB/package.opf"}) {
        // Code page 850: U+263A for byte 1, U+00A0 for 255.
        EXPECT_NE(p[file].find("A &lt;b&gt; &amp; \u263a \u00a0"), std::string::npos) << file << "\n" << p[file];
        EXPECT_EQ(p[file].find("<b>"), std::string::npos) << file;
    }
    // No words: no language.
    EXPECT_NE(p["EPUB/package.opf"].find("<dc:language>und</dc:language>"), std::string::npos);
    // A refused file stops the run.
    struct Refusing : Package {
        bool entry(ipf::EntryKind, std::string_view, const char*, size_t) override { return false; }
    } refusing;
    ipf::StringSink nothing;
    const std::string f = two_chapters();
    EXPECT_EQ(ipf::convert(reinterpret_cast<const uint8_t*>(f.data()), f.size(), epub, nothing, {}, nullptr, &refusing)
                  .status,
              ipf::Status::sink_failed);
}

namespace {

// The content documents of a package, by name, in the order of the spine.
std::vector<std::string> documents_of(const Package& p) {
    std::vector<std::string> names;
    for (const std::string& n : p.names())
        if (n.starts_with("EPUB/text-")) names.push_back(n);
    return names;
}

// Every href of a document, with the document's own name before a bare
// "#id".
std::vector<std::string> links_of(const std::string& name, const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = text.find(" href=\""); at != std::string::npos; at = text.find(" href=\"", at + 1)) {
        const size_t from = at + 7;
        std::string target = text.substr(from, text.find('"', from) - from);
        if (target.starts_with("#")) target.insert(0, name, 5);
        found.push_back(target);
    }
    return found;
}

// Whether every link of the package's documents lands on a document of it
// and an id that the document holds.
void expect_links_land(const Package& p) {
    std::vector<std::string> documents = documents_of(p);
    documents.push_back("EPUB/nav.xhtml");
    for (const std::string& name : documents)
        for (const std::string& link : links_of(name, p[name])) {
            const size_t hash = link.find('#');
            std::string file = "EPUB/";
            file.append(link, 0, hash);
            ASSERT_NE(p[file], "(no such file)") << name << ": " << link;
            if (hash == std::string::npos) continue;
            std::string id = " id=\"";
            id.append(link, hash + 1);
            id += '"';
            EXPECT_NE(p[file].find(id), std::string::npos) << name << ": " << link;
        }
}

}  // namespace

// Both kinds of zip reader read the same entries: the one that reads the
// central directory and the one that streams the local headers.
TEST(Ebook, TheZipReadsAlikeByItsDirectoryAndItsLocalHeaders) {
    for (const auto& [book, threads] : {std::pair{two_chapters(), 1u}, std::pair{two_chapters(), 4u},
                                        std::pair{bench::synthetic_help_file(size_t{1} << 20), 4u}}) {
        const fx::Result packed = fx::run(book, epub, {.threads = threads, .chunk_bytes = 1});
        ASSERT_EQ(packed.status, ipf::Status::ok);
        const zipcheck::Zip zip = zipcheck::read(packed.text);
        EXPECT_EQ(zip.problems, std::vector<std::string>{});
        const Package p = package_of(book);
        ASSERT_EQ(zip.entries.size(), p.files.size());
        std::set<uint16_t> methods;
        for (size_t k = 0; k < zip.entries.size(); ++k) {
            EXPECT_EQ(zip.entries[k].name, p.files[k].first);
            EXPECT_TRUE(zip.entries[k].data == p.files[k].second) << zip.entries[k].name;
            methods.insert(zip.entries[k].method);
        }
        // mimetype and the pictures stored, the text deflated.
        EXPECT_EQ(zip.entries[0].method, 0);
        EXPECT_EQ(methods, (std::set<uint16_t>{0, 8}));
    }
}

namespace {

// Counts what it is given, and keeps nothing.
struct Counting : ipf::Sink {
    uint64_t bytes = 0;
    bool write(const char*, size_t size) override {
        bytes += size;
        return true;
    }
};

}  // namespace

// What the fields of a zip without Zip64 hold: 65,535 entries, 4 GiB.
TEST(Ebook, TheZipWriterRefusesWhatItsFieldsCannotHold) {
    {
        Counting sink;
        ipf::ZipWriter zip(sink);
        for (uint32_t k = 0; k < 0xFFFF; ++k) ASSERT_TRUE(zip.add(std::to_string(k), "", 0)) << k;
        EXPECT_FALSE(zip.add("one too many", "", 0));
        EXPECT_FALSE(zip.finish());
    }
    {
        ipf::StringSink sink;
        ipf::ZipWriter zip(sink);
        for (uint32_t k = 0; k < 0xFFFF; ++k) ASSERT_TRUE(zip.add("e", "", 0));
        ASSERT_TRUE(zip.finish());
        const zipcheck::Zip read = zipcheck::read(sink.bytes);
        EXPECT_EQ(read.problems, std::vector<std::string>{});
        EXPECT_EQ(read.entries.size(), 0xFFFFu);
    }
#ifdef _WIN32
    GTEST_SKIP() << "the 4 GiB cases map zero pages";
#else
    // Zero pages, mapped and never written, cost no memory.
    const size_t mapped = (size_t{1} << 32) + 4096;
    void* zeros = mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (zeros == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB";
    const char* data = static_cast<const char*>(zeros);
    constexpr uint64_t most = 0xFFFFFFFFu;
    {
        // Data of 4 GiB and a byte, through either way in.
        Counting sink;
        ipf::ZipWriter zip(sink);
        EXPECT_FALSE(zip.add("big", data, most + 1, true));
        ipf::ZipDeflater deflater(1);
        ipf::ZipData made;
        deflater.deflate(data, most + 1, true, made);
        Counting other;
        ipf::ZipWriter second(other);
        EXPECT_FALSE(second.add("big", data, made));
        EXPECT_EQ(other.bytes, 0u);
    }
    {
        // An entry whose data fit but whose header takes the zip past.
        Counting sink;
        ipf::ZipWriter zip(sink);
        ASSERT_TRUE(zip.add("a", data, most - 31 - 100, true));
        EXPECT_FALSE(zip.add("b", data, 100, true));
    }
    {
        // The last entry that fits, with no room left for the directory.
        Counting sink;
        ipf::ZipWriter zip(sink);
        ASSERT_TRUE(zip.add("a", data, most - 31, true));
        EXPECT_EQ(sink.bytes, most);
        EXPECT_FALSE(zip.finish());
    }
    munmap(zeros, mapped);
#endif
}

// A book of many top-level headings, one with many footnotes, and
// footnotes that other footnotes refer to.
TEST(Ebook, DocumentsStayWithinTheirBoundAndNotesLandWhereTheyAreReferred) {
    fx::HelpBuilder b;
    b.book("Notes");
    // Heading 0 refers to 5,000 footnotes; footnote 5,001 (heading 5,002)
    // is referred to only by footnote 5,002, which chapter two refers to.
    const uint16_t notes = 5000;
    Text many("many");
    for (uint16_t k = 0; k < notes; ++k) many.raw(fx::footnote_link(static_cast<uint16_t>(k + 3))).w("n").raw(fx::link_end());
    b.heading(1, "One", {b.section(many)});
    b.heading(1, "Two", {b.section(Text("two").raw(fx::footnote_link(notes + 4)).w("outer").raw(fx::link_end()))});
    b.heading(1, "Three", {b.section(Text("three"))});
    const uint16_t note_text = b.section(Text("a footnote of a few words"));
    for (uint16_t k = 0; k < notes; ++k) b.heading(0, "", {note_text});
    b.heading(0, "", {b.section(Text("inner note"))});
    b.heading(0, "", {b.section(Text("outer note").raw(fx::footnote_link(notes + 3)).w("inner").raw(fx::link_end()))});
    // Orphan sections start a document of their own.
    b.section(Text("an orphan"));
    const Package p = package_of(b.bytes());
    const std::vector<std::string> documents = documents_of(p);
    // Each footnote counts at least 64 bytes toward a document's 256 KB:
    // the notes of chapter one fill more than one.
    size_t asides = 0;
    for (const std::string& d : documents) {
        size_t here = 0;
        for (size_t at = p[d].find("<aside"); at != std::string::npos; at = p[d].find("<aside", at + 1)) ++here;
        EXPECT_LE(here, size_t{4096}) << d;
        asides += here;
    }
    EXPECT_EQ(asides, size_t{notes} + 2);
    EXPECT_GE(documents.size(), size_t{5});
    expect_links_land(p);
    // The chain of notes lands in chapter two's document.
    const std::string& two = p["EPUB/text-" + std::to_string(documents.size() - 2) + ".xhtml"];
    EXPECT_NE(two.find("<h1 id=\"h2\">Two</h1>"), std::string::npos) << two.substr(0, 800);
    EXPECT_NE(two.find("id=\"h" + std::to_string(notes + 4) + "\""), std::string::npos);
    EXPECT_NE(two.find("id=\"h" + std::to_string(notes + 5) + "\""), std::string::npos);
    // A noteref to a note of its own document names no file.
    EXPECT_NE(two.find("epub:type=\"noteref\" role=\"doc-noteref\" href=\"#h" + std::to_string(notes + 5) + "\">outer</a>"),
              std::string::npos);
    const std::string& last = p[documents.back()];
    EXPECT_NE(last.find("<body>\n<h1 id=\"orphans\">"), std::string::npos) << last.substr(0, 600);
}

// A note is shown where it is referred to, whatever kind of link refers to
// it; a reference from within a note is a link to follow; a note that
// nothing refers to is text where it stands.
TEST(Ebook, EveryNoteIsReferredToOrStandsInTheText) {
    fx::HelpBuilder b;
    b.book("Notes");
    b.heading(1, "One", {b.section(Text("one"))});
    b.heading(1, "Two", {b.section(Text("see").raw(fx::link_words(3)).w("this").raw(fx::link_end()))});
    b.heading(1, "Three", {b.section(Text("three"))});
    b.heading(0, "", {b.section(Text("linked as a heading").raw(fx::footnote_link(4)).w("inner").raw(fx::link_end()))});
    b.heading(0, "", {b.section(Text("the inner note"))});
    b.heading(0, "", {b.section(Text("a note of nothing"))});
    const Package p = package_of(b.bytes());
    const std::string& two = p["EPUB/text-2.xhtml"];
    EXPECT_NE(two.find("<a class=\"footnote-ref\" epub:type=\"noteref\" role=\"doc-noteref\" href=\"#h4\">this</a>"),
              std::string::npos)
        << two;
    EXPECT_NE(two.find("<aside class=\"footnote\" epub:type=\"footnote\" role=\"doc-footnote\" id=\"h4\">"),
              std::string::npos);
    EXPECT_NE(two.find("<a class=\"footnote-ref\" href=\"#h5\">inner</a>"), std::string::npos) << two;
    EXPECT_NE(two.find("epub:type=\"footnote\" role=\"doc-footnote\" id=\"h5\">"), std::string::npos);
    // The note of nothing stays after chapter three, where the book has it.
    const std::string& three = p["EPUB/text-3.xhtml"];
    EXPECT_NE(three.find("<p>three</p>\n<div class=\"footnote\" id=\"h6\">\n<p>a note of nothing</p>\n</div>"),
              std::string::npos)
        << three;
    expect_links_land(p);
    // Pages refer to the notes so too.
    const std::string page = fx::convert(b.bytes(), {.format = ipf::Format::html});
    EXPECT_NE(page.find("<a class=\"footnote-ref\" role=\"doc-noteref\" href=\"#h4\">this</a>"), std::string::npos);
    EXPECT_NE(page.find("<div class=\"footnote\" id=\"h6\">"), std::string::npos);
}

// As many top-level headings as a help file holds: fewer documents than a
// zip holds files, each heading in the navigation, a zip that reads back.
TEST(Ebook, AsManyTopLevelHeadingsAsAFileHolds) {
    fx::HelpBuilder b;
    b.book("Many");
    const uint16_t text = b.section(Text("a few words of text"));
    for (uint32_t k = 0; k < 0xFFFF; ++k) b.heading(1, "Heading " + std::to_string(k), {text});
    const std::string book = b.bytes();
    const fx::Result packed = fx::run(book, epub, {.threads = 4});
    ASSERT_EQ(packed.status, ipf::Status::ok);
    const zipcheck::Zip zip = zipcheck::read(packed.text);
    EXPECT_EQ(zip.problems, std::vector<std::string>{});
    EXPECT_LE(zip.entries.size(), 0xFFFFu);
    const Package p = package_of(book);
    const std::string& nav = p["EPUB/nav.xhtml"];
    size_t entries = 0;
    for (size_t at = nav.find("<li>"); at != std::string::npos; at = nav.find("<li>", at + 1)) ++entries;
    EXPECT_EQ(entries, 0xFFFFu);
    EXPECT_NE(nav.find(">Heading 65534</a>"), std::string::npos);
    expect_links_land(p);
}

// A book of the parts that only some books have: an index, a picture whose
// areas link, a line break, a footnote first referred to from a later
// document, markup in a heading's title.
TEST(Ebook, EachFileNamesWhatTheOthersHold) {
    fx::HelpBuilder b;
    b.book("Parts");
    fx::Bitmap picture{2, 2, 1, {0, 0, 0, 255, 255, 255}, {0x40, 0x80}};
    const uint32_t at = b.picture(fx::bitmap_bytes(picture));
    b.heading(1, "A <b> & c", {b.section(Text("first").code(fx::LINE).w("next line").raw(fx::linked_picture(at))
                                             .raw(fx::picture_area(1, 0, 0, 1, 1)))});
    b.heading(1, "Second", {b.section(Text("see").raw(fx::footnote_link(3)).w("the note").raw(fx::link_end()))});
    b.heading(1, "Third", {b.section(Text("again").raw(fx::footnote_link(3)).w("the note").raw(fx::link_end()))});
    b.heading(0, "", {b.section(Text("the note"))});
    b.index = {{"Entry", false, 1}};
    const Package p = package_of(b.bytes());
    expect_links_land(p);
    const std::vector<std::string> documents = documents_of(p);
    ASSERT_EQ(documents, (std::vector<std::string>{"EPUB/text-1.xhtml", "EPUB/text-2.xhtml", "EPUB/text-3.xhtml",
                                                   "EPUB/text-4.xhtml"}));
    const std::string& nav = p["EPUB/nav.xhtml"];
    EXPECT_NE(nav.find("<li><a href=\"text-1.xhtml#h1\">A &lt;b&gt; &amp; c</a></li>"), std::string::npos) << nav;
    EXPECT_NE(p["EPUB/toc.ncx"].find("<text>A &lt;b&gt; &amp; c</text>"), std::string::npos);
    // The index, last, in the navigation and the spine.
    EXPECT_NE(nav.find("<li><a href=\"text-4.xhtml#index\">Index</a></li>"), std::string::npos) << nav;
    EXPECT_NE(p["EPUB/text-4.xhtml"].find("id=\"index\""), std::string::npos);
    EXPECT_NE(p["EPUB/text-4.xhtml"].find("href=\"text-2.xhtml#h2\">Entry</a>"), std::string::npos)
        << p["EPUB/text-4.xhtml"];
    const std::string& opf = p["EPUB/package.opf"];
    EXPECT_NE(opf.find("<itemref idref=\"text-4\"/>\n</spine>"), std::string::npos) << opf;
    // The picture is SVG, which the manifest says; XHTML's empty elements;
    // no role that EPUB's schema refuses.
    const std::string& one = p["EPUB/text-1.xhtml"];
    EXPECT_NE(one.find("<svg"), std::string::npos);
    EXPECT_NE(opf.find("<item id=\"text-1\" href=\"text-1.xhtml\" media-type=\"application/xhtml+xml\" "
                       "properties=\"svg\"/>"),
              std::string::npos)
        << opf;
    EXPECT_NE(opf.find("<item id=\"text-2\" href=\"text-2.xhtml\" media-type=\"application/xhtml+xml\"/>"),
              std::string::npos);
    EXPECT_NE(one.find("first<br/>\nnext line"), std::string::npos) << one;
    for (const std::string& d : documents) {
        EXPECT_EQ(p[d].find("<br>"), std::string::npos) << d;
        EXPECT_EQ(p[d].find("role=\"group\""), std::string::npos) << d;
    }
    // The footnote is where it is first referred to; the later reference
    // names that document.
    EXPECT_NE(p["EPUB/text-2.xhtml"].find("<aside class=\"footnote\" epub:type=\"footnote\" role=\"doc-footnote\" id=\"h4\">"),
              std::string::npos);
    EXPECT_NE(p["EPUB/text-3.xhtml"].find("href=\"text-2.xhtml#h4\">the note</a>"), std::string::npos)
        << p["EPUB/text-3.xhtml"];
}

// An e-book holds at most 32,768 pictures as files; the rest are shown as
// placeholders, and the book is written.
TEST(Ebook, PicturesPastWhatAZipLeavesRoomForArePlaceholders) {
    fx::HelpBuilder b;
    b.book("Pictures");
    Text t("pictures");
    for (uint32_t k = 0; k < ipf::ebook_most_pictures + 2; ++k) {
        fx::Bitmap one{1, 1, 24, {}, {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k >> 16)}};
        t.raw(fx::picture(b.picture(fx::bitmap_bytes(one))));
        if (k % 4000 == 3999) {
            b.heading(1, "Part", {b.section(t)});
            t = Text("more");
        }
    }
    b.heading(1, "Last", {b.section(t)});
    const fx::Result packed = fx::run(b.bytes(), epub, {.threads = 4});
    ASSERT_EQ(packed.status, ipf::Status::ok);
    const zipcheck::Zip zip = zipcheck::read(packed.text);
    EXPECT_EQ(zip.problems, std::vector<std::string>{});
    size_t pictures = 0, placeholders = 0;
    for (const zipcheck::Entry& e : zip.entries) {
        pictures += e.name.ends_with(".png");
        for (size_t at = e.data.find("past the most pictures"); at != std::string::npos;
             at = e.data.find("past the most pictures", at + 1))
            ++placeholders;
    }
    EXPECT_EQ(pictures, size_t{ipf::ebook_most_pictures});
    EXPECT_EQ(placeholders, 2u);
}
