// The ipftext program end to end: files, marker, statuses and messages.
#include <ipftext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture.h"
#include "synthetic.h"
#include "zip_check.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A library's search index, its table and every part in the order of
// their names, as one text.
std::string search_index(const fs::path& site) {
    std::string all = slurp(site / "search.js");
    std::vector<fs::path> parts;
    for (const auto& e : fs::directory_iterator(site / "search")) parts.push_back(e.path());
    std::sort(parts.begin(), parts.end());
    for (const fs::path& part : parts) all += slurp(part);
    return all;
}

void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

// In a forked child: becomes ipftext with these arguments.
[[noreturn]] void exec_ipftext(std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(IPFTEXT_BIN)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(IPFTEXT_BIN, argv.data());
    _exit(127);
}

class Program : public ::testing::Test {
protected:
    fs::path dir;
    bool survive_file_limit = false;

    void SetUp() override {
        char tmpl[] = "/tmp/ipftext-test-XXXXXX";
        dir = mkdtemp(tmpl);
        fx::HelpBuilder b;
        b.heading(1, "Intro", {b.section(fx::Text("Hello world."))});
        b.heading(2, "More", {b.section(fx::Text("Second heading."))});
        spit(dir / "in.inf", b.bytes());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs ipftext in dir with these arguments, standard input from the
    // file named (or none), standard output to a file or to where it says.
    // A file_limit above 0 caps the size of the files that it writes.
    Outcome run(std::vector<std::string> args, const std::string& in = "", std::string to = "",
                rlim_t file_limit = 0, rlim_t memory_limit = 0) {
        fs::path out = to.empty() ? dir / ".stdout" : fs::path(to), err = dir / ".stderr";
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            // Under AddressSanitizer, an allocation too large to make must
            // fail as it does without it, not abort the run.
            setenv("ASAN_OPTIONS", "allocator_may_return_null=1", 1);
            setenv("TSAN_OPTIONS", "allocator_may_return_null=1", 1);
            if (file_limit > 0) {
                struct rlimit lim{file_limit, file_limit};
                setrlimit(RLIMIT_FSIZE, &lim);
            }
            if (memory_limit > 0) {
                struct rlimit lim{memory_limit, memory_limit};
                setrlimit(RLIMIT_AS, &lim);
            }
            // Ignored, the signal of a passed limit lets the write fail instead.
            if (survive_file_limit) signal(SIGXFSZ, SIG_IGN);
            if (!in.empty()) {
                int i = open(in.c_str(), O_RDONLY);
                if (i < 0) _exit(127);
                dup2(i, 0);
            }
            int o = open(out.c_str(), O_WRONLY | O_CREAT | (to.empty() ? O_TRUNC : 0), 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            exec_ipftext(args);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        Outcome r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, to.empty() ? slurp(out) : "", slurp(err)};
        if (to.empty()) fs::remove(out);
        fs::remove(err);
        return r;
    }

    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST_F(Program, ConvertsAndMakesTheMarkerLast) {
    Outcome r = run({"in.inf", "OUT.TXT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(slurp(dir / "OUT.TXT"),
              " Intro    1/1 \r\n\r\nHello world.\r\n\r\n More    2/2 \r\n\r\nSecond heading.\r\n\r\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"OUT.&&&", "OUT.TXT", "in.inf"}));
    EXPECT_EQ(fs::file_size(dir / "OUT.&&&"), 0u);
}

TEST_F(Program, MemoryRefusedBeforeAnythingIsWrittenLeavesNoOutput) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime needs more address space than the limit leaves";
#endif
    // A picture of 8192 x 8192 shown twice is read before the page begins:
    // its 64 MiB of rows, twice over, do not fit in 150 MB.
    fx::HelpBuilder b;
    b.book("Large");
    fx::Bitmap bm{8192, 8192, 8, fx::Bytes(768, 0), {}};
    fx::Bytes runs;
    for (int k = 0; k < 1024; ++k) runs.insert(runs.end(), {0x80, 7, 0xFF, 0xFF});
    const uint32_t at = b.picture(fx::bitmap_of_blocks(bm, {{1, runs}}));
    b.heading(1, "Picture", {b.section(fx::Text("a").raw(fx::picture(at)).raw(fx::picture(at)))});
    spit(dir / "large.inf", b.bytes());
    const Outcome r = run({"--format", "html", "large.inf", "out.html"}, "", "", 0, rlim_t{150} << 20);
    EXPECT_EQ(r.status, 71) << r.err;
    EXPECT_EQ(r.err, "ipftext: out of memory converting help file 'large.inf'\n");
    EXPECT_FALSE(fs::exists(dir / "out.html"));
    // Without the limit it converts.
    EXPECT_EQ(run({"--format", "html", "large.inf", "out.html"}).status, 0);
}

TEST_F(Program, PicturesAsFilesBesideThePage) {
    fx::HelpBuilder b;
    b.book("Pictures");
    fx::Bitmap bm{2, 2, 8, fx::Bytes(768, 9), {1, 2, 3, 4}};
    const uint32_t at = b.picture(fx::bitmap_bytes(bm));
    b.heading(1, "One", {b.section(fx::Text("a").raw(fx::picture(at)))});
    spit(dir / "pic.inf", b.bytes());
    // One file: inline unless asked; never files on standard output.
    EXPECT_EQ(run({"--format", "html", "pic.inf", "inline.html"}).status, 0);
    EXPECT_NE(slurp(dir / "inline.html").find("src=\"data:image/png;base64,"), std::string::npos);
    EXPECT_EQ(run({"--format", "html", "--pictures", "files", "pic.inf", "page.html"}).status, 0);
    EXPECT_NE(slurp(dir / "page.html").find("<img src=\"page.pictures/picture-1.png\""), std::string::npos);
    EXPECT_EQ(slurp(dir / "page.pictures" / "picture-1.png").substr(0, 4), "\x89PNG");
    EXPECT_EQ(run({"--format", "html", "--pictures", "files", "pic.inf", "-"}).status, 64);
    EXPECT_EQ(run({"--pictures", "files", "pic.inf", "text.txt"}).status, 64);
    EXPECT_FALSE(fs::exists(dir / "text.txt"));
    // An archive: files by default, in a folder beside each page.
    EXPECT_EQ(run({"--quiet", "--format", "markdown", "--out-dir", "lib", "pic.inf"}).status, 0);
    EXPECT_NE(slurp(dir / "lib" / "pic.inf.md").find("![](pic.inf.pictures/picture-1.png)"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "lib" / "pic.inf.pictures" / "picture-1.png"));
    EXPECT_EQ(run({"--quiet", "--format", "html", "--pictures", "inline", "--out-dir", "lib2", "pic.inf"}).status, 0);
    EXPECT_FALSE(fs::exists(dir / "lib2" / "pic.inf.pictures"));
    // A folder of pictures that is a symbolic link is not written into.
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "lib3");
    fs::create_directory_symlink("../elsewhere", dir / "lib3" / "pic.inf.pictures");
    fs::create_directory_symlink("elsewhere", dir / "linked.pictures");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--quiet", "--format", "html", "--out-dir", "lib3", "pic.inf"},
          std::vector<std::string>{"--format", "html", "--pictures", "files", "pic.inf", "linked.html"}}) {
        const Outcome r = run(args);
        EXPECT_NE(r.status, 0) << args.back();
        EXPECT_NE(r.err.find("pictures': it is a symbolic link, which is not written through"), std::string::npos)
            << r.err;
    }
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(Program, MarkerNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.text", "report..&&&"}, {"noext", "n.&&&"}, {"abc", ".&&&"}, {"mode3.txt", "mode3.&&&"}};
    for (auto [output, marker] : cases) {
        spit(dir / marker, "old");
        EXPECT_EQ(run({"in.inf", output, std::string(output) == "mode3.txt" ? "3" : "0"}).status, 0);
        EXPECT_EQ(fs::file_size(dir / marker), 0u) << output;  // an existing marker is emptied
    }
}

TEST_F(Program, ListingAndBatchMakeNoMarker) {
    Outcome r = run({"in.inf", "list.txt", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(dir / "list.txt"), "      1/1     Intro\r\n      2/2     More\r\n");
    r = run({"in.inf", "part.txt", "2", "0", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1\n");
    r = run({"in.inf", "rest.txt", "2", "1"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "3\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"in.inf", "list.txt", "part.txt", "rest.txt"}));
}

TEST_F(Program, HelpFileThatCannotBeRead) {
    spit(dir / "keep.txt", "precious");
    for (const char* help : {"missing.inf", "."}) {
        Outcome r = run({help, "keep.txt"});
        EXPECT_EQ(r.status, 1) << help;
        EXPECT_NE(r.err.find("cannot read help file"), std::string::npos);
    }
    EXPECT_EQ(slurp(dir / "keep.txt"), "precious");
    EXPECT_EQ(files(), (std::vector<std::string>{"in.inf", "keep.txt"}));
}

TEST_F(Program, OutputThatCannotBeOpened) {
    Outcome r = run({"in.inf", "no/such/dir/out.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write output file"), std::string::npos);
}

TEST_F(Program, OutputNamingTheHelpFileIsRefused) {
    std::string before = slurp(dir / "in.inf");
    fs::create_symlink("in.inf", dir / "link.inf");
    fs::create_hard_link(dir / "in.inf", dir / "hard.inf");
    for (const char* out : {"in.inf", "./in.inf", "link.inf", "hard.inf"}) {
        Outcome r = run({"in.inf", out});
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
        EXPECT_EQ(slurp(dir / "in.inf"), before) << out;
    }
    EXPECT_FALSE(fs::exists(dir / "i.&&&"));
}

TEST_F(Program, MarkerNamingAFileOfTheRunLeavesItAlone) {
    EXPECT_EQ(run({"in.inf", "X.&&&"}).status, 0);
    EXPECT_NE(slurp(dir / "X.&&&"), "");
    // the marker of in.txt would be in.&&&, here the help file itself
    fs::rename(dir / "in.inf", dir / "in.&&&");
    std::string help = slurp(dir / "in.&&&");
    EXPECT_EQ(run({"in.&&&", "in.txt"}).status, 0);
    EXPECT_EQ(slurp(dir / "in.&&&"), help);
}

TEST_F(Program, FailedWriteIsAFailure) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    fs::remove("/dev/.&&&");
    for (const char* mode : {"0", "1", "2"}) {
        Outcome r = run({"in.inf", "/dev/full", mode});
        EXPECT_EQ(r.status, 74) << mode;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("failed"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists("/dev/.&&&"));
}

TEST_F(Program, MarginOutsideTheLimitsTouchesNothing) {
    EXPECT_EQ(run({"in.inf", "out.txt"}).status, 0);
    const std::string done = slurp(dir / "out.txt");
    for (const char* m : {"-1", "1000001"}) {
        Outcome r = run({"in.inf", "out.txt", "0", "0", "2", "80", m});
        EXPECT_EQ(r.status, 64) << m;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
        // checked before the output is emptied: the earlier output, and
        // the marker that certifies it, stay
        EXPECT_EQ(slurp(dir / "out.txt"), done);
        EXPECT_TRUE(fs::exists(dir / "out.&&&"));
    }
    EXPECT_EQ(run({"in.inf", "out.txt", "0", "0", "1", "80", "1000000"}).status, 0);
    // status 2 still comes first
    EXPECT_EQ(run({"in.inf", "no/such/dir/x.txt", "0", "0", "1", "80", "-1"}).status, 2);
}

// A book decoded from another code page than its header names says so.
TEST_F(Program, ABookReadInAnotherCodePageSaysSo) {
    fx::HelpBuilder b;
    b.book("Book", 850);
    fx::Text t;
    for (int k = 0; k < 20; ++k)
        t.w("\x8e\xa1\xea\xef\xe1\xad\xa5\xad\xa8\xa5 \xaf\xa0\xe0\xa0\xac\xa5\xe2\xe0\xae\xa2").code(fx::PARA);
    b.heading(1, "Book", {b.section(t)});
    spit(dir / "ru.inf", b.bytes());
    Outcome r = run({"-f", "html", "ru.inf", "ru.html"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "ipftext: warning: help file 'ru.inf' names code page 850, but its words are written in 866: "
                     "decoded from 866 (--codepage header decodes from 850)\n");
    EXPECT_NE(slurp(dir / "ru.html").find("<html lang=\"ru\">"), std::string::npos);
    r = run({"-f", "html", "--codepage", "header", "ru.inf", "ru.html"});
    EXPECT_EQ(r.err, "");
    r = run({"ru.inf", "ru.txt"});  // the file's bytes
    EXPECT_EQ(r.err, "");
}

// An option in the output's place writes nothing: no file of its name,
// no marker.
TEST_F(Program, AnOptionInTheOutputsPlaceWritesNothing) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"in.inf", "--help"},
                                                 {"in.inf", "-w", "72"}, {"in.inf", "--list"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 64) << args[1];
        EXPECT_NE(r.err.find("options go before the paths"), std::string::npos) << r.err;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string()[0] != '.' && e.path().filename() != "in.inf") left.push_back(e.path());
        EXPECT_EQ(left, std::vector<std::string>{}) << args[1];
    }
}

TEST_F(Program, AnEarlierMarkerNeverCertifiesALaterOutput) {
    EXPECT_EQ(run({"in.inf", "out.txt"}).status, 0);
    ASSERT_TRUE(fs::exists(dir / "out.&&&"));
    // a listing, or a batch, into the same file is no certified conversion
    EXPECT_EQ(run({"in.inf", "out.txt", "1"}).status, 0);
    EXPECT_FALSE(fs::exists(dir / "out.&&&"));
    EXPECT_EQ(run({"in.inf", "out.txt"}).status, 0);
    EXPECT_EQ(run({"in.inf", "out.txt", "2"}).status, 3);
    EXPECT_FALSE(fs::exists(dir / "out.&&&"));
    // a run that dies half-way (here: killed for passing a file-size limit)
    fx::HelpBuilder b;
    for (int h = 0; h < 200; ++h) b.heading(1, "H", {b.section(fx::Text(std::string(70, 'x')))});
    spit(dir / "big.inf", b.bytes());
    EXPECT_EQ(run({"big.inf", "out.txt"}).status, 0);
    ASSERT_TRUE(fs::exists(dir / "out.&&&"));
    EXPECT_EQ(run({"big.inf", "out.txt"}, "", "", 4096).status, -1);
    EXPECT_LT(fs::file_size(dir / "out.txt"), 8192u);
    EXPECT_FALSE(fs::exists(dir / "out.&&&"));
}
// Room that the file system reserves ahead of the writing is given back:
// the output takes the disk space of its text, after a conversion and after
// a write that failed.
TEST_F(Program, TheOutputKeepsNoRoomPastItsEnd) {
    // A long text, for which room is reserved: 1,500 headings of the same
    // section of 1,000 words, about 16 MB.
    fx::Text words;
    for (int w = 0; w < 1000; ++w) words.w("abcdefghij");
    fx::HelpBuilder b;
    const uint16_t s = b.section(words);
    for (int h = 0; h < 1500; ++h) b.heading(1, "H", {s});
    spit(dir / "big.inf", b.bytes());
    auto room = [&] {
        struct stat st;
        EXPECT_EQ(stat((dir / "out.txt").c_str(), &st), 0);
        return std::pair{uint64_t(st.st_blocks) * 512, uint64_t(st.st_size)};
    };
    ASSERT_EQ(run({"big.inf", "out.txt"}).status, 0);
    auto [used, size] = room();
    EXPECT_GT(size, uint64_t{15} << 20);
    EXPECT_LT(used, size + 65536);
    survive_file_limit = true;
    Outcome r = run({"big.inf", "out.txt"}, "", "", 12 << 20);
    EXPECT_EQ(r.status, 74);
    EXPECT_EQ(r.err, "ipftext: writing 'out.txt' failed: File too large\n");
    std::tie(used, size) = room();
    EXPECT_EQ(size, uint64_t{12} << 20);
    EXPECT_LT(used, size + 65536);
    EXPECT_FALSE(fs::exists(dir / "out.&&&"));
}

TEST_F(Program, UsageHelpAndVersion) {
    Outcome r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("ipftext: no help file", 0), 0u);
    EXPECT_NE(r.err.find("usage: ipftext"), std::string::npos);
    r = run({"in.inf"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("ipftext: no output file given", 0), 0u);
    EXPECT_NE(r.err.find("usage: ipftext"), std::string::npos);
    EXPECT_EQ(run({"missing.inf"}).status, 1);
    r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(r.err, "");
    // The help says the defaults and bounds that the settings have.
    const ipf::Settings defaults;
    for (const std::string& said :
         {"counted from 0 (default " + std::to_string(defaults.first_heading) + ")",
          "line width (default " + std::to_string(defaults.width) + ")",
          "(default " + std::to_string(defaults.margin) + ", at most " + std::to_string(ipf::max_margin) + ")",
          std::to_string(static_cast<uint32_t>(defaults.blank_lines)) + " after headings and texts (default)",
          std::string("text (default), html, markdown or epub")})
        EXPECT_NE(r.out.find(said), std::string::npos) << said;
    EXPECT_EQ(run({"-h", "in.inf", "out.txt"}).status, 0);
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ipftext " IPFTEXT_VERSION " (MIT License)\n");
    if (fs::exists("/dev/full")) {
        for (const char* a : {"--help", "--version"}) {
            r = run({a}, "", "/dev/full");
            EXPECT_EQ(r.status, 74) << a;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << a;
        }
    }
}

TEST_F(Program, NamedOptions) {
    Outcome r = run({"--list", "in.inf", "list.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(dir / "list.txt"), "      1/1     Intro\r\n      2/2     More\r\n");
    r = run({"--batch", "--first=1", "in.inf", "part.txt"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "3\n");
    // a usage error opens nothing
    for (std::vector<std::string> args : {std::vector<std::string>{"--width", "8O", "in.inf", "new.txt"},
                                          {"--xref", "in.inf", "new.txt", "1"}, {"--bogus", "in.inf", "new.txt"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 64) << args[0];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args[0];
        EXPECT_FALSE(fs::exists(dir / "new.txt"));
    }
}

TEST_F(Program, WarnsOfAFileThatIsNoHelpFile) {
    spit(dir / "notes.txt", "just some text\n");
    Outcome r = run({"notes.txt", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("does not look like an OS/2 help file"), std::string::npos);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_TRUE(fs::exists(dir / "out.&&&"));
    EXPECT_EQ(run({"in.inf", "out.txt"}).err, "");
}

TEST_F(Program, AHugeSparseHelpFile) {
    // 1 TiB that costs no disk: only what a conversion can reach of it is
    // mapped, and only what it reads is touched. Here that is zeros: no
    // headings, no sections, an empty text.
    {
        std::ofstream f(dir / "huge.inf", std::ios::binary);
    }
    std::error_code ec;
    fs::resize_file(dir / "huge.inf", uintmax_t{1} << 40, ec);
    if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();
    Outcome r = run({"huge.inf", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(dir / "out.txt"), "");
    EXPECT_NE(r.err.find("does not look like an OS/2 help file"), std::string::npos);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

TEST_F(Program, DashIsStandardInputAndOutput) {
    const std::string text = " Intro    1/1 \r\n\r\nHello world.\r\n\r\n More    2/2 \r\n\r\nSecond heading.\r\n\r\n";
    Outcome r = run({"-", "-"}, "in.inf");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, text);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(run({"in.inf", "-", "1"}).out, "      1/1     Intro\r\n      2/2     More\r\n");
    EXPECT_EQ(run({"-", "out.txt"}, "in.inf").status, 0);
    EXPECT_EQ(slurp(dir / "out.txt"), text);
    // no marker for standard output
    EXPECT_EQ(files(), (std::vector<std::string>{"in.inf", "out.&&&", "out.txt"}));
}

TEST_F(Program, DashKeepsTheSameFileGuard) {
    std::string before = slurp(dir / "in.inf");
    Outcome r = run({"-", "in.inf"}, "in.inf");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(slurp(dir / "in.inf"), before);
    // standard output appending to the help file itself
    r = run({"in.inf", "-"}, "", (dir / "in.inf").string());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(slurp(dir / "in.inf"), before);
}

TEST_F(Program, BatchModeWillNotMixItsNumberIntoTheText) {
    Outcome r = run({"in.inf", "-", "2"});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

TEST_F(Program, FailedWritesToStandardOutput) {
    if (fs::exists("/dev/full")) {
        Outcome r = run({"in.inf", "-"}, "", "/dev/full");
        EXPECT_EQ(r.status, 74);
        EXPECT_NE(r.err.find("writing standard output failed"), std::string::npos);
    }
    // a reader that has gone: one whole message and status 74, no signal
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        int e = open((dir / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        execl(IPFTEXT_BIN, IPFTEXT_BIN, (dir / "in.inf").c_str(), "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(p[1]);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 74);
    // quietly, as a filter ends when its reader has what it wanted
    EXPECT_EQ(slurp(dir / ".stderr"), "");
}

TEST_F(Program, MarkerOnlyForARegularOutputFile) {
    // /dev/null would otherwise give /dev/.&&&, which is not ours to make
    bool stray = fs::exists("/dev/.&&&");
    EXPECT_EQ(run({"in.inf", "/dev/null"}).status, 0);
    EXPECT_EQ(fs::exists("/dev/.&&&"), stray);
    ASSERT_EQ(mkfifo((dir / "fifo.txt").c_str(), 0644), 0);
    pid_t reader = fork();
    if (reader == 0) {
        int f = open((dir / "fifo.txt").c_str(), O_RDONLY);
        char buf[4096];
        while (read(f, buf, sizeof buf) > 0) {
        }
        _exit(0);
    }
    EXPECT_EQ(run({"in.inf", "fifo.txt"}).status, 0);
    waitpid(reader, nullptr, 0);
    EXPECT_FALSE(fs::exists(dir / "fifo.&&&"));
}

// The everyday slips (swapped paths, a glob, options after the paths) name
// a help file where the output or a number belongs: each is refused, and
// every help file keeps its bytes.
TEST_F(Program, SlipsNeverCostAHelpFile) {
    const std::string help = slurp(dir / "in.inf");
    for (const char* name : {"b.inf", "c.inf", "d.inf"}) spit(dir / name, help);
    spit(dir / "notes.txt", "my notes\n");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } slips[] = {
        {{"notes.txt", "in.inf"}, 2, "it is an OS/2 help file"},  // swapped paths
        {{"in.inf", "b.inf", "c.inf", "d.inf"}, 64, "'c.inf' is not a number"},  // ipftext *
        {{"in.inf", "b.inf"}, 2, "--force replaces it"},
        {{"in.inf", "new.txt", "--width", "40"}, 64, "options go before the paths"},
        {{"in.inf", "new.txt", "-w", "72"}, 64, "options go before the paths"},
        {{"in.inf", "new.txt", "0", "0", "-1", "out.txt"}, 64, "where WIDTH belongs"},
        {{"--force"}, 1, "no help file"},
    };
    for (const auto& slip : slips) {
        Outcome r = run(slip.args);
        std::string shown;
        for (const auto& a : slip.args) shown += a + " ";
        EXPECT_EQ(r.status, slip.status) << shown;
        EXPECT_NE(r.err.find(slip.says), std::string::npos) << shown << ": " << r.err;
        for (const char* name : {"in.inf", "b.inf", "c.inf", "d.inf"}) EXPECT_EQ(slurp(dir / name), help) << name;
        EXPECT_EQ(slurp(dir / "notes.txt"), "my notes\n");
        EXPECT_FALSE(fs::exists(dir / "new.txt")) << shown;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"b.inf", "c.inf", "d.inf", "in.inf", "notes.txt"}));
    // numbers keep their positional meaning: -1, and digits with a tail
    EXPECT_EQ(run({"in.inf", "new.txt", "0", "0", "-1", "12abc"}).status, 0);
    // a user who means it
    Outcome r = run({"--force", "in.inf", "b.inf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(dir / "b.inf").rfind(" Intro", 0), 0u);
}

TEST_F(Program, SaysWhatItDid) {
    // A help file cut short: converted as far as it goes, with a warning.
    fx::HelpBuilder b;
    b.heading(1, "Intro", {b.section(fx::Text("Hello world, this is the text of the first heading."))});
    const std::string whole = b.bytes();
    spit(dir / "cut.inf", whole.substr(0, whole.size() - 20));
    Outcome r = run({"cut.inf", "cut.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "ipftext: warning: help file 'cut.inf' is cut short or damaged (parts that its header points "
                     "to lie past its end); converting what it holds\n");
    EXPECT_TRUE(fs::exists(dir / "cut.&&&"));
    // A marker that cannot be made: the output is whole, and the warning says so.
    fs::create_directory(dir / "out.&&&");
    r = run({"in.inf", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "ipftext: warning: the output is complete, but its marker 'out.&&&' could not be made: "
                     "Is a directory\n");
    // --no-marker makes none, and still removes an earlier one.
    EXPECT_EQ(run({"in.inf", "plain.txt"}).status, 0);
    ASSERT_TRUE(fs::exists(dir / "plain.&&&"));
    r = run({"--no-marker", "in.inf", "plain.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(dir / "plain.&&&"));
    // --no-wrap is the widest width
    fx::HelpBuilder wide;
    wide.heading(1, "W", {wide.section(fx::Text(std::string(100, 'a') + " " + std::string(100, 'b')))});
    spit(dir / "wide.inf", wide.bytes());
    r = run({"--no-wrap", "wide.inf", "-"});
    EXPECT_NE(r.out.find(std::string(100, 'a') + " " + std::string(100, 'b') + "\r\n"), std::string::npos);
}

// A file's name is shown, never obeyed: control characters in it reach the
// terminal as \xHH, in a single run's messages and in an archive's.
TEST_F(Program, NamesInMessagesCannotControlTheTerminal) {
    const std::string name = "bad\x1b[2J\x1b[31m.inf";
    spit(dir / name, "not a help file");
    Outcome r = run({name, "x.txt"});
    EXPECT_EQ(r.err, "ipftext: warning: help file 'bad\\x1b[2J\\x1b[31m.inf' does not look like an OS/2 help file (it "
                     "does not begin with \"HSP\"); converting it anyway\n");
    r = run({"no\x9b" "such\r.inf", "x.txt"});
    EXPECT_EQ(r.err, "ipftext: cannot read help file 'no\\x9bsuch\\x0d.inf': No such file or directory\n");
    fs::create_directories(dir / "in");
    fs::rename(dir / name, dir / "in" / name);
    r = run({"--out-dir", "out", "in"});
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("skipped 'in/bad\\x1b[2J\\x1b[31m.inf'"), std::string::npos) << r.err;
}

// A help file above the size that one thread renders goes through the
// program's threads: the same bytes as one thread in memory.
TEST_F(Program, ALargeFileThroughTheThreads) {
    const std::string file = bench::synthetic_help_file(3000000, 7);
    spit(dir / "big.inf", file);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"big.inf", "big.txt"},
                                                 {"-x", "-c", "--blanks", "2", "big.inf", "big.txt"}}) {
        ipf::Settings settings;
        if (args.size() > 2) settings = {.blank_lines = ipf::BlankLines::in_texts_too, .expand_links = true, .child_continuation = true};
        EXPECT_EQ(run(args).status, 0);
        EXPECT_TRUE(slurp(dir / "big.txt") == fx::run(file, settings).text) << args.size();
    }
}

TEST_F(Program, UnicodeTextAndLineEnds) {
    fx::HelpBuilder b;
    b.heading(1, "\x9a" "bersicht", {b.section(fx::Text("Caf\x82 \x07 Stra\xe1" "e").code(fx::PARA))});
    spit(dir / "cp850.inf", b.bytes());
    Outcome r = run({"--encoding", "utf-8", "cp850.inf", "-"});
    EXPECT_EQ(r.out, " \u00dcbersicht    1/1 \r\n\r\nCaf\u00e9 \u2022 Stra\u00dfe\r\n\r\n");
    r = run({"--encoding=UTF-8", "--codepage", "437", "--lf", "cp850.inf", "-"});
    EXPECT_EQ(r.out, " \u00dcbersicht    1/1 \n\nCaf\u00e9 \u2022 Stra\u00dfe\n\n");  // the same letters in 437
    // --lf alone: the file's own bytes with LF line ends
    EXPECT_EQ(run({"--lf", "cp850.inf", "-"}).out, " \x9a" "bersicht    1/1 \n\nCaf\x82 \x07 Stra\xe1" "e\n\n");
    // --lf goes with the positional form; the listing is recoded too
    EXPECT_EQ(run({"--lf", "--encoding", "utf8", "cp850.inf", "-", "1"}).out, "      1/1     \u00dcbersicht\n");
    for (std::vector<std::string> args : {std::vector<std::string>{"--encoding", "latin1", "cp850.inf", "x.txt"},
                                          {"--codepage", "850", "cp850.inf", "x.txt"},
                                          {"--encoding", "utf-8", "--codepage", "65001", "cp850.inf", "x.txt"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 64) << args[1];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args[1];
    }
    EXPECT_FALSE(fs::exists(dir / "x.txt"));
}

TEST_F(Program, HtmlAndMarkdown) {
    const std::string file = slurp(dir / "in.inf");
    Outcome r = run({"--format", "html", "in.inf", "in.html"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(dir / "in.html"), fx::run(file, {.format = ipf::Format::html}).text);
    EXPECT_TRUE(fs::exists(dir / "in..&&&"));  // the marker: the name less four bytes, then ".&&&"
    // with the positional form: the listing of the headings
    r = run({"--format=markdown", "in.inf", "-", "1"});
    EXPECT_EQ(r.out, "**Contents**\n\n- [Intro](#h1)\n  - [More](#h2)\n\n# <a id=\"h1\"></a>Intro\n\n"
                     "## <a id=\"h2\"></a>More\n");
    r = run({"--format", "pdf", "in.inf", "x.txt"});
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("--format takes text, html, markdown or epub"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "x.txt"));
}

// An e-book: a zip file, from one file or a folder; its pictures are its
// own; standard output takes it, but not on a terminal.
TEST_F(Program, Ebooks) {
    Outcome r = run({"-f", "epub", "in.inf", "in.epub"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string book = slurp(dir / "in.epub");
    EXPECT_EQ(book.substr(0, 4), "PK\x03\x04");
    EXPECT_EQ(book.substr(30, 28), "mimetypeapplication/epub+zip");
    EXPECT_TRUE(fs::exists(dir / "in..&&&"));
    r = run({"--format=epub", "in.inf", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, book);
    r = run({"-f", "epub", "--pictures", "files", "in.inf", "x.epub"});
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("an e-book holds its pictures as files of its own"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x.epub"));
    // A folder: an e-book beside each, no library page, no pictures' folder;
    // each names its book on its title page, and two books of one title
    // carry their names as their subtitles too.
    fs::create_directories(dir / "shelf/sub");
    fs::copy_file(dir / "in.inf", dir / "shelf/sub/b.inf");
    fs::copy_file(dir / "in.inf", dir / "shelf/sub/same.inf");
    fx::HelpBuilder other;
    other.book("Another title");
    other.heading(1, "One", {other.section(fx::Text("text"))});
    std::ofstream(dir / "shelf/other.inf", std::ios::binary) << other.bytes();
    r = run({"--quiet", "-f", "epub", "--out-dir", "books", "shelf"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(dir / "books")) made.push_back(e.path().lexically_relative(dir));
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"books/other.inf.epub", "books/sub", "books/sub/b.inf.epub",
                                              "books/sub/same.inf.epub"}));
    auto files_of = [](const std::string& zip) {
        std::map<std::string, std::string> files;
        for (const zipcheck::Entry& e : zipcheck::read(zip).entries) files[e.name] = e.data;
        return files;
    };
    const auto alone = files_of(book), in_shelf = files_of(slurp(dir / "books/sub/b.inf.epub"));
    for (const auto& [name, data] : alone) {
        if (name != "EPUB/title.xhtml" && name != "EPUB/package.opf") {
            EXPECT_EQ(in_shelf.at(name), data) << name;
        }
    }
    EXPECT_EQ(alone.at("EPUB/title.xhtml").find("class=\"name\""), std::string::npos);
    EXPECT_NE(in_shelf.at("EPUB/title.xhtml").find("<p class=\"name\">sub/b.inf</p>"), std::string::npos);
    EXPECT_NE(in_shelf.at("EPUB/package.opf").find("<dc:title id=\"subtitle\">sub/b.inf</dc:title>"),
              std::string::npos);
    const auto unique = files_of(slurp(dir / "books/other.inf.epub"));
    EXPECT_NE(unique.at("EPUB/title.xhtml").find("<p class=\"name\">other.inf</p>"), std::string::npos);
    EXPECT_EQ(unique.at("EPUB/package.opf").find("subtitle"), std::string::npos);
    // Standard output on a terminal: refused, before anything is written.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string side = ptsname(terminal);
    const pid_t pid = fork();
    if (pid == 0) {
        const int t = open(side.c_str(), O_RDWR);
        if (t < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(t, 1);
        const int e = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        std::vector<std::string> args{"-f", "epub", "in.inf", "-"};
        exec_ipftext(args);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    close(terminal);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 64) << st;
    EXPECT_NE(slurp(dir / ".stderr").find("an e-book (--format epub) is a zip file, not for a terminal"),
              std::string::npos);
    fs::remove(dir / ".stderr");
}

namespace {

// A folder of help files as an archive holds them: nested folders, names
// with spaces and letters past ASCII, one name as .INF and as .hlp, a
// damaged file, an empty one and a text file named .inf (which the search
// skips), a file of another kind, a link to a folder (not followed) and one
// to nothing (which fails). Returns the help files' paths under "in", as
// written to the outputs.
std::vector<std::string> make_archive(const fs::path& dir) {
    auto manual = [](const std::string& title, const std::string& words) {
        fx::HelpBuilder b;
        b.heading(1, title, {b.section(fx::Text(words).raw(fx::link_words(1)).w("more").raw(fx::link_end()))});
        b.heading(2, "More", {b.section(fx::Text("Second heading."))});
        return b.bytes();
    };
    fs::create_directories(dir / "in/BOOK");
    fs::create_directories(dir / "in/nested/deeper");
    spit(dir / "in/BOOK/My Manual.INF", manual("Manual", "The manual's text."));
    spit(dir / "in/BOOK/My Manual.hlp", manual("Help", "The help's text."));
    spit(dir / "in/nested/deeper/\xC3\xBC" "bersicht.inf", manual("\x9a" "bersicht", "Caf\x82."));
    spit(dir / "in/damaged.Inf", manual("Cut", "Cut short.").substr(0, 120));
    spit(dir / "in/empty.inf", "");
    spit(dir / "in/notes.inf", "These are notes.\n");
    spit(dir / "in/skip.txt", "not a help file");
    fs::create_directory_symlink("BOOK", dir / "in/link");
    fs::create_symlink("nowhere.inf", dir / "in/broken.inf");
    return {"BOOK/My Manual.INF", "BOOK/My Manual.hlp", "damaged.Inf", "nested/deeper/\xC3\xBC" "bersicht.inf"};
}

}  // namespace

TEST_F(Program, ArchiveOfFolders) {
    const std::vector<std::string> manuals = make_archive(dir);
    Outcome r = run({"--out-dir", "out", "in"});
    EXPECT_EQ(r.status, 3);
    // the failed file, its reason, and the count; warnings for the others
    EXPECT_NE(r.err.find("ipftext: failed: cannot read help file 'in/broken.inf': No such file or directory\n"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ipftext: warning: help file 'in/damaged.Inf' is cut short or damaged"), std::string::npos);
    EXPECT_NE(r.err.find("ipftext: warning: skipped 'in/notes.inf': not a help file (it does not begin with \"HSP\")\n"),
              std::string::npos);
    EXPECT_TRUE(r.err.ends_with(
        "ipftext: 5 help files: 4 converted (1 with warnings), 1 failed; 2 files skipped: not help files\n"))
        << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos);  // no progress line: standard error is no terminal
    // every output is a single run's, marker and all; nothing else is written
    for (const std::string& m : manuals) {
        const std::string single = fx::run(slurp(dir / "in" / m)).text;
        EXPECT_TRUE(slurp(dir / "out" / (m + ".txt")) == single) << m;
        EXPECT_TRUE(fs::exists(dir / "out" / (m + ".&&&"))) << m;
    }
    size_t outputs = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "out")) outputs += e.is_regular_file();
    EXPECT_EQ(outputs, 2 * manuals.size());
    EXPECT_FALSE(fs::exists(dir / "out/link"));
    // one file at a time, HTML with its index
    r = run({"--jobs", "1", "--format", "html", "--out-dir", "pages", "in/BOOK", "in/nested"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir / "pages/My Manual.INF.html"),
              fx::run(slurp(dir / "in/BOOK/My Manual.INF"), {.code_page = 850, .format = ipf::Format::html}).text);
    const std::string index = slurp(dir / "pages/index.html");
    EXPECT_NE(index.find("<li><a href=\"My%20Manual.INF.html\">Manual</a><span class=\"path\">My Manual.INF</span>"),
              std::string::npos) << index;
    EXPECT_NE(index.find("<a href=\"deeper/%C3%BCbersicht.inf.html\">\xC3\x9c" "bersicht</a>"), std::string::npos);
}

TEST_F(Program, ArchiveNeverOverwritesWhatItReads) {
    make_archive(dir);
    spit(dir / "a.inf", slurp(dir / "in/BOOK/My Manual.INF"));
    spit(dir / "a.inf.txt", "notes to keep");
    fs::create_directories(dir / "other");
    spit(dir / "other/My Manual.INF", "another manual");
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"--out-dir", "in/out", "in"},      // inside a folder searched
             {"--out-dir", "in", "in"},                                   // the folder itself
             {"--out-dir", "fresh", "."},                                 // a new folder in one searched
             {"--out-dir", "in/new/deeper", "in/"},
             {"--out-dir", ".", "a.inf", "a.inf.txt"},                    // an output that is an input
             {"--out-dir", "x", "in/BOOK/My Manual.INF", "other/My Manual.INF"},  // two files, one output
             {"--out-dir", "x", "--format", "html", "index"},             // one named as the index
         }) {
        if (args.back() == "index") spit(dir / "index", "x");
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 64) << args[1] << " " << args.back() << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(slurp(dir / "a.inf.txt"), "notes to keep");
    EXPECT_FALSE(fs::exists(dir / "in/out"));
    EXPECT_FALSE(fs::exists(dir / "fresh"));
    EXPECT_FALSE(fs::exists(dir / "in/new"));
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "in/BOOK/My Manual.INF.txt"));
    // the same file named twice is converted once
    const Outcome twice = run({"--out-dir", "y", "in/BOOK", "in/BOOK/My Manual.INF"});
    EXPECT_EQ(twice.status, 0);
    EXPECT_TRUE(twice.err.ends_with("ipftext: 2 help files: 2 converted (0 with warnings), 0 failed\n")) << twice.err;
    // usage: what --out-dir takes
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--out-dir", "z"},
                                                 {"--out-dir", "z", "-"},
                                                 {"--out-dir", "z", "--batch", "in"},
                                                 {"--jobs", "2", "in/empty.inf", "z.txt"}}) {
        EXPECT_EQ(run(args).status, 64) << args.back();
    }
    EXPECT_FALSE(fs::exists(dir / "z"));
}

TEST_F(Program, ArchiveProgressOnlyOnATerminal) {
    make_archive(dir);
    // Standard error on a pseudo-terminal, read back when the run is over.
    auto on_terminal = [&](std::vector<std::string> args) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        const std::string slave_name = ptsname(master);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            const int slave = open(slave_name.c_str(), O_RDWR);
            const int null = open("/dev/null", O_WRONLY);
            if (slave < 0 || null < 0) _exit(127);
            dup2(slave, 2);
            dup2(null, 1);
            exec_ipftext(args);
        }
        std::string seen;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(master, buf, sizeof buf);  // ends once the child has closed the terminal
            if (n <= 0) break;
            seen.append(buf, static_cast<size_t>(n));
        }
        int st = 0;
        waitpid(pid, &st, 0);
        close(master);
        return seen;
    };
    const std::string shown = on_terminal({"--out-dir", "out", "in"});
    EXPECT_NE(shown.find("\ripftext: 7 of 7 files, "), std::string::npos) << shown;
    EXPECT_NE(shown.find("5 help files: 4 converted"), std::string::npos);
    const std::string quiet = on_terminal({"--quiet", "--out-dir", "out2", "in"});
    EXPECT_EQ(quiet.find("of 7 files"), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("5 help files: 4 converted"), std::string::npos);
}

// The search reads regular help files alone: a pipe, a device and a file
// that is not a help file are skipped, whatever their names; a link to a
// file is read as the file it leads to. A file named on the command line
// that is not a help file converts, with its warning.
TEST_F(Program, ArchiveReadsOnlyHelpFiles) {
    fs::create_directories(dir / "in");
    spit(dir / "in/book.inf", slurp(dir / "in.inf"));
    spit(dir / "secret.txt", std::string(20000, 's'));
    ASSERT_EQ(mkfifo((dir / "in/pipe.inf").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir / "in/zero.inf");
    fs::create_symlink("../secret.txt", dir / "in/secret.inf");
    spit(dir / "in/photo.hlp", "\xFF\xD8\xFF\xE0" + std::string(20000, 'j'));
    Outcome r = run({"--out-dir", "out", "in"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* seen : {"ipftext: warning: skipped 'in/pipe.inf': it is not a regular file\n",
                             "ipftext: warning: skipped 'in/zero.inf': it is not a regular file\n",
                             "ipftext: warning: skipped 'in/secret.inf': not a help file",
                             "ipftext: warning: skipped 'in/photo.hlp': not a help file",
                             "ipftext: 1 help file: 1 converted (0 with warnings), 0 failed; "
                             "4 files skipped: not help files\n"})
        EXPECT_NE(r.err.find(seen), std::string::npos) << seen << "\n" << r.err;
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(dir / "out")) written.push_back(e.path().filename());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"book.inf.&&&", "book.inf.txt"}));
    // one skipped file alone: the count in the singular
    r = run({"--out-dir", "out2", "in/photo.hlp", "in/pipe.inf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: help file 'in/photo.hlp' does not look like an OS/2 help file"), std::string::npos);
    EXPECT_TRUE(r.err.ends_with(
        "ipftext: 1 help file: 1 converted (1 with warnings), 0 failed; 1 file skipped: not a help file\n"))
        << r.err;
}

// Files are known by the file system's identity, not by their paths: a link
// beside the file it names is the same file, converted under the file's
// own name; and a folder whose name begins like a searched one is another.
TEST_F(Program, ArchiveKnowsFilesByIdentity) {
    fs::create_directories(dir / "d1");
    fs::create_directories(dir / "d2");
    spit(dir / "d1/X.INF", slurp(dir / "in.inf"));
    fs::create_symlink("X.INF", dir / "d1/L.inf");
    spit(dir / "d2/X.INF", slurp(dir / "in.inf"));
    Outcome r = run({"--out-dir", "out", "d1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.ends_with("ipftext: 1 help file: 1 converted (0 with warnings), 0 failed\n")) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out/X.INF.txt"));
    EXPECT_FALSE(fs::exists(dir / "out/L.inf.txt"));
    // two folders' files of one name: refused, not one silently dropped
    r = run({"--out-dir", "out2", "d1", "d2"});
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("would both be written to 'out2/X.INF.txt'"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out2"));
    // "d1x" is not inside "d1"
    r = run({"--out-dir", "d1x", "d1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "d1x/X.INF.txt"));
}

// Nothing is written through a link: an output folder or an output file
// that is one is refused before anything is written, so no text lands in
// a searched folder or in the file a link leads to.
TEST_F(Program, ArchiveWritesNothingThroughALink) {
    make_archive(dir);
    fs::create_directories(dir / "out");
    fs::create_directory_symlink("../in/BOOK", dir / "out/BOOK");
    Outcome r = run({"--out-dir", "out", "in"});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err, "ipftext: the output folder 'out/BOOK' is a symbolic link, which is not written through\n");
    EXPECT_FALSE(fs::exists(dir / "in/BOOK/My Manual.INF.txt"));
    fs::remove(dir / "out/BOOK");
    fs::create_directories(dir / "elsewhere");
    spit(dir / "elsewhere/notes.txt", "notes to keep");
    fs::create_symlink("../elsewhere/notes.txt", dir / "out/damaged.Inf.txt");
    r = run({"--out-dir", "out", "in"});
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("the output 'out/damaged.Inf.txt' of 'in/damaged.Inf' is a symbolic link"), std::string::npos)
        << r.err;
    EXPECT_EQ(slurp(dir / "elsewhere/notes.txt"), "notes to keep");
    EXPECT_FALSE(fs::exists(dir / "out/nested"));
    // the output folder itself, named as a link into a searched folder
    fs::create_directory_symlink("in/nested", dir / "inner");
    r = run({"--out-dir", "inner/more", "in"});
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("lies inside a folder that is searched"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "in/nested/more"));
}

// The index is an output like the others: never written over a help file,
// and every name in it escaped.
// The library page replaces only a library page of this program, and only
// one that lists no book this run leaves out (which the new page and its
// search would drop while their pages stay); refused, nothing is written.
TEST_F(Program, ArchiveIndexIsGuarded) {
    fs::create_directories(dir / "in");
    spit(dir / "in/a<b>&.inf", slurp(dir / "in.inf"));
    fs::create_directories(dir / "out");
    for (const std::string& foreign : {slurp(dir / "in.inf"), std::string("<html><body>my own page</body></html>")}) {
        spit(dir / "out/index.html", foreign);
        const Outcome r = run({"--format", "html", "--out-dir", "out", "in"});
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(r.err, "ipftext: the output folder 'out' holds an index.html that is no library page of this "
                         "program: choose another folder, or move that file away\n");
        EXPECT_EQ(slurp(dir / "out/index.html"), foreign);
        EXPECT_FALSE(fs::exists(dir / "out/a<b>&.inf.html"));
    }
    Outcome r = run({"--format", "html", "--out-dir", "out2", "in"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string index = slurp(dir / "out2/index.html");
    EXPECT_NE(index.find("<a href=\"a%3Cb%3E%26.inf.html\">"), std::string::npos) << index;
    EXPECT_NE(index.find("<span class=\"path\">a&lt;b&gt;&amp;.inf</span>"), std::string::npos) << index;
    // The same books again, and more: the library grows.
    EXPECT_EQ(run({"--format", "html", "--out-dir", "out2", "in"}).status, 0);
    spit(dir / "in/b.inf", slurp(dir / "in.inf"));
    r = run({"--format", "html", "--out-dir", "out2", "in"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string grown = slurp(dir / "out2/index.html");
    EXPECT_NE(grown.find("<a href=\"b.inf.html\">"), std::string::npos);
    // Fewer books: refused, with the first the new page would drop.
    r = run({"--format", "html", "--out-dir", "out2", "in/b.inf"});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err, "ipftext: the output folder 'out2' holds the library of an earlier run, which lists 1 book that "
                     "this run does not convert ('a<b>&.inf'): convert them together in one run, or choose another "
                     "folder\n");
    EXPECT_EQ(slurp(dir / "out2/index.html"), grown);
}

// Books of one run link to each other by resource number: each link lands
// on the page of the book that holds the number, in the same folder where
// one there holds it; a number that no other book holds, or only books in
// other folders whose titles the link's words do not name, stays text.
TEST_F(Program, ArchiveBooksLinkToEachOther) {
    // A book with these resource numbers on its two headings, linking by
    // resource number to each of `links`.
    auto book = [](const std::string& title, uint16_t first, uint16_t second, std::vector<uint16_t> links) {
        fx::HelpBuilder b;
        b.book(title);
        b.resources = {{first, 0}, {second, 1}};
        fx::Text t("In " + title + ":");
        for (const uint16_t r : links) t.raw(fx::other_link(0x1D, r)).w("go " + std::to_string(r)).raw(fx::link_end());
        b.heading(1, title, {b.section(t)});
        b.heading(2, title + " more", {b.section(fx::Text("more"))});
        return b.bytes();
    };
    fs::create_directories(dir / "set/sub");
    spit(dir / "set/a.inf", book("A", 100, 101, {200, 300, 999, 101}));
    spit(dir / "set/sub/b.inf", book("B", 200, 201, {101, 300}));
    spit(dir / "set/c.inf", book("C", 300, 301, {}));
    spit(dir / "set/sub/d.inf", book("D", 300, 401, {}));
    // A file that the run skips as no help file, and a resource entry that
    // names a heading its book lacks, lend nothing.
    std::string skipped = book("E", 500, 501, {});
    skipped.replace(0, 3, "XSP");
    spit(dir / "set/e.inf", skipped);
    fx::HelpBuilder f;
    f.book("F");
    f.resources = {{600, 999}};
    f.heading(1, "F", {f.section(fx::Text("f").raw(fx::other_link(0x1D, 500)).w("go 500").raw(fx::link_end())
                                       .raw(fx::other_link(0x1D, 600)).w("go 600").raw(fx::link_end()))});
    f.heading(1, "F2", {f.section(fx::Text("f2"))});
    spit(dir / "set/f.inf", f.bytes());
    // The link's words choose among books that hold one number: 700 is the
    // heading "Glossary" of g and "Key Assignments" of sub/h. A link to 700
    // goes to the holder whose title its words name (equal, case and
    // punctuation aside, or one holding the other), across folders too; to
    // the holder in its folder when they name none.
    auto titled = [](const std::string& title, uint16_t number, std::vector<std::pair<uint16_t, std::string>> links) {
        fx::HelpBuilder t;
        t.book(title);
        t.resources = {{number, 1}};
        fx::Text text("links");
        for (const auto& [r, words] : links) text.raw(fx::other_link(0x1D, r)).w(words).raw(fx::link_end());
        t.heading(1, "Start", {t.section(text)});
        t.heading(2, title, {t.section(fx::Text("about " + title))});
        return t.bytes();
    };
    spit(dir / "set/g.inf", titled("Glossary", 700, {{700, "Key assignments"}, {800, "keys"}}));
    spit(dir / "set/sub/h.inf", titled("Key Assignments", 700, {{700, "The Glossary"}, {800, "key-assignments"}}));
    spit(dir / "set/sub/i.inf", titled("Glossary", 800, {{700, "Glossary"}, {700, "something else"}}));
    for (const auto& [format, ext] : {std::pair{"html", ".html"}, std::pair{"markdown", ".md"}}) {
        const std::string out = std::string("out-") + format;
        Outcome r = run({"--format", format, "--out-dir", out, "set"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string a = slurp(dir / out / (std::string("a.inf") + ext));
        const std::string b = slurp(dir / out / (std::string("sub/b.inf") + ext));
        if (std::string(format) == "html") {
            // Only sub/b holds 200, under a title that "go 200" does not
            // name: another subject, perhaps.
            EXPECT_NE(a.find("title=\"In another help file: resource 200\">go 200</span>"), std::string::npos) << a;
            // 300 is held by c (beside a) and by d: a goes to c, b to d.
            EXPECT_NE(a.find("href=\"c.inf.html#h1\">go 300</a>"), std::string::npos) << a;
            EXPECT_NE(b.find("href=\"d.inf.html#h1\">go 300</a>"), std::string::npos) << b;
            EXPECT_NE(b.find("title=\"In another help file: resource 101\">go 101</span>"), std::string::npos) << b;
            // No other book has 999, and a link to a's own 101 names another file.
            EXPECT_NE(a.find("title=\"In another help file: resource 999\">go 999</span>"), std::string::npos) << a;
            EXPECT_NE(a.find("title=\"In another help file: resource 101\">go 101</span>"), std::string::npos) << a;
            const std::string g = slurp(dir / out / "g.inf.html"), h = slurp(dir / out / "sub/h.inf.html");
            const std::string i = slurp(dir / out / "sub/i.inf.html");
            // By the words, across folders; words naming no holder's title
            // fall back to the folder.
            EXPECT_NE(g.find("href=\"sub/h.inf.html#h2\">Key assignments</a>"), std::string::npos) << g;
            EXPECT_NE(h.find("href=\"../g.inf.html#h2\">The Glossary</a>"), std::string::npos) << h;
            EXPECT_NE(i.find("href=\"../g.inf.html#h2\">Glossary</a>"), std::string::npos) << i;
            EXPECT_NE(i.find("href=\"h.inf.html#h2\">something else</a>"), std::string::npos) << i;
            EXPECT_NE(h.find("href=\"i.inf.html#h2\">key-assignments</a>"), std::string::npos) << h;
            // With --end 1 the pages hold their first heading alone: no link
            // goes to a second one.
            const std::string ranged = std::string("out-end-") + format;
            ASSERT_EQ(run({"--format", format, "--end", "1", "--out-dir", ranged, "set"}).status, 0);
            const std::string g1 = slurp(dir / ranged / "g.inf.html");
            EXPECT_NE(g1.find("title=\"In another help file: resource 700\">Key assignments</span>"), std::string::npos)
                << g1;
            EXPECT_NE(slurp(dir / ranged / "a.inf.html").find("href=\"c.inf.html#h1\">go 300</a>"), std::string::npos);
            const std::string fp = slurp(dir / out / "f.inf.html");
            EXPECT_NE(fp.find("title=\"In another help file: resource 500\">go 500</span>"), std::string::npos) << fp;
            EXPECT_NE(fp.find("title=\"In another help file: resource 600\">go 600</span>"), std::string::npos) << fp;
            // The library: books by title, those of the top folder first,
            // then each folder under its name, with size and headings; and
            // the search index beside it, every heading with its words.
            const std::string library = slurp(dir / out / "index.html");
            const size_t top = library.find("<li><a href=\"a.inf.html\">A</a><span class=\"path\">a.inf</span>"
                                            "<span class=\"facts\">");
            const size_t sub = library.find("<h2>sub</h2>\n<ul>\n<li><a href=\"sub/b.inf.html\">B</a>");
            EXPECT_NE(top, std::string::npos) << library;
            EXPECT_NE(sub, std::string::npos) << library;
            EXPECT_LT(top, sub);
            EXPECT_NE(library.find("KB, 2 headings</span>"), std::string::npos) << library;
            EXPECT_NE(library.find("<script src=\"search.js\"></script>"), std::string::npos);
            const std::string index = search_index(dir / out);
            EXPECT_NE(index.find("\"B\",[\"sub/b.inf.html\"]]"), std::string::npos) << index;
            EXPECT_NE(index.find(",\"h1\",\"B\",\"In B: go 101 go 300\"]"), std::string::npos) << index;
            for (const char* word : {"\"b\"", "\"in\"", "\"go\"", "\"101\"", "\"300\""})
                EXPECT_NE(index.find(word), std::string::npos) << word;
        } else {
            EXPECT_NE(a.find("[go 300](c.inf.md#h1)"), std::string::npos) << a;
            EXPECT_NE(b.find("[go 300](d.inf.md#h1)"), std::string::npos) << b;
            EXPECT_NE(a.find(" go 200 "), std::string::npos) << a;
            EXPECT_NE(a.find(" go 999 "), std::string::npos) << a;
            const std::string g = slurp(dir / out / "g.inf.md");
            EXPECT_NE(g.find("[Key assignments](sub/h.inf.md#h2)"), std::string::npos) << g;
        }
    }
}

namespace {

// A book whose headings after the first hold `held` (number, title), and
// whose first heading links to each of `links` (number, words).
using Pairs = std::vector<std::pair<uint16_t, std::string>>;
std::string shelf_book(const std::string& title, const Pairs& held, const Pairs& links) {
    fx::HelpBuilder b;
    b.book(title);
    fx::Text text("links");
    for (const auto& [r, words] : links) text.raw(fx::other_link(0x1D, r)).w(words).raw(fx::link_end());
    b.heading(1, title, {b.section(text)});
    for (const auto& [number, heading] : held) {
        b.resources.push_back({number, static_cast<uint16_t>(b.resources.size() + 1)});
        b.heading(2, heading, {b.section(fx::Text("about " + heading))});
    }
    return b.bytes();
}

// The address of the first link of an HTML page with these words.
std::string address_of(const std::string& page, const std::string& words) {
    const size_t at = page.find(">" + words + "</a>");
    if (at == std::string::npos) return "(no link " + words + ")";
    const size_t from = page.rfind("href=\"", at) + 6;
    return page.substr(from, page.find('"', from) - from);
}

}  // namespace

// Among books that hold a number under the same title, a link goes to its
// book's companion volume: the book that holds most of its other links'
// numbers under the titles their words name. Without one, to the first in
// its folder.
TEST_F(Program, ArchiveLinksPreferTheCompanionVolume) {
    const auto book = shelf_book;
    fs::create_directories(dir / "vol");
    // The addendum comes first in the order of the pages; both hold 900
    // "DosOpen" and 903 under other titles.
    spit(dir / "vol/a-addendum.inf", book("Addendum", {{900, "DosOpen"}, {903, "Notes"}}, {}));
    spit(dir / "vol/b-reference.inf",
         book("Reference", {{900, "DosOpen"}, {901, "DosClose"}, {902, "DosRead"}, {903, "Errors"}}, {}));
    // The guide links to two headings only the reference holds: the
    // reference is its companion.
    spit(dir / "vol/c-guide.inf",
         book("Guide", {}, {{901, "DosClose"}, {902, "DosRead"}, {900, "DosOpen"}, {903, "see there"}}));
    // The sampler has no companion: its links name no title that a book
    // alone holds.
    spit(dir / "vol/d-sampler.inf", book("Sampler", {}, {{900, "DosOpen"}, {903, "see there"}}));
    for (const auto& [format, ext] : {std::pair{"html", ".html"}, std::pair{"markdown", ".md"}}) {
        const std::string out = std::string("out-") + format;
        ASSERT_EQ(run({"--quiet", "--format", format, "--out-dir", out, "vol"}).status, 0);
        const std::string guide = slurp(dir / out / (std::string("c-guide.inf") + ext));
        const std::string sampler = slurp(dir / out / (std::string("d-sampler.inf") + ext));
        for (const auto& [page, words, target] :
             {std::tuple{&guide, "DosOpen", "b-reference.inf"}, std::tuple{&guide, "see there", "b-reference.inf"},
              std::tuple{&guide, "DosClose", "b-reference.inf"}, std::tuple{&sampler, "DosOpen", "a-addendum.inf"},
              std::tuple{&sampler, "see there", "a-addendum.inf"}}) {
            // The address of the link with these words.
            const bool html = std::string(format) == "html";
            const std::string shown = html ? std::string(">") + words + "</a>" : std::string("[") + words + "](";
            const size_t at = page->find(shown);
            ASSERT_NE(at, std::string::npos) << words << "\n" << *page;
            const size_t from = html ? page->rfind("href=\"", at) + 6 : at + shown.size();
            EXPECT_EQ(page->substr(from, page->find('#', from) - from), target + std::string(ext))
                << words << "\n" << *page;
        }
    }
}

// How the words choose: a title they hold as whole words (not inside a
// word), the folder's holder before the companion's among titles alike,
// and a book counted once toward the companion for each link.
TEST_F(Program, ArchiveLinkWordsNameTitlesAsWholeWords) {
    for (const char* folder : {"a", "b", "d", "e", "g", "far", "far2", "other", "other2", "other3"})
        fs::create_directories(dir / "shelf" / folder);
    // Words that hold a title: to that holder, across folders, over the
    // folder's holder of another title.
    spit(dir / "shelf/a/linking.inf", shelf_book("Linking", {}, {{910, "the DosOpen call"}}));
    spit(dir / "shelf/a/near.inf", shelf_book("Near", {{910, "Other title"}}, {}));
    spit(dir / "shelf/far/x.inf", shelf_book("X", {{910, "DosOpen"}}, {}));
    // Titles alike that the words hold: the folder's before the
    // companion's (the book that holds the linking book's other numbers).
    spit(dir / "shelf/b/linking.inf",
         shelf_book("Linking", {}, {{920, "DosOpen call"}, {921, "DosClose"}, {922, "DosRead"}}));
    spit(dir / "shelf/b/f.inf", shelf_book("F", {{920, "DosOpen"}}, {}));
    spit(dir / "shelf/other/c.inf", shelf_book("C", {{920, "DosOpen"}, {921, "DosClose"}, {922, "DosRead"}}, {}));
    // "Tab" lies inside "Database", but is no word of it.
    spit(dir / "shelf/d/linking.inf", shelf_book("Linking", {}, {{930, "Database"}}));
    spit(dir / "shelf/d/near.inf", shelf_book("Near", {{930, "Something"}}, {}));
    spit(dir / "shelf/far2/t.inf", shelf_book("T", {{930, "Tab"}}, {}));
    // A book that holds 940 under two titles the words name counts once:
    // the companion is the book of both named numbers, after it in order.
    spit(dir / "shelf/e/linking.inf",
         shelf_book("Linking", {}, {{940, "DosOpen"}, {941, "DosRead"}, {942, "DosRead"}, {943, "see there"}}));
    spit(dir / "shelf/e/a-twice.inf", shelf_book("Twice", {{940, "DosOpen"}, {940, "DosOpen Details"}, {943, "A"}}, {}));
    spit(dir / "shelf/e/b-both.inf", shelf_book("Both", {{940, "DosOpen"}, {941, "DosRead"}, {943, "B"}}, {}));
    // Words that name no holder's title: to the companion volume in another
    // folder; to a book elsewhere that is none, never (another subject).
    spit(dir / "shelf/g/linking.inf",
         shelf_book("Linking", {}, {{960, "see there"}, {961, "DosRead"}, {962, "see here"}}));
    spit(dir / "shelf/other2/companion.inf", shelf_book("Companion", {{960, "Something"}, {961, "DosRead"}}, {}));
    spit(dir / "shelf/other3/stranger.inf", shelf_book("Stranger", {{962, "Else"}}, {}));
    ASSERT_EQ(run({"--quiet", "--format", "html", "--out-dir", "out", "shelf"}).status, 0);
    const std::string g = slurp(dir / "out/g/linking.inf.html");
    EXPECT_EQ(address_of(g, "see there"), "../other2/companion.inf.html#h2");
    EXPECT_NE(g.find("title=\"In another help file: resource 962\">see here</span>"), std::string::npos) << g;
    EXPECT_EQ(address_of(slurp(dir / "out/a/linking.inf.html"), "the DosOpen call"), "../far/x.inf.html#h2");
    EXPECT_EQ(address_of(slurp(dir / "out/b/linking.inf.html"), "DosOpen call"), "f.inf.html#h2");
    EXPECT_EQ(address_of(slurp(dir / "out/d/linking.inf.html"), "Database"), "near.inf.html#h2");
    EXPECT_EQ(address_of(slurp(dir / "out/e/linking.inf.html"), "see there"), "b-both.inf.html#h4");
}

// A book whose page cannot be written (here a name too long for the file
// system once ".html" is added) lends its numbers to no page: a link goes
// to another holder, or stays its words.
TEST_F(Program, ArchiveLinksOnlyToPagesThatWereWritten) {
    const std::string long_name(250, 'n');
    fs::create_directories(dir / "set/sub");
    spit(dir / "set/linking.inf", shelf_book("Linking", {}, {{950, "Target"}, {951, "Alone"}}));
    spit(dir / "set" / (long_name + ".inf"), shelf_book("Long", {{950, "Target"}, {951, "Alone"}}, {}));
    spit(dir / "set/sub/other.inf", shelf_book("Other", {{950, "Target"}}, {}));
    const Outcome r = run({"--quiet", "--format", "html", "--out-dir", "out", "set"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(long_name + ".inf.html"), std::string::npos) << r.err;
    const std::string page = slurp(dir / "out/linking.inf.html");
    EXPECT_EQ(address_of(page, "Target"), "sub/other.inf.html#h2");
    EXPECT_NE(page.find("title=\"In another help file: resource 951\">Alone</span>"), std::string::npos) << page;
    EXPECT_EQ(page.find(long_name), std::string::npos);
}

namespace {

bool is_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<uint8_t>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// A random small book of a shelf whose numbers collide: a few headings,
// resource entries among a few numbers (some naming headings it lacks),
// links to its own headings (some past its end), footnotes, and links by
// number with words among a few titles.
std::string random_book(std::mt19937& random) {
    const std::vector<std::string> titles = {"Glossary", "Keys", "DosOpen", "Errors", "Notes"};
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    fx::HelpBuilder b;
    b.book(titles[pick(titles.size())]);
    const size_t headings = 1 + pick(5);
    for (size_t k = 0; k < 1 + pick(6); ++k)
        b.resources.push_back({static_cast<uint16_t>(1 + pick(4)), static_cast<uint16_t>(pick(headings + 2))});
    for (size_t h = 0; h < headings; ++h) {
        fx::Text t("text of heading " + std::to_string(h));
        for (size_t k = 0; k < pick(6); ++k) {
            switch (pick(3)) {
                case 0: t.raw(fx::other_link(0x1D, static_cast<uint16_t>(1 + pick(4)))); break;
                case 1: t.raw(fx::link_words(static_cast<uint16_t>(pick(headings + 2)))); break;
                default: t.raw(fx::footnote_link(static_cast<uint16_t>(pick(headings + 2)))); break;
            }
            t.w(titles[pick(titles.size())]).raw(fx::link_end());
        }
        const bool footnote = h > 0 && pick(4) == 0;
        b.heading(footnote ? 0 : static_cast<uint8_t>(1 + pick(2)), footnote ? "" : titles[pick(titles.size())],
                  {b.section(t)});
    }
    std::string bytes = b.bytes();
    switch (pick(8)) {
        case 0: bytes.resize(pick(bytes.size())); break;  // cut short
        case 1:
            for (int k = 0; k < 4; ++k) bytes[pick(bytes.size())] = static_cast<char>(random());
            break;
        case 2: bytes.replace(0, 3, "XSP"); break;  // no help file
        default: break;
    }
    return bytes;
}

int take_entry(void* user, uint32_t, const char* name, const void* data, size_t size) {
    (*static_cast<std::map<std::string, std::string>*>(user))[name].assign(static_cast<const char*>(data), size);
    return 0;
}

// The files of an HTML shelf of the help files under a folder, made
// through the C interface as the program's search finds them.
std::map<std::string, std::string> c_shelf_entries(const fs::path& folder) {
    ipftext_shelf* shelf = nullptr;
    EXPECT_EQ(ipftext_shelf_new(&shelf), IPFTEXT_OK);
    std::vector<std::string> books;  // the bytes, borrowed by the shelf
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) found.push_back(e.path());
    books.reserve(found.size());
    for (const fs::path& p : found) {
        books.push_back(slurp(p));
        const std::string name = p.lexically_relative(folder).generic_string();
        EXPECT_EQ(ipftext_shelf_add(shelf, name.c_str(), books.back().data(), books.back().size(),
                                    IPFTEXT_SHELF_HELP_FILES_ONLY),
                  IPFTEXT_OK);
    }
    ipftext_settings settings;
    ipftext_settings_init(&settings);
    settings.format = IPFTEXT_FORMAT_HTML;
    settings.code_page = IPFTEXT_CODE_PAGE_OF_FILE;
    std::map<std::string, std::string> entries;
    EXPECT_EQ(ipftext_shelf_convert(shelf, &settings, take_entry, &entries), IPFTEXT_OK);
    ipftext_shelf_free(shelf);
    return entries;
}

}  // namespace

// Random shelves of small books, some damaged, some no help files, their
// numbers colliding: every link of every page lands on a page of the run
// and an id that page holds, and the search index is UTF-8; the C
// interface's shelf gives the same files.
TEST_F(Program, RandomLibrariesLinkOnlyToWhatTheyHold) {
    const std::regex href("href=\"([^\"#]*)#([^\"]*)\"");
    size_t across = 0;
    for (unsigned round = 0; round < 60; ++round) {
        std::mt19937 random(round);
        const fs::path shelf = dir / ("shelf" + std::to_string(round)), out = dir / ("site" + std::to_string(round));
        fs::create_directories(shelf / "sub");
        for (unsigned k = 0; k < 2 + random() % 5; ++k) {
            const std::string name = std::string(k % 2 ? "sub/b" : "b") + std::to_string(k) + ".inf";
            spit(shelf / name, random_book(random));
        }
        const Outcome r = run({"--quiet", "--format", "html", "--out-dir", out.string(), shelf.string()});
        ASSERT_TRUE(r.status == 0 || r.status == 3) << r.err;
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (e.path().extension() != ".html") continue;
            const std::string page = slurp(e.path());
            for (std::sregex_iterator m(page.begin(), page.end(), href), end; m != end; ++m) {
                const std::string file = (*m)[1], id = (*m)[2];
                const fs::path target = file.empty() ? e.path() : e.path().parent_path() / file;
                across += !file.empty();
                ASSERT_TRUE(fs::exists(target)) << "round " << round << ": " << e.path() << " links " << (*m)[0];
                EXPECT_NE(slurp(target).find("id=\"" + id + "\""), std::string::npos)
                    << "round " << round << ": " << e.path() << " links " << (*m)[0];
            }
        }
        EXPECT_TRUE(is_utf8(search_index(out))) << "round " << round;
        // The same shelf through the C interface: the same files, under
        // the same names.
        std::map<std::string, std::string> entries = c_shelf_entries(shelf);
        size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (!e.is_regular_file()) continue;
            ++files;
            const std::string name = e.path().lexically_relative(out).generic_string();
            EXPECT_EQ(entries[name], slurp(e.path())) << "round " << round << ": " << name;
        }
        EXPECT_EQ(entries.size(), files) << "round " << round;
    }
    // The shelves do link across books.
    EXPECT_GT(across, 50u);
}

// A library of pages holds the site alone: no markers; its search index is
// UTF-8 cut at whole characters, in small letters of every script the code
// pages hold, without the page's own lines; names of any bytes are shown
// as escapes.
TEST_F(Program, ALibraryOfPagesHoldsTheSiteAlone) {
    fx::HelpBuilder b;
    b.book("Book", 866);
    std::string long_text;
    for (int k = 0; k < 40; ++k) long_text += "\x8e\xa1\xef\xe1\xad\xa5\xad\xa8\xa5 ";  // "Обяснение" in CP866
    b.heading(1, "\x8e\xa1\xe9\xa8\xa5", {b.section(fx::Text(long_text).raw(fx::automatic_link(1)))});
    b.heading(2, "Second", {b.section(fx::Text("see").raw(fx::footnote_link(2)).w("note").raw(fx::link_end())
                                          .code(fx::PARA).w("TERM").raw(fx::margin(12)).w("its meaning"))});
    b.heading(0, "", {b.section(fx::Text("the footnote"))});
    fs::create_directories(dir / "set");
    spit(dir / "set/book.inf", b.bytes());
    spit(dir / "set/\x01odd\x1b[2J\xff.inf", b.bytes());
    for (const char* format : {"html", "markdown"}) {
        const std::string out = std::string("site-") + format;
        ASSERT_EQ(run({"--quiet", "--format", format, "--out-dir", out, "set"}).status, 0);
        for (const auto& e : fs::recursive_directory_iterator(dir / out))
            EXPECT_EQ(e.path().string().find("&&&"), std::string::npos) << e.path();
    }
    const std::string index = search_index(dir / "site-html");
    // Cyrillic in small letters, the snippet cut between words with an
    // ellipsis, the footnote titled, the lines "→ Second" and "↩ Back" not
    // searched.
    EXPECT_NE(index.find("\u041e\u0431\u044f\u0441\u043d\u0435\u043d\u0438\u0435\u2026\"]"), std::string::npos) << index;
    for (const char* word : {"\"\u043e\u0431\u0449\u0438\u0435\"", "\"\u043e\u0431\u044f\u0441\u043d\u0435\u043d\u0438\u0435\""})
        EXPECT_NE(index.find(word), std::string::npos) << word;
    EXPECT_NE(index.find(",\"h3\",\"Footnote\",\"the footnote\"]"), std::string::npos) << index;
    EXPECT_EQ(index.find("back"), std::string::npos);
    // A term and its description are two words, though nothing parts them
    // in the markup.
    EXPECT_NE(index.find(",\"see note TERM its meaning\"]"), std::string::npos) << index;
    for (const char* word : {"\"second\"", "\"note\"", "\"term\"", "\"its\"", "\"meaning\""})
        EXPECT_NE(index.find(word), std::string::npos) << word;
    EXPECT_EQ(index.find("\u2192"), std::string::npos);
    const std::string library = slurp(dir / "site-html/index.html");
    EXPECT_NE(library.find("<span class=\"path\">\\x01odd\\x1b[2J\\xff.inf</span>"), std::string::npos) << library;
    EXPECT_EQ(library.find('\x1b'), std::string::npos);
    EXPECT_EQ(library.find('\x01'), std::string::npos);
}

// The search index holds every capital of the code pages' scripts in small
// letters: Latin Extended-A (CP852) and Cyrillic past Russian (CP855).
TEST_F(Program, TheSearchIndexHoldsSmallLettersOfEveryScript) {
    fs::create_directories(dir / "set");
    for (const auto& [name, code_page, title] :
         {std::tuple{"latin.inf", 852, "\xd5\x91\x95"},  // "ŇĹĽ"
          std::tuple{"cyrillic.inf", 855, "\x81\x83\x85\x87\x89\x8b\x8d\x8f\x91\x93\x95\x97\x99\x9b"}}) {
        fx::HelpBuilder b;
        b.book("Book", static_cast<uint16_t>(code_page));
        b.heading(1, title, {b.section(fx::Text("text"))});
        spit(dir / "set" / name, b.bytes());
    }
    ASSERT_EQ(run({"--quiet", "--format", "html", "--out-dir", "out", "set"}).status, 0);
    const std::string index = search_index(dir / "out");
    EXPECT_NE(index.find("\"\u0148\u013a\u013e\""), std::string::npos) << index;
    EXPECT_NE(index.find("\"\u0452\u0453\u0451\u0454\u0455\u0456\u0457\u0458\u0459\u045a\u045b\u045c\u045e\u045f\""),
              std::string::npos)
        << index;
}

// A run stopped at any moment leaves under an output's name either nothing
// or the whole text that a run of that file alone writes; stopped by a
// signal that can be caught, it leaves no temporary file either.
TEST_F(Program, ArchiveStoppedHalfwayLeavesOnlyWholeFiles) {
    fs::create_directories(dir / "in");
    const std::string big = bench::synthetic_help_file(2000000, 3);
    const std::string single = fx::run(big).text;
    for (int k = 0; k < 12; ++k) spit(dir / "in" / ("book" + std::to_string(k) + ".inf"), big);
    for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
        for (const int after_ms : {5, 30, 80}) {
            const std::string out = "out" + std::to_string(sig) + "-" + std::to_string(after_ms);
            const pid_t pid = fork();
            if (pid == 0) {
                if (chdir(dir.c_str()) != 0) _exit(127);
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 2);
                std::vector<std::string> args{"--jobs", "2", "--out-dir", out, "in"};
                exec_ipftext(args);
            }
            usleep(static_cast<useconds_t>(after_ms * 1000));
            kill(pid, sig);
            int st = 0;
            waitpid(pid, &st, 0);
            if (!fs::exists(dir / out)) continue;
            for (const auto& e : fs::directory_iterator(dir / out)) {
                const std::string name = e.path().filename();
                if (name.ends_with(".txt")) {
                    EXPECT_TRUE(slurp(e.path()) == single) << out << "/" << name;
                } else if (name.ends_with(".tmp")) {
                    EXPECT_EQ(sig, SIGKILL) << out << "/" << name;
                } else {
                    EXPECT_TRUE(name.ends_with(".&&&")) << out << "/" << name;
                    // a marker only beside a complete text
                    EXPECT_TRUE(fs::exists(dir / out / (name.substr(0, name.size() - 4) + ".txt"))) << name;
                }
            }
        }
    }
}
