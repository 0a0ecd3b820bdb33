#include "program/cmdline.h"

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

struct Named {
    const char* name;   // the long form, without its dashes
    char short_form;    // 0 when there is none
    bool takes_number;
};

const Named named[] = {
    {"list", 'l', false}, {"batch", 0, false}, {"range", 0, false}, {"first", 0, true},  {"end", 0, true},
    {"width", 'w', true}, {"margin", 'm', true}, {"blanks", 0, true}, {"xref", 'x', false}, {"child", 'c', false},
    {"help", 'h', false}, {"version", 'V', false},
};

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine cl;
    Settings& s = cl.options.settings;
    auto usage_error = [&](std::string why) {
        cl.action = CommandLine::Action::usage_error;
        cl.error = std::move(why);
        return cl;
    };
    const char* mode_option = nullptr;
    bool named_settings = false;
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.size() < 2 || a[0] != '-') break;  // "-" alone is a path: standard input or output
        // --name, --name=N, --name N; -x, -w N, -wN
        const Named* opt = nullptr;
        std::string_view value;
        bool has_value = false;
        if (a[1] == '-') {
            std::string_view name = a.substr(2);
            if (size_t eq = name.find('='); eq != std::string_view::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                has_value = true;
            }
            for (const Named& n : named)
                if (name == n.name) opt = &n;
        } else {
            for (const Named& n : named)
                if (n.short_form != 0 && a[1] == n.short_form) opt = &n;
            if (opt && a.size() > 2) {
                value = a.substr(2);
                has_value = true;
            }
        }
        if (!opt) return usage_error("unknown option '" + std::string(a) + "'");
        const std::string shown = std::string("--") + opt->name;
        if (!opt->takes_number && has_value) return usage_error(shown + " takes no value");
        if (opt->takes_number && !has_value) {
            if (i + 1 >= argc) return usage_error(shown + " needs a number");
            value = argv[++i];
        }
        const std::string_view n = opt->name;
        if (n == "help") cl.action = CommandLine::Action::help;
        if (n == "version" && cl.action != CommandLine::Action::help) cl.action = CommandLine::Action::version;
        if (n == "list" || n == "batch" || n == "range") {
            if (mode_option && mode_option != opt->name)
                return usage_error("--" + std::string(mode_option) + " and " + shown + " cannot be combined");
            mode_option = opt->name;
            s.pfunc = n == "list" ? 1 : n == "batch" ? 2 : 3;
        }
        if (n == "xref") s.xref = 1;
        if (n == "child") s.dochild = 1;
        if (opt->takes_number) {
            uint32_t* target = n == "first" ? &s.starthd : n == "end" ? &s.endhd : n == "width" ? &s.setlen
                             : n == "margin" ? &s.mgin : &s.headblank;
            const uint32_t most = n == "margin" ? max_margin : 0xFFFFFFFFu;
            if (!strict_number(value, most, *target))
                return usage_error(shown + " needs a whole number from 0 to " + std::to_string(most) + ", not '" +
                                   std::string(value) + "'");
        }
        if (n != "help" && n != "version") named_settings = true;
    }
    if (cl.action != CommandLine::Action::convert) return cl;

    // The positional form: two paths, then up to eight numbers; those past
    // the tenth argument change nothing.
    const int first = i;
    auto arg = [&](int n) -> const char* { return first + n - 1 < argc ? argv[first + n - 1] : nullptr; };
    cl.paths = (arg(1) ? 1 : 0) + (arg(2) ? 1 : 0);
    if (arg(1)) cl.options.help_path = arg(1);
    if (arg(2)) cl.options.output_path = arg(2);
    if (named_settings && arg(3))
        return usage_error("settings are given by name or by position after the two paths, not both");
    uint32_t* by_position[] = {&s.pfunc, &s.starthd, &s.endhd, &s.setlen, &s.mgin, &s.headblank, &s.xref, &s.dochild};
    for (int n = 3; n <= 10; ++n)
        if (arg(n)) *by_position[n - 3] = parse_number(arg(n));
    return cl;
}

namespace {

// Whether s is valid UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t v = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            v = v << 6 | (d & 0x3F);
        }
        static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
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

}  // namespace ipf
