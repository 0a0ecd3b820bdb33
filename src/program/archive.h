// The archive mode: every help file of the inputs (files, and folders
// searched through) converted into an output folder, side by side.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "program/cmdline.h"
#include "program/platform.h"

namespace ipf {

// Exit status of an archive run in which some files failed; the others
// were converted.
inline constexpr int some_files_failed = 3;

// Runs the archive mode that the options ask for, writing its progress,
// warnings and summary to err, and returns the exit status: 0 when every
// file was converted (some perhaps with warnings), some_files_failed when
// some were not, 64 for outputs that would overwrite an input or land
// inside a folder being searched (nothing is written then), 2 when the
// output folder cannot be made.
int run_archive(const Options& o, std::FILE* err);

// A help file inside an archive, named as "ARCHIVE//NAME" ("CD.ISO//BOOKS/A.INF",
// its folders parted by '/', archives inside as folders): its bytes, and
// the archive's identity (so that no output may replace the archive). False
// with why when it cannot be read; named false when no existing archive
// begins the path.
bool read_help_file_in_archive(const std::string& path, platform::FileBytes& bytes, platform::FileId& id,
                               std::string& why, bool& named);

// The help files of the archives named, one line each on out: its name
// ("ARCHIVE//NAME"), size and title; problems on err. The exit status.
int list_archives(const std::vector<std::string>& archives, std::FILE* out, std::FILE* err);

}  // namespace ipf
