#include "program/cmdline.h"

#include <algorithm>
#include <vector>

#include "helpfile/ascii.h"
#include "markup/formats.h"
#include "text/codepages.h"
#include "text/utf8.h"

namespace ipf {

uint32_t parse_number(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // Accumulate with a ceiling just past the 32-bit range, so that long
    // runs of digits cannot overflow.
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        if (v > 2147483648) v = 2147483648;
    }
    if (negative) v = -v;
    if (v > 2147483647) v = 2147483647;
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

bool reads_as_number(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    if (*s == '\0') return true;
    if (*s == '+' || *s == '-') ++s;
    return *s >= '0' && *s <= '9';
}

namespace {

// A named option's number: decimal digits only, nothing after them, and no
// more than the setting can hold.
bool strict_number(std::string_view text, uint32_t most, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > most) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

constexpr const char* a_number = "a number";
constexpr const char* a_name = "a name";

// The options, in the order that --help shows them. Each names the field of
// the settings' table (c_interface/settings.def) that it sets, if any; its
// help is the text after its name, lines apart by "\n", with "{default}"
// for the field's default.
constexpr OptionSpec named[] = {
    {"list", 'l', nullptr, "", true, "mode", "list the headings only (MODE 1)"},
    {"batch", 0, nullptr, "", true, "mode",
     "convert the range, then print the next heading still\nto write (MODE 2; needs an OUTFILE other than -)"},
    {"range", 0, nullptr, "", true, "mode", "convert the range, without the orphan sections (MODE 3)"},
    {"first", 0, a_number, "N", true, "first_heading", "first heading of the range, counted from 0 (default {default})"},
    {"end", 0, a_number, "N", true, "end_heading", "end of the range, exclusive (default: all headings)"},
    {"width", 'w', a_number, "N", true, "width", "line width (default {default})"},
    {"margin", 'm', a_number, "N", true, "margin", "spaces in front of every line (default {default}, at most 1000000)"},
    {"blanks", 0, a_number, "N", true, "blank_lines",
     "blank lines: 0 none; 1 after headings and texts (default);\n2 also single blank lines of the text; other: after\n"
     "headings only"},
    {"xref", 'x', nullptr, "", true, "expand_links", "write the text of a linked heading in place"},
    {"child", 'c', nullptr, "", true, "child_continuation", "go on past END through the headings nested under it"},
    {"no-wrap", 0, nullptr, "", true, "width", "never wrap (the largest WIDTH, 4294967295)"},
    {"encoding", 0, a_name, "utf-8", false, "encoding", "write UTF-8, decoded from the code page below"},
    {"codepage", 0, a_number, "N", false, "code_page", "the help file's code page (default: the one its words"},
    {"lf", 0, nullptr, "", false, "line_ends", "LF line ends instead of CR LF"},
    {"format", 'f', a_name, "F", false, "format",
     "{formats}: UTF-8 with LF line\nends, decoded from --codepage; the headings that MODE,\n"
     "FIRST, END and CHILD choose; links as links (epub: a zip\nfile, refused on a terminal)"},
    {"pictures", 0, a_name, "P", false, "pictures",
     "HTML and Markdown: inline (default for one file: in the\npage, each picture once) or files (default with\n"
     "--out-dir: PNG files in a folder beside the page, named\nas it is without its extension, .pictures added)"},
    {"no-marker", 0, nullptr, "", false, "", "make no marker file"},
    {"no-recovery", 0, nullptr, "", false, "recover",
     "of a file cut short, leave the sections empty that its\noffset table no longer places (found by default)"},
    {"out-dir", 0, "a folder", "DIR", false, "",
     "convert every help file of the inputs (help files,\narchives and disc images read in place, and folders\n"
     "searched through for *.inf, *.hlp and archives) into DIR,\n"
     "at the same relative paths with .txt, .html, .md or\n.epub added; pages link to each other's headings,\n"
     "and HTML gets a library page with a search (index.html)"},
    {"list-archives", 0, nullptr, "", false, "",
     "list the help files that the archives after it hold,\none line each: ARCHIVE//NAME, its size and its title\n"
     "(ARCHIVE//NAME converts one of them alone)"},
    {"jobs", 'j', a_number, "N", false, "",
     "with --out-dir: files converted at once (default: one per\nprocessor)"},
    {"quiet", 'q', nullptr, "", false, "", "with --out-dir: no progress line on the terminal"},
    {"force", 0, nullptr, "", false, "", "replace an OUTFILE that is itself a help file"},
    {"help", 'h', nullptr, "", false, "", "this text;  -V, --version  the version"},
    {"version", 'V', nullptr, "", false, "", nullptr},
};

// Every field of the settings' table that the bindings set is set by an
// option of the command line: a field added to the table and to no option
// fails to compile here.
constexpr bool on_the_command_line(std::string_view field) {
    for (const OptionSpec& o : named)
        if (o.field == field) return true;
    return false;
}
#define IPFTEXT_SETTING(field, binding_name, kind, default_value, largest, choices) \
    static_assert(std::string_view(#kind) == "own" || on_the_command_line(#field),   \
                  "the setting " #field " of c_interface/settings.def has no option of the command line");
#include "c_interface/settings.def"
#undef IPFTEXT_SETTING

// How many single-character edits turn a into b.
size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "unknown option '--widht'; did you mean --width?", when one name is near.
std::string unknown_option(std::string_view given, std::string_view name) {
    std::string message = "unknown option '" + std::string(given) + "'";
    const OptionSpec* nearest = nullptr;
    size_t best = 3;  // more edits than this suggest nothing
    for (const OptionSpec& n : named) {
        const size_t d = edit_distance(name, n.name);
        if (d < best) best = d, nearest = &n;
    }
    if (nearest && name.size() > 1) message += std::string("; did you mean --") + nearest->name + "?";
    return message;
}

// Whether an argument reads as an option of this program: --NAME or
// --NAME=VALUE of a long one, or -X of a short one (bundled or with its
// number after it).
bool names_an_option(std::string_view a) {
    if (a.size() < 2 || a[0] != '-') return false;
    if (a[1] == '-') {
        const std::string_view name = a.substr(2, a.find('=') == std::string_view::npos ? std::string_view::npos
                                                                                        : a.find('=') - 2);
        return std::any_of(std::begin(named), std::end(named), [&](const OptionSpec& n) { return name == n.name; });
    }
    return std::any_of(std::begin(named), std::end(named),
                       [&](const OptionSpec& n) { return n.short_form != 0 && a[1] == n.short_form; });
}

// Reads the options of a command line, in order, into what it makes.
class OptionReader {
public:
    OptionReader(int argc, const char* const* argv, CommandLine& cl) : argc_(argc), argv_(argv), cl_(cl) {}

    // Reads the options up to the first path (or "--"); returns the first
    // mistake, empty for none. The options after a mistake are still read:
    // --help wins wherever it stands among them.
    std::string read() {
        std::string first_mistake;
        for (; at_ < argc_; ++at_) {
            const std::string_view a = argv_[at_];
            if (a == "--") {
                ++at_;
                after_dashes_ = true;
                break;
            }
            if (a.size() < 2 || a[0] != '-') break;  // "-" alone is a path: standard input or output
            const std::string wrong = a[1] == '-' ? long_option(a) : short_options(a);
            if (first_mistake.empty()) first_mistake = wrong;
        }
        return first_mistake;
    }

    // What the options leave for the rest of the line to check.
    int next() const { return at_; }          // the first argument after the options
    bool after_dashes() const { return after_dashes_; }  // "--" ended them: paths and numbers follow
    bool named_settings() const { return named_settings_; }
    bool utf8() const { return utf8_; }
    bool pictures_asked() const { return pictures_asked_; }
    uint32_t code_page() const { return code_page_; }  // 0: not given

private:
    // --name, --name=N, --name N
    std::string long_option(std::string_view a) {
        std::string_view name = a.substr(2), value;
        const size_t eq = name.find('=');
        if (eq != std::string_view::npos) value = name.substr(eq + 1), name = name.substr(0, eq);
        for (const OptionSpec& n : named)
            if (name == n.name) return take(n, value, eq != std::string_view::npos);
        return unknown_option(a, name);
    }

    // -x, -xc (flags bundled), -w N, -wN, -xw72 (a number ends the bundle);
    // a long option with one dash is a mistake of its own.
    std::string short_options(std::string_view a) {
        if (std::any_of(std::begin(named), std::end(named), [&](const OptionSpec& n) { return a.substr(1) == n.name; }))
            return "unknown option '" + std::string(a) + "'; long options take two dashes: -" + std::string(a);
        for (size_t k = 1; k < a.size(); ++k) {
            const OptionSpec* opt = nullptr;
            for (const OptionSpec& n : named)
                if (n.short_form != 0 && a[k] == n.short_form) opt = &n;
            // The whole argument: "-x.inf" is more likely a path than the
            // flag -x with a mistake after it.
            if (!opt)
                return "unknown option '" + std::string(a) +
                       "'; a path that begins with - goes after --, as in: ipftext -- " + std::string(a) + " OUTFILE";
            const bool rest_is_value = opt->value && k + 1 < a.size();
            std::string wrong = take(*opt, rest_is_value ? a.substr(k + 1) : std::string_view(), rest_is_value);
            if (!wrong.empty() || opt->value) return wrong;
        }
        return {};
    }

    // Takes one option, with its value from `value` or else from the next
    // argument; an empty string on success, or what is wrong.
    std::string take(const OptionSpec& opt, std::string_view value, bool has_value) {
        Options& o = cl_.options;
        Settings& s = o.settings;
        const std::string shown = std::string("--") + opt.name;
        if (!opt.value && has_value) return shown + " takes no value";
        if (opt.value && !has_value) {
            if (at_ + 1 >= argc_) return shown + " needs " + opt.value;
            value = argv_[++at_];
        }
        const std::string_view n = opt.name;
        if (opt.setting) named_settings_ = true;
        if (n == "help") cl_.action = CommandLine::Action::help;
        if (n == "version" && cl_.action != CommandLine::Action::help) cl_.action = CommandLine::Action::version;
        if (n == "list" || n == "batch" || n == "range") {
            if (mode_option_ && mode_option_ != opt.name)
                return "--" + std::string(mode_option_) + " and " + shown + " cannot be combined";
            mode_option_ = opt.name;
            s.mode = n == "list" ? Mode::listing : n == "batch" ? Mode::batch : Mode::range;
        }
        if (n == "xref") s.expand_links = true;
        if (n == "child") s.child_continuation = true;
        if (n == "no-wrap") s.width = 0xFFFFFFFFu;
        if (n == "force") o.force = true;
        if (n == "no-marker") o.no_marker = true;
        if (n == "no-recovery") s.recover = false;
        if (n == "lf") s.lf_line_ends = true;
        if (n == "quiet") o.quiet = true;
        if (n == "list-archives") o.list_archives = true;
        if (n == "encoding") {
            const std::string name = ascii_lowered(value);
            if (name != "utf-8" && name != "utf8") return "--encoding takes utf-8, not '" + std::string(value) + "'";
            utf8_ = true;
            return {};
        }
        if (n == "format") {
            const FormatName* f = find_format(value);
            if (!f) return "--format takes " + format_list() + ", not '" + std::string(value) + "'";
            s.format = f->format;
            return {};
        }
        if (n == "pictures") {
            const std::string name = ascii_lowered(value);
            if (name == "inline") s.pictures = Pictures::inline_data;
            else if (name == "files") s.pictures = Pictures::files;
            else return "--pictures takes inline or files, not '" + std::string(value) + "'";
            pictures_asked_ = true;
            return {};
        }
        if (n == "out-dir") {
            if (value.empty() || value == "-") return "--out-dir needs a folder, not '" + std::string(value) + "'";
            o.out_dir = value;
            return {};
        }
        if (n == "jobs") {
            uint32_t jobs = 0;
            if (!strict_number(value, 1024, jobs) || jobs == 0)
                return "--jobs needs a whole number from 1 to 1024, not '" + std::string(value) + "'";
            o.jobs = jobs;
            return {};
        }
        if (n == "codepage") {
            if (ascii_lowered(value) == "header") {
                code_page_ = code_page_of_header;
                return {};
            }
            if (!strict_number(value, 0xFFFFFFFFu, code_page_) || !code_page_known(code_page_))
                return "--codepage takes " + code_page_list(" to ", " or ") + ", or header, not '" +
                       std::string(value) + "'";
            return {};
        }
        if (opt.value) {
            uint32_t blank_lines = 0;
            uint32_t* target = n == "first" ? &s.first_heading : n == "end" ? &s.end_heading : n == "width" ? &s.width
                             : n == "margin" ? &s.margin : &blank_lines;
            const uint32_t most = n == "margin" ? max_margin : 0xFFFFFFFFu;
            if (!strict_number(value, most, *target))
                return shown + " needs a whole number from 0 to " + std::to_string(most) + ", not '" +
                       std::string(value) + "'";
            if (target == &blank_lines) s.blank_lines = blank_lines_of_number(blank_lines);
        }
        return {};
    }

    const int argc_;
    const char* const* argv_;
    CommandLine& cl_;
    int at_ = 1;
    const char* mode_option_ = nullptr;  // --list, --batch or --range, once given
    bool after_dashes_ = false;
    bool named_settings_ = false;
    bool utf8_ = false;
    bool pictures_asked_ = false;
    uint32_t code_page_ = 0;
};

// What the options ask that cannot be: the first mistake, or empty.
std::string mistake_of_combination(const Settings& s, const OptionReader& r) {
    // HTML and Markdown are always UTF-8.
    const FormatName& f = format_name(s.format);
    if (r.code_page() != 0 && !r.utf8() && f.text) return "--codepage says what --encoding utf-8 decodes from; give both";
    if (!f.text && s.lf_line_ends) return "--lf is for text: HTML, Markdown and e-books always have LF line ends";
    if (f.text && r.pictures_asked())
        return "--pictures is for HTML and Markdown (--format html or markdown): text has no pictures";
    if (!f.pictures && r.pictures_asked())
        return "--pictures is for HTML and Markdown: an e-book holds its pictures as files of its own";
    return {};
}

// An --out-dir run: every argument from `next` on is a help file or a
// folder to search; the reason when the run cannot be, else empty.
std::string take_inputs(int next, int argc, const char* const* argv, bool pictures_asked, Options& o) {
    Settings& s = o.settings;
    for (int i = next; i < argc; ++i) o.inputs.push_back(argv[i]);
    if (o.inputs.empty()) return "--out-dir needs the help files or folders to convert after it";
    for (const std::string& in : o.inputs)
        if (in == "-") return "--out-dir reads files and folders, not standard input ('-')";
    if (s.mode == Mode::batch) return "--out-dir and --batch cannot be combined";
    // A library's pages share a folder: their pictures are files there,
    // and no page gets a marker (an earlier one is still removed): a
    // site's reader has no use for them, and the library page, written
    // last, says that the run is complete.
    if (!pictures_asked) s.pictures = Pictures::files;
    if (s.format != Format::text) o.no_marker = true;
    return {};
}

// The positional form from `first` on: two paths, then up to eight
// numbers (those past the tenth argument change nothing); the reason when
// they cannot be, else empty.
std::string take_positions(int first, int argc, const char* const* argv, const OptionReader& r, CommandLine& cl) {
    Options& o = cl.options;
    Settings& s = o.settings;
    auto arg = [&](int n) -> const char* { return first + n - 1 < argc ? argv[first + n - 1] : nullptr; };
    cl.paths = (arg(1) ? 1 : 0) + (arg(2) ? 1 : 0);
    if (arg(1)) o.help_path = arg(1);
    if (arg(2)) o.output_path = arg(2);
    // An option in the output's place is a slip (ipftext MANUAL.INF --help):
    // running would write the whole text into a file of that name.
    if (const std::string_view out = o.output_path; !r.after_dashes() && out.size() > 1 && out[0] == '-') {
        if (names_an_option(out)) return "the output path '" + o.output_path + "' is an option; options go before the paths";
        return "the output path '" + o.output_path +
               "' begins with -; options go before the paths, and a path that begins with - goes after --, as in: "
               "ipftext -- " + o.help_path + " " + o.output_path;
    }
    static const char* const position_names[] = {"MODE", "FIRST", "END", "WIDTH", "MARGIN", "BLANKS", "XREF", "CHILD"};
    for (int n = 3; n <= 10 && arg(n); ++n)
        if (!reads_as_number(arg(n))) {
            // A path where a number belongs is a slip (a glob, swapped
            // words, an option after the paths): running would write into
            // the wrong file.
            std::string why = "'";
            why += arg(n);
            why += "' is not a number, but stands where ";
            why += position_names[n - 3];
            why += " belongs: only numbers follow the two paths";
            if (arg(n)[0] == '-') why += "; options go before the paths";
            return why;
        }
    if (r.named_settings() && arg(3)) return "settings are given by name or by position after the two paths, not both";
    // Any number past the last mode or policy names the last; only 1 turns
    // a switch on.
    auto number = [&](int n, uint32_t otherwise) { return arg(n) ? parse_number(arg(n)) : otherwise; };
    s.mode = mode_of_number(number(3, static_cast<uint32_t>(s.mode)));
    s.first_heading = number(4, s.first_heading);
    s.end_heading = number(5, s.end_heading);
    s.width = number(6, s.width);
    s.margin = number(7, s.margin);
    s.blank_lines = blank_lines_of_number(number(8, static_cast<uint32_t>(s.blank_lines)));
    if (arg(9)) s.expand_links = parse_number(arg(9)) == 1;
    if (arg(10)) s.child_continuation = parse_number(arg(10)) == 1;
    if (s.pictures == Pictures::files && o.output_path == "-")
        return "--pictures files writes the pictures beside the output file: standard output holds them inline only";
    return {};
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine cl;
    Options& o = cl.options;
    auto usage_error = [&](std::string why) {
        cl.action = CommandLine::Action::usage_error;
        cl.error = std::move(why);
        return cl;
    };
    OptionReader options(argc, argv, cl);
    std::string mistake = options.read();
    if (cl.action == CommandLine::Action::help) return cl;
    if (mistake.empty()) mistake = mistake_of_combination(o.settings, options);
    if (!mistake.empty()) return usage_error(mistake);
    if (options.utf8() || o.settings.format != Format::text)
        o.settings.code_page = options.code_page() != 0 ? options.code_page() : code_page_of_file;
    if (cl.action != CommandLine::Action::convert) return cl;

    if (o.list_archives) {
        if (o.archive()) return usage_error("--list-archives and --out-dir cannot be combined");
        for (int i = options.next(); i < argc; ++i) o.inputs.push_back(argv[i]);
        if (o.inputs.empty()) return usage_error("--list-archives needs the archives to list after it");
        return cl;
    }
    if (o.archive()) {
        if (std::string why = take_inputs(options.next(), argc, argv, options.pictures_asked(), o); !why.empty())
            return usage_error(why);
        cl.paths = 2;
        return cl;
    }
    if (o.jobs != 0 || o.quiet) return usage_error("--jobs and --quiet go with --out-dir");
    if (std::string why = take_positions(options.next(), argc, argv, options, cl); !why.empty()) return usage_error(why);
    return cl;
}

namespace {

// Whether s is valid UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = static_cast<unsigned char>(s[i]) < 0x80 ? 1 : utf8_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string marker_name(const std::string& output_path, std::string_view separators) {
    // Four bytes go, but never more than the name after the last
    // separator, and never part of a character of a UTF-8 path.
    const size_t name_at = output_path.find_last_of(separators) + 1;  // npos + 1 is 0
    size_t keep = output_path.size() - name_at >= 4 ? output_path.size() - 4 : name_at;
    if (valid_utf8(output_path))
        while (keep > name_at && (static_cast<unsigned char>(output_path[keep]) & 0xC0) == 0x80) --keep;
    return output_path.substr(0, keep) + ".&&&";
}

std::span<const OptionSpec> command_line_options() { return named; }

std::string options_help(std::string_view code_page_lines) {
    const Settings defaults;
    auto default_of = [&](std::string_view field) -> uint32_t {
        if (field == "first_heading") return defaults.first_heading;
        if (field == "width") return defaults.width;
        if (field == "margin") return defaults.margin;
        return 0;
    };
    std::string help;
    const std::string indent(20, ' ');
    for (const OptionSpec& o : named) {
        if (!o.help) continue;
        std::string left = o.short_form ? std::string("-") + o.short_form + ", " : std::string(4, ' ');
        left += "--";
        left += o.name;
        if (*o.shown_value) {
            left += ' ';
            left += o.shown_value;
        }
        help += "  " + left + std::string(left.size() < 18 ? 18 - left.size() : 2, ' ');
        std::string text = o.help;
        if (const size_t at = text.find("{default}"); at != std::string::npos)
            text.replace(at, 9, std::to_string(default_of(o.field)));
        if (const size_t at = text.find("{formats}"); at != std::string::npos)
            text.replace(at, 9, format_list(" (default)"));
        for (size_t from = 0;;) {
            const size_t end = text.find('\n', from);
            help.append(text, from, end == std::string::npos ? std::string::npos : end - from);
            help += '\n';
            if (end == std::string::npos) break;
            help += indent;
            from = end + 1;
        }
        // The code pages, after the option that names them.
        if (std::string_view(o.name) == "codepage") help += code_page_lines;
    }
    return help;
}

}  // namespace ipf
