// Prints the table of pinned outputs for the corpus folder given (or the
// default one) and the generated files:
//   build/ipftext_goldens > tests/golden/outputs.tsv
#include <cstdio>

#include "golden.h"

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : IPFTEXT_CORPUS;
    // A table without the corpus would drop every corpus row from the
    // pinned outputs when it is written over them.
    const auto files = golden::corpus_files(dir);
    if (files.empty()) {
        std::fprintf(stderr, "ipftext_goldens: no help files in %s: no table printed\n", dir.c_str());
        return 1;
    }
    for (const auto& [name, bytes] : golden::generated_files())
        for (const auto& r : golden::rows(name, bytes)) std::printf("%s\n", r.line().c_str());
    for (const auto& name : files)
        for (const auto& r : golden::rows(name, golden::slurp(dir + "/" + name))) std::printf("%s\n", r.line().c_str());
    return 0;
}
