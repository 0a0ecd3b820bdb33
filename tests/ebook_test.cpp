// E-books: the files of the package in their order, the links between its
// documents, its navigation, and titles of any bytes. (tests/markup/epub.py
// reads whole packages back and runs EPUBCheck on them.)
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "synthetic.h"
#include "text/textout.h"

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
    EXPECT_EQ(p.names(), (std::vector<std::string>{"mimetype", "META-INF/container.xml", "EPUB/picture-1.png",
                                                   "EPUB/nav.xhtml", "EPUB/toc.ncx", "EPUB/text-1.xhtml",
                                                   "EPUB/text-2.xhtml", "EPUB/style.css", "EPUB/package.opf"}));
    EXPECT_EQ(p.kinds[2], ipf::EntryKind::picture);
    EXPECT_EQ(p.kinds[3], ipf::EntryKind::ebook_part);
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
    EXPECT_NE(one.find("<a class=\"footnote-ref\" epub:type=\"noteref\" href=\"#h4\">note</a>"), std::string::npos);
    EXPECT_NE(one.find("<aside class=\"footnote\" epub:type=\"footnote\" id=\"h4\">"), std::string::npos) << one;
    EXPECT_NE(one.find("<img src=\"picture-1.png\" width=\"2\" height=\"2\" alt=\"\"/>"), std::string::npos) << one;
    EXPECT_NE(one.find("lang=\"ru\""), std::string::npos);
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
    EXPECT_NE(opf.find("<itemref idref=\"text-1\"/>\n<itemref idref=\"text-2\"/>\n</spine>"), std::string::npos) << opf;
    EXPECT_NE(opf.find("<dc:title>Two chapters</dc:title>"), std::string::npos) << opf;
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
    // Country 1, code page 850.
    EXPECT_NE(p["EPUB/package.opf"].find("<dc:language>en</dc:language>"), std::string::npos);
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
