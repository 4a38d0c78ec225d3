// Real-time status (DLE EOT 1..4) and automatic status back (GS a) of
// ESC/POS printers. Their answers tell themselves apart by their fixed
// bits: a DLE EOT answer is 0xx1xx10, the first byte of an automatic
// message 0xx1xx00 and its other three 0xx0xxxx. A read for one kind keeps
// automatic messages it meets for zk_read_auto_status() and skips anything
// else.
#include <cstring>

#include "../common/in_range.h"
#include "../escpos/escpos_commands.h"
#include "../escpos/model_binding.h"
#include "connection_state.h"
#include "descriptor_wait.h"
#include "zekora.h"

using namespace zekora;

namespace {

// Bits 7, 4, 1 and 0 are the fixed ones (mask 0x93) and the rest carry status: 0x16 & 0x93 is
// 0x12, an answer with bit 2 set, while 0x14 & 0x93 is 0x10, the start of a message. No byte
// passes more than one of the three tests.
bool is_answer(uint8_t b) { return (b & 0x93) == 0x12; }
bool starts_message(uint8_t b) { return (b & 0x93) == 0x10; }
bool continues_message(uint8_t b) { return (b & 0x90) == 0x00; }
int bit(uint8_t b, int n) { return (b >> n) & 1; }

bool record_usable(const zk_realtime_status *status)
{
    // The caller fills in size before the call. A negative one must stop here, since hand_over()
    // casts it to size_t.
    return status && status->size >= static_cast<int>(sizeof(int));
}

// Copies what fits of `full` into the caller's record, whose size it keeps.
void hand_over(const zk_realtime_status &full, zk_realtime_status *status)
{
    // Read before the copy, because memcpy() overwrites the field with the size of `full`. A
    // shorter record gets only its leading part, and a longer one keeps its tail untouched.
    const int size = status->size;
    const size_t fits = static_cast<size_t>(size) < sizeof full ? static_cast<size_t>(size) : sizeof full;
    std::memcpy(status, &full, fits);
    status->size = size;
}

// With `message` set the four bytes are one automatic message; otherwise bytes[n - 1] is the
// answer to DLE EOT n. On false, `s` already holds the raw bytes, so callers drop it.
bool parse(const uint8_t bytes[4], bool message, zk_realtime_status &s)
{
    s = zk_realtime_status{};
    s.size = sizeof s;
    std::memcpy(s.raw, bytes, 4);
    if (message) {
        if (!starts_message(bytes[0]) || !continues_message(bytes[1]) || !continues_message(bytes[2]) ||
            !continues_message(bytes[3]))
            return false;
        s.drawer_open = bit(bytes[0], 2);
        // The bit means offline, hence the negation: a first byte of 0x18 gives online 0.
        s.online = !bit(bytes[0], 3);
        s.cover_open = bit(bytes[0], 5);
        s.feed_button = bit(bytes[0], 6);
        s.recoverable_error = bit(bytes[1], 2);
        s.cutter_error = bit(bytes[1], 3);
        s.unrecoverable_error = bit(bytes[1], 5);
        s.auto_recoverable_error = bit(bytes[1], 6);
        // Either bit of a pair is enough: a third byte of 0x03 gives paper_near_end 1, and 0x0C
        // gives paper_out 1.
        s.paper_near_end = bit(bytes[2], 0) | bit(bytes[2], 1);
        s.paper_out = bit(bytes[2], 2) | bit(bytes[2], 3);
        return true;
    }
    for (int i = 0; i < 4; ++i)
        if (!is_answer(bytes[i])) return false;
    s.drawer_open = bit(bytes[0], 2);
    s.online = !bit(bytes[0], 3);
    // Bit 5 of the first byte differs between the two forms: here it is the wait for recovery, in
    // a message the cover.
    s.waiting_recovery = bit(bytes[0], 5);
    s.feed_button = bit(bytes[0], 6);
    s.cover_open = bit(bytes[1], 2);
    // Two answers report this. A fourth answer of 0x72 has bits 5 and 6 set and gives 1 whatever
    // the second one says.
    s.paper_out = bit(bytes[1], 5) | bit(bytes[3], 5) | bit(bytes[3], 6);
    s.recoverable_error = bit(bytes[2], 2);
    s.cutter_error = bit(bytes[2], 3);
    s.unrecoverable_error = bit(bytes[2], 5);
    s.auto_recoverable_error = bit(bytes[2], 6);
    s.paper_near_end = bit(bytes[3], 2) | bit(bytes[3], 3);
    return true;
}

// One byte within the time left until `deadline`: 1, 0 when none came,
// or a negative result.
int next_byte(int handle, long deadline, uint8_t *b)
{
    // Taking what is left of one deadline keeps skipped bytes from stretching the caller's
    // time-out.
    const long left = deadline - monotonic_ms();
    if (left <= 0) return 0;
    return read_within(handle, b, 1, static_cast<int>(left));
}

// Reads the three bytes after an automatic message's first and keeps the
// message. False when they do not come in time or do not fit the form.
int finish_message(int handle, uint8_t first, long deadline, uint8_t message[4])
{
    message[0] = first;
    for (int i = 1; i < 4; ++i) {
        const int rc = next_byte(handle, deadline, &message[i]);
        // Running out of time turns from 0 into an error here, so that only a whole message gives
        // ZK_OK.
        if (rc <= 0) return rc < 0 ? rc : ZK_ERR_READ;
        if (!continues_message(message[i])) return ZK_ERR_READ;
    }
    return ZK_OK;
}

bool model_has(int handle, int status_bit)
{
    ModelTarget target{CommandSink::connection(handle), nullptr, handle};
    // The model is looked at only after the lookup succeeded; a failed lookup counts as a missing
    // feature.
    return connection_target(handle, &target) == ZK_OK && (target.model->status & status_bit);
}

} // namespace

extern "C" {

ZK_API int zk_parse_realtime_status(const uint8_t *bytes, int is_auto_message, zk_realtime_status *status)
{
    if (!bytes || !record_usable(status) || (is_auto_message != 0 && is_auto_message != 1)) return ZK_ERR_PARAM;
    zk_realtime_status full;
    // Parsing into a local record leaves the caller's untouched when the bytes do not fit.
    if (!parse(bytes, is_auto_message == 1, full)) return ZK_ERR_PARAM;
    hand_over(full, status);
    return ZK_OK;
}

ZK_API int zk_get_realtime_status(int handle, zk_realtime_status *status, int timeout_ms)
{
    if (!record_usable(status) || !in_range(timeout_ms, 1, 60000)) return ZK_ERR_PARAM;
    if (!model_has(handle, kAsksDleEot)) return ZK_ERR_PARAM;
    uint8_t answers[4] = {};
    // Answers do not say which question they belong to, so each is awaited before the next
    // question goes out.
    for (int n = 1; n <= 4; ++n) {
        const auto question = escpos::realtime_status(static_cast<uint8_t>(n));
        if (zk_write(handle, question.data(), question.size()) < 0) return ZK_ERR_WRITE;
        // Each question gets its own deadline, so with 1000 ms the reads of one call may take
        // close to 4 s altogether.
        const long deadline = monotonic_ms() + timeout_ms;
        for (;;) {
            uint8_t b = 0;
            const int rc = next_byte(handle, deadline, &b);
            // read_within() gives this when the handle no longer names an open connection; silence
            // and other failures become ZK_ERR_READ.
            if (rc == ZK_ERR_PARAM) return ZK_ERR_PARAM;
            if (rc <= 0) return ZK_ERR_READ;
            if (is_answer(b)) {
                answers[n - 1] = b;
                break;
            }
            if (starts_message(b)) {
                uint8_t message[4];
                if (finish_message(handle, b, deadline, message) == ZK_OK) hold_status_message(handle, message);
            }
        }
    }
    zk_realtime_status full;
    // Cannot fail: each byte stored in `answers` has passed is_answer().
    parse(answers, false, full);
    hand_over(full, status);
    return ZK_OK;
}

ZK_API int zk_enable_auto_status(int handle, int what)
{
    if (!in_range(what, 0, 15)) return ZK_ERR_PARAM;
    if (!model_has(handle, kSendsAutoStatus)) return ZK_ERR_PARAM;
    const auto command = escpos::automatic_status(static_cast<uint8_t>(what));
    const int rc = zk_write(handle, command.data(), command.size());
    // zk_write() gives a byte count on success, which callers must not see as a result code.
    return rc < 0 ? rc : ZK_OK;
}

ZK_API int zk_read_auto_status(int handle, zk_realtime_status *status, int timeout_ms)
{
    if (!record_usable(status) || !in_range(timeout_ms, 1, 600000)) return ZK_ERR_PARAM;
    uint8_t message[4];
    // The oldest held message comes first and is returned without waiting, so it may describe an
    // earlier state than the printer's present one.
    const int held = take_status_message(handle, message);
    if (held < 0) return held;
    if (held == 0) {
        const long deadline = monotonic_ms() + timeout_ms;
        for (;;) {
            uint8_t b = 0;
            const int rc = next_byte(handle, deadline, &b);
            if (rc == ZK_ERR_PARAM) return ZK_ERR_PARAM;
            if (rc <= 0) return ZK_ERR_READ;
            // A broken message resumes the search under the same deadline.
            if (starts_message(b) && finish_message(handle, b, deadline, message) == ZK_OK) break;
        }
    }
    zk_realtime_status full;
    parse(message, true, full);
    hand_over(full, status);
    return ZK_OK;
}

} // extern "C"
