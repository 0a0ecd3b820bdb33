/*
 * Turns one help file held in memory into one output file, and each outcome into an exit status, a
 * message and warnings for the caller to print. convert_into opens the output, checks it, removes
 * the old marker, empties the file, lets the converter write through Tap and PictureFiles, then
 * closes the output and makes the marker. The other route is split in two: prepare_whole_output
 * checks the target and clears its marker, then write_whole_output puts finished bytes in its
 * place through a temporary file. Both keep one order, old marker gone, bytes written, new marker
 * made, so that a marker stands for a finished output.
 */
#include "program/conversion.h"

#include <optional>

namespace ipf {

namespace sys = platform;

namespace {

// Passes the text on to the output file, and notes that some was written.
class Tap : public Sink {
public:
    // Both references belong to the caller and must outlive the Tap; convert_into declares the
    // output and the flag before it.
    Tap(Sink& next, bool& wrote) : next_(next), wrote_(wrote) {}
    bool write(const char* data, size_t len) override {
        // Set before the write is tried, and never cleared: bytes that the output then refuses
        // count as written, a call with no bytes does not.
        wrote_ = wrote_ || len > 0;
        return next_.write(data, len);
    }

private:
    Sink& next_;
    bool& wrote_;
};

// The pictures of a page as files of a folder beside it, each written
// whole; the folder is made with the first.
class PictureFiles : public SideOutput {
public:
    PictureFiles(const std::string& output_path, bool force)
        : folder_(pictures_folder_of(output_path)), force_(force) {}
    // A false return leaves the reason in error_, where convert_into finds it after convert ends
    // and so tells a picture's failure from one of the page itself. made_ is set only once the
    // folder stands, so a folder that could not be made is tried again with the next picture.
    bool entry(EntryKind, std::string_view name, const char* data, size_t size) override {
        if (!made_) {
            error_ = make_output_folder(folder_);
            if (!error_.empty()) return false;
            made_ = true;
        }
        // Each picture overwrites error_, which therefore speaks of the latest one only.
        error_ = write_whole_file(folder_ + "/" + std::string(name), std::string(data, size), force_);
        return error_.empty();
    }
    // The link is relative, since the page and the folder lie side by side: for a page
    // "out/a.html" the folder is "out/a.pictures", and the picture "p.png" gets
    // "a.pictures/p.png". Only the folder's name goes through url_of; the picture's is appended as
    // it comes.
    std::string address(std::string_view name) const override {
        return url_of(to_utf8(from_utf8(folder_).filename())) + "/" + std::string(name);
    }
    const std::string& error() const { return error_; }

private:
    std::string folder_;
    bool force_;
    bool made_ = false;
    std::string error_;
};

}  // namespace

// By way of a u8string, because a path made from a plain string would be read in the system's
// narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path from_utf8(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }

// The generic form puts / between the parts on Windows too.
std::string to_utf8(const std::filesystem::path& p) {
    const std::u8string u = p.generic_u8string();
    return std::string(u.begin(), u.end());
}

// Only the last extension goes, so "a.html" and "a.md" in one folder share "a.pictures". A name
// that is nothing but a leading dot and letters has no extension to lose: ".html" gives
// ".html.pictures".
std::string pictures_folder_of(const std::string& output_path) {
    const std::filesystem::path p = from_utf8(output_path);
    return to_utf8(p.parent_path() / from_utf8(to_utf8(p.stem()) + ".pictures"));
}

std::string margin_message(uint32_t margin) {
    return "margin " + std::to_string(margin) + " is wider than " + std::to_string(max_margin);
}

std::string refusal_to_replace(const std::string& path, const std::string& out_name, const sys::FileId& help_id,
                               bool force) {
    sys::FileId id;
    switch (sys::kind_of(path, false, &id)) {
        case sys::PathKind::link:
            return "will not write " + out_name + ": it is a symbolic link, which is not written through";
        // The identity test stands before the one for force, so --force cannot make a run
        // overwrite the help file it reads.
        case sys::PathKind::regular:
            if (id == help_id) return "cannot write output file " + out_name + ": it is the help file itself";
            if (!force && sys::begins_like_help_file(path, id))
                return "will not replace output file " + out_name +
                       ": it is an OS/2 help file (it begins with \"HSP\"); --force replaces it";
            return {};
        // Nothing at the path, or something that is neither a link nor a regular file, is no
        // reason to refuse here; the later opening or putting in place has to report what goes
        // wrong with it.
        default:
            return {};
    }
}

std::string make_output_folder(const std::string& folder) {
    if (sys::kind_of(folder, false) == sys::PathKind::link)
        return "will not write into the folder '" + folder + "': it is a symbolic link, which is not written through";
    // With an error_code the failure comes back as a value instead of an exception. A folder that
    // already exists is no error, and missing parents are made as well.
    std::error_code ec;
    std::filesystem::create_directories(from_utf8(folder), ec);
    if (ec) return "cannot make the folder '" + folder + "': " + ec.message();
    return {};
}

std::string write_whole_file(const std::string& path, const std::string& bytes, bool force) {
    const std::string out_name = "'" + path + "'";
    // No help file is known here, so a blank id is passed: the refusals that matter are those for
    // a link and for a help file in the way.
    if (std::string refusal = refusal_to_replace(path, out_name, sys::FileId{}, force); !refusal.empty())
        return refusal;
    sys::OutputFile out;
    std::string why;
    if (out.open_temporary(path, why) != sys::OutputFile::Opened::ok) return "cannot write " + out_name + ": " + why;
    if (!out.write(bytes.data(), bytes.size())) return "writing " + out_name + " failed: " + out.error();
    if (!out.put_in_place(why)) return "cannot write " + out_name + ": " + why;
    return {};
}

// Gives one warning at most. whole counts only when help_file is true, and found.found only
// chooses the wording: above 0 the message states held and stated, at 0 it falls back to the
// general one.
std::vector<std::string> warnings_of_bytes(bool help_file, bool whole, const RecoveredSections& found,
                                           const std::string& help_name) {
    std::vector<std::string> warnings;
    if (!help_file) {
        warnings.push_back(help_name + " does not look like an OS/2 help file (it does not begin with \"HSP\"); "
                                       "converting it anyway");
    } else if (!whole) {
        if (found.found > 0)
            warnings.push_back(help_name + " is cut short: " + std::to_string(found.held) + " of " +
                               std::to_string(found.stated) + " sections recovered from the bytes that remain");
        else
            warnings.push_back(help_name + " is cut short or damaged (parts that its header points to lie past "
                                           "its end); converting what it holds");
    }
    return warnings;
}

std::string code_page_warning(const Settings& settings, uint32_t named, uint32_t decoded, const std::string& help_name) {
    // A code page that the user chose is never remarked on. With the file's own setting, a header
    // naming 437 and words decoded from 850 give the warning; 850 and 850 give none.
    if (settings.code_page != code_page_of_file || decoded == named) return {};
    return help_name + " names code page " + std::to_string(named) + ", but its words are written in " +
           std::to_string(decoded) + ": decoded from " + std::to_string(decoded) + " (--codepage header decodes from " +
           std::to_string(named) + ")";
}

std::string prepare_whole_output(const std::string& path, const sys::FileId& help_id, bool force) {
    const std::string out_name = "'" + path + "'";
    if (std::string refusal = refusal_to_replace(path, out_name, help_id, force); !refusal.empty()) return refusal;
    // A marker left by an earlier run would certify what this run writes
    // before it is complete.
    const std::string marker = marker_name(path);
    sys::FileId earlier;  // an earlier output, which a marker name may name too
    // For a path such as "book.&&&" the marker's name is the path itself: the last four bytes go
    // and the same four come back. The id lets remove_marker tell that case.
    sys::kind_of(path, true, &earlier);
    std::string why;
    if (!sys::remove_marker(marker, earlier, help_id, why))
        return "cannot remove the marker '" + marker + "' of an earlier run: " + why;
    return {};
}

Conversion write_whole_output(const Options& o, const std::string& path, const char* data, size_t size,
                              const sys::FileId& help_id) {
    Conversion c;
    const std::string out_name = "'" + path + "'";
    sys::OutputFile output;
    std::string why;
    // Each branch runs only if the step before it worked, and make_marker stands last in its
    // condition, so it is called only after the output is in place and when the mode and
    // --no-marker allow it. Its failure is a warning; the status stays 0.
    if (output.open_temporary(path, why) != sys::OutputFile::Opened::ok) {
        c.status = 2;
        c.error = "cannot write output file " + out_name + ": " + why;
    } else if (!output.write(data, size)) {
        c.status = 74;
        c.error = "writing " + out_name + " failed: " + output.error();
    } else if (!output.put_in_place(why)) {
        c.status = 74;
        c.error = "writing " + out_name + " failed: " + why;
    } else if (const Mode mode = o.settings.mode; mode != Mode::listing && mode != Mode::batch && !o.no_marker &&
                                                 !sys::make_marker(marker_name(path), output.id(), help_id, why)) {
        c.warnings.push_back("the output is complete, but its marker '" + marker_name(path) +
                             "' could not be made: " + why);
    }
    return c;
}

Conversion convert_into(const Options& o, const sys::FileBytes& bytes, const sys::FileId& help_id,
                        const std::string& help_name, const std::string& output_path) {
    Conversion c;
    // Moves c out with the warnings gathered so far, so c is spent afterwards: every call must be
    // returned at once.
    auto fail = [&](int status, std::string message) {
        c.status = status;
        c.error = std::move(message);
        return std::move(c);
    };
    const bool to_stdout = output_path == "-";
    std::string why;
    const std::string out_name = to_stdout ? "standard output" : "'" + output_path + "'";
    const std::string cannot = "cannot write " + (to_stdout ? out_name : "output file " + out_name) + ": ";
    sys::OutputFile output;
    // An e-book is a zip file: its bytes on a terminal are noise.
    if (to_stdout && o.settings.format == Format::epub && sys::output_is_terminal())
        return fail(64, "an e-book (--format epub) is a zip file, not for a terminal: name an output file, "
                        "or send standard output to a file or a program");
    // Opening leaves the old contents alone. The checks that follow still read them, and a refusal
    // must not cost the user the file.
    if ((to_stdout ? output.open_standard_output(help_id, why) : output.open(output_path, help_id, why)) !=
        sys::OutputFile::Opened::ok)
        return fail(2, cannot + why);
    // Swapped paths or a glob name a help file as the output: it is what
    // the user came to rescue, so it is never emptied unasked.
    if (!o.force && output.regular() && sys::begins_like_help_file(output_path, output.id()))
        return fail(2, "will not replace output file " + out_name +
                           ": it is an OS/2 help file (it begins with \"HSP\"); were the paths swapped? "
                           "--force replaces it");
    const bool help_file = looks_like_help_file(bytes.bytes(), bytes.size);
    // The tables are looked at only when the bytes begin as a help file does, and sections are
    // counted only for a damaged file with recovery switched on.
    const bool whole = help_file && tables_inside_file(bytes.bytes(), bytes.size);
    c.warnings = warnings_of_bytes(help_file, whole,
                                   help_file && !whole && o.settings.recover ? recovered_sections(bytes.bytes(), bytes.size)
                                                                            : RecoveredSections{},
                                   help_name);
    // Settings that end the run do so before the output loses anything.
    if (check(o.settings) == Status::margin_too_wide) return fail(64, margin_message(o.settings.margin));
    // A marker left by an earlier run would certify what this run writes
    // before it is complete: it goes before the output is emptied, and a
    // conversion that succeeds makes it again as its last act.
    const std::string marker = marker_name(output_path);
    if (output.regular() && !sys::remove_marker(marker, output.id(), help_id, why))
        return fail(2, "cannot remove the marker '" + marker + "' of an earlier run: " + why);
    // From here on the earlier contents are gone, so refusals that should spare them belong above.
    if (!output.empty(why)) return fail(2, cannot + why);

    bool wrote = false;
    Tap tap(output, wrote);
    // Stays empty for standard output, which has no place for a folder beside it: "-" would give
    // "-.pictures".
    std::optional<PictureFiles> pictures;
    if ((o.settings.format == Format::html || o.settings.format == Format::markdown) &&
        o.settings.pictures == Pictures::files && !to_stdout)
        pictures.emplace(output_path, o.force);
    const Result r = convert(bytes.bytes(), bytes.size, o.settings, tap, {}, nullptr, pictures ? &*pictures : nullptr);
    // A conversion that failed before it wrote anything (memory refused at
    // the start of a page) leaves no empty file behind.
    const bool pictures_failed = pictures && !pictures->error().empty();
    if ((r.status == Status::out_of_memory || r.status == Status::failed || pictures_failed) && output.regular() &&
        !wrote) {
        // Closed before the removal, since Windows generally will not delete a file that is open.
        // The reason is not kept: the failure of the conversion is what gets reported.
        output.close(why);
        sys::remove_empty_file(output_path, output.id());
    }
    // There is no default: a status without a case of its own would go on to the closing and the
    // marker below as if it had succeeded.
    switch (r.status) {
        case Status::ok:
            break;
        case Status::margin_too_wide:
            return fail(64, margin_message(o.settings.margin));
        case Status::sink_failed:
            // A failed picture is asked about first, because the output may then have no error of
            // its own to show.
            if (pictures_failed) return fail(74, pictures->error());
            if (output.reader_gone()) return fail(74, "");  // ipftext X.INF - | head: the reader has what it wanted
            // The output took every byte: the e-book's zip refused one.
            if (output.error().empty() && o.settings.format == Format::epub)
                return fail(74, "writing " + out_name + " failed: the e-book would pass 4 GiB, the most that its zip "
                                "file holds");
            return fail(74, "writing " + out_name + " failed: " + output.error());
        case Status::out_of_memory:
            return fail(71, "out of memory converting " + help_name);
        case Status::failed:
            return fail(70, "converting " + help_name + " stopped on an internal failure; the output is incomplete");
        case Status::unknown_code_page:  // the command line takes none
            return fail(64, "code page " + std::to_string(o.settings.code_page) + " is not known");
        case Status::unknown_format:  // nor this
            return fail(64, "the output format is not known");
    }
    // Closing can still fail after every write was accepted, so the marker waits for it. The
    // output's regular() and id() are asked again after this.
    if (!output.close(why)) return fail(74, "writing " + out_name + " failed: " + why);
    c.next = r.next;
    c.title = r.title;
    c.language = r.language;
    if (std::string w = code_page_warning(o.settings, header_code_page(bytes.bytes(), bytes.size), r.code_page, help_name);
        !w.empty())
        c.warnings.push_back(std::move(w));
    // A marker certifies a regular file; a device or a pipe has no end to
    // mark; batch mode and the listing make none.
    const Mode mode = o.settings.mode;
    if (mode != Mode::listing && mode != Mode::batch && output.regular() && !o.no_marker &&
        !sys::make_marker(marker, output.id(), help_id, why))
        c.warnings.push_back("the output is complete, but its marker '" + marker + "' could not be made: " + why);
    return c;
}

}  // namespace ipf
