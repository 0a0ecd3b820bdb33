/*
 * Builds the start page of a set of converted help books as one HTML string: the style sheet, a
 * search box, the books listed under their folders and a search script. library_page makes a
 * single pass over the books and appends to the string as it goes, with the small helpers turning
 * names, sizes and folders into text. The markup, the style and the script share element ids and
 * class names (search, found, results, book), so a rename has to be made in all of them. In the
 * browser the script flattens the index's books into one list of headings, then scores that list
 * again at each change of the query.
 */
#include "program/library.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "markup/html.h"
#include "program/messages.h"

namespace ipf {

// Works one character at a time, so the ampersands it adds are never escaped again: "a<b" becomes
// "a&lt;b", not "a&amp;lt;b". A single quote passes unchanged, so the result suits element text
// and attribute values in double quotes, not values in single quotes.
std::string html_escaped(const std::string& s) {
    std::string e;
    // The last branch is a std::string, which makes the whole chain one; a bare c there would not
    // share a type with the literals.
    for (const char c : s) e += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;"
                                                                                               : std::string(1, c);
    return e;
}

namespace {

// Units are decimal: below 1,000,000 bytes the size is in whole KB, from there on in MB with one
// decimal, so 999,999 gives "1000 KB" and 1,000,000 gives "1.0 MB". The longest text a 64-bit size
// can give is about twenty characters, well within the buffer.
std::string size_text(uint64_t bytes) {
    char text[32];
    if (bytes < 1000 * 1000)
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1000 + 0.49);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// Everything before the last slash, without it: "a/b/c.inf" gives "a/b". A name without a slash
// gives the empty string, which library_page takes as the top level.
std::string folder_of(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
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

// The search, over the index that search.js holds: every word of the query
// in a heading's words or title (Latin, Greek and Cyrillic letters in any
// case), the headings with all of them first, and among them those that
// have them in their title; a query in the address (#search=WORDS) runs
// when the page opens.
constexpr std::string_view search_code = R"js(
(function () {
  var lib = window.IPFTEXT_LIBRARY, box = document.getElementById("search");
  var list = document.getElementById("results"), found = document.getElementById("found");
  if (!lib) {
    box.disabled = true;
    found.textContent = "The search index (search.js) is not beside this page.";
    return;
  }
  // Capitals to small letters, as the index was written: Latin (Latin-1
  // and Latin Extended-A), Greek and Cyrillic.
  function small(c) {
    if ((c >= 65 && c <= 90) || (c >= 0xC0 && c <= 0xDE && c !== 0xD7)) return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
      if (c === 0x130 || c === 0x131 || c === 0x138 || c === 0x149 || c === 0x17F) return c;
      if (c === 0x178) return 0xFF;
      var odd = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
      return (c % 2 === 1) === odd ? c + 1 : c;
    }
    if (c === 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c === 0x38C) return 0x3CC;
    if (c === 0x38E || c === 0x38F) return c + 0x3F;
    if (c >= 0x391 && c <= 0x3AB && c !== 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c === 0x490) return 0x491;
    return c;
  }
  function lower(s) {
    return s.replace(/[A-Z\u00C0-\u00DE\u0100-\u017F\u0386-\u03AB\u0400-\u042F\u0490]/g, function (c) {
      return String.fromCharCode(small(c.charCodeAt(0)));
    });
  }
  var heads = [];
  lib.books.forEach(function (book, b) {
    book[2].forEach(function (h) {
      heads.push({book: b, id: h[0], title: h[1], snippet: h[2], words: " " + h[3] + " ", titled: lower(h[1])});
    });
  });
  // A page's address as the file's name: its escapes undone, but for a
  // name that is not UTF-8, which stays escaped.
  function shownPath(url) {
    try {
      return decodeURIComponent(url);
    } catch (e) {
      return url;
    }
  }
  var most = 100;
  function run() {
    var query = lower(box.value).match(/[0-9a-z_\u0080-\uffff]+/g) || [];
    list.textContent = "";
    if (query.length === 0) {
      found.textContent = "";
      return;
    }
    var hits = [];
    for (var i = 0; i < heads.length; i++) {
      var h = heads[i], score = 0, all = true;
      for (var k = 0; k < query.length; k++) {
        var w = query[k], inTitle = h.titled.indexOf(w) >= 0;
        if (inTitle || h.words.indexOf(w) >= 0) {
          score += (inTitle ? 20 : 1) + (h.words.indexOf(" " + w + " ") >= 0 ? 2 : 0);
        } else {
          all = false;
        }
      }
      if (score > 0) hits.push({h: h, score: score + (all ? 10000 : 0), order: i});
    }
    // Ties: the heading whose title is the query, then one whose title
    // holds it whole, then the shorter title, then the order of the books.
    var asked = query.join(" ");
    function closeness(h) {
      var t = (h.titled.match(/[0-9a-z_\u0080-\uffff]+/g) || []).join(" ");
      return t === asked ? 2 : (" " + t + " ").indexOf(" " + asked + " ") >= 0 ? 1 : 0;
    }
    hits.forEach(function (x) { x.close = closeness(x.h); });
    hits.sort(function (a, b) {
      return b.score - a.score || b.close - a.close || a.h.title.length - b.h.title.length || a.order - b.order;
    });
    var complete = hits.filter(function (x) { return x.score >= 10000; }).length;
    found.textContent = complete + (complete === 1 ? " heading has" : " headings have") +
      " every word" + (hits.length > complete ? ", " + (hits.length - complete) + " more some of them" : "") +
      (hits.length > most ? "; the first " + most + " are shown" : "") + ".";
    hits.slice(0, most).forEach(function (x) {
      var book = lib.books[x.h.book], li = document.createElement("li"), a = document.createElement("a");
      a.href = book[1] + "#" + x.h.id;
      a.textContent = x.h.title || x.h.id;
      var from = document.createElement("span");
      from.className = "book";
      from.textContent = " \u2014 " + book[0] + " (" + shownPath(book[1]) + ")";
      var p = document.createElement("p");
      p.textContent = x.h.snippet;
      li.appendChild(a);
      li.appendChild(from);
      li.appendChild(p);
      list.appendChild(li);
    });
  }
  box.addEventListener("input", run);
  // A search asked in the address: index.html#search=WORDS.
  function fromAddress() {
    var m = /^#search=(.*)$/.exec(location.hash);
    if (!m) return;
    try {
      box.value = decodeURIComponent(m[1].replace(/\+/g, " "));
    } catch (e) {
      box.value = m[1];
    }
    run();
  }
  window.addEventListener("hashchange", fromAddress);
  fromAddress();
  if (box.value) run();
})();
)js";

}  // namespace

// Books of one folder must stand next to each other in the vector, since a group lasts only until
// the folder changes: the order a/x, b/y, a/z would print the heading for a twice. The order given
// is kept; nothing is sorted here.
std::string library_page(const std::vector<LibraryBook>& books) {
    std::string page = html_head("Help files", style);
    page += "<main>\n<h1>Help files</h1>\n";
    // The script looks these three elements up by id: it reads the query from the input, puts its
    // count or notice in found and fills results with the hits.
    page += "<div class=\"search\"><input id=\"search\" type=\"search\" placeholder=\"Search every book\" "
            "aria-label=\"Search every book\" autocomplete=\"off\">\n<p id=\"found\"></p>\n<ol id=\"results\"></ol>"
            "</div>\n";
    // Names as the file system gives them: control characters and bytes
    // that are not UTF-8 are shown as \xHH, as in messages.
    auto shown = [](const std::string& name) { return html_escaped(for_terminal(name)); };
    // An empty optional differs from every string, the empty one included. A first book at the top
    // level therefore still opens a list, which a plain empty string as the start value would
    // prevent.
    std::optional<std::string> folder;  // none yet
    for (const LibraryBook& b : books) {
        const std::string f = folder_of(b.relative);
        if (f != folder) {
            // The list of the previous folder is closed before the next heading; for the first
            // book there is none to close.
            if (folder) page += "</ul>\n";
            // Books at the top level get a list without a heading.
            if (!f.empty()) page += "<h2>" + shown(f) + "</h2>\n";
            page += "<ul>\n";
            folder = f;
        }
        // The page address and the title go into the markup as they stand; only the relative path
        // is escaped here.
        page += "<li><a href=\"" + b.page + "\">" + b.title + "</a><span class=\"path\">" + shown(b.relative) +
                "</span><span class=\"facts\">" + size_text(b.size) + ", " + std::to_string(b.headings) +
                (b.headings == 1 ? " heading" : " headings") + "</span></li>\n";
    }
    // Closes the last folder's list. Without books no list was opened, and no end tag is written.
    if (folder) page += "</ul>\n";
    // The index has to load before the search code, which reads window.IPFTEXT_LIBRARY as soon as
    // it runs and disables the box when that is not set. Both scripts follow the search elements,
    // because the code looks those up at once.
    page += "<script src=\"";
    page += search_index_name;
    page += "\"></script>\n<script>";
    // Goes in unescaped, as script text must, so the code may not contain a closing script tag.
    // Its ranking gives a query word 20 when the title holds it, else 1, plus 2 when it is a whole
    // word of the index; a heading with every word gains 10000, which lifts it above partial hits.
    page += search_code;
    page += "</script>\n</main>\n</body>\n</html>\n";
    return page;
}

}  // namespace ipf
