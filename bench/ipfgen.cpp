// Writes help files: the small example manual that the README converts, a
// large synthetic manual of a given size (in megabytes of 10^6 bytes) for
// the benchmark, or a shelf of books that link to each other, each in a
// folder of its own (FOLDER/NNNN/book.inf).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
    // Everything that only pages read (the tests' fixture): emphasis,
    // pictures, linked pictures, footnotes, lists, the index.
    if (argc == 3 && std::strcmp(argv[1], "--rich") == 0) {
        if (!write_file(argv[2], fx::rich_pages())) {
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
    if (argc == 5 && std::strcmp(argv[1], "--shelf") == 0) {
        const long books = std::strtol(argv[2], nullptr, 10), links = std::strtol(argv[3], nullptr, 10);
        if (books < 1 || books > 100000 || links < 0 || links > 100000) {
            std::fputs("ipfgen: --shelf needs 1 to 100000 books and 0 to 100000 links\n", stderr);
            return 2;
        }
        for (long k = 0; k < books; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "%04ld", k);
            const std::filesystem::path folder = std::filesystem::path(argv[4]) / name;
            std::error_code made;
            std::filesystem::create_directories(folder, made);
            const std::string file = (folder / "book.inf").string();
            if (made || !write_file(file.c_str(), bench::shelf_help_file(static_cast<unsigned>(k),
                                                                             static_cast<unsigned>(links)))) {
                std::perror(file.c_str());
                return 1;
            }
        }
        return 0;
    }
    std::fputs("usage: ipfgen --example FILE | --accents FILE | --rich FILE | --size MEGABYTES FILE | --shelf BOOKS LINKS FOLDER\n",
               stderr);
    return 2;
}
