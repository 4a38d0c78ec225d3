// Opening the printer a URI names, and holding the connection until the
// owner goes away.
#ifndef ZEKORA_PROGRAMS_PRINTER_CONNECTION_H
#define ZEKORA_PROGRAMS_PRINTER_CONNECTION_H

#include <cstdint>
#include <string>

#include "printer_uri.h"

namespace zkprograms {

// Why an open failed, for callers that must tell a printer that may come
// back (unplugged, off, busy) from a URI that can never work.
enum class OpenFailure {
    none,
    transient, // worth trying again later
    permanent, // the URI names something that is not a printer port
};

class PrinterConnection {
public:
    PrinterConnection() = default;
    ~PrinterConnection();
    PrinterConnection(const PrinterConnection &) = delete;
    PrinterConnection &operator=(const PrinterConnection &) = delete;

    // Opens the printer. `default_timeout_ms` bounds network sends and reads
    // when the URI gives no timeout (0: no limit). On failure returns false
    // and fills `code` (a ZK_ERR_ result code), `failure` and `error` (one
    // line, without the URI).
    bool open(const PrinterUri &uri, int default_timeout_ms, int &code, OpenFailure &failure, std::string &error);

    int handle() const { return handle_; }
    bool is_open() const { return handle_ > 0; }
    // Closes now without asking whether the job got out; also done by the
    // destructor.
    void close();
    // Ends the job and closes the connection (zk_close_job): ZK_OK when the
    // printer took every byte, else the failure, with `delivered` the bytes
    // it is known to have taken.
    int finish(uint64_t &delivered);

private:
    int handle_ = 0;
    int stall_ms_ = 0;
};

// Writes all `len` bytes with as many zk_write calls as short writes make
// necessary. Returns ZK_OK or the negative result of the failing write.
int write_all(int handle, const unsigned char *data, size_t len);

// Reads `fd` to its end and gives how many bytes it held: the size of the
// rest of a job that could not be sent, for the message that reports it.
// What cannot be read counts nothing.
uint64_t count_rest(int fd);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// a descriptor the program opens later (a printer's socket) cannot take the
// place of standard input or output. Called first thing in main().
void make_standard_descriptors_safe();

// How long a printer may take nothing of a job before the job is given up,
// when the URI does not say (stall=MS): long enough for a paper change.
constexpr int kStallTimeoutMs = 120000;

// The URI's stall limit, or the default.
inline int stall_limit_ms(const PrinterUri &uri)
{
    return uri.stall_ms > 0 ? uri.stall_ms : kStallTimeoutMs;
}

} // namespace zkprograms

#endif
