// The C interface of include/ipftext.h, over the C++ core: a document is the
// help file parsed once, with its headings' titles gathered, and each
// conversion runs on it as ipf::convert would on the bytes.
#include <ipftext.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ipftext.hpp>

#include "helpfile/helpfile.h"
#include "markup/formats.h"
#include "run/convert.h"
#include "shelf/paths.h"
#include "text/codepages.h"
#include "text/words_read.h"

namespace {

// What the core's statuses are called here: the same numbers.
static_assert(IPFTEXT_OK == int(ipf::Status::ok) && IPFTEXT_MARGIN_TOO_WIDE == int(ipf::Status::margin_too_wide) &&
              IPFTEXT_WRITE_FAILED == int(ipf::Status::sink_failed) &&
              IPFTEXT_OUT_OF_MEMORY == int(ipf::Status::out_of_memory) && IPFTEXT_FAILED == int(ipf::Status::failed) &&
              IPFTEXT_UNKNOWN_CODE_PAGE == int(ipf::Status::unknown_code_page) &&
              IPFTEXT_UNKNOWN_FORMAT == int(ipf::Status::unknown_format));
static_assert(IPFTEXT_MAX_MARGIN == ipf::max_margin);
// The formats by the same numbers, as the table of formats lists them.
static_assert(IPFTEXT_FORMAT_TEXT == uint32_t(ipf::Format::text) && IPFTEXT_FORMAT_HTML == uint32_t(ipf::Format::html) &&
              IPFTEXT_FORMAT_MARKDOWN == uint32_t(ipf::Format::markdown) &&
              IPFTEXT_FORMAT_EPUB == uint32_t(ipf::Format::epub) && std::size(ipf::format_names) == 4,
              "the C interface names every format of the table");

// The fields of the settings after their size, in order, with their
// defaults and the largest values taken.
struct SettingField {
    size_t offset;
    uint32_t default_value, largest;
    const char* name;  // the field's name in C
};
constexpr SettingField setting_fields[] = {
#define IPFTEXT_SETTING(field, binding_name, kind, default_value, largest, choices) \
    {offsetof(ipftext_settings, field), default_value, largest, #field},
#include "c_interface/settings.def"
#undef IPFTEXT_SETTING
};
// The table names every field of the block, in the block's order.
constexpr bool table_is_the_block() {
    for (size_t k = 0; k < std::size(setting_fields); ++k)
        if (setting_fields[k].offset != sizeof(uint32_t) * (k + 1)) return false;
    return sizeof(ipftext_settings) == sizeof(uint32_t) * (std::size(setting_fields) + 1);
}
static_assert(table_is_the_block(), "c_interface/settings.def lists the fields of ipftext_settings in order");
constexpr uint32_t default_of(std::string_view field) {
    for (const SettingField& f : setting_fields)
        if (f.name == field) return f.default_value;
    return 0xFFFFFFFEu;
}
// The defaults are the core's, where a setting means the same (the core's
// code page 0, the file's own bytes, is not one that C names).
constexpr ipf::Settings core_defaults;
static_assert(default_of("mode") == uint32_t(core_defaults.mode) &&
              default_of("first_heading") == core_defaults.first_heading &&
              default_of("end_heading") == core_defaults.end_heading && default_of("width") == core_defaults.width &&
              default_of("margin") == core_defaults.margin &&
              default_of("blank_lines") == uint32_t(core_defaults.blank_lines) &&
              default_of("expand_links") == uint32_t(core_defaults.expand_links) &&
              default_of("child_continuation") == uint32_t(core_defaults.child_continuation) &&
              default_of("format") == uint32_t(core_defaults.format) &&
              default_of("line_ends") == uint32_t(core_defaults.lf_line_ends) &&
              default_of("pictures") == uint32_t(core_defaults.pictures) &&
              default_of("recover") == uint32_t(core_defaults.recover));

uint32_t& field_of(ipftext_settings& s, const SettingField& f) {
    return *reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(&s) + f.offset);
}
uint32_t field_of(const ipftext_settings& s, const SettingField& f) {
    return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const unsigned char*>(&s) + f.offset);
}

struct HeadingFacts {
    uint32_t title_at = 0;  // in the document's titles
    uint32_t title_size = 0;
    uint8_t flags = 0;
    uint8_t sections = 0;
};

class CallbackSink : public ipf::Sink {
public:
    CallbackSink(ipftext_write_fn callback, void* user) : write_(callback), user_(user) {}
    bool write(const char* data, size_t len) override { return write_(user_, data, len) == 0; }

private:
    ipftext_write_fn write_;
    void* user_;
};

// The size of the first released settings block (1.3.0): every field up
// to threads. Blocks grow by whole fields at their end.
constexpr uint32_t first_settings_size = offsetof(ipftext_settings, threads) + sizeof(uint32_t);

// The caller's settings, of the size it says it has. A block of an earlier
// layout leaves the fields it lacks at their defaults; a later layout's
// longer block is taken when it sets none of the fields that this library
// does not know. A size below the first layout's, or not of whole fields,
// is refused.
bool read_settings(const ipftext_settings* given, ipftext_settings& s) {
    ipftext_settings_init(&s);
    if (!given) return true;
    const uint32_t size = given->size;
    if (size < first_settings_size || size % sizeof(uint32_t) != 0) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(given);
    for (uint32_t i = sizeof s; i < size; ++i)
        if (bytes[i] != 0) return false;
    std::memcpy(&s, given, size < sizeof s ? size : sizeof s);
    s.size = sizeof s;
    return true;
}

// The fields of the table, by name, in its order.
enum class Field {
#define IPFTEXT_SETTING(field, binding_name, kind, default_value, largest, choices) field,
#include "c_interface/settings.def"
#undef IPFTEXT_SETTING
};
constexpr Field every_field[] = {
#define IPFTEXT_SETTING(field, binding_name, kind, default_value, largest, choices) Field::field,
#include "c_interface/settings.def"
#undef IPFTEXT_SETTING
};

// What field f of the block sets in the core's settings or tuning, or the
// status that refuses it. The switch names every field of the table and
// has no default: a field added to the table and not handled here is a
// warning of the compiler (-Wswitch), which the builds make an error.
ipftext_status to_core_field(Field f, const ipftext_settings& s, ipf::Settings& o, ipf::Tuning& tuning) {
    switch (f) {
        case Field::mode: o.mode = ipf::mode_of_number(s.mode); break;
        case Field::first_heading: o.first_heading = s.first_heading; break;
        case Field::end_heading: o.end_heading = s.end_heading; break;
        case Field::width: o.width = s.width; break;
        case Field::margin: o.margin = s.margin; break;
        case Field::blank_lines: o.blank_lines = ipf::blank_lines_of_number(s.blank_lines); break;
        case Field::expand_links: o.expand_links = s.expand_links != 0; break;
        case Field::child_continuation: o.child_continuation = s.child_continuation != 0; break;
        case Field::format: o.format = static_cast<ipf::Format>(s.format); break;
        case Field::encoding: break;  // read with the code page
        case Field::code_page: {
            const bool decoded = s.format != IPFTEXT_FORMAT_TEXT || s.encoding == IPFTEXT_ENCODING_UTF8;
            // The core reads code page 0 as the file's own bytes: never
            // asked for by a code page here.
            if (decoded && s.code_page == 0) return IPFTEXT_UNKNOWN_CODE_PAGE;
            o.code_page = decoded ? s.code_page : 0;
            break;
        }
        case Field::line_ends: o.lf_line_ends = s.format == IPFTEXT_FORMAT_TEXT && s.line_ends == IPFTEXT_LINE_ENDS_LF; break;
        case Field::threads: tuning.threads = s.threads; break;
        case Field::pictures: o.pictures = static_cast<ipf::Pictures>(s.pictures); break;
        case Field::recover: o.recover = s.recover != 0; break;
    }
    return IPFTEXT_OK;
}

// The core's settings and tuning for these, or the status that refuses them.
ipftext_status to_core(const ipftext_settings& s, ipf::Settings& o, ipf::Tuning& tuning) {
    for (const SettingField& f : setting_fields)
        if (field_of(s, f) > f.largest) return IPFTEXT_BAD_SETTINGS;
    for (const Field f : every_field)
        if (const ipftext_status refused = to_core_field(f, s, o, tuning); refused != IPFTEXT_OK) return refused;
    return static_cast<ipftext_status>(ipf::check(o));
}

}  // namespace

struct ipftext_document {
    ipftext_document(const void* bytes, size_t size, bool copy)
        : owned(copy ? new uint8_t[size > 0 ? size : 1] : nullptr),
          doc(ipf::ByteView(owned ? copied(owned.get(), bytes, size) : static_cast<const uint8_t*>(bytes), size)) {
        const uint32_t count = doc.hdr.heading_count;
        headings.resize(count);
        for (uint32_t h = 0; h < count; ++h) {
            const ipf::HeadingEntry e = doc.decode_entry(h);
            headings[h] = {static_cast<uint32_t>(titles.size()), e.title_len, e.flags,
                           static_cast<uint8_t>(e.section_count)};
            titles.insert(titles.end(), e.title.data(), e.title.data() + e.title_len);
            titles.push_back('\0');
        }
        code_page = ipf::code_page_of_words(doc);
        language = ipf::language_of_words(doc, *ipf::find_code_page(code_page));
    }

    static const uint8_t* copied(uint8_t* to, const void* from, size_t size) {
        if (size > 0) std::memcpy(to, from, size);
        return to;
    }

    const HeadingFacts* facts(uint32_t h) const { return h < headings.size() ? &headings[h] : nullptr; }

    std::unique_ptr<uint8_t[]> owned;  // the copy of the bytes, when one was asked for
    const ipf::Document doc;
    std::vector<HeadingFacts> headings;
    std::vector<char> titles;
    uint32_t code_page = 0;  // that IPFTEXT_CODE_PAGE_OF_FILE stands for
    std::string language;
};

struct ipftext_shelf {
    struct Book {
        std::string name;
        std::vector<uint8_t> copy;  // when the bytes were copied
        const uint8_t* bytes;
        size_t size;
        bool help_files_only;
    };
    std::vector<Book> books;
    std::vector<ipf::ShelfOutcome> outcomes;  // of the last conversion
};

namespace {

// The entries of a conversion, to the caller's callback.
class CallbackEntries : public ipf::SideOutput {
public:
    CallbackEntries(ipftext_entry_fn take, void* user, const char* prefix)
        : take_(take), user_(user), prefix_(prefix ? prefix : "") {}
    bool entry(ipf::EntryKind kind, std::string_view name, const char* data, size_t size) override {
        const std::string terminated(name);
        return take_(user_, static_cast<uint32_t>(kind), terminated.c_str(), data, size) == 0;
    }
    std::string address(std::string_view name) const override { return prefix_ + std::string(name); }

private:
    ipftext_entry_fn take_;
    void* user_;
    std::string prefix_;
};

ipftext_status run(const ipftext_document* document, const ipftext_settings& s, bool one_heading, uint32_t heading,
                   ipftext_write_fn write, void* user, uint32_t* next_heading, ipf::SideOutput* entries = nullptr) {
    if (next_heading) *next_heading = 0;
    if (!document || !write) return IPFTEXT_BAD_ARGUMENT;
    ipf::Settings o;
    ipf::Tuning tuning;
    if (const ipftext_status refused = to_core(s, o, tuning); refused != IPFTEXT_OK) return refused;
    if (one_heading) {
        if (heading >= document->headings.size()) return IPFTEXT_NO_SUCH_HEADING;
        o.mode = ipf::Mode::range;
        o.first_heading = heading;
        o.end_heading = heading + 1;
        o.child_continuation = false;
        // One heading's text is small, whatever the size of the file.
        if (tuning.threads == 0) tuning.threads = 1;
    }
    // The document's own code page, read from its words once.
    if (o.code_page == ipf::code_page_of_file) o.code_page = document->code_page;
    CallbackSink sink(write, user);
    // The document finds the records of a file cut short; a run without
    // them reads it anew.
    std::optional<ipf::Document> unrecovered;
    if (!o.recover && !document->doc.found_records().offsets.empty()) unrecovered.emplace(document->doc.file, false);
    const ipf::Result r =
        ipf::convert_document(unrecovered ? *unrecovered : document->doc, o, sink, tuning, {}, nullptr, entries);
    if (next_heading && r.status == ipf::Status::ok) *next_heading = r.next;
    return static_cast<ipftext_status>(r.status);
}

// A shelf's books as the core reads them, its files to the caller's
// callback, one at a time.
class CallbackShelf final : public ipf::ShelfBooks {
public:
    CallbackShelf(const ipftext_shelf& shelf, ipftext_entry_fn take, void* user)
        : shelf_(shelf), take_(take), user_(user) {}
    size_t count() const override { return shelf_.books.size(); }
    std::string name(size_t k) const override { return shelf_.books[k].name; }
    bool only_if_help_file(size_t k) const override { return shelf_.books[k].help_files_only; }
    uint64_t size_hint(size_t k) const override { return shelf_.books[k].size; }
    bool read(size_t k, const std::function<void(const uint8_t*, size_t)>& use) override {
        use(shelf_.books[k].bytes, shelf_.books[k].size);
        return true;
    }
    bool entry(size_t, ipf::EntryKind kind, std::string_view name, const char* data, size_t size) override {
        const std::string terminated(name);
        std::lock_guard lock(m_);
        return take_(user_, static_cast<uint32_t>(kind), terminated.c_str(), data, size) == 0;
    }

private:
    const ipftext_shelf& shelf_;
    ipftext_entry_fn take_;
    void* user_;
    std::mutex m_;
};

// Whether a name can stand for a book of a shelf on any system: a relative
// path of parts apart by '/', none of them empty, "." or "..", and nothing
// that a system reads as another path (a backslash, a drive's or a
// stream's ':').
bool portable_name(std::string_view name) {
    return ipf::relative_name(name) && name.find_first_of("\\:") == std::string_view::npos;
}

}  // namespace

extern "C" {

const char* ipftext_status_name(int status) {
    switch (status) {
    case IPFTEXT_OK: return "done";
    case IPFTEXT_MARGIN_TOO_WIDE: return "the margin is wider than 1000000";
    case IPFTEXT_WRITE_FAILED: return "the write callback refused the text";
    case IPFTEXT_OUT_OF_MEMORY: return "out of memory";
    case IPFTEXT_FAILED: return "internal failure";
    case IPFTEXT_UNKNOWN_CODE_PAGE: return "unknown code page";
    case IPFTEXT_UNKNOWN_FORMAT: return "unknown format";
    case IPFTEXT_BAD_SETTINGS: return "unknown mode, encoding, line ends or pictures, or a wrong settings size";
    case IPFTEXT_NO_SUCH_HEADING: return "no such heading";
    case IPFTEXT_BAD_ARGUMENT: return "a null pointer or an unknown flag";
    case IPFTEXT_NAME_REFUSED: return "a book's name that is no relative path, or one already taken";
    default: return "unknown status";
    }
}

const char* ipftext_version(void) { return IPFTEXT_VERSION_STRING; }

unsigned ipftext_version_number(void) { return IPFTEXT_VERSION_NUMBER; }

void ipftext_settings_init_size(ipftext_settings* settings, uint32_t size) {
    const uint32_t filled = size - size % 4u;
    if (!settings || filled < sizeof(uint32_t)) return;
    ipftext_settings s;
    s.size = filled;
    for (const SettingField& f : setting_fields) field_of(s, f) = f.default_value;
    // Fields of a later layout that this library does not know are left
    // 0, which it reads as not set.
    std::memcpy(settings, &s, filled < sizeof s ? filled : sizeof s);
    if (filled > sizeof s) std::memset(reinterpret_cast<unsigned char*>(settings) + sizeof s, 0, filled - sizeof s);
}

void(ipftext_settings_init)(ipftext_settings* settings) { ipftext_settings_init_size(settings, first_settings_size); }

int ipftext_code_page_known(uint32_t code_page) { return ipf::code_page_known(code_page) ? 1 : 0; }

ipftext_status ipftext_open(const void* bytes, size_t size, unsigned flags, ipftext_document** document) {
    if (!document) return IPFTEXT_BAD_ARGUMENT;
    *document = nullptr;
    if ((!bytes && size > 0) || (flags & ~IPFTEXT_OPEN_COPY) != 0) return IPFTEXT_BAD_ARGUMENT;
    try {
        *document = new ipftext_document(bytes, size, (flags & IPFTEXT_OPEN_COPY) != 0);
        return IPFTEXT_OK;
    } catch (const std::bad_alloc&) {
        return IPFTEXT_OUT_OF_MEMORY;
    } catch (...) {
        return IPFTEXT_FAILED;
    }
}

void ipftext_close(ipftext_document* document) { delete document; }

int ipftext_looks_like_help_file(const void* bytes, size_t size) {
    return bytes && ipf::looks_like_help_file(static_cast<const uint8_t*>(bytes), size) ? 1 : 0;
}

uint32_t ipftext_heading_count(const ipftext_document* document) {
    return document ? static_cast<uint32_t>(document->headings.size()) : 0;
}

uint32_t ipftext_document_code_page(const ipftext_document* document) { return document ? document->code_page : 0; }

const char* ipftext_document_language(const ipftext_document* document) {
    return document ? document->language.c_str() : "";
}

const char* ipftext_heading_title(const ipftext_document* document, uint32_t heading, size_t* size) {
    const HeadingFacts* f = document ? document->facts(heading) : nullptr;
    if (size) *size = f ? f->title_size : 0;
    return f ? document->titles.data() + f->title_at : nullptr;
}

unsigned ipftext_heading_level(const ipftext_document* document, uint32_t heading) {
    const HeadingFacts* f = document ? document->facts(heading) : nullptr;
    return f ? f->flags & ipf::heading_flag::level : 0;
}

int ipftext_heading_has_children(const ipftext_document* document, uint32_t heading) {
    const HeadingFacts* f = document ? document->facts(heading) : nullptr;
    return f && (f->flags & ipf::heading_flag::children) != 0 ? 1 : 0;
}

unsigned ipftext_heading_section_count(const ipftext_document* document, uint32_t heading) {
    const HeadingFacts* f = document ? document->facts(heading) : nullptr;
    return f ? f->sections : 0;
}

ipftext_status ipftext_convert(const ipftext_document* document, const ipftext_settings* settings,
                               ipftext_write_fn write, void* user, uint32_t* next_heading) {
    ipftext_settings s;
    if (!read_settings(settings, s)) {
        if (next_heading) *next_heading = 0;
        return IPFTEXT_BAD_SETTINGS;
    }
    return run(document, s, false, 0, write, user, next_heading);
}

ipftext_status ipftext_convert_with_entries(const ipftext_document* document, const ipftext_settings* settings,
                                           ipftext_write_fn write, void* user, ipftext_entry_fn entry,
                                           void* entry_user, const char* entry_prefix, uint32_t* next_heading) {
    ipftext_settings s;
    if (!read_settings(settings, s)) {
        if (next_heading) *next_heading = 0;
        return IPFTEXT_BAD_SETTINGS;
    }
    if (!entry) {
        if (next_heading) *next_heading = 0;
        return IPFTEXT_BAD_ARGUMENT;
    }
    try {
        CallbackEntries entries(entry, entry_user, entry_prefix);
        return run(document, s, false, 0, write, user, next_heading, &entries);
    } catch (const std::bad_alloc&) {
        return IPFTEXT_OUT_OF_MEMORY;
    }
}

ipftext_status ipftext_convert_heading(const ipftext_document* document, uint32_t heading,
                                       const ipftext_settings* settings, ipftext_write_fn write, void* user) {
    ipftext_settings s;
    if (!read_settings(settings, s)) return IPFTEXT_BAD_SETTINGS;
    return run(document, s, true, heading, write, user, nullptr);
}

ipftext_status ipftext_to_utf8(const void* bytes, size_t size, uint32_t code_page, ipftext_write_fn write,
                               void* user) {
    if ((!bytes && size > 0) || !write) return IPFTEXT_BAD_ARGUMENT;
    // Code page 0 would leave the bytes as they are.
    if (!ipf::code_page_known(code_page)) return IPFTEXT_UNKNOWN_CODE_PAGE;
    CallbackSink sink(write, user);
    return static_cast<ipftext_status>(
        ipf::recode(static_cast<const char*>(bytes), size, code_page, false, sink));
}

ipftext_status ipftext_shelf_new(ipftext_shelf** shelf) {
    if (!shelf) return IPFTEXT_BAD_ARGUMENT;
    *shelf = new (std::nothrow) ipftext_shelf;
    return *shelf ? IPFTEXT_OK : IPFTEXT_OUT_OF_MEMORY;
}

void ipftext_shelf_free(ipftext_shelf* shelf) { delete shelf; }

ipftext_status ipftext_shelf_add(ipftext_shelf* shelf, const char* name, const void* bytes, size_t size,
                                 unsigned flags) {
    if (!shelf || !name || (!bytes && size > 0) ||
        (flags & ~(IPFTEXT_OPEN_COPY | IPFTEXT_SHELF_HELP_FILES_ONLY)) != 0)
        return IPFTEXT_BAD_ARGUMENT;
    if (!portable_name(name)) return IPFTEXT_NAME_REFUSED;
    try {
        for (const ipftext_shelf::Book& b : shelf->books)
            if (b.name == name) return IPFTEXT_NAME_REFUSED;
        ipftext_shelf::Book b{name, {}, static_cast<const uint8_t*>(bytes), size,
                              (flags & IPFTEXT_SHELF_HELP_FILES_ONLY) != 0};
        if ((flags & IPFTEXT_OPEN_COPY) != 0 && size > 0) {
            b.copy.assign(b.bytes, b.bytes + size);
            b.bytes = b.copy.data();
        }
        shelf->books.push_back(std::move(b));
        shelf->outcomes.clear();
        return IPFTEXT_OK;
    } catch (const std::bad_alloc&) {
        return IPFTEXT_OUT_OF_MEMORY;
    }
}

uint32_t ipftext_shelf_book_count(const ipftext_shelf* shelf) {
    return shelf ? static_cast<uint32_t>(shelf->books.size()) : 0;
}

ipftext_status ipftext_shelf_convert(ipftext_shelf* shelf, const ipftext_settings* settings, ipftext_entry_fn entry,
                                     void* user) {
    if (!shelf || !entry) return IPFTEXT_BAD_ARGUMENT;
    shelf->outcomes.clear();
    ipftext_settings s;
    if (!read_settings(settings, s)) return IPFTEXT_BAD_SETTINGS;
    ipf::Settings o;
    ipf::Tuning tuning;
    if (const ipftext_status refused = to_core(s, o, tuning); refused != IPFTEXT_OK) return refused;
    ipf::ShelfTuning shared;
    shared.processors = tuning.threads;
    shared.books_at_once = tuning.threads;
    try {
        CallbackShelf books(*shelf, entry, user);
        return static_cast<ipftext_status>(ipf::convert_shelf(books, o, shelf->outcomes, shared));
    } catch (const std::bad_alloc&) {
        return IPFTEXT_OUT_OF_MEMORY;
    }
}

uint32_t ipftext_shelf_book_state(const ipftext_shelf* shelf, uint32_t book, ipftext_status* status) {
    if (status) *status = IPFTEXT_OK;
    if (!shelf || book >= shelf->outcomes.size()) return IPFTEXT_BOOK_NOT_CONVERTED;
    const ipf::ShelfOutcome& o = shelf->outcomes[book];
    switch (o.state) {
        case ipf::ShelfOutcome::State::converted:
            return IPFTEXT_BOOK_CONVERTED;
        case ipf::ShelfOutcome::State::skipped:
            return IPFTEXT_BOOK_SKIPPED;
        case ipf::ShelfOutcome::State::name_refused:
            if (status) *status = IPFTEXT_NAME_REFUSED;
            return IPFTEXT_BOOK_FAILED;
        case ipf::ShelfOutcome::State::unread:
        case ipf::ShelfOutcome::State::failed:
            if (status) *status = static_cast<ipftext_status>(o.result.status);
            return IPFTEXT_BOOK_FAILED;
    }
    return IPFTEXT_BOOK_FAILED;
}

}  // extern "C"
