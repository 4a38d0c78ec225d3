// Runs a fuzz target over files, or over every file of directories, for
// compilers without libFuzzer: the corpus found with clang runs again here
// under GCC's sanitizers.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

int run_file(const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int failures = 0, runs = 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue; // libFuzzer options, ignored here
        struct stat info;
        if (stat(argv[i], &info) != 0) {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            ++failures;
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            failures += run_file(argv[i]);
            ++runs;
            continue;
        }
        DIR *dir = opendir(argv[i]);
        while (dirent *entry = dir ? readdir(dir) : nullptr) {
            if (entry->d_name[0] == '.') continue;
            failures += run_file(std::string(argv[i]) + "/" + entry->d_name);
            ++runs;
        }
        if (dir) closedir(dir);
    }
    std::printf("replayed %d inputs\n", runs);
    return failures ? 1 : 0;
}
