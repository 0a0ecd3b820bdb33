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
#include "markup/events.h"
#include "markup/png.h"

namespace ipf {

// What a page may show of pictures: the bytes of their rows, each distinct
// picture counted once. It bounds the page (a PNG is rarely larger than its
// rows) and the memory that the pictures shown more than once hold, however
// often a damaged file shows them; the largest page of real manuals holds
// less than a tenth of it.
inline constexpr uint64_t page_picture_budget = uint64_t{256} << 20;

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

// Reads the picture at `offset` from the pictures' base and writes its PNG
// into the workspace, and as a data: URI into `shown` unless it goes to a
// file. May throw std::bad_alloc.
inline void show_picture(const Book& book, uint32_t offset, PictureWorkspace& w, ShownPicture& shown,
                         bool data_uri = true) {
    shown.width = shown.height = shown.shared = 0;
    shown.uri.clear();
    shown.why = read_picture(book.doc.file, uint64_t{book.pictures_at} + offset, w.picture);
    if (!shown.why.empty()) return;
    if (!w.writer) w.writer.emplace();
    w.writer->write(w.picture, w.png);
    if (data_uri) png_data_uri(w.png, shown.uri);
    shown.width = w.picture.width;
    shown.height = w.picture.height;
}

// The same, for a picture that may be large.
inline void show_picture(const Book& book, uint32_t offset, PictureWorkspace& w, ShownPicture& shown,
                         std::mutex& one_large_at_once, bool data_uri = true) {
    if (picture_bytes(book.doc.file, uint64_t{book.pictures_at} + offset) <= large_picture_bytes) {
        show_picture(book, offset, w, shown, data_uri);
        return;
    }
    std::lock_guard lock(one_large_at_once);
    try {
        show_picture(book, offset, w, shown, data_uri);
    } catch (...) {
        w.release();
        throw;
    }
    w.release();
}

class PagePictures {
public:
    // With a side output, every picture is a file of it.
    explicit PagePictures(SideOutput* files) : files_(files) {}

    // A showing of the picture at `offset`, in the page's order.
    void count(const Book& book, uint32_t offset) {
        auto [at, first] = pictures_.try_emplace(offset);
        Entry& e = at->second;
        ++e.showings;
        if (!first) return;
        order_.push_back(offset);
        used_ += picture_bytes(book.doc.file, uint64_t{book.pictures_at} + offset);
        e.past_budget = used_ > page_picture_budget;
    }

    // Reads and writes the pictures shown more than once, numbered in the
    // order of their first showing; with files, every picture, each an
    // entry of the side output. False when the side output refused one.
    // May throw std::bad_alloc.
    bool prepare(const Book& book, PictureWorkspace& workspace) {
        uint32_t files = 0;
        for (const uint32_t offset : order_) {
            Entry& e = pictures_.at(offset);
            if (e.past_budget || (e.showings < 2 && !files_)) continue;
            // Before the page, on one thread: nothing else reads a picture now.
            show_picture(book, offset, workspace, e.shown, files_ == nullptr);
            e.prepared = true;
            const bool large = picture_bytes(book.doc.file, uint64_t{book.pictures_at} + offset) > large_picture_bytes;
            if (e.shown.why.empty() && files_) {
                const std::string name = "picture-" + std::to_string(++files) + ".png";
                if (!files_->entry(EntryKind::picture, name, workspace.png.data(), workspace.png.size())) return false;
                e.shown.uri = files_->address(name);
            }
            if (large) workspace.release();
            if (!e.shown.why.empty() || files_) continue;
            e.shown.shared = static_cast<uint32_t>(shared_.size()) + 1;
            shared_.push_back(&e.shown);
        }
        return true;
    }

    // The picture at `offset` when the page has it already, or must not
    // show it; null when it is to be read.
    const ShownPicture* known(uint32_t offset) const {
        const auto at = pictures_.find(offset);
        if (at == pictures_.end()) return nullptr;
        if (at->second.past_budget) return &past_budget_;
        return at->second.prepared ? &at->second.shown : nullptr;
    }

    // Reads a picture shown once into the thread's workspace, one large
    // picture at a time over all threads.
    const ShownPicture& show(const Book& book, uint32_t offset, PictureWorkspace& workspace) const {
        show_picture(book, offset, workspace, workspace.shown, large_);
        return workspace.shown;
    }

    // The pictures written once for every showing, by their number less 1.
    const std::vector<const ShownPicture*>& shared() const { return shared_; }

private:
    struct Entry {
        uint32_t showings = 0;
        bool past_budget = false;
        bool prepared = false;  // read before the page, into shown
        ShownPicture shown;
    };
    std::unordered_map<uint32_t, Entry> pictures_;
    std::vector<uint32_t> order_;  // the offsets, in the order of their first showing
    std::vector<const ShownPicture*> shared_;
    uint64_t used_ = 0;
    const ShownPicture past_budget_{0, 0, {}, "past the page's budget for pictures", 0};
    mutable std::mutex large_;
    SideOutput* files_;
};

}  // namespace ipf
