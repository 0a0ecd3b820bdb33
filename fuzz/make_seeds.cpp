// Writes the fuzz target's seed corpus: small help files of every kind of
// content, and those of the parallel rendering's tests, with the setting
// bytes 0 to 7 varied.
#include <cstdio>
#include <string>

#include "fixture.h"

namespace {

void save(const std::string& dir, int n, std::string bytes, std::string settings) {
    bytes.replace(0, settings.size(), settings);
    std::string path = dir + "/seed" + std::to_string(n);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: ipftext_fuzz_seeds DIR\n", stderr);
        return 2;
    }
    const std::string file = fx::sample_help_file();
    const std::string settings[] = {
        std::string("\0\x50\0\x01\0\0\0\0", 8), std::string("\x01\x50\0\x01\0\0\0\0", 8),
        std::string("\x0e\x28\x04\x02\x03\x01\x03\0", 8), std::string("\x02\x05\x02\x02\x01\0\0\0", 8),
        std::string("\x03\xff\x0f\x00\x03\0\0\0", 8), std::string("\x00\x00\x03\x02\x01\0\0\0", 8),
    };
    int n = 0;
    for (const auto& s : settings) save(argv[1], n++, file, s);
    save(argv[1], n++, file.substr(0, 60), settings[0]);
    save(argv[1], n++, file.substr(0, file.size() / 2), settings[2]);
    // The manuals of the parallel rendering's tests, with links followed:
    // pieces that go on after a nested call, in chunks of 1 and 17 bytes.
    const std::string linked[] = {
        std::string("\0\x50\0\x01\x01\0\0\x00", 8), std::string("\0\x50\0\x01\x01\0\0\x05", 8),
        std::string("\0\x28\x02\x02\x03\0\0\x02", 8), std::string("\x02\x50\0\x01\x03\0\0\x07", 8),
    };
    for (const std::string& f : {fx::links_and_orphans(), fx::resumed_state()})
        for (const auto& s : linked) save(argv[1], n++, f, s);
    return 0;
}
