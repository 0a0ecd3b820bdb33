/*
 * Builds complete help files in memory and returns them as strings. Each public function fills an
 * fx::HelpBuilder of its own: a section goes in first and yields a number, a heading then names
 * its sections by those numbers, and bytes() gives the finished file. The large manual also draws
 * its words, lengths and structure from one random generator passed along by reference. Its bytes
 * therefore depend on the order of the draws, and a draw added, removed or moved changes
 * everything generated after it.
 */
#include "synthetic.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fixture.h"

namespace bench {

namespace {

// A xorshift generator whose whole state is s. The state must not start at 0, because shifts and
// XORs of 0 give 0 for ever.
struct Rng {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
    // Gives 0 to n - 1; n must be above 0, as it is the divisor.
    uint32_t below(uint32_t n) { return next() % n; }
};

// Word lengths roughly as in English prose: mostly 2 to 7 letters.
const int length_weights[] = {0, 3, 17, 20, 16, 11, 9, 8, 6, 4, 3, 2, 1, 1};

// Makes n words, some of which may be equal. A length is chosen by walking down the weights, which
// add up to 101: a pick of 25 loses 0, 3 and 17, and the 5 left is below the 20 of length 3, so
// the word gets three letters. The pick is always below the total, so the walk ends inside the
// table.
std::vector<std::string> vocabulary(Rng& r, size_t n) {
    int total = 0;
    for (int w : length_weights) total += w;
    std::vector<std::string> words;
    while (words.size() < n) {
        int pick = static_cast<int>(r.below(static_cast<uint32_t>(total)));
        size_t len = 0;
        while (pick >= length_weights[len]) pick -= length_weights[len++];
        std::string w;
        for (size_t i = 0; i < len; ++i) w.push_back(static_cast<char>('a' + r.below(26)));
        // Length 0 has weight 0, so there is always a first letter to make a capital.
        if (r.below(8) == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
        if (r.below(12) == 0) w.push_back(r.below(2) ? ',' : '.');
        words.push_back(w);
    }
    return words;
}

}  // namespace

std::string synthetic_help_file(size_t size, unsigned seed) {
    // The constant has bits set above the low 32, which a 32-bit seed cannot clear, so the state
    // never starts at 0.
    Rng r{0x9E3779B97F4A7C15ull ^ seed};
    const std::vector<std::string> vocab = vocabulary(r, 6000);
    fx::HelpBuilder b;
    // Ends every list whose last section number is 8192 or more, which a
    // heading entry cannot end with.
    const uint16_t empty = b.section(fx::Text());

    // Headings are added until the file has the size asked for: one in four
    // has two sections, one section in twenty is shared with an earlier
    // heading, and the levels wander between 1 and 6.
    std::vector<fx::Heading> heads;
    unsigned level = 1;
    // The headings wait in heads until the end, so the builder's size does not include them yet;
    // 16 bytes are reckoned for each. One pass adds at most two sections, so the count stays
    // within the 16-bit section numbers.
    while (b.size() + 16 * heads.size() < size && heads.size() < 65535 && b.section_count() < 65000) {
        fx::Heading head;
        head.level = level;
        head.title = "Chapter " + std::to_string(heads.size() + 1) + " " + vocab[r.below(6000)];
        // The change applies to the next heading, as this one already has its level. A level rises
        // by one at a time, so the tree never skips one on the way down. At level 6 the first test
        // fails and steps 0 to 2 go up as well; at level 1, steps 3 to 5 leave the level alone.
        unsigned step = r.below(10);
        if (step < 3 && level < 6) ++level;
        else if (step < 6 && level > 1) --level;
        else if (step == 6) level = 1;
        unsigned parts = r.below(4) == 0 ? 2 : 1;
        for (unsigned p = 0; p < parts; ++p) {
            if (b.section_count() > 8 && r.below(20) == 0) {
                // Picks a number from 1 to section_count() - 1, so 0 is never shared: with 9
                // sections, 1 to 8.
                head.sections.push_back(static_cast<uint16_t>(1 + r.below(static_cast<uint32_t>(b.section_count() - 1))));
                continue;
            }
            // A section draws on 200 words of the vocabulary, so that its word
            // table stays within the 250 local words.
            uint32_t base = r.below(6000 - 200);
            fx::Text t;
            // The target is 150 to 649 words. It is tested only between paragraphs and lists, so a
            // section may run past it by up to 78 words, when a paragraph of 79 starts one word
            // short.
            size_t words = 0, target = 150 + r.below(500);
            while (words < target) {
                unsigned kind = r.below(16);
                if (kind == 0) {  // an indented list of short lines
                    t.raw(fx::margin(static_cast<uint8_t>(2 + r.below(6))));
                    for (unsigned l = 0, n = 2 + r.below(4); l < n; ++l) {
                        for (unsigned k = 0, m = 3 + r.below(6); k < m; ++k, ++words)
                            t.word(vocab[base + r.below(200)]);
                        t.code(fx::LINE);
                    }
                    // Puts the margin back, so that the paragraphs after the list are not
                    // indented.
                    t.raw(fx::margin(0));
                } else {  // a paragraph
                    for (unsigned k = 0, m = 20 + r.below(60); k < m; ++k, ++words) {
                        t.word(vocab[base + r.below(200)]);
                        if (r.below(40) == 0) t.raw(fx::line_break());
                        // The range of link numbers grows with the size asked for: 20 MB gives 0
                        // to 6666. The 1 added keeps the divisor above 0 for sizes under 3000.
                        if (r.below(90) == 0) t.raw(fx::link(static_cast<uint16_t>(r.below(static_cast<uint32_t>(size / 3000 + 1)))));
                    }
                    t.code(fx::PARA);
                }
            }
            head.sections.push_back(b.section(t));
        }
        heads.push_back(std::move(head));
    }
    // A heading has children when the next one is deeper, which is known only once the whole list
    // exists. Writing the test as h + 1 < size also copes with an empty list, where size - 1 would
    // wrap.
    for (size_t h = 0; h + 1 < heads.size(); ++h) heads[h].child = heads[h + 1].level > heads[h].level;
    for (auto& h : heads) {
        // Each heading was given one or two sections, so back() has something to return. Only the
        // last number counts: {40, 9000} gets the empty section added, {9000, 40} stays as it is.
        if (h.sections.back() >= 8192) h.sections.push_back(empty);
        b.heading(h);
    }
    return b.bytes();
}

std::string example_help_file() {
    using fx::Text;
    // The link in the first section carries 2, the place of "Running it" among the headings below,
    // counted from 0; the two must change together.
    fx::HelpBuilder b;
    uint16_t intro = b.section(Text("ipftext turns the compiled help files of OS/2 into plain text.")
                                   .code(fx::LINE)
                                   .w("Each heading is announced by a heading line; its text follows, wrapped to the "
                                      "line width and indented by the margin.")
                                   .code(fx::PARA)
                                   .w("See")
                                   .raw(fx::link(2))
                                   .w("Running it")
                                   .raw(fx::link_end())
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
    // Its number is given to no heading, which is what makes it an orphan.
    uint16_t orphan = b.section(Text("This section belongs to no heading; it is written at the end.").code(fx::PARA));
    (void)orphan;
    b.heading(1, "Introduction", {intro}, true);
    b.heading(2, "Inside a help file", {files});
    b.heading(2, "Running it", {usage});
    b.heading(1, "Glossary", {terms});
    return b.bytes();
}

std::string accented_help_file() {
    using fx::Text;
    fx::HelpBuilder b;
    // The literals are split because a hex escape takes in every hex digit that follows: without
    // the break, \x9A would swallow the "be" of "bersicht".
    const std::string words = "\x9A" "bersicht caf\x82 Stra\xE1" "e na\x8B" "ve";
    b.heading(1, "Accents", {b.section(Text(words).code(fx::PARA))});
    return b.bytes();
}

std::string shelf_help_file(unsigned number, unsigned links) {
    constexpr uint16_t topics = 50;
    fx::HelpBuilder b;
    b.book("Shelf book " + std::to_string(number));
    fx::Text text("Links to the other books:");
    for (unsigned k = 0; k < links; ++k) {
        // Runs through 1 to 50 and starts again, so link 51 names topic 1 once more.
        const uint16_t r = static_cast<uint16_t>(1 + k % topics);
        text.raw(fx::other_link(0x1D, r)).w("Topic " + std::to_string(r)).raw(fx::link_end());
        if (k % 20 == 19) text.code(fx::PARA);
    }
    b.heading(1, "Book " + std::to_string(number), {b.section(text)});
    for (uint16_t r = 1; r <= topics; ++r) {
        // The book's own heading comes first, so topic r is at place r counted from 0, and both
        // numbers of the pair are r. Another heading before the topics would break this match.
        b.resources.push_back({r, r});
        b.heading(2, "Topic " + std::to_string(r), {b.section(fx::Text("About topic " + std::to_string(r)))});
    }
    return b.bytes();
}

}  // namespace bench
