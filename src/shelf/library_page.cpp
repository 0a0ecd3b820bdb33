/*
 * Builds the HTML page that lists a library's help files and reads such a page back. library_page
 * makes one pass over the books, opening a list whenever the folder changes, and ends with the
 * scripts for the search. pages_of_library recognises a page by the fixed block library_top and
 * collects the link targets after it. The two share no state but depend on the same literal
 * markup, so a change to what one writes must suit what the other looks for.
 */
#include "shelf/library_page.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "markup/characters.h"
#include "markup/html.h"
#include "shelf/paths.h"
#include "shelf/search.h"
#include "text/controls_escaped.h"

namespace ipf {

// The search, src/shelf/library_search.js, as the build embeds it.
extern const std::string_view library_search_script;

namespace {

// Decimal units, with KB below a million bytes. Adding 0.49 before rounding to a whole number
// pushes most fractions up: 1200 bytes give 1.69, shown as "2 KB", while 1000 give 1.49, shown as
// "1 KB".
std::string size_text(uint64_t bytes) {
    char text[32];
    if (bytes < 1000 * 1000)
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1000 + 0.49);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

constexpr std::string_view style =
    "body{margin:0;font:16px/1.5 system-ui,sans-serif;color:#1b1b1b;background:#fdfdfb}\n"
    "main{max-width:60em;padding:1em 2.5em 4em}ul{padding-left:1.2em}li{margin:.3em 0}\n"
    ".path{color:#5b6577;font-size:.9em;margin-left:.6em}a{color:#0a56a0}\n"
    ".facts{color:#5b6577;font-size:.85em;margin-left:.6em}h2{font-size:1.1em;margin:1.4em 0 .3em}\n"
    ".search{margin:1em 0 1.5em}.search input{font:inherit;width:100%;max-width:36em;padding:.4em .6em;"
    "box-sizing:border-box}\n#found{color:#5b6577;font-size:.9em;margin:.4em 0}"
    "#results{padding-left:1.4em}#results li{margin:.6em 0}#results .book{color:#5b6577;font-size:.9em}"
    "#results p{margin:.1em 0;font-size:.9em}\n";


// The page's own top, the same in every library: its heading and search.
constexpr std::string_view library_top =
    "<main>\n<h1>Help files</h1>\n"
    "<div class=\"search\"><input id=\"search\" type=\"search\" placeholder=\"Search every book\" "
    "aria-label=\"Search every book\" autocomplete=\"off\">\n<p id=\"found\"></p>\n<ol id=\"results\"></ol>"
    "</div>\n";

}  // namespace

std::string library_page(const std::vector<LibraryBook>& books) {
    std::string page = html_head("Help files", style, "en");
    page += library_top;
    // Names as the file system gives them: control characters and bytes
    // that are not UTF-8 are shown as \xHH, as in messages.
    auto shown = [](const std::string& name) { return html_escaped(controls_escaped(name)); };
    // Empty optional and empty string differ here: books at the library's root have the folder "",
    // which must still open a list, though without a heading.
    std::optional<std::string> folder;  // none yet
    for (const LibraryBook& b : books) {
        const std::string f(folder_of(b.relative));
        // Compares with the previous book only, so a folder whose books are not adjacent would get
        // a second heading and list.
        if (f != folder) {
            if (folder) page += "</ul>\n";
            if (!f.empty()) page += "<h2>" + shown(f) + "</h2>\n";
            page += "<ul>\n";
            folder = f;
        }
        // The opening up to the href's quote must stay exactly as pages_of_library searches for
        // it.
        page += "<li><a href=\"" + b.page + "\"" + (b.language.empty() || b.language == "und" ? "" : " lang=\"" + b.language + "\"") + ">" +
                html_escaped(b.title) + "</a><span class=\"path\">" + shown(b.relative) +
                "</span><span class=\"facts\">" + size_text(b.size) + ", " + std::to_string(b.headings) +
                (b.headings == 1 ? " heading" : " headings") + "</span></li>\n";
    }
    if (folder) page += "</ul>\n";
    // Plain scripts run in page order: the index first, then the search, both after the elements
    // above exist.
    page += "<script src=\"";
    page += search_index_name;
    page += "\"></script>\n<script>";
    page += library_search_script;
    page += "</script>\n</main>\n</body>\n</html>\n";
    return page;
}

// A page with the block but no books gives an empty vector, not nullopt. Altering library_top
// makes pages written before the change unrecognised.
std::optional<std::vector<std::string>> pages_of_library(std::string_view page) {
    const size_t top = page.find(library_top);
    if (top == std::string_view::npos) return std::nullopt;
    std::vector<std::string> pages;
    constexpr std::string_view book = "<li><a href=\"";
    for (size_t at = page.find(book, top); at != std::string_view::npos; at = page.find(book, at + 1)) {
        const size_t from = at + book.size(), to = page.find('"', from);
        // An href without its closing quote, as in a page cut short, ends the scan; the pages
        // found so far are kept.
        if (to == std::string_view::npos) break;
        pages.emplace_back(page.substr(from, to - from));
    }
    return pages;
}

}  // namespace ipf
