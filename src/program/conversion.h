// One help file, already read, converted into one output file as a run of
// the program does it: the output opened and guarded, the marker removed
// and made again. For a single run and for every file of an archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <ipftext.hpp>

#include "program/cmdline.h"
#include "program/platform.h"

namespace ipf {

struct Conversion {
    int status = 0;      // the program's exit status: 0, 2, 64, 70, 71 or 74
    std::string error;   // what went wrong, when status is not 0; empty for a quiet failure
    std::vector<std::string> warnings;  // in the order they arose
    uint32_t next = 0;   // batch mode's next heading
    std::string title;   // a page's or an e-book's, in UTF-8: Result::title
    std::string language;  // a page's or an e-book's: Result::language
};

// How the output file is written.
enum class Writing {
    in_place,  // the file itself is emptied and written
    // under a temporary name, then renamed into place when whole; an output
    // path that is a link is refused
    whole_or_nothing,
};

// Converts bytes, read from help_name (a phrase such as "help file 'a.inf'")
// whose file is help_id, into output_path ("-": standard output), as the
// options ask. The caller prints what it reports. Links to other help files
// lead where other_books says; `also` sees every byte written, when given.
// A page whose pictures are files writes them into pictures_folder_of the
// output. An e-book shows book_name on its title page, and with
// name_in_title as its subtitle (Settings::book_name).
Conversion convert_into(const Options& o, const platform::FileBytes& bytes, const platform::FileId& help_id,
                        const std::string& help_name, const std::string& output_path, const Tuning& tuning = {},
                        Writing writing = Writing::in_place, const OtherBooks* other_books = nullptr,
                        Sink* also = nullptr, std::string_view book_name = {}, bool name_in_title = false);

// Why an output of a whole-or-nothing writing may not replace what is at
// path: a link, or (unless forced) a help file, or the help file itself;
// empty when it may. out_name is the path as messages show it.
std::string refusal_to_replace(const std::string& path, const std::string& out_name, const platform::FileId& help_id,
                               bool force);

// Writes bytes to path whole or not at all, with the same refusals; the
// reason when it could not.
std::string write_whole_file(const std::string& path, const std::string& bytes, bool force);

// Paths are UTF-8 strings in the program, with / between their parts.
std::filesystem::path from_utf8(const std::string& s);
std::string to_utf8(const std::filesystem::path& p);

// Percent-encodes a relative path for a link, keeping its slashes.
std::string url_of(const std::string& path);
// The path of such a link: url_of undone.
std::string path_of_url(std::string_view url);

// The folder that holds the pictures of a page written to output_path, when
// they are files: beside it, named as it is without its last extension and
// with ".pictures" ("MANUAL.INF.html": "MANUAL.INF.pictures").
std::string pictures_folder_of(const std::string& output_path);

// "margin N is wider than 1000000".
std::string margin_message(uint32_t margin);

}  // namespace ipf
