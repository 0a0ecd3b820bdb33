// The archive mode: every help file of the inputs (files, and folders
// searched through) converted into an output folder, side by side.
#pragma once

#include <cstdio>
#include <string>

#include "program/cmdline.h"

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

}  // namespace ipf
