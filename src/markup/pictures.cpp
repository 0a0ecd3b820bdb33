/*
 * Turns the pictures of a page into PNG, held as data: URIs or handed to a side output as files.
 * The page is first counted through, which fixes for each distinct offset how often it shows and
 * whether it falls past a limit. prepare_pictures then reads the chosen ones, on several threads
 * if it can, and finishes them in order of first showing. While the page is written, known answers
 * from those entries, and a null from it sends the caller to show, which reads into the thread's
 * own workspace.
 */
#include "markup/pictures.h"

#include "parallel/pool.h"

namespace ipf {

namespace {

// Reads the picture at `offset` from the pictures' base and writes its PNG
// into the workspace, and as a data: URI into `shown`, or with `file` into
// *file instead. May throw std::bad_alloc.
void show_picture(const Book& book, uint32_t offset, PictureWorkspace& w, ShownPicture& shown, std::string* file) {
    shown.width = shown.height = shown.shared = 0;
    shown.uri.clear();
    shown.why = read_picture(book.doc.file, uint64_t{book.pictures_at} + offset, w.picture);
    // A reason in why marks failure for finish and the page; size and URI stay empty.
    if (!shown.why.empty()) return;
    if (!w.writer) w.writer.emplace();
    w.writer->write(w.picture, w.png);
    if (file)
        file->swap(w.png);
    else
        png_data_uri(w.png, shown.uri);
    shown.width = w.picture.width;
    shown.height = w.picture.height;
}

// The same, for a picture that may be large: its PNG is taken out of the
// workspace before the workspace's memory is given back.
void show_picture(const Book& book, uint32_t offset, PictureWorkspace& w, ShownPicture& shown,
                  std::mutex& one_large_at_once, std::string* file = nullptr) {
    if (picture_bytes(book.doc.file, uint64_t{book.pictures_at} + offset) <= large_picture_bytes) {
        show_picture(book, offset, w, shown, file);
        return;
    }
    // Held until release has run, on the throwing path too, so the next large picture starts only
    // after this one's memory is given back.
    std::lock_guard lock(one_large_at_once);
    try {
        show_picture(book, offset, w, shown, file);
    } catch (...) {
        w.release();
        throw;
    }
    w.release();
}

}  // namespace

void PagePictures::count(const Book& book, uint32_t offset) {
    auto [at, first] = pictures_.try_emplace(offset);
    Entry& e = at->second;
    ++e.showings;
    if (!first) return;
    order_.push_back(offset);
    // Added even when it goes past the budget, so every later new picture is past it too: 200, 100
    // and 1 MiB make 200, 300 and 301 against 256, and only the first is shown.
    used_ += picture_bytes(book.doc.file, uint64_t{book.pictures_at} + offset);
    e.past_budget = used_ > page_picture_budget;
    e.past_files = files_ && order_.size() > most_files_;
}

std::vector<uint32_t> PagePictures::to_prepare() const {
    std::vector<uint32_t> offsets;
    for (const uint32_t offset : order_) {
        const Entry& e = pictures_.at(offset);
        if (!e.past_budget && !e.past_files && (e.showings > 1 || files_)) offsets.push_back(offset);
    }
    return offsets;
}

void PagePictures::prepare(const Book& book, uint32_t offset, PictureWorkspace& workspace, std::string& png) {
    // The lookup leaves the map unchanged, so threads preparing different offsets touch different
    // entries.
    Entry& e = pictures_.at(offset);
    // With files, the PNG goes with the picture, which waits to be written
    // in turn.
    show_picture(book, offset, workspace, e.shown, large_, files_ ? &png : nullptr);
}

bool PagePictures::finish(uint32_t offset, const std::string& png) {
    Entry& e = pictures_.at(offset);
    // Set for a failed read as well, so that known returns the reason instead of having the
    // picture read again.
    e.prepared = true;
    if (!e.shown.why.empty()) return true;
    if (files_) {
        // Unreadable pictures have returned already and use up no number: the names run on from
        // picture-1.png without gaps.
        const std::string name = "picture-" + std::to_string(++files_written_) + ".png";
        if (!files_->entry(EntryKind::picture, name, png.data(), png.size())) return false;
        e.shown.uri = files_->address(name);
        return true;
    }
    e.shown.shared = static_cast<uint32_t>(shared_.size()) + 1;
    // The pointer stays good because an unordered_map never moves its elements, even on rehashing.
    // Number 1 is at index 0.
    shared_.push_back(&e.shown);
    return true;
}

const ShownPicture* PagePictures::known(uint32_t offset) const {
    const auto at = pictures_.find(offset);
    if (at == pictures_.end()) return nullptr;
    if (at->second.past_budget) return &past_budget_;
    if (at->second.past_files) return &past_files_;
    return at->second.prepared ? &at->second.shown : nullptr;
}

// The result lives in the workspace and is overwritten by the next show with it.
const ShownPicture& PagePictures::show(const Book& book, uint32_t offset, PictureWorkspace& workspace) const {
    show_picture(book, offset, workspace, workspace.shown, large_);
    return workspace.shown;
}

namespace {

// A picture that the page reads before it begins.
struct PictureJob {
    uint32_t offset;
    std::string png;  // with files, until it is written
};

}  // namespace

Status prepare_pictures(const Book& book, PagePictures& pictures, PictureWorkspace& workspace,
                        std::vector<PictureWorkspace>& workspaces, const RenderHooks& hooks) {
    std::vector<PictureJob> jobs;
    for (const uint32_t offset : pictures.to_prepare()) jobs.push_back({offset, {}});
#ifndef IPFTEXT_NO_THREADS
    bool refused = false;
    if (workspaces.size() > 1 && jobs.size() > 1) {
        const size_t window = workspaces.size() * 2;
        OrderedPool<PictureJob>::Work work;
        work.run = [&](PictureJob& job, unsigned worker) {
            pictures.prepare(book, job.offset, workspaces[worker], job.png);
        };
        work.write = [&](PictureJob& job) {
            // Kept outside the lambda to tell a refusing side output from a full run once the pool
            // has ended.
            refused = !pictures.finish(job.offset, job.png);
            // Assigning a new string frees the PNG's memory, where clear() would keep its
            // capacity.
            job.png = std::string();
            return !refused;
        };
        const std::optional<PoolEnd> ended = run_in_order(static_cast<unsigned>(workspaces.size()), window, jobs,
                                                          std::move(work), hooks.start_thread, 2 * window);
        if (ended) {
            if (*ended == PoolEnd::out_of_memory) return Status::out_of_memory;
            if (*ended == PoolEnd::failed) return Status::failed;
            return refused ? Status::sink_failed : Status::ok;
        }
    }
#else
    (void)workspaces;
    (void)hooks;
#endif
    // Reached with a single job or workspace, without threads, or when the pool gave no result.
    for (PictureJob& job : jobs) {
        pictures.prepare(book, job.offset, workspace, job.png);
        if (!pictures.finish(job.offset, job.png)) return Status::sink_failed;
        job.png = std::string();
    }
    return Status::ok;
}

}  // namespace ipf
