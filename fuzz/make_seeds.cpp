// Writes the fuzz targets' seed corpora: for the conversion, small help
// files of every kind of content, and those of the parallel rendering's
// tests, with the setting bytes 0 to 7 varied; for the pictures (a second
// folder, when one is named), small pictures of every depth and coding.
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
    if (argc != 2 && argc != 3) {
        std::fputs("usage: ipftext_fuzz_seeds DIR [PICTURE_DIR]\n", stderr);
        return 2;
    }
    if (argc == 3) {
        int k = 0;
        for (const uint16_t bits : {uint16_t{1}, uint16_t{4}, uint16_t{8}, uint16_t{24}})
            for (const uint8_t type : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
                fx::Bitmap bm{7, 5, bits, {}, {}};
                if (bits <= 8)
                    for (uint32_t c = 0; c < (1u << bits); ++c)
                        bm.palette.insert(bm.palette.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c * 3), 9});
                const size_t row = (size_t{bm.width} * bits + 7) / 8;
                for (size_t i = 0; i < row * bm.height; ++i) bm.rows.push_back(static_cast<uint8_t>(i / 3 * 37));
                const fx::Bytes b = fx::bitmap_bytes(bm, {type, 24, 0});
                save(argv[2], k++, std::string(b.begin(), b.end()), "");
            }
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
    // What only pages read, in HTML and Markdown, on one thread and in
    // chunks of 17 bytes.
    const std::string pages[] = {
        std::string("\0\x50\0\x08\0\0\0\0", 8), std::string("\0\x50\0\x10\0\0\0\x04", 8),
        std::string("\x03\x50\0\x08\x02\0\0\x05", 8),
    };
    for (const auto& s : pages) save(argv[1], n++, fx::rich_pages(), s);
    // E-books: a heading that refers to many footnotes, a footnote that
    // only another refers to, a circle of two, and orphan sections.
    fx::HelpBuilder notes;
    fx::Text many("many");
    for (uint16_t k = 0; k < 40; ++k) many.raw(fx::footnote_link(static_cast<uint16_t>(k + 2))).w("n").raw(fx::link_end());
    notes.heading(1, "One", {notes.section(many)});
    notes.heading(1, "Two", {notes.section(fx::Text("two").raw(fx::footnote_link(43)).w("outer").raw(fx::link_end()))});
    const uint16_t note = notes.section(fx::Text("a note"));
    for (uint16_t k = 0; k < 40; ++k) notes.heading(0, "", {note});
    notes.heading(0, "", {notes.section(fx::Text("inner"))});
    notes.heading(0, "", {notes.section(fx::Text("outer").raw(fx::footnote_link(42)).w("inner").raw(fx::link_end()))});
    notes.heading(0, "", {notes.section(fx::Text("circle").raw(fx::footnote_link(45)).w("b").raw(fx::link_end()))});
    notes.heading(0, "", {notes.section(fx::Text("circle").raw(fx::footnote_link(44)).w("a").raw(fx::link_end()))});
    notes.section(fx::Text("an orphan"));
    for (const auto& s : {std::string("\0\x50\0\x18\0\0\0\0", 8), std::string("\0\x50\0\x18\0\0\0\x04", 8)})
        save(argv[1], n++, notes.bytes(), s);
    return 0;
}
