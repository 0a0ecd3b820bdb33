// One help file, already read, converted into one output file as a run of
// the program does it: the output opened and guarded, the marker removed
// and made again. For a single run and for every file of an archive.
#pragma once

#include <cstdint>
#include <string>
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
    std::string head;    // the first bytes written, up to 4 KiB
};

// Converts bytes, read from help_name (a phrase such as "help file 'a.inf'")
// whose file is help_id, into output_path ("-": standard output), as the
// options ask. The caller prints what it reports.
Conversion convert_into(const Options& o, const platform::FileBytes& bytes, const platform::FileId& help_id,
                        const std::string& help_name, const std::string& output_path, const Tuning& tuning = {});

// "margin N is wider than 1000000".
std::string margin_message(uint32_t mgin);

}  // namespace ipf
