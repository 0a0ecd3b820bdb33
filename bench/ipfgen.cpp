// Writes help files: the small example manual that the README converts, or
// a large synthetic manual of a given size (in megabytes of 10^6 bytes) for
// the benchmark.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fixture.h"
#include "synthetic.h"

namespace {

bool write_file(const char* path, const std::string& bytes) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--accents") == 0) {
        if (!write_file(argv[2], bench::accented_help_file())) {
            std::perror(argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--example") == 0) {
        if (!write_file(argv[2], bench::example_help_file())) {
            std::perror(argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--size") == 0) {
        char* end = nullptr;
        const double mb = std::strtod(argv[2], &end);
        if (end == argv[2] || *end != '\0' || !(mb > 0) || mb > 1e4) {
            std::fprintf(stderr, "ipfgen: --size needs a number of megabytes above 0, not '%s'\n", argv[2]);
            return 2;
        }
        const std::string bytes = bench::synthetic_help_file(static_cast<size_t>(mb * 1e6));
        if (!write_file(argv[3], bytes)) {
            std::perror(argv[3]);
            return 1;
        }
        // A help file holds at most 65535 headings and sections, which the
        // generator reaches at about 57 MB.
        if (static_cast<double>(bytes.size()) < mb * 1e6 * 0.99)
            std::fprintf(stderr, "ipfgen: made %.1f MB, the most that 65535 headings and sections hold\n",
                         static_cast<double>(bytes.size()) / 1e6);
        return 0;
    }
    std::fputs("usage: ipfgen --example FILE | --accents FILE | --size MEGABYTES FILE\n", stderr);
    return 2;
}
