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

std::string example() {
    using fx::Text;
    fx::HelpBuilder b;
    uint16_t intro = b.section(Text("ipftext turns the compiled help files of OS/2 into plain text.")
                                   .code(fx::LINE)
                                   .w("Each heading is announced by a heading line; its text follows, wrapped to the "
                                      "line width and indented by the margin.")
                                   .code(fx::PARA)
                                   .w("See")
                                   .raw(fx::link(2))
                                   .w("Running it")
                                   .w("for the command line.")
                                   .code(fx::PARA));
    uint16_t files = b.section(Text("A help file holds a table of contents, a dictionary of words, and sections "
                                    "whose text refers to those words by number.")
                                   .code(fx::PARA));
    uint16_t usage = b.section(Text("The two paths come first; the numbers after them choose the mode, the range "
                                    "of headings, the width, the margin and the blank lines.")
                                   .code(fx::PARA)
                                   .raw(fx::margin(4))
                                   .w("ipftext MANUAL.INF MANUAL.TXT")
                                   .code(fx::LINE)
                                   .w("ipftext MANUAL.INF LIST.TXT 1")
                                   .code(fx::LINE)
                                   .raw(fx::margin(0))
                                   .code(fx::PARA));
    uint16_t terms = b.section(Text("Heading line: the title, the heading number, its level and a mark for children.")
                                   .code(fx::PARA));
    uint16_t orphan = b.section(Text("This section belongs to no heading; it is written at the end.").code(fx::PARA));
    (void)orphan;
    b.heading(1, "Introduction", {intro}, true);
    b.heading(2, "Inside a help file", {files});
    b.heading(2, "Running it", {usage});
    b.heading(1, "Glossary", {terms});
    return b.bytes();
}

bool write_file(const char* path, const std::string& bytes) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--example") == 0) {
        if (!write_file(argv[2], example())) {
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
