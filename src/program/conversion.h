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
#include "shelf/paths.h"

namespace ipf {

struct Conversion {
    int status = 0;      // the program's exit status: 0, 2, 64, 70, 71 or 74
    std::string error;   // what went wrong, when status is not 0; empty for a quiet failure
    std::vector<std::string> warnings;  // in the order they arose
    uint32_t next = 0;   // batch mode's next heading
    std::string title;   // a page's or an e-book's, in UTF-8: Result::title
    std::string language;  // a page's or an e-book's: Result::language
};

// Converts bytes, read from help_name (a phrase such as "help file 'a.inf'")
// whose file is help_id, into output_path ("-": standard output), as the
// options ask: the file itself is emptied and written. The caller prints
// what it reports. A page whose pictures are files writes them into
// pictures_folder_of the output.
Conversion convert_into(const Options& o, const platform::FileBytes& bytes, const platform::FileId& help_id,
                        const std::string& help_name, const std::string& output_path);

// What a help file's bytes warn of before it converts, as they said it
// (ShelfOutcome: help_file, whole, recovered): that they do not begin as a
// help file does, or are cut short.
std::vector<std::string> warnings_of_bytes(bool help_file, bool whole, const RecoveredSections& recovered,
                                           const std::string& help_name);
// What a book decoded from another code page than its header names
// (`named`) says; empty when it was not.
std::string code_page_warning(const Settings& settings, uint32_t named, uint32_t decoded, const std::string& help_name);

// An output written whole (a page or an e-book of an --out-dir run): first
// what stands at path is checked as refusal_to_replace does and an earlier
// run's marker removed (the reason when it may not be written); then it is
// written under a temporary name, renamed into place, and marked.
std::string prepare_whole_output(const std::string& path, const platform::FileId& help_id, bool force);
Conversion write_whole_output(const Options& o, const std::string& path, const char* data, size_t size,
                              const platform::FileId& help_id);

// Why an output of a whole-or-nothing writing may not replace what is at
// path: a link, or (unless forced) a help file, or the help file itself;
// empty when it may. out_name is the path as messages show it.
std::string refusal_to_replace(const std::string& path, const std::string& out_name, const platform::FileId& help_id,
                               bool force);

// Makes a folder that outputs go into (a page's pictures, the search's
// parts), unless it is a symbolic link: what the run writes stays where it
// was asked to go. Why not, or empty.
std::string make_output_folder(const std::string& folder);

// Writes bytes to path whole or not at all, with the same refusals; the
// reason when it could not.
std::string write_whole_file(const std::string& path, const std::string& bytes, bool force);

// Paths are UTF-8 strings in the program, with / between their parts.
std::filesystem::path from_utf8(const std::string& s);
std::string to_utf8(const std::filesystem::path& p);

// The folder that holds the pictures of a page written to output_path, when
// they are files: beside it, named as it is without its last extension and
// with ".pictures" ("MANUAL.INF.html": "MANUAL.INF.pictures").
std::string pictures_folder_of(const std::string& output_path);

// "margin N is wider than 1000000".
std::string margin_message(uint32_t margin);

}  // namespace ipf
