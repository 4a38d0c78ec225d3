/*
 * Writes pictures, streams and the transcript through one descriptor of the output folder, so that
 * files stay in the folder examined at the start even if its path later points elsewhere. open()
 * comes first: it examines the folder, opens the transcript and notes the highest numbers already
 * used. After that, whole files go by way of a temporary name and a rename, while transcript lines
 * are appended to a descriptor that stays open. A failed write sets a flag that is not cleared
 * again.
 */
#include "output/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zkvp {
namespace {

// write() may take only part of the data, so the loop goes on from where it stopped; a signal
// before any byte was written just repeats the call. On failure errno holds the reason for
// system_error.
bool write_fully(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied to keep the message from
            // showing a stale error.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads errno, so call it right after the failure, before another system call can change it.
std::string system_error(const std::string &what) { return what + ": " + std::strerror(errno); }

} // namespace

OutputFolder::~OutputFolder()
{
    if (transcript_ >= 0) ::close(transcript_);
    if (dir_ >= 0) ::close(dir_);
}

bool OutputFolder::open(const std::string &path, std::string &error)
{
    path_ = path;
    // A folder that already exists is fine. Only the last part of the path is created; its parents
    // must be there.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        error = system_error("cannot create " + path);
        return false;
    }
    dir_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_ < 0) {
        error = system_error("cannot open the folder " + path + " (a symbolic link is not followed)");
        return false;
    }
    struct stat info {};
    // Examines the opened descriptor and not the path, so the answers are about the very folder
    // the files will go into.
    if (fstat(dir_, &info) != 0) {
        error = system_error("cannot examine " + path);
        return false;
    }
    const bool others_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool ours = info.st_uid == geteuid();
    // A folder of root's is accepted for everyone, and root may use anyone's folder; whether
    // others can write there is tested next.
    if (!ours && geteuid() != 0 && info.st_uid != 0) {
        error = path + " belongs to another user: give a folder of your own with --out";
        return false;
    }
    // Group write counts too: 0775 is refused, 1777 is accepted when the folder is ours, and a
    // root-owned 1777 folder such as /tmp is refused for an ordinary user.
    if (others_write && !((info.st_mode & S_ISVTX) && ours)) {
        error = path + " can be written by other users" +
                std::string(info.st_mode & S_ISVTX ? " and is not yours" : " and has no sticky bit") +
                ": they could replace the files written there; give a folder of your own with --out";
        return false;
    }
    // An earlier run's transcript, a file of ours, is continued; anything
    // else of that name (a planted link) is replaced, never written through.
    struct stat t {};
    const bool earlier = fstatat(dir_, "transcript.txt", &t, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(t.st_mode) &&
                         t.st_uid == geteuid();
    transcript_ = earlier ? ::openat(dir_, "transcript.txt", O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC)
                          : create("transcript.txt", 0644);
    if (transcript_ < 0) {
        error = system_error("cannot write " + path + "/transcript.txt");
        return false;
    }
    // An empty transcript left behind does not count as continued.
    continued_ = earlier && t.st_size > 0;
    find_earlier_files();
    return true;
}

void OutputFolder::find_earlier_files()
{
    // closedir() also closes the descriptor it was given, so the listing works on a duplicate and
    // dir_ stays open. If this fails, the numbers simply stay at 0.
    const int copy = ::dup(dir_);
    if (copy < 0) return;
    DIR *d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return;
    }
    while (const struct dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        for (const char *prefix : {"receipt-", "label-", "stream-"}) {
            const size_t n = std::strlen(prefix);
            if (name.compare(0, n, prefix) != 0) continue;
            char *end = nullptr;
            const long number = std::strtol(name.c_str() + n, &end, 10);
            // Needs at least one digit and a positive number; the upper limit keeps the cast to
            // int below within range.
            if (end == name.c_str() + n || number <= 0 || number > 1000000000L) continue;
            // The extension must end the name: "receipt-0012.png" counts as 12,
            // "receipt-0012.png.old" is passed over.
            if (std::strcmp(end, ".png") != 0 && std::strcmp(end, ".bin") != 0) continue;
            // Only our own files are an earlier run's; anything planted is replaced.
            struct stat st {};
            if (fstatat(dir_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
                st.st_uid != geteuid())
                continue;
            // The first match creates the entry with 0, so files 0003 and 0012 leave 12 in
            // whatever order they are listed.
            int &highest = earlier_[prefix];
            if (number > highest) highest = static_cast<int>(number);
        }
    }
    ::closedir(d);
}

int OutputFolder::earlier(const std::string &prefix) const
{
    const auto it = earlier_.find(prefix);
    return it == earlier_.end() ? 0 : it->second;
}

int OutputFolder::create(const std::string &name, mode_t mode)
{
    // A missing file is the normal case. O_EXCL below then fails if the name has reappeared in
    // between, instead of opening what is there.
    if (::unlinkat(dir_, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
    const int fd = ::openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // The mode exactly as asked, whatever the umask.
    if (fd >= 0 && ::fchmod(fd, mode) != 0) {
        // close() and unlinkat() may change errno, and the caller reports the reason fchmod
        // failed.
        const int saved = errno;
        ::close(fd);
        ::unlinkat(dir_, name.c_str(), 0);
        errno = saved;
        return -1;
    }
    return fd;
}

bool OutputFolder::write_whole_file(const std::string &name, const std::vector<uint8_t> &bytes, std::string &error,
                                    mode_t mode)
{
    // The process id keeps two runs in one folder apart, but threads share it: two of them writing
    // the same name would collide.
    const std::string temporary = "." + name + ".part-" + std::to_string(getpid());
    const int fd = create(temporary, mode);
    if (fd < 0) {
        error = system_error("cannot create " + path_ + "/" + temporary);
        failed_ = true;
        return false;
    }
    bool ok = write_fully(fd, bytes.data(), bytes.size());
    if (!ok) error = system_error("cannot write " + path_ + "/" + name);
    // Some file systems report a failed write only at close. An earlier error message is kept, as
    // it names the first cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = system_error("cannot write " + path_ + "/" + name);
    }
    // The rename replaces an older file of that name in one step, so readers see the old content
    // or the new.
    if (ok && ::renameat(dir_, temporary.c_str(), dir_, name.c_str()) != 0) {
        ok = false;
        error = system_error("cannot name " + path_ + "/" + name);
    }
    if (!ok) {
        ::unlinkat(dir_, temporary.c_str(), 0);
        failed_ = true;
    }
    return ok;
}

bool OutputFolder::transcript_lines(const std::vector<std::string> &lines)
{
    std::string text;
    size_t size = 0;
    // One extra byte per line for its line end: "ab" and "c" need 5. An empty list writes nothing
    // and succeeds.
    for (const std::string &line : lines) size += line.size() + 1;
    text.reserve(size);
    for (const std::string &line : lines) {
        text += line;
        text += '\n';
    }
    if (!write_fully(transcript_, reinterpret_cast<const uint8_t *>(text.data()), text.size())) {
        failed_ = true;
        return false;
    }
    return true;
}

bool OutputFolder::transcript_line(const std::string &line)
{
    std::string text = line;
    text += '\n';
    if (!write_fully(transcript_, reinterpret_cast<const uint8_t *>(text.data()), text.size())) {
        failed_ = true;
        return false;
    }
    return true;
}

} // namespace zkvp
