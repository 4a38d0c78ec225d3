// The folder the virtual printer writes its pictures and transcript into,
// kept safe from other users of the machine and from a full disk:
// - the folder is refused when another user can write to it, unless it has
//   the sticky bit and is ours (then others cannot remove or replace our
//   files); every file is opened through the folder's descriptor with
//   exclusive creation and without following a symbolic link, so nothing
//   planted there is ever written through;
// - a picture is written to a temporary name, every write checked, and
//   renamed to its own name only when it is complete: a picture on disk is
//   whole or absent;
// - every transcript write is checked; a failure is kept, so the program's
//   exit status can say that output was lost;
// - an earlier run's output in the folder is kept: the transcript is
//   continued and the numbers of the files go on after the highest there.
#ifndef ZEKORA_VP_OUTPUT_FOLDER_H
#define ZEKORA_VP_OUTPUT_FOLDER_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zkvp {

class OutputFolder {
public:
    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(const OutputFolder &) = delete;
    OutputFolder &operator=(const OutputFolder &) = delete;

    // Opens (and creates, when missing) the folder and its transcript.txt,
    // continuing an earlier one. False with `error` set when it cannot be
    // had or is not safe to write into.
    bool open(const std::string &path, std::string &error);

    // Whether the transcript already held an earlier run's lines.
    bool continued() const { return continued_; }
    // The highest number of an earlier run's file PREFIXNNNN.png or .bin
    // ("receipt-", "label-", "stream-"), 0 when there is none.
    int earlier(const std::string &prefix) const;

    // Writes `bytes` as the file `name` (complete or not at all) with
    // `mode`. False with `error` set. Threads may write files of different
    // names at once.
    bool write_whole_file(const std::string &name, const std::vector<uint8_t> &bytes, std::string &error,
                          mode_t mode = 0644);

    // Appends a line (and a line end) to the transcript. False when it could
    // not be written; the failure is also remembered.
    bool transcript_line(const std::string &line);
    // Appends lines (each with a line end) in one write.
    bool transcript_lines(const std::vector<std::string> &lines);

    // Whether any output was lost so far.
    bool failed() const { return failed_.load(); }
    void note_failure() { failed_ = true; }
    const std::string &path() const { return path_; }

private:
    // A new file `name` in the folder with `mode`, created exclusively, no
    // link followed; an older file of that name is removed first. -1 with
    // errno.
    int create(const std::string &name, mode_t mode);
    void find_earlier_files();

    std::string path_;
    int dir_ = -1;
    int transcript_ = -1;
    std::atomic<bool> failed_{false};
    bool continued_ = false;
    std::map<std::string, int> earlier_;
};

} // namespace zkvp

#endif
