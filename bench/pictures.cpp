// What the PNG writer's deflate level and filters cost and save, on the
// pictures of real help files: every distinct picture of the files named
// (e.g. ../shared/corpus/*), decoded once, then written with each level and
// filter, with the total PNG bytes and the time of one thread.
//
// usage: ipftext_picture_bench FILE...
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "helpfile/helpfile.h"
#include "helpfile/picture.h"
#include "helpfile/section_reader.h"
#include "helpfile/tables.h"
#include "markup/png.h"

namespace {

// The picture offsets that a file's sections show.
struct Offsets : ipf::EscapeConsumer {
    // Borrowed from the caller, one set for each file. A picture shown in several places, plain or
    // linked, leaves one entry there.
    std::set<uint32_t>* found;
    void picture(uint8_t, uint32_t offset) { found->insert(offset); }
    void linked_picture(uint8_t, uint32_t offset) { found->insert(offset); }
};

}  // namespace

// Decodes every picture before any timing starts, so the seconds printed cover PNG writing alone,
// over the same pictures in memory for each setting.
int main(int argc, char** argv) {
    std::vector<ipf::Picture> pictures;
    uint64_t row_bytes = 0;
    for (int k = 1; k < argc; ++k) {
        std::ifstream in(argv[k], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const ipf::ByteView file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const ipf::Document doc(file);
        std::set<uint32_t> offsets;
        // The inner braces initialise the EscapeConsumer base, and the pointer after them sets
        // found.
        Offsets reader{{{}}, &offsets};
        for (uint32_t s = 0; s < doc.hdr.section_count; ++s) ipf::read_section_text(doc.record(s).text, 0, reader);
        const uint32_t base = ipf::pictures_base(file);
        for (const uint32_t offset : offsets) {
            // Stored offsets count from the file's picture base. The sum is made in 64 bits
            // because 32 could wrap: 0xFFFFFFF0 + 0x20 would become 0x10 and point at other data.
            ipf::Picture p;
            // An empty string means success; a picture that gives a reason instead is left out of
            // the totals and the timing.
            if (!ipf::read_picture(file, uint64_t{base} + offset, p).empty()) continue;
            row_bytes += p.rows.size();
            p.blocks_output = {};
            pictures.push_back(std::move(p));
        }
    }
    std::printf("%zu pictures, %.1f MB of rows\n", pictures.size(), static_cast<double>(row_bytes) / 1e6);
    using ipf::PngFilter;
    struct Choice {
        const char* name;
        PngFilter palette, colour;
    };
    const Choice choices[] = {{"none", PngFilter::none, PngFilter::none},
                              {"palette none, true colour Sub", PngFilter::none, PngFilter::sub},
                              {"palette none, true colour Up", PngFilter::none, PngFilter::up},
                              {"palette none, true colour Paeth", PngFilter::none, PngFilter::paeth},
                              {"Paeth", PngFilter::paeth, PngFilter::paeth}};
    std::string png;
    // Five levels by five filter choices give 25 result lines.
    for (const int level : {1, 3, 6, 9, 12}) {
        for (const Choice& c : choices) {
            // Made before the clock starts and reused for all pictures, so its set-up is not
            // timed.
            ipf::PngWriter writer(level, c.palette, c.colour);
            uint64_t palette_bytes = 0, colour_bytes = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const ipf::Picture& p : pictures) {
                // One string serves every write, and its size is added afterwards to the tally for
                // the picture's depth.
                writer.write(p, png);
                (p.bits == 24 ? colour_bytes : palette_bytes) += png.size();
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The longest name has 31 characters, so a field of 32 keeps the columns aligned.
            std::printf("level %2d, %-32s %8.2f MB (palette %.2f, true colour %.2f) in %.3f s\n", level, c.name,
                        static_cast<double>(palette_bytes + colour_bytes) / 1e6, static_cast<double>(palette_bytes) / 1e6,
                        static_cast<double>(colour_bytes) / 1e6, seconds);
        }
    }
}
