// HTML and Markdown: what a reader sees of a help file, and that nothing
// in the file becomes markup.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "fixture.h"
#include "synthetic.h"
#include "text/textout.h"

using fx::Text;

namespace {

using fx::html;
using fx::html_body;
using fx::markdown;

// Markdown after its contents list.
std::string markdown_body(const std::string& doc) {
    // A document without a contents list comes back whole, since npos is carried through both
    // searches instead of being used as an offset.
    const size_t list = doc.find("**Contents**\n\n");
    // The marker is 14 characters long, its own blank line included. Searching from list + 14
    // skips that blank line, so the match is the one that closes the list; searching from list
    // would stop right after the word Contents and leave the list in the result.
    const size_t end = list == std::string::npos ? std::string::npos : doc.find("\n\n", list + 14);
    return end == std::string::npos ? doc : doc.substr(end + 2);
}

// One heading with one section of this text, and a second heading to link to.
std::string one_text(const Text& t, const std::string& title = "Only") {
    // The two headings become h1 and h2 in the output. Tests that link to "Target" pass heading
    // number 1, because links count headings from zero while the ids count from one.
    fx::HelpBuilder b;
    b.heading(1, title, {b.section(t)});
    b.heading(2, "Target", {b.section(Text("there"))});
    return b.bytes();
}

}  // namespace

TEST(Markup, TextBlocksAsAReaderSeesThem) {
    // The text walks through the block kinds in order: a line end inside a paragraph, a line break
    // followed by a line end, a hanging item, a return to margin 0 without a line end, and a
    // stretch with automatic spacing off. Each one needs the state that the one before it left, so
    // moving a piece changes what the later ones produce.
    const std::string f = one_text(Text("one two").code(fx::LINE).w("three").code(fx::PARA).w("four")
                                       .raw(fx::line_break()).code(fx::LINE).w("five").code(fx::PARA)
                                       .w("o").raw(fx::margin(3)).w("a hanging item").code(fx::LINE).w("goes on")
                                       .raw(fx::margin(0)).w("back").code(fx::PARA)
                                       .raw(fx::nospace_on()).w("int").code(fx::SPACE).w("x;").code(fx::LINE)
                                       .code(fx::LINE).code(fx::SPACE).code(fx::SPACE).w("y<1").code(fx::LINE)
                                       .raw(fx::nospace_off()).w("after"));
    // The line break and the line end after "four" give one <br>, not two. The word before
    // margin(3) becomes the hanging term, three columns wide, and the negative indent pulls it
    // left of the text. Going back to margin 0 in mid-line opens a new paragraph of class "cont".
    // The line end just before spacing is switched on again adds no blank line at the end of the
    // <pre>.
    EXPECT_EQ(html_body(fx::convert(f, html)),
              "<h1 id=\"h1\">Only</h1>\n"
              "<p>one two<br>\nthree</p>\n"
              "<p>four<br>\nfive</p>\n"
              "<p style=\"margin-left:3ch;text-indent:-3ch\"><span class=\"term\" style=\"min-width:3ch\">o </span>"
              "a hanging item<br>\ngoes on</p>\n"
              "<p class=\"cont\">back</p>\n"
              "<pre tabindex=\"0\">int x;\n\n  y&lt;1</pre>\n"
              "<p>after</p>\n"
              "<h2 id=\"h2\">Target</h2>\n<p>there</p>\n");
    // Markdown carries no margins, so the hanging item runs on as plain words and "back" stays on
    // the line of "goes on". Inside the fence "y<1" stands unescaped, where the HTML above needs
    // &lt;.
    EXPECT_EQ(markdown_body(fx::convert(f, markdown)),
              "# <a id=\"h1\"></a>Only\n\n"
              "one two\\\nthree\n\n"
              "four\\\nfive\n\n"
              "o a hanging item\\\ngoes on back\n\n"
              "```\nint x;\n\n  y<1\n```\n\n"
              "after\n\n"
              "## <a id=\"h2\"></a>Target\n\nthere\n");
}

TEST(Markup, LinksBecomeLinksToHeadingsOnThePage) {
    // The file has two headings, so the link targets 1 and 0 lead to h2 and h1, and 7 lies past
    // the end.
    const std::string f = one_text(Text("see").raw(fx::link_words(1, 4)).w("the target").raw(fx::link_end())
                                       .w("now").code(fx::LINE)
                                       // no end: the next start ends it, and so does the paragraph
                                       .raw(fx::link_words(1, 13)).w("one").raw(fx::link_words(0, 8)).w("two")
                                       .code(fx::PARA).w("then")
                                       // past the last heading: words only
                                       .raw(fx::link_words(7)).w("nowhere").raw(fx::link_end()));
    // The space between "one" and "two" stands outside both anchors: the first link is closed
    // before the space that separates the words is written.
    EXPECT_EQ(html_body(fx::convert(f, html)),
              "<h1 id=\"h1\">Only</h1>\n"
              "<p>see <a href=\"#h2\">the target</a> now<br>\n<a href=\"#h2\">one</a> <a href=\"#h1\">two</a></p>\n"
              "<p>then nowhere</p>\n"
              "<h2 id=\"h2\">Target</h2>\n<p>there</p>\n");
    EXPECT_EQ(markdown_body(fx::convert(f, markdown)),
              "# <a id=\"h1\"></a>Only\n\n"
              "see [the target](#h2) now\\\n[one](#h2) [two](#h1)\n\n"
              "then nowhere\n\n"
              "## <a id=\"h2\"></a>Target\n\nthere\n");
    // A heading that the range leaves out is not on the page: no link to it.
    const std::string first_only = fx::convert(f, {.end_heading = 1, .format = ipf::Format::html});
    // end_heading is exclusive: 1 keeps only the heading with index 0, so h2 has no element on
    // this page and an href to it would lead nowhere.
    EXPECT_EQ(first_only.find("href=\"#h2\""), std::string::npos);
    // Only the anchor goes; the linked words stay in the sentence with their normal spacing.
    EXPECT_NE(first_only.find("<p>see the target now<br>"), std::string::npos);
}

TEST(Markup, NothingFromTheFileBecomesMarkup) {
    // The title holds markup as well as the body, because it is written in several places: the
    // page title, the contents list and the heading itself.
    const std::string f = one_text(Text().word("<script>alert(1)</script>").word("a&b").code(fx::LINE)
                                       .word("*not_emphasis*").word("[x](y)").word("`code`").word("#").code(fx::LINE)
                                       .word("-").w("a list?").code(fx::LINE).word("1986.").w("was").code(fx::LINE)
                                       .word("\\").word("<b>"),
                                   "<img src=x onerror=alert(1)> & \"#title\"");
    const std::string page = fx::convert(f, html);
    // These searches cover the whole page, not just the body, so an unescaped copy in the title or
    // the contents list fails them too. The needles "<script" and "<img" are left open so that a
    // tag with attributes is also found.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // The double quotes stay as they are, since element text, unlike an attribute value, may hold
    // them.
    EXPECT_NE(page.find("<title>&lt;img src=x onerror=alert(1)&gt; &amp; \"#title\"</title>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; a&amp;b"), std::string::npos);
    // Some escapes depend on position: "-" and "1986." open a line, where Markdown would start a
    // bulleted or a numbered list, so the dash and the dot get a backslash. The "(y)" needs none,
    // as the escaped brackets before it already keep it from being a link. The backslash that ends
    // a line is the hard line break, not an escape.
    EXPECT_EQ(markdown_body(fx::convert(f, markdown)),
              "# <a id=\"h1\"></a>\\<img src=x onerror=alert(1)\\> \\& \"\\#title\"\n\n"
              "\\<script\\>alert(1)\\</script\\> a\\&b\\\n"
              "\\*not\\_emphasis\\* \\[x\\](y) \\`code\\` \\#\\\n"
              "\\- a list?\\\n"
              "1986\\. was\\\n"
              "\\\\ \\<b\\>\n\n"
              "## <a id=\"h2\"></a>Target\n\nthere\n");
}

TEST(Markup, PreformattedTextKeepsItsColumns) {
    // An indentation set within a line pads it to that column; a link's
    // tags and a character reference take no room of their own.
    const std::string f = one_text(Text().raw(fx::nospace_on()).raw(fx::link_words(1)).w("ab").raw(fx::link_end())
                                       .raw(fx::margin(6)).w("c").raw(fx::margin(0)).code(fx::LINE).word("x&<")
                                       .raw(fx::margin(4)).w("y"));
    // "ab" fills two columns, so margin(6) adds four spaces before "c", although the anchor tags
    // make the source much longer. "x&<" counts as three columns, not as the ten characters of
    // "x&amp;&lt;", so margin(4) adds just one space before "y".
    EXPECT_NE(fx::convert(f, html).find("<pre tabindex=\"0\"><a href=\"#h2\">ab</a>    c\nx&amp;&lt; y</pre>"), std::string::npos);
    // Markdown's fence cannot hold a link: a block with links is an HTML
    // block, which CommonMark keeps with them.
    EXPECT_NE(fx::convert(f, markdown).find("\n<pre><a href=\"#h2\">ab</a>    c\nx&amp;&lt; y</pre>\n"), std::string::npos)
        << fx::convert(f, markdown);
    // A fence is longer than any run of backticks inside, and at least three long.
    for (const auto& [inside, fence] : {std::pair<std::string, std::string>{"`", "```"},
                                        {"``", "```"},
                                        {"```", "````"},
                                        {"````", "`````"}}) {
        // The backticks stand alone on the first line, the place where a fence that is too short
        // would be closed by them. With three inside, the fence has to be four long.
        const std::string ticks = one_text(Text().raw(fx::nospace_on()).word(inside).code(fx::LINE).word("x"));
        // The newlines on both sides of each fence pin its exact length: a fence one backtick too
        // long would not match either.
        EXPECT_NE(fx::convert(ticks, markdown).find("\n" + fence + "\n" + inside + "\nx\n" + fence + "\n"),
                  std::string::npos) << inside;
    }
}

// What a word can make of the brackets of a link after it: "!" makes an image.
TEST(Markup, AWordBeforeALinkStaysAWord) {
    // No automatic space after "Look!", as in "Look!:link.the target"
    const std::string f = one_text(Text().code(fx::TOGGLE).word("Look!").raw(fx::link_words(1)).code(fx::TOGGLE)
                                       .w("the target").raw(fx::link_end())
                                       .code(fx::LINE).word("no!").w("link"));
    // The "!" is escaped only where a bracket follows it directly. In "no! link" a space and a
    // plain word follow, so it stays bare.
    EXPECT_EQ(markdown_body(fx::convert(f, markdown)),
              "# <a id=\"h1\"></a>Only\n\nLook\\![the target](#h2)\\\nno! link\n\n"
              "## <a id=\"h2\"></a>Target\n\nthere\n");
}

TEST(Markup, ContentsAndHeadingsSkipNoLevel) {
    // The levels run 1, 3, 2, 9, 1 to leave gaps on purpose. A heading is shown one step below the
    // nearest earlier heading of a lower level: B (3) lands under A at depth 2, C (2) also under A
    // at depth 2, and D (9) under C at depth 3.
    fx::HelpBuilder b;
    b.heading(1, "A", {b.section(Text("a"))});
    b.heading(3, "B", {b.section(Text("b"))});
    b.heading(2, "C", {b.section(Text("c"))});
    b.heading(9, "D", {b.section(Text("d"))});
    // A heading with an empty title is shown by its id, here "h5", so that its contents entry
    // still has something to click.
    b.heading(1, "", {b.section(Text("e"))});
    // This section is handed to no heading, which makes it an orphan: it gets an entry and a
    // heading of its own at the end.
    b.section(Text("orphan"));
    const std::string page = fx::convert(b.bytes(), html);
    EXPECT_NE(page.find("<ul>\n<li><a href=\"#h1\">A</a>\n<ul>\n<li><a href=\"#h2\">B</a></li>\n"
                        "<li><a href=\"#h3\">C</a>\n<ul>\n<li><a href=\"#h4\">D</a></li>\n</ul></li>\n</ul></li>\n"
                        "<li><a href=\"#h5\">h5</a></li>\n<li><a href=\"#orphans\">Text outside the headings</a></li>\n"
                        "</ul>\n"),
              std::string::npos)
        << page;
    // The class keeps the file's own level where it differs from the depth shown: B has level 3
    // but is an h2, so it carries level-3, while C, of level 2 and shown as h2, carries none.
    for (const char* h : {"<h1 id=\"h1\">A</h1>", "<h2 id=\"h2\" class=\"level-3\">B</h2>", "<h2 id=\"h3\">C</h2>",
                          "<h3 id=\"h4\" class=\"level-9\">D</h3>", "<h1 id=\"h5\">h5</h1>",
                          "<h1 id=\"orphans\">Text outside the headings</h1>\n<p>orphan</p>"})
        EXPECT_NE(page.find(h), std::string::npos) << h;
    // 138 is the length of the expected string, from the contents list to the first heading's line
    // end. It has to change together with that string.
    EXPECT_EQ(fx::convert(b.bytes(), markdown).substr(0, 138),
              "**Contents**\n\n- [A](#h1)\n  - [B](#h2)\n  - [C](#h3)\n    - [D](#h4)\n- [h5](#h5)\n"
              "- [Text outside the headings](#orphans)\n\n# <a id=\"h1\"></a>A\n");
}

TEST(Markup, HeadingsAreChosenAsForText) {
    fx::HelpBuilder b;
    // H3 alone gets level 2, which makes it a child of H2; the child_continuation case below
    // relies on this.
    for (const char* title : {"H1", "H2", "H3", "H4"})
        b.heading(title[1] == '3' ? 2 : 1, title, {b.section(Text("t"))});
    b.section(Text("orphan"));
    const std::string f = b.bytes();
    // Collects the ids of the heading elements in page order, each followed by a space. Contents
    // entries are not picked up, as they are links with an href and not h1 to h6 elements.
    auto ids = [](const std::string& page) {
        std::string s;
        // The iterator keeps a pointer to the regex, so the regex must be a named object that
        // outlives the loop; being static, it is also compiled just once.
        static const std::regex heading("<h[1-6] id=\"([a-z0-9]+)\"");
        for (std::sregex_iterator m(page.begin(), page.end(), heading), end; m != end; ++m) {
            s += (*m)[1].str();
            s += ' ';
        }
        return s;
    };
    struct Case {
        ipf::Settings settings;
        const char* ids;
    } cases[] = {
        {{}, "h1 h2 h3 h4 orphans "},
        {{.mode = ipf::Mode::range}, "h1 h2 h3 h4 "},
        {{.first_heading = 1, .end_heading = 2, .child_continuation = true}, "h2 h3 "},
        {{.mode = ipf::Mode::listing, .end_heading = 1}, "h1 h2 h3 h4 "},  // the listing: every heading, no text
        {{.expand_links = true}, "h1 h2 h3 h4 orphans "},       // links are never followed in place
    };
    // Each case is taken by copy, so setting the format here leaves the table unchanged.
    for (Case c : cases) {
        c.settings.format = ipf::Format::html;
        // In the child_continuation case the range covers index 1 only, which is H2. Its child H3
        // is added, and H4, back at level 1, ends the run.
        EXPECT_EQ(ids(fx::convert(f, c.settings)), c.ids);
    }
    EXPECT_EQ(html_body(fx::convert(f, {.mode = ipf::Mode::listing, .format = ipf::Format::html})).find("<p>"), std::string::npos);
    const fx::Result batch = fx::run(f, {.mode = ipf::Mode::batch, .end_heading = 2, .format = ipf::Format::markdown});
    // Where the next batch starts must not depend on the output format, so the Markdown run is
    // held against one in the default format.
    EXPECT_EQ(batch.next, fx::run(f, {.mode = ipf::Mode::batch, .end_heading = 2}).next);
    EXPECT_EQ(batch.next, 2u);
}

TEST(Markup, CharactersOfTheCodePage) {
    // 0x07 is the list bullet; 0x82 0xA0 a Japanese character in 932.
    fx::HelpBuilder b;
    // The literal is split before "123" because a hex escape takes every hex digit that follows
    // it; written in one piece, the digits would become part of the escape.
    b.heading(1, "Caf\x82", {b.section(Text().word("\x07").word("\x82\xA0").word("\x82").word("\x82" "123"))});
    const std::string f = b.bytes();
    // Without a code page in the file or the settings, 850 applies, where 0x82 is é and 0xA0 is á.
    // The pair that is one character in 932 is therefore two here.
    EXPECT_NE(fx::convert(f, html).find("<h1 id=\"h1\">Caf\xC3\xA9</h1>\n<p>\xE2\x80\xA2 \xC3\xA9\xC3\xA1 \xC3\xA9 \xC3\xA9" "123</p>"),
              std::string::npos);
    // In 932 the byte 0x82 opens a two-byte character. 0x82 0xA0 gives one character, while 0x82
    // alone or before "1" (0x31, no valid second byte) gives U+FFFD, and the "123" survives.
    EXPECT_NE(fx::convert(f, {.code_page = 932, .format = ipf::Format::html})
                  .find("<p>\xE2\x80\xA2 \xE3\x81\x82 \xEF\xBF\xBD \xEF\xBF\xBD" "123</p>"),
              std::string::npos);  // a lead byte that no fitting byte follows takes none of them
    EXPECT_NE(fx::convert(f, {.code_page = 932, .format = ipf::Format::markdown}).find("\xEF\xBF\xBD" "123\n"),
              std::string::npos);
}

// A book names its title and its code page in its header: the page's title
// is the book's, its first line too, and the text is decoded from that code
// page unless another is named. Without a title, the first heading's.
TEST(Markup, TheBookNamesItsTitleAndCodePage) {
    // Code page 0 means that no book header is written at all, which differs from a header with an
    // empty title: that one still names a code page.
    auto book = [](std::string_view title, uint16_t code_page) {
        fx::HelpBuilder b;
        if (code_page != 0) b.book(title, code_page);
        // These bytes tell the code pages apart. 0xE0 and 0xE2 are Ó and Ô in 850, α and Γ in 437,
        // and Cyrillic letters in 866.
        b.heading(1, "Introduction", {b.section(Text("\x8f\xe0\xa8\xa2\xa5\xe2 caf\x82"))});
        return b.bytes();
    };
    struct Case {
        std::string file;
        uint32_t code_page;
        std::string title, first_line, text;
    };
    const Case cases[] = {
        // CP866, the Russian files: "Привет"; the 0x82 of "caf\x82" is "В" there
        {book("\x8a\xad\xa8\xa3\xa0", 866), ipf::code_page_of_file, "Книга", "<p class=\"book\">Книга</p>\n",
         "Привет cafВ"},
        {book("Reference", 850), ipf::code_page_of_file, "Reference", "<p class=\"book\">Reference</p>\n",
         "\u00c5\u00d3\u00bf\u00f3\u00d1\u00d4 caf\u00e9"},
        {book("Reference", 866), 850, "Reference", "<p class=\"book\">Reference</p>\n",
         "\u00c5\u00d3\u00bf\u00f3\u00d1\u00d4 caf\u00e9"},     // --code_page wins
        {book("", 437), ipf::code_page_of_file, "Introduction", "", "\u00c5\u03b1\u00bf\u00f3\u00d1\u0393 caf\u00e9"},
        {book("Odd", 938), ipf::code_page_of_file, "Odd", "<p class=\"book\">Odd</p>\n",  // unknown: 850
         "\u00c5\u00d3\u00bf\u00f3\u00d1\u00d4 caf\u00e9"},
        {book("", 0), ipf::code_page_of_file, "Introduction", "", "\u00c5\u00d3\u00bf\u00f3\u00d1\u00d4 caf\u00e9"},
    };
    for (const Case& c : cases) {
        const std::string page = fx::convert(c.file, {.code_page = c.code_page, .format = ipf::Format::html});
        EXPECT_NE(page.find("<title>" + c.title + "</title>"), std::string::npos) << c.title << page;
        // With an empty first_line this demands that <h1 follows <main> directly, so a book
        // without a title must not leave an empty paragraph behind.
        EXPECT_NE(page.find("<main>\n" + c.first_line + "<h1"), std::string::npos) << c.title;
        EXPECT_NE(page.find("<p>" + c.text + "</p>"), std::string::npos) << c.title << page;
        // UTF-8 text decodes the same way; the text's own bytes stay as they are
        EXPECT_NE(fx::convert(c.file, {.code_page = c.code_page}).find(c.text + "\r\n"), std::string::npos) << c.title;
    }
    // The run hands the title out as a value, in UTF-8 and unescaped, for
    // every format that shows it; text shows none.
    for (const Case& c : cases)
        for (const ipf::Format f : {ipf::Format::html, ipf::Format::markdown, ipf::Format::epub})
            EXPECT_EQ(fx::run(c.file, {.code_page = c.code_page, .format = f}).title, c.title);
    // A title with markup characters shows the difference between the two ways out: the page
    // escapes it, the result value does not, so a caller that puts the value into markup has to
    // escape it itself.
    const std::string marked = book("A & <b> \"quoted\"", 850);
    EXPECT_NE(fx::convert(marked, {.format = ipf::Format::html}).find("<title>A &amp; &lt;b&gt; \"quoted\"</title>"),
              std::string::npos);
    EXPECT_EQ(fx::run(marked, {.format = ipf::Format::html}).title, "A & <b> \"quoted\"");
    EXPECT_EQ(fx::run(marked, {.mode = ipf::Mode::listing, .format = ipf::Format::markdown}).title, "A & <b> \"quoted\"");
    EXPECT_EQ(fx::run(marked).title, "");
    // The code page can be read from the file's bytes alone, without a conversion.
    EXPECT_EQ(ipf::file_code_page(reinterpret_cast<const uint8_t*>(cases[0].file.data()), cases[0].file.size()), 866u);
}

TEST(Markup, ThreadsGiveTheBytesOfOne) {
    // 3 << 20 is 3145728 bytes, over three thousand times the chunk size used below, so the work
    // is cut in many places and the pieces must be joined in order.
    const std::string big = bench::synthetic_help_file(size_t{3} << 20);
    for (const std::string& f : {big, fx::links_and_orphans(), fx::sample_help_file()})
        for (ipf::Format format : {ipf::Format::html, ipf::Format::markdown})
            for (ipf::Settings s : {ipf::Settings{}, ipf::Settings{.mode = ipf::Mode::batch, .end_heading = 3, .child_continuation = true}}) {
                s.format = format;
                const fx::Result one = fx::run(f, s);
                const fx::Result many = fx::run(f, s, {.threads = 4, .chunk_bytes = 1000});
                EXPECT_EQ(one.status, ipf::Status::ok);
                // The comparison is wrapped in EXPECT_TRUE so that a failure prints the file's
                // size and not megabytes of text.
                EXPECT_TRUE(one.text == many.text && one.next == many.next) << "size " << f.size();
            }
}

TEST(Markup, ASinkThatRefusesStopsTheRun) {
    struct Refusing : ipf::Sink {
        // Returning false is how a sink refuses; this one does so from the first call.
        bool write(const char*, size_t) override { return false; }
    } sink;
    const std::string f = fx::sample_help_file();
    // The refusal has to reach the caller both when one thread does the work and when several do.
    for (unsigned threads : {1u, 3u}) {
        const ipf::Result r = ipf::convert(reinterpret_cast<const uint8_t*>(f.data()), f.size(), html, sink,
                                           {.threads = threads});
        EXPECT_EQ(r.status, ipf::Status::sink_failed);
    }
    ipf::StringSink strings;
    // 7 is no known format, so the run ends with a status of its own.
    EXPECT_EQ(ipf::convert(reinterpret_cast<const uint8_t*>(f.data()), f.size(),
                           {.format = static_cast<ipf::Format>(7)}, strings)
                  .status,
              ipf::Status::unknown_format);
    // The format is rejected before anything is written, so the caller's sink is left empty.
    EXPECT_EQ(strings.bytes, "");
}
