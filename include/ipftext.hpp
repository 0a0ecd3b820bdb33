// ipftext's core: an OS/2 INF/HLP help file's bytes in, its plain text (or
// an HTML page, Markdown, or an EPUB e-book) out; several help files in, a
// shelf's tree of linked pages with its library page out.
// The C++ interface of the core, for the code of this tree: the program,
// the tests, the fuzz target, the benchmark and the web page, which link
// the static library. It opens no file, reads no environment, prints
// nothing and throws nothing. Programs outside the tree use the C
// interface, ipftext.h, which is what the shared library exports and what
// installs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ipf {

// What a run writes.
enum class Format : uint32_t {
    // Plain text, shaped by every setting.
    text,
    // One self-contained HTML5 page in UTF-8: a contents tree, every heading
    // with the id "h" and its number counted from 1, the text as
    // paragraphs, no-space regions as preformatted blocks, and the
    // hypertext links of the help file as links to their headings.
    html,
    // The same as CommonMark: ATX headings, each with an anchor, the
    // contents as a list, links as links, no-space regions as fenced code.
    markdown,
    // An EPUB 3 e-book: the page as XHTML content documents (one for each
    // heading of the contents' top level, the index last), its contents as
    // navigation, its pictures as PNG files of the package. Packed as a zip
    // for the sink; with a side output, its entries go there instead, and
    // the sink gets nothing.
    epub,
};

// Which headings a run writes.
enum class Mode : uint32_t {
    convert = 0,  // the range; when it is every heading, then the sections that no heading has
    listing = 1,  // a line for every heading: its number, level and title
    batch = 2,    // the range; Result::next then tells where the next batch begins
    range = 3,    // the range alone
};

// The blank lines of plain text.
enum class BlankLines : uint32_t {
    none = 0,                      // none at all
    after_headings_and_texts = 1,  // one after every heading line and every text
    in_texts_too = 2,              // those, and the single blank lines inside the texts
    after_headings = 3,            // one after every heading line only
};

// The mode and the blank-line policy that a number of the command line or
// the C interface stands for: any number past the last names the last.
constexpr Mode mode_of_number(uint32_t n) { return n < 3 ? static_cast<Mode>(n) : Mode::range; }
constexpr BlankLines blank_lines_of_number(uint32_t n) {
    return n < 3 ? static_cast<BlankLines>(n) : BlankLines::after_headings;
}

// Where the pictures of a page go.
enum class Pictures : uint32_t {
    // In the page itself, as data: URIs (a picture shown again is written
    // once and referred to).
    inline_data = 0,
    // Each distinct picture a PNG file, an entry "picture-N.png" of the
    // run's side output (N from 1, in the order of first showing), which
    // the page refers to by the address the side output gives. A run
    // without a side output keeps them in the page.
    files = 1,
};

// What a run writes and how; the defaults are the program's defaults.
struct Settings {
    Mode mode = Mode::convert;
    uint32_t first_heading = 0;          // first heading of the range, counted from 0
    uint32_t end_heading = 0xFFFFFFFFu;  // end of the range, exclusive; beyond the last heading means all
    uint32_t width = 80;                 // line width; 0xFFFFFFFF never wraps
    uint32_t margin = 0;                 // spaces in front of every line, at most max_margin
    BlankLines blank_lines = BlankLines::after_headings_and_texts;
    bool expand_links = false;        // the text of a linked heading written in place, once
    bool child_continuation = false;  // on past the range through the headings nested under its last
    // The one rule for 0: plain text in the help file's own bytes, with no
    // code page read. Otherwise the text in UTF-8, decoded from this code
    // page (see code_page_known, and code_page_of_file below), with the
    // control bytes 0x01 to 0x1F and 0x7F shown as their PC glyphs. Pages
    // and e-books are UTF-8 always: for them 0 stands for 850, the system's
    // default. (The C interface refuses 0 where it would decode.)
    uint32_t code_page = 0;
    bool lf_line_ends = false;  // LF line ends instead of CR LF
    // HTML, Markdown and e-books take the headings that the mode, the range,
    // child continuation and batch mode choose, with the orphan sections
    // when text would have them, and are always UTF-8 with LF line ends. Width, margin, blank lines and link expansion
    // shape text only: in these a link is a link.
    Format format = Format::text;
    Pictures pictures = Pictures::inline_data;  // pages only
    // A file cut short within or before its section offset table: the
    // section records that the bytes left hold are read where they lie,
    // back to back after the dictionary, and their text is written. Off,
    // those sections are empty, as the table cannot say where they are.
    bool recover = true;
    // E-books: the name that the caller knows the book by (its path in a
    // library of several books), shown on the title page under the title;
    // with name_in_title, the package's subtitle as well, so that a
    // reader's library tells apart books whose titles are the same. UTF-8;
    // bytes that are no text show as U+FFFD. Empty: the title alone.
    std::string_view book_name = {};
    bool name_in_title = false;
};

// As Settings::code_page: the code page that the help file is written in,
// for a run that decodes (UTF-8 text, HTML, Markdown, e-books) without
// being told from what: the one that its header names, when it is one
// that code_page_known takes (else 850), unless the book's own words read
// as another script in a code page that OS/2 used and not in that one
// (Russian text in 866 under a header of 850; see text/words_read.h).
inline constexpr uint32_t code_page_of_file = 0xFFFFFFFFu;
// The one that the header names, where known, else 850, whatever the words.
inline constexpr uint32_t code_page_of_header = 0xFFFFFFFEu;

// The code page that code_page_of_file stands for in this help file.
uint32_t file_code_page(const uint8_t* file, size_t size) noexcept;
// The one that code_page_of_header stands for.
uint32_t header_code_page(const uint8_t* file, size_t size) noexcept;

// The widest margin a run takes.
inline constexpr uint32_t max_margin = 1000000;

// Whether text can be decoded from this code page: 437, 850, 852, 855,
// 857, 860 to 866, 869, 874, 1250 to 1252, and the double-byte pages 932
// (Japanese), 936 (Simplified Chinese), 942 and 943 (IBM's Japanese), 949
// (Korean) and 950 (Traditional Chinese).
bool code_page_known(uint32_t code_page) noexcept;

// Where the text goes, in pieces of any size and in order. write returns
// false when it could not take the bytes; the run then stops at once. A run
// on several threads may call write from any of them, but never from two
// at once.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool write(const char* data, size_t len) = 0;
};

enum class Status {
    ok,               // the text is complete
    margin_too_wide,  // margin above max_margin; nothing was written
    sink_failed,      // the sink refused bytes; the text is incomplete
    out_of_memory,    // the run could not get the memory it needed
    failed,           // the run stopped on a failure of its own; the text is incomplete
    unknown_code_page,  // code_page is not one that code_page_known takes; nothing was written
    unknown_format,     // format is none of the Format values; nothing was written
};

struct Result {
    Result(Status s = Status::ok, uint32_t n = 0, std::string t = {}, std::string l = {})
        : status(s), next(n), title(std::move(t)), language(std::move(l)) {}
    Status status = Status::ok;
    // Batch mode: the next heading still to be written, counted
    // from 0, or the number of headings + 1 when none is left. Otherwise 0.
    uint32_t next = 0;
    // A page or an e-book written whole: the title it shows, in UTF-8 and
    // unescaped (the help file's own title, else its first heading's);
    // empty when it has none, and for text.
    std::string title;
    // A page or an e-book written whole: the language of its text, as its
    // words say ("en", "ru", "und", ...); empty for text.
    std::string language;
    // The code page that the text was decoded from (code_page_of_file and
    // code_page_of_header resolved); 0 for text in the file's own bytes.
    uint32_t code_page = 0;
};

// Whether the settings can be run: Status::ok, or why not. convert() makes
// the same test first; a caller can make it before touching any file.
Status check(const Settings& settings) noexcept;

// Whether the bytes begin as an OS/2 help file does, with "HSP". The
// converter reads any bytes as a help file; this is only a hint for a
// warning.
bool looks_like_help_file(const uint8_t* file, size_t size) noexcept;

// Whether the tables that the header names (contents, dictionary, section
// offsets) and every section record lie inside the file; false for a file
// cut short or damaged. Only a hint, too: such a file converts as far as
// it goes.
bool tables_inside_file(const uint8_t* file, size_t size) noexcept;

// Of a file cut short within or before its section offset table, the
// section records found where the table no longer says (Settings::recover
// reads them), and the sections whose records the file holds whole in all,
// of those its header states.
struct RecoveredSections {
    uint32_t stated = 0;
    uint32_t held = 0;   // whole records, by the table or found
    uint32_t found = 0;  // of them, found without the table
};
RecoveredSections recovered_sections(const uint8_t* file, size_t size) noexcept;

// The most threads that a run renders on, whatever it is asked.
inline constexpr unsigned max_threads = 64;

// How a run may use the machine; it changes no byte of the output.
struct Tuning {
    // Threads that render text. 1 renders on the calling thread alone; a
    // larger number starts that many worker threads, up to max_threads,
    // while the calling thread plans and writes. 0 chooses: the calling
    // thread alone for a help file below 256 KB, and above that one worker
    // for every 256 KB, up to the processors this process may run on and
    // at most eight (more only contend with the writing for memory).
    // Threads that the system refuses to start are done without: the run
    // goes on with those it got, or on the calling thread alone, with the
    // same bytes. Where threads are not built, always 1.
    unsigned threads = 0;
    // Left to choose (threads 0), at most this many threads; 0 sets no
    // bound of its own. For a caller that runs several conversions at once.
    unsigned most_threads = 0;
    // Encoded text per chunk of rendering work; 0 for the default.
    uint64_t chunk_bytes = 0;
    // Text gathered before it goes to the sink in one write: 0 for the
    // default, 256 KiB; at most 64 MiB. A large piece of text rendered on a
    // thread goes to the sink whole.
    uint64_t write_bytes = 0;
};

// Where the links of a help file to headings of other help files lead, for
// pages (HTML, Markdown) written among the pages of those files, as an
// archive's are. It changes nothing else.
class OtherBooks {
public:
    virtual ~OtherBooks() = default;
    // Whether another help file has this resource number, so that a link
    // to it may lead there once its words are known.
    virtual bool holds(uint16_t resource) const = 0;
    // The address, relative to this page, of the heading of another help
    // file that has this resource number ("../BOOK2.INF.html#h12"), already
    // a valid URL, as the link's words choose among the books that hold it
    // (the words as the page writes them, with its markup); empty when none
    // is the one they mean: the link is then its words. May be called from
    // several threads at once.
    virtual std::string heading_of_resource(uint16_t resource, std::string_view words) const = 0;
};

// What a run hands out besides its text: named entries, each whole, with
// its kind, for the caller to write where it likes (files beside a page,
// the parts of a package). The core opens no file.
enum class EntryKind : uint32_t {
    picture = 0,     // a PNG file
    ebook_part = 1,  // a file of an e-book's package, by its path in the package
    // The files of a shelf (convert_shelf), by their paths in its tree:
    page = 2,          // a book's page, Markdown or text: its name and ".html", ".md" or ".txt"
    ebook = 3,         // a book's e-book: its name and ".epub"
    library_page = 4,  // "index.html": every page of an HTML shelf, by folder, and the search
    search_index = 5,  // "search.js", the table of the search index that the library page loads, and its parts "search/..."
};
class SideOutput {
public:
    virtual ~SideOutput() = default;
    // Takes the entry `name`: a relative path of ASCII letters, digits,
    // '-', '.' and '/', each name once in a run. Called from one thread at
    // a time, in the same order on every run of the same settings; false
    // stops the run (Status::sink_failed).
    virtual bool entry(EntryKind kind, std::string_view name, const char* data, size_t size) = 0;
    // The address by which the text refers to the entry `name`: a URL
    // relative to the text, already escaped.
    virtual std::string address(std::string_view name) const = 0;
};

// Writes the listing, or converts the range with child continuation and
// orphan sections as the settings ask, to the sink; links to other help
// files lead where other_books says, when it is given, and entries go to
// the side output, when it is given.
Result convert(const uint8_t* file, size_t size, const Settings& settings, Sink& sink, const Tuning& tuning = {},
               const OtherBooks* other_books = nullptr, SideOutput* side_output = nullptr) noexcept;

// A shelf: help files converted together into one tree, as an archive's
// are. Pages (HTML, Markdown) link to each other: a link to another help
// file's resource number leads to the heading of the book of the shelf that
// holds it, as the link's words, the books' folders and each book's
// companion volume (the book its links name most) choose. An HTML shelf has
// a library page of its books, grouped by folder, and a search of every
// heading. E-books stand alone; books of one title carry their names as
// their subtitles. Text is each book's text.
//
// The books, as the caller holds them, and where their files go.
class ShelfBooks {
public:
    virtual ~ShelfBooks() = default;
    // How many books there are; each is known by its number below that.
    virtual size_t count() const = 0;
    // Book k's name: its place in the tree, parts apart by '/', none of
    // them empty, "." or "..", no NUL (UTF-8, or bytes from a file
    // system). Its files are named by it: "A/B.INF" writes "A/B.INF.html",
    // its pictures in "A/B.INF.pictures/". Two books of one name are
    // refused.
    virtual std::string name(size_t k) const = 0;
    // Whether book k is left out (ShelfOutcome::skipped) unless its bytes
    // begin as a help file does: for the files that a search found.
    virtual bool only_if_help_file(size_t k) const = 0;
    // The size of book k's bytes, as far as known before reading them; the
    // largest are converted first. It changes no byte.
    virtual uint64_t size_hint(size_t) const { return 0; }
    // Calls use with book k's bytes, held for the call; false when they
    // cannot be read (use is then not called, and the caller keeps the
    // reason). A book is read more than once (to learn what it holds, then
    // to convert it); several books are read at once, on several threads.
    virtual bool read(size_t k, const std::function<void(const uint8_t* bytes, size_t size)>& use) = 0;
    // Takes a file of book k (its page, e-book or pictures, the page last),
    // or for k == count() one of the shelf's (the library page and its
    // index, after every book). Entries of one book come from one thread at
    // a time, of several books from several threads at once. A book whose
    // pages link to a book that could not be written is written again
    // without those links: its files then come again, under the same names,
    // to replace the earlier ones. False: the book fails
    // (ShelfOutcome::failed, Status::sink_failed), and no other book's page
    // links to it.
    virtual bool entry(size_t k, EntryKind kind, std::string_view name, const char* data, size_t size) = 0;
    // Book k is done for now, whatever became of it (for a progress line);
    // from any thread.
    virtual void done(size_t) {}
};

// What became of a book of a shelf.
struct ShelfOutcome {
    enum class State : uint32_t {
        converted,     // its files were taken
        unread,        // ShelfBooks::read could not read it
        skipped,       // not a help file, and only_if_help_file
        failed,        // result.status says why
        name_refused,  // its name is no relative path, or an earlier book's
    };
    State state = State::unread;
    Result result;          // of its conversion, when it was converted or failed
    uint32_t headings = 0;  // its count of headings
    // What its bytes said as it was converted: whether they begin as a help
    // file does, whether (then) the tables that its header names lie inside
    // them (tables_inside_file), the sections found of a file cut short
    // (recovered_sections, when the settings recover), and the code page
    // that its header names (header_code_page).
    bool help_file = false;
    bool whole = false;
    RecoveredSections recovered;
    uint32_t named_code_page = 0;
};

// How a shelf uses the machine; it changes no byte.
struct ShelfTuning {
    unsigned books_at_once = 0;  // 0: one for each processor
    unsigned processors = 0;     // shared out among the books that convert; 0: those this process may use
};

// Converts every book of the shelf as the settings ask (mode, range and
// format alike for all), handing out their files, and fills outcomes, one
// for each book. Status::ok when the settings can be run (the outcomes say
// what became of each book), else check()'s answer, or out_of_memory.
Status convert_shelf(ShelfBooks& books, const Settings& settings, std::vector<ShelfOutcome>& outcomes,
                     const ShelfTuning& tuning = {}) noexcept;

// Writes a whole text that convert() wrote in the help file's bytes as the
// settings code_page and lf_line_ends would have written it: the same bytes
// as converting with them. Status::ok, sink_failed, unknown_code_page or
// out_of_memory.
Status recode(const char* text, size_t size, uint32_t code_page, bool lf_line_ends, Sink& sink) noexcept;
// The same for a text held in pieces, in order: the bytes of recoding them
// joined.
Status recode(const std::string_view* pieces, size_t count, uint32_t code_page, bool lf_line_ends,
              Sink& sink) noexcept;

}  // namespace ipf
