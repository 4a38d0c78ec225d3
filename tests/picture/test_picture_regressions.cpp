// Hostile and damaged picture files (tests/picture/regressions): each one
// once crashed, hung, exhausted memory, raised a sanitizer report or gave
// pixels from stale memory. Every file is decoded in a child process with a
// time and memory bound and must give the result expected.txt lists for it
// through the public functions.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "stdout_capture.h"
#include "zekora.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const int kUnknownHandle = 987654;

std::string regressions_dir()
{
    const char *source = std::getenv("ZEKORA_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/picture/regressions";
}

struct Expectation {
    std::string outcome; // decodes, undecodable, too_large
    std::string reason;  // for undecodable files
};

std::map<std::string, Expectation> read_expectations()
{
    std::map<std::string, Expectation> table;
    std::ifstream in(regressions_dir() + "/expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file;
        Expectation e;
        fields >> file >> e.outcome;
        std::getline(fields >> std::ws, e.reason);
        table[file] = e;
    }
    return table;
}

std::set<std::string> picture_files()
{
    std::set<std::string> files;
    if (DIR *dir = opendir(regressions_dir().c_str())) {
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name[0] == '.' || name == "expected.txt" ||
                (name.size() > 3 && name.substr(name.size() - 3) == ".py"))
                continue;
            files.insert(name);
        }
        closedir(dir);
    }
    return files;
}

// Runs `check` in a child process; the child's exit status is the number
// of broken expectations (messages go to standard error). Fails the test
// when the child runs past `seconds`, dies, or its peak memory passes
// `max_rss_mb`.
template <typename Check>
void in_bounded_child(const std::string &what, Check check, int seconds, long max_rss_mb)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(check());
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            ADD_FAILURE() << what << ": still running after " << seconds << " s";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(WIFEXITED(status)) << what << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << what << ": " << WEXITSTATUS(status) << " expectation(s) broken";
    EXPECT_LT(usage.ru_maxrss / 1024, max_rss_mb) << what << ": peak memory";
}

int broken(const std::string &file, const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", file.c_str(), what.c_str());
    return 1;
}

// The checks of one file, run in the child: the TSPL converter gives a
// bitmap exactly when the file decodes, and a printer call gives the
// expected result and message (a decodable file reaches the initialisation
// write, which fails on the unknown handle).
int check_file(const std::string &file, const Expectation &e)
{
    const std::string path = regressions_dir() + "/" + file;
    int failures = 0;

    int width_bytes = 0, height = 0, length = 0;
    uint8_t *bitmap = zk_convert_image_to_tspl_bitmap_binary(path.c_str(), 128, &width_bytes, &height, &length);
    if ((bitmap != nullptr) != (e.outcome == "decodes")) failures += broken(file, "TSPL converter result");
    std::free(bitmap);

    zktest::StdoutCapture capture;
    const int rc = zk_print_image_1b2a(kUnknownHandle, path.c_str(), 128);
    const std::string console = capture.finish();
    const int expected = e.outcome == "decodes" ? ZK_ERR_WRITE
                         : e.outcome == "too_large" ? ZK_ERR_RESOURCE
                                                    : ZK_ERR_PARAM;
    if (rc != expected) failures += broken(file, "zk_print_image_1b2a gave " + std::to_string(rc));
    const std::string reason = e.outcome == "too_large" ? "too large" : e.reason;
    if (e.outcome != "decodes" && console.find("加载图片失败: " + reason + "\n") == std::string::npos)
        failures += broken(file, "console: " + console);
    return failures;
}

TEST(PictureRegressions, EveryFileHasAnExpectation)
{
    const auto table = read_expectations();
    const auto files = picture_files();
    ASSERT_FALSE(files.empty());
    for (const std::string &file : files) EXPECT_TRUE(table.count(file)) << file << " is not in expected.txt";
    for (const auto &entry : table) EXPECT_TRUE(files.count(entry.first)) << entry.first << " is missing";
}

TEST(PictureRegressions, EachFileGivesItsResultInTimeAndMemory)
{
    // Generous bounds that only a hang or a bomb passes: the sanitizer
    // builds are slow and large.
    for (const auto &entry : read_expectations()) {
        SCOPED_TRACE(entry.first);
        in_bounded_child(entry.first, [&] { return check_file(entry.first, entry.second); }, 10, 1024);
    }
}

// Dirties the stack below the caller and a spread of heap blocks with
// `fill`, so that anything the decoder reads without writing shows.
__attribute__((noinline)) void dirty_memory(uint8_t fill)
{
    volatile uint8_t stack[64 * 1024];
    for (auto &b : stack) b = fill;
    std::vector<void *> blocks;
    for (std::size_t size = 16; size <= (1u << 20); size *= 2) {
        void *p = std::malloc(size);
        std::memset(p, fill, size);
        blocks.push_back(p);
    }
    for (void *p : blocks) std::free(p);
}

// The file's TSPL bitmaps at a spread of thresholds (so that any change of
// a grey value shows), converted after memory was dirtied with `fill`.
std::vector<uint8_t> bitmaps_after(uint8_t fill, const std::string &path)
{
    std::vector<uint8_t> all;
    for (int threshold : {1, 32, 64, 96, 128, 160, 192, 224, 255, 256}) {
        dirty_memory(fill);
        int width_bytes = 0, height = 0, length = 0;
        uint8_t *bitmap = zk_convert_image_to_tspl_bitmap_binary(path.c_str(), threshold, &width_bytes, &height, &length);
        if (!bitmap) return {};
        all.insert(all.end(), bitmap, bitmap + length);
        std::free(bitmap);
    }
    return all;
}

std::vector<uint8_t> bitmap_at_1(const std::string &file)
{
    const std::vector<uint8_t> all = bitmaps_after(0xFF, regressions_dir() + "/" + file);
    return std::vector<uint8_t>(all.begin(), all.begin() + static_cast<long>(all.size() / 10));
}

TEST(PictureRegressions, PixelsTheFileLacksAreTheSameWhateverMemoryHeld)
{
    for (const auto &entry : read_expectations()) {
        if (entry.second.outcome != "decodes") continue;
        SCOPED_TRACE(entry.first);
        const std::string path = regressions_dir() + "/" + entry.first;
        const std::vector<uint8_t> first = bitmaps_after(0xA5, path);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(bitmaps_after(0x5A, path), first);
        EXPECT_EQ(bitmaps_after(0x00, path), first);
    }
    // At threshold 1 only grey 0 is a dot (a 0 bit). Palette indexes 0, 1, 200, 255 with two stored entries (black, grey
    // 60): the indexes past the palette give black.
    EXPECT_EQ(bitmap_at_1("short-palette.bmp"), (std::vector<uint8_t>{0x4F, 0x4F}));
}

// A TGA of 5000 x 5000 grey pixels, whole, in run-length packets of 128
// (390 KB): the decoder needs a 25 MB block for it.
std::string write_large_tga()
{
    const uint8_t header[18] = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x13, 0x88, 0x13, 8, 0};
    constexpr long kPixels = 5000L * 5000L;
    std::vector<uint8_t> runs;
    for (long left = kPixels; left > 0; left -= 128) {
        const long n = left < 128 ? left : 128;
        runs.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
        runs.push_back(0x80);
    }
    char path[] = "/tmp/zekora-large-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    const bool ok = write(fd, header, sizeof header) == sizeof header &&
                    write(fd, runs.data(), runs.size()) == static_cast<ssize_t>(runs.size());
    close(fd);
    return ok ? path : "";
}

long address_space_bytes()
{
    long pages = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

TEST(PictureRegressions, DecoderOutOfMemoryIsAResourceFailure)
{
    if (kSanitized) GTEST_SKIP() << "an address-space limit stops the sanitizer runtimes themselves";
    const std::string path = write_large_tga();
    ASSERT_FALSE(path.empty());
    in_bounded_child("out of memory", [&] {
        int failures = 0;
        // Room for the program as it is and 8 MB more: less than the picture needs.
        const rlim_t limit = static_cast<rlim_t>(address_space_bytes()) + (8u << 20);
        const rlimit as = {limit, limit};
        if (setrlimit(RLIMIT_AS, &as) != 0) return 100;
        int width_bytes = 0, height = 0, length = 0;
        if (zk_convert_image_to_tspl_bitmap_binary(path.c_str(), 128, &width_bytes, &height, &length))
            failures += broken(path, "converted without the memory for it");
        zktest::StdoutCapture capture;
        const int rc = zk_print_image_1b2a(kUnknownHandle, path.c_str(), 128);
        const std::string console = capture.finish();
        if (rc != ZK_ERR_RESOURCE) failures += broken(path, "zk_print_image_1b2a gave " + std::to_string(rc));
        if (console.find("加载图片失败: outofmem\n") == std::string::npos) failures += broken(path, console);
        return failures;
    }, 10, 1024);
    std::remove(path.c_str());
}

} // namespace
