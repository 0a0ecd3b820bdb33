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
    if (argc == 3 && std::strcmp(argv[1], "--example") == 0) {
        if (!write_file(argv[2], bench::example_help_file())) {
            std::perror(argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--size") == 0) {
        double mb = std::atof(argv[2]);
        if (mb > 0 && write_file(argv[3], bench::synthetic_help_file(static_cast<size_t>(mb * 1e6)))) return 0;
        std::perror(argv[3]);
        return 1;
    }
    std::fputs("usage: ipfgen --example FILE | --size MEGABYTES FILE\n", stderr);
    return 2;
}
