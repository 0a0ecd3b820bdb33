// The parallel path against the sequential one, which is the definition:
// the same bytes, the same next heading and the same status, whatever the
// number of threads and the size of the chunks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "fixture.h"
#include "run/convert.h"
#include "synthetic.h"

using fx::Text;

// The sequential texts that the parallel runs must match, spelt out.
TEST(Parallel, ResumedStateFixture) {
    const std::string file = fx::resumed_state();
    EXPECT_EQ(fx::run(file, {.expand_links = true}).text,
              " Indented    1/1 \r\n\r\n"
              "    item one\r\nlinked text\r\n\r\n"  // the linked text, then the list goes on indented
              "    item two\r\n    after\r\n\r\n"
              " Joined    3/1 \r\n\r\n"
              "a\r\nother text\r\n\r\n"  // the words after the link stay joined
              "bcd e\r\n\r\n"
              " At the bound    5/1 \r\n\r\n"  // its list ends at once, with no closing line
              " Last    6/1 \r\n\r\nother text\r\n\r\n"
              "behind\r\n\r\n");  // the section that it never reached, as an orphan
}

TEST(Parallel, SameBytesAsOneThread) {
    const std::pair<const char*, std::string> files[] = {
        {"links and orphans", fx::links_and_orphans()},
        {"resumed state", fx::resumed_state()},
        {"sample", fx::sample_help_file()},
        {"sample cut", fx::sample_help_file().substr(0, 300)},
        {"synthetic", bench::synthetic_help_file(300000, 3)},
    };
    const ipf::Settings settings[] = {
        {},
        {.mode = ipf::Mode::listing},
        {.width = 40, .margin = 4, .blank_lines = ipf::BlankLines::in_texts_too},
        {.mode = ipf::Mode::range, .end_heading = 3, .width = 72, .margin = 2, .expand_links = true, .child_continuation = true},
        {.expand_links = true},
        {.mode = ipf::Mode::batch, .first_heading = 1, .end_heading = 5, .child_continuation = true},
        {.mode = ipf::Mode::batch, .end_heading = 2, .expand_links = true},
        {.first_heading = 9, .end_heading = 5, .blank_lines = ipf::BlankLines::none, .child_continuation = true},
        {.width = 0, .blank_lines = ipf::BlankLines::in_texts_too, .expand_links = true},
        {.code_page = 850, .lf_line_ends = true},          // rewritten by the workers
        {.blank_lines = ipf::BlankLines::in_texts_too, .expand_links = true, .code_page = 932},
    };
    for (const auto& [name, file] : files) {
        for (size_t k = 0; k < std::size(settings); ++k) {
            const fx::Result one = fx::run(file, settings[k]);
            for (unsigned threads : {2u, 3u, 8u}) {
                for (uint64_t chunk : {uint64_t{1}, uint64_t{200}, uint64_t{1} << 20}) {
                    const fx::Result many = fx::run(file, settings[k], {.threads = threads, .chunk_bytes = chunk});
                    char what[160];
                    std::snprintf(what, sizeof what, "%s, settings %zu, %u threads, chunks of %llu", name, k, threads,
                                  static_cast<unsigned long long>(chunk));
                    EXPECT_TRUE(many.text == one.text) << what;
                    EXPECT_EQ(many.next, one.next) << what;
                    EXPECT_EQ(many.status, one.status) << what;
                }
            }
        }
    }
}

namespace {

// Takes bytes until it has `room` of them, then refuses every write.
class RefusingSink : public ipf::Sink {
public:
    explicit RefusingSink(size_t room) : room_(room) {}
    std::string taken;
    size_t refused = 0;
    bool write(const char* data, size_t len) override {
        if (refused > 0 || taken.size() + len > room_) {
            ++refused;
            return false;
        }
        taken.append(data, len);
        return true;
    }

private:
    size_t room_;
};

}  // namespace

TEST(Parallel, AFailedWriteInTheMiddleStopsTheRun) {
    const std::string file = bench::synthetic_help_file(2000000, 5);
    const std::string whole = fx::run(file).text;
    ASSERT_GT(whole.size(), size_t{4} << 20);
    RefusingSink sink(size_t{2} << 20);
    ipf::Result r = ipf::convert(reinterpret_cast<const uint8_t*>(file.data()), file.size(), {}, sink,
                                 {.threads = 4, .chunk_bytes = 4096});
    EXPECT_EQ(r.status, ipf::Status::sink_failed);
    EXPECT_EQ(sink.refused, 1u);  // nothing more is offered once a write fails
    EXPECT_EQ(whole.compare(0, sink.taken.size(), sink.taken), 0);
}

namespace {

// Starts threads as the system does, but refuses the starts that fail()
// picks by their number (counted from 0), as a system out of threads does.
ipf::RenderHooks refusing_starts(std::function<bool(unsigned)> fail) {
    ipf::RenderHooks hooks;
    auto count = std::make_shared<unsigned>(0);
    hooks.start_thread = [fail, count](std::function<void()> job) {
        if (fail((*count)++))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(job));
    };
    return hooks;
}

fx::Result run_hooked(const std::string& file, const ipf::Settings& settings, const ipf::Tuning& tuning,
                      const ipf::RenderHooks& hooks) {
    ipf::StringSink sink;
    ipf::Result r = ipf::convert_with_hooks(reinterpret_cast<const uint8_t*>(file.data()), file.size(), settings,
                                            sink, tuning, hooks);
    return {sink.bytes, r.next, r.status, r.title, r.language};
}

}  // namespace

// A thread that the system refuses costs nothing but speed: the run goes
// on with the threads it got, or on the calling thread alone.
TEST(Parallel, ThreadsThatCannotStart) {
    const std::pair<const char*, std::function<bool(unsigned)>> refusals[] = {
        {"the first", [](unsigned n) { return n == 0; }},
        {"the third", [](unsigned n) { return n == 2; }},
        {"every start", [](unsigned) { return true; }},
    };
    const std::string file = fx::links_and_orphans();
    const ipf::Settings settings[] = {{}, {.expand_links = true}, {.blank_lines = ipf::BlankLines::in_texts_too, .expand_links = true, .child_continuation = true}};
    for (const auto& [name, fail] : refusals)
        for (size_t k = 0; k < std::size(settings); ++k) {
            const fx::Result one = fx::run(file, settings[k]);
            const fx::Result r = run_hooked(file, settings[k], {.threads = 4, .chunk_bytes = 1}, refusing_starts(fail));
            EXPECT_EQ(r.status, ipf::Status::ok) << name << ", settings " << k;
            EXPECT_TRUE(r.text == one.text) << name << ", settings " << k;
        }
}

// Whatever goes wrong on a worker ends as a status, never as an abort.
TEST(Parallel, FailuresOnAWorkerBecomeAStatus) {
    const std::string file = bench::synthetic_help_file(300000, 3);
    // A sink that throws has failed, on one thread as on several.
    struct ThrowingSink : ipf::Sink {
        size_t calls = 0;
        bool write(const char*, size_t) override {
            if (++calls == 1) throw std::runtime_error("disk on fire");
            return true;
        }
    };
    for (unsigned threads : {1u, 4u}) {
        ThrowingSink sink;
        const ipf::Result r = ipf::convert(reinterpret_cast<const uint8_t*>(file.data()), file.size(), {}, sink,
                                           {.threads = threads, .chunk_bytes = 4096});
        EXPECT_EQ(r.status, ipf::Status::sink_failed) << threads;
        EXPECT_EQ(sink.calls, 1u) << threads;  // nothing more is offered
    }
    // A worker that runs out of memory, or fails in another way, stops the run.
    const std::pair<ipf::Status, std::function<void()>> failures[] = {
        {ipf::Status::out_of_memory, [] { throw std::bad_alloc(); }},
        {ipf::Status::failed, [] { throw std::length_error("too long"); }},
    };
    for (const auto& [status, fail] : failures)
        for (const ipf::Settings& settings : {ipf::Settings{}, ipf::Settings{.expand_links = true}}) {
            ipf::RenderHooks hooks;
            auto count = std::make_shared<std::atomic<unsigned>>(0);
            hooks.before_reserve = [count, fail = fail](size_t) {
                if (++*count == 3) fail();
            };
            const fx::Result r = run_hooked(file, settings, {.threads = 4, .chunk_bytes = 4096}, hooks);
            EXPECT_EQ(r.status, status);
            EXPECT_LT(r.text.size(), fx::run(file, settings).text.size());
        }
}

// What a parallel run holds at once is bounded by bytes: chunks shrink with
// the text that a byte can make (long words, a margin), and a wide margin
// renders on one thread, which writes as it goes; the bytes stay the same.
TEST(Parallel, TextHeldAtOnceIsBoundedWhateverTheSettings) {
    fx::HelpBuilder b;
    b.heading(1, "Long words", {b.section(fx::Text().word(std::string(254, 'w')).word("short"))});
    const std::string long_words = b.bytes();
    const ipf::Document words(ipf::ByteView(reinterpret_cast<const uint8_t*>(long_words.data()), long_words.size()));
    const std::string plain = fx::sample_help_file();
    const ipf::Document sample(ipf::ByteView(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
    const uint64_t chunk = 128 << 10;
    auto style = [](size_t margin) {
        ipf::Style s;
        s.margin.assign(margin, ' ');
        return s;
    };
    EXPECT_EQ(ipf::bounded_chunk_bytes(sample, style(0), 8, chunk), chunk);
    const uint64_t for_long_words = ipf::bounded_chunk_bytes(words, style(0), 8, chunk);
    EXPECT_GT(for_long_words, 0u);
    EXPECT_LT(for_long_words * 260 * 34, uint64_t{65} << 20);  // 34 chunks ahead of the writing at most
    EXPECT_GT(ipf::bounded_chunk_bytes(sample, style(8), 8, chunk), 0u);
    EXPECT_EQ(ipf::bounded_chunk_bytes(sample, style(9), 8, chunk), 0u);
    // the same text either way
    const std::string file = bench::synthetic_help_file(600000, 5);
    for (const uint32_t margin : {8u, 9u, 300u}) {
        const ipf::Settings s{.width = 1, .margin = margin, .blank_lines = ipf::BlankLines::in_texts_too, .expand_links = true};
        EXPECT_TRUE(fx::run(file, s, {.threads = 4}).text == fx::run(file, s).text) << margin;
    }
}
