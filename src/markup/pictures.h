// The pictures of a page: each as the page shows it (its size and data:
// URI, or why it cannot be shown), the ones it shows more than once written
// once and referred to, and none past the page's budget.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "helpfile/picture.h"
#include "markup/book.h"
#include "markup/png.h"
#include "parallel/threads.h"

namespace ipf {

// What a page may show of pictures: the bytes of their rows, each distinct
// picture counted once. It bounds the page (a PNG is rarely larger than its
// rows) and the memory that the pictures shown more than once hold, however
// often a damaged file shows them; the largest page of real manuals holds
// less than a tenth of it.
inline constexpr uint64_t page_picture_budget = uint64_t{256} << 20;

// The pictures that an e-book holds as files at most: a zip holds at most
// 65,535 files, and its documents need the rest. Pictures past it are
// shown as placeholders.
inline constexpr uint32_t ebook_most_pictures = 32768;

// A picture as the page shows it.
struct ShownPicture {
    uint32_t width = 0, height = 0;
    std::string uri;  // its PNG as a data: URI; empty when it cannot be shown
    std::string why;  // why it cannot be shown
    // The number of a picture that the page shows more than once, from 1:
    // it is written once, and each showing refers to it. 0 for a picture
    // shown once.
    uint32_t shared = 0;
};

// Pictures whose rows are larger than this are read one at a time, on any
// thread, and their memory is given back at once: only damaged files hold
// such pictures (the largest of real manuals hold about 2 MB), and several
// threads reading them at once would hold several times their size.
inline constexpr uint64_t large_picture_bytes = uint64_t{8} << 20;

// What reading and writing pictures needs, kept from one picture to the
// next on a thread: a compressor costs much more to make than to use.
struct PictureWorkspace {
    Picture picture;
    std::optional<PngWriter> writer;
    std::string png;
    ShownPicture shown;
    // Gives back the memory of a large picture.
    void release() {
        picture = Picture{};
        png = std::string();
        if (writer) writer->release();
    }
};

class PagePictures {
public:
    // With a side output, every picture is a file of it, up to most_files
    // distinct pictures.
    explicit PagePictures(SideOutput* files, uint32_t most_files = UINT32_MAX) : files_(files), most_files_(most_files) {}

    // A showing of the picture at `offset`, in the page's order.
    void count(const Book& book, uint32_t offset);

    // The pictures read before the page, in the order of their first
    // showing: those shown more than once, and with files, every picture.
    std::vector<uint32_t> to_prepare() const;
    // Reads one of them, on any thread (each of them once); with files, its
    // PNG into png. May throw std::bad_alloc.
    void prepare(const Book& book, uint32_t offset, PictureWorkspace& workspace, std::string& png);
    // Numbers it, and with files hands it to the side output, in the order
    // of to_prepare. False when the side output refused it.
    bool finish(uint32_t offset, const std::string& png);

    // The picture at `offset` when the page has it already, or must not
    // show it; null when it is to be read.
    const ShownPicture* known(uint32_t offset) const;
    // Reads a picture shown once into the thread's workspace, one large
    // picture at a time over all threads. May throw std::bad_alloc.
    const ShownPicture& show(const Book& book, uint32_t offset, PictureWorkspace& workspace) const;

    // The pictures written once for every showing, by their number less 1.
    const std::vector<const ShownPicture*>& shared() const { return shared_; }

private:
    struct Entry {
        uint32_t showings = 0;
        bool past_budget = false;
        bool past_files = false;
        bool prepared = false;  // read before the page, into shown
        ShownPicture shown;
    };
    std::unordered_map<uint32_t, Entry> pictures_;
    std::vector<uint32_t> order_;  // the offsets, in the order of their first showing
    std::vector<const ShownPicture*> shared_;
    uint64_t used_ = 0;
    const ShownPicture past_budget_{0, 0, {}, "past the page's budget for pictures", 0};
    const ShownPicture past_files_{0, 0, {}, "past the most pictures that an e-book holds", 0};
    mutable std::mutex large_;
    SideOutput* files_;
    uint32_t most_files_;
    uint32_t files_written_ = 0;
};

// Reads the pictures that the page reads before it begins (to_prepare), on
// up to workspaces.size() threads, and finishes them in order: Status::ok,
// sink_failed, out_of_memory or failed.
Status prepare_pictures(const Book& book, PagePictures& pictures, PictureWorkspace& workspace,
                        std::vector<PictureWorkspace>& workspaces, const RenderHooks& hooks);

}  // namespace ipf
