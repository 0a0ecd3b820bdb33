#include "markup/epub.h"

#include <libdeflate.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markup/characters.h"
#include "markup/html.h"
#include "markup/page_plan.h"
#include "markup/zip.h"
#include "parallel/pool.h"
#include "text/codepages.h"

namespace ipf {

namespace {

// The folder of the package that holds the book's files.
constexpr std::string_view book_folder = "EPUB/";

// A content document is cut at the next heading once its encoded text
// passes this (about 150 KB of XHTML): a reader pages such a document at
// once, and the documents render and deflate side by side.
constexpr uint64_t document_text_bytes = uint64_t{32} << 10;

// What a write costs a document: its encoded text (its pictures are files
// of their own), and the markup that even an empty one takes (an empty
// footnote is an aside of about 70 bytes). No content document costs more than document_most_bytes,
// footnotes counted, unless one write alone does: a write that would take
// it past goes to the next document, and the footnotes that do not fit
// the document that refers to them go to documents of notes right after
// it.
constexpr uint64_t write_markup_bytes = 64;
constexpr uint64_t document_most_bytes = uint64_t{256} << 10;

// A zip holds at most 65,535 files. Of those, an e-book gives its pictures
// at most half (the rest are shown as placeholders), its content documents
// what the pictures, the index and the six other files leave (documents
// then take more text each, cut at top-level headings no longer).
constexpr uint32_t most_zip_files = 0xFFFF;
constexpr uint32_t other_files = 7;  // mimetype, container, title page, nav, ncx, style sheet, package document
constexpr uint32_t most_documents = most_zip_files - other_files - ebook_most_pictures - 1;

// An identifier made of the book's bytes alone, as a UUID: the same book
// always gives the same one, another book another.
std::string identifier_of(ByteView file) {
    const uint32_t crc = static_cast<uint32_t>(libdeflate_crc32(0, file.data(), file.size()));
    const uint32_t adler = libdeflate_adler32(1, file.data(), file.size());
    const uint64_t size = file.size();
    char text[64];
    // Version 8 (made by its own rule), variant 10.
    std::snprintf(text, sizeof text, "urn:uuid:%08x-%04x-8%03x-%04x-%012llx", crc, adler >> 16, adler & 0xFFF,
                  static_cast<unsigned>(0x8000 | ((size >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(size & 0xFFFFFFFFFFFFull));
    return text;
}

constexpr std::string_view style_sheet =
    "body{line-height:1.45}\n"
    "h1,h2,h3,h4,h5,h6{line-height:1.25}\n"
    "p{margin:.5em 0}p.cont{margin-top:-.5em}\n"
    ".term{display:inline-block;text-indent:0;box-sizing:border-box;padding-right:1ch}\n"
    // A paged reader cannot scroll a wide line sideways: it wraps, and the
    // lines that fit keep their columns.
    "pre{font-family:monospace;font-size:.85em;line-height:1.35;white-space:pre-wrap;word-wrap:break-word;"
    "overflow-wrap:anywhere}\n"
    "code{font-family:monospace}\n"
    ".book{font-size:1.15em;font-weight:bold}\n"
    ".phrase-blue{color:#1d4f91;font-weight:bold}.phrase-red{color:#a12a2a;font-weight:bold}"
    ".phrase-pink{color:#9b2f7d;font-weight:bold}\n"
    ".fg-blue{color:#1d4f91}.fg-red{color:#a12a2a}.fg-pink{color:#9b2f7d}.fg-green{color:#2a7030}"
    ".fg-cyan{color:#0f6871}.fg-yellow{color:#735b00}.fg-grey{color:#5f5f5f}\n"
    ".bg-blue{background:#dce8f8}.bg-red{background:#f8dcdc}.bg-pink{background:#f6ddf0}.bg-green{background:#dcf2de}"
    ".bg-cyan{background:#d8f2f4}.bg-yellow{background:#fbf3c4}.bg-grey{background:#e8e8e8}\n"
    "p.centre{text-align:center}p.right{text-align:right}\n"
    ".picture.centre{text-align:center}.picture.right{text-align:right}"
    "img,svg.shown,svg.linked{max-width:100%;height:auto}.fit img,.fit svg{width:100%}"
    ".missing{color:#a12a2a;font-style:italic}\n"
    "svg.linked a rect{fill:#0a56a0;fill-opacity:0}\n"
    ".footnote{margin:1em 0;padding-left:1em;border-left:3px solid #ccc}p.back{font-size:.9em}\n"
    ".index ul{list-style:none;padding-left:0}.index ul ul{padding-left:1.5em}\n"
    "h1.title{margin-top:3em;text-align:center}p.name{text-align:center;font-family:monospace}\n";

// Where the e-book's files go: packed into a zip for the sink, or handed to
// the caller's side output. The pictures of its page come here as the side
// output of their own files, into the book's folder.
class Package final : public SideOutput {
public:
    Package(Sink& sink, SideOutput* caller) : caller_(caller) {
        if (!caller_) zip_.emplace(sink);
    }
    bool add(std::string_view name, std::string_view data, bool store = false) {
        return add(EntryKind::ebook_part, name, data.data(), data.size(), store);
    }
    // Whether it packs a zip: then its entries' data are worth deflating
    // on the threads that make them.
    bool packs() const { return zip_.has_value(); }
    // An entry whose data a ZipDeflater made, when it packs.
    bool add(std::string_view name, std::string_view data, const ZipData& made) {
        return zip_ ? zip_->add(name, data.data(), made) : add(name, data);
    }
    bool entry(EntryKind kind, std::string_view name, const char* data, size_t size) override {
        pictures_.emplace_back(name);
        return add(kind, std::string(book_folder) + std::string(name), data, size, true);
    }
    std::string address(std::string_view name) const override { return std::string(name); }
    bool finish() { return !zip_ || zip_->finish(); }
    // The pictures' names, in the book's folder.
    const std::vector<std::string>& pictures() const { return pictures_; }

private:
    bool add(EntryKind kind, std::string_view name, const char* data, size_t size, bool store) {
        if (caller_) return caller_->entry(kind, name, data, size);
        return zip_->add(name, data, size, store);
    }
    SideOutput* caller_;
    std::optional<ZipWriter> zip_;
    std::vector<std::string> pictures_;
};

// An entry of the navigation: its depth from 1 (at most one more than the
// entry's before), its address and its title, escaped.
struct NavEntry {
    unsigned depth;
    std::string address, title;
};

// The head of an XHTML document of the book, up to and with <body>.
std::string xhtml_head(std::string_view language, std::string_view title) {
    std::string head =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"";
    head += language;
    head += "\" xml:lang=\"";
    head += language;
    head += "\">\n<head>\n<title>";
    head += title;
    head += "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n";
    return head;
}

// The file of the title page, the first of the reading order: what a
// reader's library shows of the book before it is opened.
constexpr std::string_view title_page_name = "title.xhtml";

// title.xhtml: the title, and under it the name the caller knows the book
// by, when it gives one (both escaped).
std::string title_page(std::string_view language, std::string_view title, std::string_view name) {
    std::string page = xhtml_head(language, title);
    page += "<body>\n<h1 class=\"title\">";
    page += title;
    page += "</h1>\n";
    if (!name.empty()) {
        page += "<p class=\"name\">";
        page += name;
        page += "</p>\n";
    }
    page += "</body>\n</html>\n";
    return page;
}

// nav.xhtml: the contents as nested lists.
std::string navigation(std::string_view language, std::string_view title, const std::vector<NavEntry>& entries) {
    std::string nav = xhtml_head(language, title);
    nav += "<body>\n<nav epub:type=\"toc\" role=\"doc-toc\" id=\"toc\" aria-labelledby=\"toc-title\">\n"
           "<h1 id=\"toc-title\">Contents</h1>\n<ol>\n";
    unsigned depth = 0;
    for (const NavEntry& e : entries) {
        if (depth == 0) {
            depth = 1;
        } else if (e.depth > depth) {
            nav += "\n<ol>\n";
            ++depth;
        } else {
            nav += "</li>\n";
            for (; depth > e.depth; --depth) nav += "</ol></li>\n";
        }
        nav += "<li><a href=\"" + e.address + "\">" + e.title + "</a>";
    }
    for (; depth > 0; --depth) nav += depth > 1 ? "</li>\n</ol>" : "</li>\n";
    nav += "</ol>\n</nav>\n</body>\n</html>\n";
    return nav;
}

// toc.ncx: the same for readers of EPUB 2.
std::string ncx(std::string_view identifier, std::string_view title, const std::vector<NavEntry>& entries) {
    unsigned deepest = 1;
    for (const NavEntry& e : entries) deepest = e.depth > deepest ? e.depth : deepest;
    std::string t = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n<head>\n"
                    "<meta name=\"dtb:uid\" content=\"";
    t += identifier;
    t += "\"/>\n<meta name=\"dtb:depth\" content=\"" + std::to_string(deepest) +
         "\"/>\n<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
         "</head>\n<docTitle><text>";
    t += title;
    t += "</text></docTitle>\n<navMap>\n";
    unsigned depth = 0, order = 0;
    for (const NavEntry& e : entries) {
        for (; depth >= e.depth && depth > 0; --depth) t += "</navPoint>\n";
        ++order;
        t += "<navPoint id=\"nav-" + std::to_string(order) + "\" playOrder=\"" + std::to_string(order) +
             "\"><navLabel><text>" + e.title + "</text></navLabel><content src=\"" + e.address + "\"/>\n";
        depth = e.depth;
    }
    for (; depth > 0; --depth) t += "</navPoint>\n";
    t += "</navMap>\n</ncx>\n";
    return t;
}

// package.opf: what the book is, the files it holds, and their order.
struct DocumentFacts {
    std::string name;
    bool svg;  // holds an SVG picture
};
// What a reader who cannot see the pages, or reads them otherwise, is told
// of the book: the ways its content can be read, what it offers to find
// one's way, and what it lacks. A picture's text is the title of the
// heading it stands under, not a description of it: none is claimed.
std::string accessibility_metadata(bool pictures, bool index) {
    std::string m = "<meta property=\"schema:accessMode\">textual</meta>\n";
    if (pictures) m += "<meta property=\"schema:accessMode\">visual</meta>\n";
    m += pictures ? "<meta property=\"schema:accessModeSufficient\">textual,visual</meta>\n"
                  : "<meta property=\"schema:accessModeSufficient\">textual</meta>\n";
    m += "<meta property=\"schema:accessibilityFeature\">tableOfContents</meta>\n"
         "<meta property=\"schema:accessibilityFeature\">structuralNavigation</meta>\n"
         "<meta property=\"schema:accessibilityFeature\">readingOrder</meta>\n";
    if (index) m += "<meta property=\"schema:accessibilityFeature\">index</meta>\n";
    m += "<meta property=\"schema:accessibilityHazard\">none</meta>\n"
         "<meta property=\"schema:accessibilitySummary\">Converted from an OS/2 help file: the headings, "
         "contents, links, footnotes and index that it holds are kept, in the order of the original.";
    if (pictures)
        m += " The help file holds no descriptions of its pictures: each is named by the title of the heading "
             "it stands under, and a picture whose areas are links names each link by its target.";
    m += "</meta>\n";
    return m;
}

// A name given as the subtitle (escaped), or none.
std::string package_document(std::string_view identifier, std::string_view language, std::string_view title,
                             std::string_view subtitle, const std::vector<DocumentFacts>& documents,
                             const std::vector<std::string>& pictures, bool index) {
    std::string p = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"book-id\" "
                    "xml:lang=\"";
    p += language;
    p += "\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<dc:identifier id=\"book-id\">";
    p += identifier;
    if (subtitle.empty()) {
        p += "</dc:identifier>\n<dc:title>";
        p += title;
        p += "</dc:title>\n<dc:language>";
    } else {
        p += "</dc:identifier>\n<dc:title id=\"title\">";
        p += title;
        p += "</dc:title>\n<meta refines=\"#title\" property=\"title-type\">main</meta>\n<dc:title id=\"subtitle\">";
        p += subtitle;
        p += "</dc:title>\n<meta refines=\"#subtitle\" property=\"title-type\">subtitle</meta>\n<dc:language>";
    }
    p += language;
    // The same book gives the same bytes: no date of the run.
    p += "</dc:language>\n<meta property=\"dcterms:modified\">2000-01-01T00:00:00Z</meta>\n";
    p += accessibility_metadata(!pictures.empty(), index);
    p += "</metadata>\n<manifest>\n"
         "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
         "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
         "<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n"
         "<item id=\"title-page\" href=\"";
    p += title_page_name;
    p += "\" media-type=\"application/xhtml+xml\"/>\n";
    for (const DocumentFacts& d : documents) {
        const std::string id = d.name.substr(0, d.name.find('.'));
        p += "<item id=\"" + id + "\" href=\"" + d.name + "\" media-type=\"application/xhtml+xml\"" +
             (d.svg ? " properties=\"svg\"" : "") + "/>\n";
    }
    for (const std::string& picture : pictures)
        p += "<item id=\"" + picture.substr(0, picture.find('.')) + "\" href=\"" + picture +
             "\" media-type=\"image/png\"/>\n";
    p += "</manifest>\n<spine toc=\"ncx\">\n<itemref idref=\"title-page\"/>\n";
    for (const DocumentFacts& d : documents) p += "<itemref idref=\"" + d.name.substr(0, d.name.find('.')) + "\"/>\n";
    p += "</spine>\n</package>\n";
    return p;
}

constexpr std::string_view container =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n<rootfiles>\n"
    "<rootfile full-path=\"EPUB/package.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "</rootfiles>\n</container>\n";

// The content documents of an e-book and what each holds: a new one at
// each heading of the contents' top level, at the next heading once one
// has grown large, at the orphan sections, and where a write would take a
// document past document_most_bytes. A footnote goes to the end of the
// document that first refers to it (through other footnotes too), where a
// reader shows it as it is referred to; one that nothing on the page
// refers to stays in the text where it is, as text (a reader may hide a
// note that nothing refers to), and so do those it alone refers to.
struct Documents {
    std::vector<std::vector<PageWrite>> parts;
    std::vector<uint32_t> of_heading;  // by heading: its document
    uint32_t orphans_document = 0;
};

uint64_t cost_of(const PageWrite& w) { return w.text_bytes - w.picture_bytes + write_markup_bytes; }

// Whether a heading of the page refers to footnote f.
bool referred_to(const PagePlan& plan, uint32_t f) {
    const uint32_t from = plan.referenced_from[f];
    return from != 0 && plan.on_page[from - 1] != 0;
}

// Each footnote's first referrer on the page, followed through the
// footnotes that refer to it (footnote[h] is 1 for the footnotes referred
// to) to the heading that is none of those where the chain begins (a
// footnote that nothing refers to among them), by footnote; or, where the
// chain closes in a circle, the footnote where it closes.
std::vector<uint32_t> footnote_roots(const PagePlan& plan, const std::vector<uint8_t>& footnote) {
    const size_t heading_count = footnote.size();
    std::vector<uint32_t> root(heading_count, 0);
    std::vector<uint8_t> state(heading_count, 0);  // 1 on the chain being followed, 2 rooted
    std::vector<uint32_t> chain;
    for (const PageWrite& w : plan.writes) {
        if (!w.footnote || !footnote[w.number] || state[w.number] == 2) continue;
        chain.clear();
        uint32_t at = w.number, found = w.number;
        for (;;) {
            if (state[at] == 2) {
                found = root[at];
                break;
            }
            if (state[at] == 1) {  // a circle: it ends where it closes
                found = at;
                break;
            }
            state[at] = 1;
            chain.push_back(at);
            const uint32_t from = plan.referenced_from[at];
            if (from == 0 || plan.on_page[from - 1] == 0) {
                found = at;
                break;
            }
            if (!footnote[from - 1]) {
                found = from - 1;
                break;
            }
            at = from - 1;
        }
        for (const uint32_t c : chain) {
            root[c] = found;
            state[c] = 2;
        }
    }
    return root;
}

// With least_bytes above 0, a document is cut at a top-level heading or by
// its text only once it costs at least that: for books of so many
// headings that their documents would pass what a zip holds.
Documents plan_documents(const PagePlan& plan, uint32_t heading_count, uint64_t least_bytes) {
    const std::vector<PageWrite>& writes = plan.writes;
    const uint64_t most_bytes = least_bytes > document_most_bytes ? least_bytes : document_most_bytes;
    // The content writes, into documents numbered in order (before the
    // documents of notes are counted in).
    struct Planned {
        std::vector<PageWrite> writes;
        std::vector<PageWrite> footnotes;
        uint64_t cost = 0, text = 0;
    };
    std::vector<Planned> planned;
    std::vector<uint32_t> planned_of(heading_count, 0);
    std::vector<uint8_t> footnote(heading_count, 0);
    std::vector<uint32_t> before(heading_count, 0);  // a footnote's: the document of the write before it
    uint32_t orphans = 0;
    for (const PageWrite& w : writes) {
        if (w.footnote && referred_to(plan, w.number)) {
            footnote[w.number] = 1;
            before[w.number] = planned.empty() ? 0 : static_cast<uint32_t>(planned.size() - 1);
            continue;
        }
        if (planned.empty()) {
            planned.emplace_back();
        } else {
            const Planned& last = planned.back();
            const bool starts = (w.heading && last.cost >= least_bytes &&
                                 ((w.in_contents && w.depth == 1) || last.text > document_text_bytes)) ||
                                w.first_orphan;
            if ((starts && last.text > 0) || last.cost + cost_of(w) > most_bytes) planned.emplace_back();
        }
        planned.back().cost += cost_of(w);
        planned.back().text += w.text_bytes;
        planned.back().writes.push_back(w);
        if (w.heading) planned_of[w.number] = static_cast<uint32_t>(planned.size() - 1);
        if (w.first_orphan) orphans = static_cast<uint32_t>(planned.size() - 1);
    }
    const std::vector<uint32_t> root = footnote_roots(plan, footnote);
    for (const PageWrite& w : writes) {
        if (!w.footnote || !footnote[w.number]) continue;
        if (planned.empty()) planned.emplace_back();
        const uint32_t r = root[w.number];
        planned[footnote[r] ? before[r] : planned_of[r]].footnotes.push_back(w);
    }

    // The documents in order, each followed by the documents of notes its
    // footnotes need.
    Documents d;
    d.of_heading.assign(heading_count, 0);
    std::vector<uint32_t> number_of(planned.size(), 0);
    for (size_t k = 0; k < planned.size(); ++k) {
        Planned& p = planned[k];
        number_of[k] = static_cast<uint32_t>(d.parts.size());
        d.parts.push_back(std::move(p.writes));
        uint64_t cost = p.cost;
        for (const PageWrite& f : p.footnotes) {
            if (cost > 0 && cost + cost_of(f) > most_bytes) {
                d.parts.emplace_back();
                cost = 0;
            }
            cost += cost_of(f);
            d.parts.back().push_back(f);
            d.of_heading[f.number] = static_cast<uint32_t>(d.parts.size() - 1);
        }
    }
    for (const PageWrite& w : writes)
        if (w.heading && !footnote[w.number]) d.of_heading[w.number] = number_of[planned_of[w.number]];
    d.orphans_document = planned.empty() ? 0 : number_of[orphans];
    return d;
}

// The documents of the book, no more than a zip leaves room for: cut as
// plan_documents cuts them, and where they would be too many, with a least
// cost of each that grows until they are not.
Documents documents_of(const PagePlan& plan, uint32_t heading_count) {
    Documents d = plan_documents(plan, heading_count, 0);
    if (d.parts.size() <= most_documents) return d;
    uint64_t total = 0;
    for (const PageWrite& w : plan.writes) total += cost_of(w);
    for (uint64_t least = total / (most_documents / 4) + 1; d.parts.size() > most_documents; least *= 2)
        d = plan_documents(plan, heading_count, least);
    return d;
}

}  // namespace

namespace {

// What writing an e-book shares among its steps.
struct Ebook {
    const Document& doc;
    const Settings& settings;
    const Book& book;
    const MarkupTables& tables;
    const PagePlan& plan;
    const Documents& planned;
    Package& package;
    std::string title;  // escaped
    std::string identifier;
    std::vector<NavEntry> nav;
    std::vector<DocumentFacts> facts;  // of the documents delivered, in order

    uint32_t documents() const { return planned.parts.empty() ? 1 : static_cast<uint32_t>(planned.parts.size()); }
    bool has_index() const { return !plan.index.empty(); }
    // Jobs 0 and 1 are the navigation's, which is written first; job 2 on,
    // the documents, the index's last.
    uint32_t jobs() const { return 2 + documents() + (has_index() ? 1 : 0); }

    std::string escaped(std::string_view bytes) const {
        MarkupBuffer e;
        tables.text_chars.append(e, bytes.data(), bytes.size());
        return std::string(e.view());
    }

    // The navigation: the headings that the contents show, the orphan
    // sections' heading and the index; every book has an entry, its first
    // document.
    void plan_navigation() {
        for (const PageWrite& e : plan.writes) {
            const std::string file =
                ebook_document_name(e.heading ? planned.of_heading[e.number] : planned.orphans_document);
            if (e.heading && e.in_contents) {
                const HeadingEntry h = doc.decode_entry(e.number);
                const std::string id = heading_id(e.number);
                nav.push_back({e.depth, file + "#" + id, h.title_len == 0 ? id : escaped(h.title_text())});
            } else if (e.first_orphan) {
                nav.push_back({1, file + "#" + std::string(orphans_id), std::string(orphans_title)});
            }
        }
        if (has_index())
            nav.push_back({1, ebook_document_name(documents()) + "#" + std::string(index_id), std::string(index_title)});
        if (nav.empty()) nav.push_back({1, ebook_document_name(0), title});
    }

    // Job `job` rendered into `out`, with the thread's workspace.
    void render(uint32_t job, MarkupBuffer& out, PictureWorkspace& workspace, SectionWordNumbers& words) const {
        const std::string_view language = book.language;
        out.clear();
        if (job < 2) {
            out += job == 0 ? navigation(language, title, nav) : ncx(identifier, title, nav);
            return;
        }
        const uint32_t d = job - 2;
        const EbookDocuments place{planned.of_heading, d};
        out += xhtml_head(language, title);
        out += "<body>\n";
        HtmlPage writer(book, tables, plan.on_page, out, d == 0);
        writer.use_ebook_documents(place);
        writer.use_footnote_references(plan.referenced_from);
        writer.use_pictures(plan.pictures, workspace);
        if (d == 0 && !book_title(doc.file).empty()) out += "<p class=\"book\">" + title + "</p>\n";
        if (d == documents()) {
            writer.index(plan.index);
        } else if (planned.parts.empty()) {
            out += "<p>This help file holds no headings.</p>\n";
        } else {
            const std::vector<PageWrite>& part = planned.parts[d];
            render_writes(book, settings, part.data(), part.data() + part.size(), words, writer);
        }
        writer.end_document();
        out += "</body>\n</html>\n";
    }

    // Job `job`'s text into the package, deflated already where `made`
    // is given.
    bool deliver(uint32_t job, const MarkupBuffer& out, const ZipData* made) {
        std::string name = std::string(book_folder);
        if (job >= 2) {
            facts.push_back({ebook_document_name(job - 2), out.view().find("<svg") != std::string_view::npos});
            name += facts.back().name;
        } else {
            name += job == 0 ? "nav.xhtml" : "toc.ncx";
        }
        return made ? package.add(name, out.view(), *made) : package.add(name, out.view());
    }
};

#ifndef IPFTEXT_NO_THREADS
// Every job rendered side by side, each document deflated where it is
// made, and delivered in order: empty when no thread could be started,
// for the calling thread to do them alone.
std::optional<Status> render_in_parallel(Ebook& e, std::vector<PictureWorkspace>& workspaces, const RenderHooks& hooks) {
    struct DocumentJob {
        uint32_t number;
        MarkupBuffer text;
        ZipData data;
    };
    const unsigned threads = static_cast<unsigned>(workspaces.size());
    std::vector<DocumentJob> jobs(e.jobs());
    for (uint32_t d = 0; d < jobs.size(); ++d) jobs[d].number = d;
    std::vector<std::unique_ptr<ZipDeflater>> deflaters(threads);
    std::vector<SectionWordNumbers> numbers(threads);
    bool refused = false;  // by the package's side output or sink
    OrderedPool<DocumentJob>::Work work;
    work.run = [&](DocumentJob& job, unsigned worker) {
        e.render(job.number, job.text, workspaces[worker], numbers[worker]);
        if (!e.package.packs()) return;
        if (!deflaters[worker]) deflaters[worker] = std::make_unique<ZipDeflater>(zip_deflate_level);
        deflaters[worker]->deflate(job.text.data(), job.text.size(), false, job.data);
    };
    work.write = [&](DocumentJob& job) {
        const bool ok = e.deliver(job.number, job.text, e.package.packs() ? &job.data : nullptr);
        job.text = MarkupBuffer();
        job.data = ZipData();
        refused = !ok;
        return ok;
    };
    const std::optional<PoolEnd> ended =
        run_in_order(threads, size_t{threads} * 2 + 2, jobs, std::move(work), hooks.start_thread);
    if (!ended) return std::nullopt;
    if (*ended == PoolEnd::out_of_memory) return Status::out_of_memory;
    if (*ended == PoolEnd::failed) return refused ? Status::sink_failed : Status::failed;
    return Status::ok;
}
#endif

}  // namespace

Result write_ebook(const Document& doc, const Settings& o, Sink& sink, const Tuning& tuning, const RenderHooks& hooks,
                   SideOutput* side_output) {
    Package package(sink, side_output);
    const CodePage& code_page = page_code_page(o);
    const Book book(doc, nullptr, code_page);
    const MarkupTables tables(HtmlPage::text_escaping, HtmlPage::code_escaping, code_page, doc.dict);
    PagePlan plan(book, o, &package, ebook_most_pictures);
    const Documents planned = documents_of(plan, doc.hdr.heading_count);
    Ebook e{doc, o, book, tables, plan, planned, package, {}, identifier_of(doc.file), {}, {}};
    HeadingEntry first_entry;
    const std::string_view title_bytes = page_title(book, plan, first_entry);
    e.title = title_bytes.empty() ? std::string(untitled_title) : e.escaped(title_bytes);
    const std::string_view language = book.language;

    const std::string book_name = html_escaped_text(o.book_name);
    if (!package.add("mimetype", "application/epub+zip", true) || !package.add("META-INF/container.xml", container) ||
        !package.add(std::string(book_folder) + std::string(title_page_name), title_page(language, e.title, book_name)))
        return {Status::sink_failed, 0};
#ifndef IPFTEXT_NO_THREADS
    // Packed, the text is deflated as well, which costs a few times what
    // rendering it does: work for more threads.
    std::vector<PictureWorkspace> workspaces(render_threads(plan.work_bytes * (package.packs() ? 4 : 1), tuning));
#else
    (void)tuning;
    std::vector<PictureWorkspace> workspaces(1);
#endif
    PictureWorkspace workspace;
    if (const Status s = prepare_pictures(book, plan.pictures, workspace, workspaces, hooks); s != Status::ok)
        return {s, 0};
    e.plan_navigation();

    bool rendered = false;
#ifndef IPFTEXT_NO_THREADS
    if (workspaces.size() > 1) {
        const std::optional<Status> s = render_in_parallel(e, workspaces, hooks);
        if (s && *s != Status::ok) return {*s, 0};
        rendered = s.has_value();
    }
#endif
    if (!rendered) {
        e.facts.clear();
        MarkupBuffer out;
        SectionWordNumbers words;
        for (uint32_t d = 0; d < e.jobs(); ++d) {
            e.render(d, out, workspace, words);
            if (!e.deliver(d, out, nullptr)) return {Status::sink_failed, 0};
        }
    }

    const std::string folder(book_folder);
    if (!package.add(folder + "style.css", style_sheet) ||
        !package.add(folder + "package.opf",
                     package_document(e.identifier, language, e.title, o.name_in_title ? book_name : "", e.facts,
                                      package.pictures(), e.has_index())) ||
        !package.finish())
        return {Status::sink_failed, 0};
    return {Status::ok, plan.next, utf8_text(code_page, title_bytes), std::string(book.language)};
}

}  // namespace ipf
