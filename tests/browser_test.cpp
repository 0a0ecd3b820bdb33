// What a reader sees, measured in headless Chromium where it is installed:
// the page's and the e-book's definition lists.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "text/textout.h"

namespace fs = std::filesystem;
using fx::Text;

namespace {

std::string chromium() {
    if (const char* named = std::getenv("CHROMIUM")) return named;
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// Loads a file in Chromium and gives the text of the element with id
// "result" once the page's scripts have run.
std::string result_of(const std::string& browser, const fs::path& file, const fs::path& profile) {
    std::string command = "'" + browser + "' --headless --disable-gpu --no-first-run --disable-background-networking "
                          "--disable-component-update --disable-sync --user-data-dir='" + profile.string() + "'";
    if (geteuid() == 0) command += " --no-sandbox";  // as root it will not start without
    command += " --dump-dom 'file://" + file.string() + "' 2>/dev/null";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return "(cannot start chromium)";
    std::string dom;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) dom.append(buffer, n);
    pclose(p);
    const size_t from = dom.find("<pre id=\"result\">");
    if (from == std::string::npos) return "(no result) " + dom.substr(0, 300);
    return dom.substr(from + 17, dom.find("</pre>", from) - from - 17);
}

// For each definition: where its term's words end, where its description's
// first line begins and where its last begins, in units of 1ch.
constexpr std::string_view measure =
    "<pre id=\"result\"></pre><script>\n"
    "var ch = document.createElement('span'); ch.style.display = 'inline-block'; ch.style.width = '1ch';\n"
    "document.querySelector('.term').parentNode.appendChild(ch);\n"
    "var unit = ch.getBoundingClientRect().width, lines = [];\n"
    "document.querySelectorAll('.term').forEach(function (t) {\n"
    "  var r = document.createRange(); r.selectNodeContents(t.nextSibling);\n"
    "  var rects = r.getClientRects(), words = document.createRange(); words.selectNodeContents(t);\n"
    "  var term = words.getBoundingClientRect();\n"
    "  lines.push([term.right / unit, rects[0].left / unit, rects[rects.length - 1].left / unit]"
    ".map(function (x) { return x.toFixed(2); }).join(' '));\n"
    "});\n"
    "ch.remove(); document.getElementById('result').textContent = lines.join('\\n');\n"
    "</script>\n";

struct Measured {
    double term_right, first, next;
};
std::vector<Measured> measured(const std::string& text) {
    std::vector<Measured> m;
    std::istringstream in(text);
    for (Measured one; in >> one.term_right >> one.first >> one.next;) m.push_back(one);
    return m;
}

}  // namespace

// A term shorter than its column: the description begins at the column,
// where its next lines do. A term as long as its column, or longer: a gap
// of a character after it.
TEST(Browser, DefinitionTermsKeepTheirColumnAndTheirGap) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "no chromium";
    std::string description;
    for (int k = 0; k < 60; ++k) description += "words ";
    fx::HelpBuilder b;
    b.book("Terms");
    Text t("definitions");
    // Digits are 1ch wide.
    for (const char* term : {"00", "0000000000", "0000000000000"})
        t.code(fx::PARA).w(term).raw(fx::margin(12)).w(description).raw(fx::margin(2));
    b.heading(1, "Terms", {b.section(t)});
    const std::string book = b.bytes();

    char folder_template[] = "/tmp/ipftext-browser-XXXXXX";
    const fs::path folder = mkdtemp(folder_template);
    // The HTML page, and the e-book's document with its style sheet.
    std::string page = fx::convert(book, fx::html);
    page.insert(page.rfind("</body>"), measure);
    std::ofstream(folder / "page.html", std::ios::binary) << page;
    struct Files : ipf::SideOutput {
        fs::path folder;
        bool entry(ipf::EntryKind, std::string_view name, const char* data, size_t size) override {
            const fs::path path = folder / std::string(name);
            fs::create_directories(path.parent_path());
            std::string bytes(data, size);
            if (name.ends_with("text-1.xhtml")) bytes.insert(bytes.rfind("</body>"), measure);
            std::ofstream(path, std::ios::binary) << bytes;
            return true;
        }
        std::string address(std::string_view name) const override { return std::string(name); }
    } files;
    files.folder = folder / "ebook";
    ipf::StringSink nothing;
    ASSERT_EQ(ipf::convert(reinterpret_cast<const uint8_t*>(book.data()), book.size(), {.format = ipf::Format::epub},
                           nothing, {}, nullptr, &files)
                  .status,
              ipf::Status::ok);
    for (const fs::path& file : {folder / "page.html", folder / "ebook/EPUB/text-1.xhtml"}) {
        const std::string result = result_of(browser, file, folder / "profile");
        const std::vector<Measured> m = measured(result);
        ASSERT_EQ(m.size(), 3u) << file << ": " << result;
        // A term shorter than its column of 10 characters; as long as it;
        // longer.
        for (const Measured& d : m) EXPECT_GE(d.first - d.term_right, 0.9) << file << ": " << result;
        EXPECT_NEAR(m[0].first, m[0].next, 0.1) << file << ": " << result;
        EXPECT_NEAR(m[1].first, m[1].next + 1, 0.1) << file << ": " << result;
    }
    fs::remove_all(folder);
}
