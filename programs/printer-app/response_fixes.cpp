// What PAPPL 1.3 leaves out of its IPP responses, or gets wrong, put right
// as each response leaves.
//
// - A job whose only reason is job-hold-until-specified (held by its user)
//   is answered with no job-state-reasons at all: PAPPL's list of reason
//   keywords stops before that last one. IPP requires the attribute with
//   the job's state; it gets that keyword, after the job's job-state.
// - printer-up-time is 0 during the server's first second; IPP counts it
//   from 1. It is given as 1 then.
// - hold-new-jobs is in printer-state-reasons whenever PAPPL holds new
//   jobs, and the job queue has it hold them while a job prints (so that
//   they print in the order they came). The reason is kept only while a
//   new job is in fact held for its turn.
//
// Every other message goes out as it is.
#include <pappl/pappl.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "job_queue.h"
#include "response_fixes.h"

namespace {

// The printer the request on this thread names (PAPPL reads a request and
// writes its answer on one thread).
thread_local std::string t_request_printer;

struct IppDelete {
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};

bool named(ipp_attribute_t *a, const char *name)
{
    const char *n = ippGetName(a);
    return n && std::strcmp(n, name) == 0;
}

// What is to change, found in one pass over the message.
struct Mends {
    std::vector<ipp_attribute_t *> lacking_reasons; // held jobs' job-state with no job-state-reasons
    std::vector<ipp_attribute_t *> untrue_holds;    // printer-state-reasons with an untrue hold-new-jobs
    ipp_attribute_t *up_time = nullptr;             // printer-up-time below 1
    bool any() const { return !lacking_reasons.empty() || !untrue_holds.empty() || up_time; }
};

bool has_value(ipp_attribute_t *a, const char *value)
{
    for (int i = 0; i < ippGetCount(a); ++i) {
        const char *v = ippGetString(a, i, nullptr);
        if (v && std::strcmp(v, value) == 0) return true;
    }
    return false;
}

Mends find_mends(ipp_t *ipp)
{
    Mends m;
    ipp_tag_t group = IPP_TAG_ZERO;
    ipp_attribute_t *held = nullptr;  // this job group's held job-state
    bool has_reasons = false;         // this job group's job-state-reasons
    ipp_attribute_t *holds = nullptr; // this printer group's printer-state-reasons with hold-new-jobs
    std::string printer;              // this printer group's printer
    const auto end_of_group = [&]() {
        if (held && !has_reasons) m.lacking_reasons.push_back(held);
        if (holds && !printer.empty() && !zkapp::holds_job_for_its_turn(printer)) m.untrue_holds.push_back(holds);
        held = holds = nullptr;
        has_reasons = false;
        printer = t_request_printer;
    };
    printer = t_request_printer;
    for (ipp_attribute_t *a = ippFirstAttribute(ipp); a; a = ippNextAttribute(ipp)) {
        // A group ends at a separator (no name) or where the next begins.
        if (!ippGetName(a) || ippGetGroupTag(a) != group) {
            end_of_group();
            group = ippGetGroupTag(a);
        }
        if (!ippGetName(a)) continue;
        if (group == IPP_TAG_JOB) {
            if (named(a, "job-state") && ippGetValueTag(a) == IPP_TAG_ENUM && ippGetInteger(a, 0) == IPP_JSTATE_HELD)
                held = a;
            else if (named(a, "job-state-reasons"))
                has_reasons = true;
        } else if (group == IPP_TAG_PRINTER) {
            if (named(a, "printer-name") && ippGetString(a, 0, nullptr)) printer = ippGetString(a, 0, nullptr);
            else if (named(a, "printer-state-reasons") && has_value(a, "hold-new-jobs")) holds = a;
            else if (named(a, "printer-up-time") && ippGetValueTag(a) == IPP_TAG_INTEGER && ippGetInteger(a, 0) < 1)
                m.up_time = a;
        }
    }
    end_of_group();
    return m;
}

bool contains(const std::vector<ipp_attribute_t *> &v, ipp_attribute_t *a)
{
    for (ipp_attribute_t *x : v)
        if (x == a) return true;
    return false;
}

// Copies `a` into `to` as mended; false when out of memory.
bool copy_mended(ipp_t *to, ipp_attribute_t *a, const Mends &m)
{
    if (!ippGetName(a)) return ippAddSeparator(to) != nullptr;
    if (a == m.up_time)
        return ippAddInteger(to, ippGetGroupTag(a), IPP_TAG_INTEGER, "printer-up-time", 1) != nullptr;
    if (contains(m.untrue_holds, a)) {
        std::vector<const char *> kept;
        for (int i = 0; i < ippGetCount(a); ++i) {
            const char *v = ippGetString(a, i, nullptr);
            if (v && std::strcmp(v, "hold-new-jobs") != 0) kept.push_back(v);
        }
        if (kept.empty()) kept.push_back("none");
        return ippAddStrings(to, ippGetGroupTag(a), IPP_TAG_KEYWORD, "printer-state-reasons",
                             static_cast<int>(kept.size()), nullptr, kept.data()) != nullptr;
    }
    if (!ippCopyAttribute(to, a, 0)) return false;
    if (contains(m.lacking_reasons, a))
        return ippAddString(to, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", nullptr,
                            "job-hold-until-specified") != nullptr;
    return true;
}

// Mends `ipp` itself: its attributes, in order, are replaced by the mended
// copy's (libcups has no way to put an attribute amid a group).
void mend(ipp_t *ipp)
{
    const Mends m = find_mends(ipp);
    if (!m.any()) return;
    std::unique_ptr<ipp_t, IppDelete> copy(ippNew());
    if (!copy) return;
    for (ipp_attribute_t *a = ippFirstAttribute(ipp); a; a = ippNextAttribute(ipp))
        if (!copy_mended(copy.get(), a, m)) return; // out of memory: the response goes as PAPPL made it
    while (ipp_attribute_t *a = ippFirstAttribute(ipp)) ippDeleteAttribute(ipp, a);
    for (ipp_attribute_t *a = ippFirstAttribute(copy.get()); a; a = ippNextAttribute(copy.get())) {
        if (!ippGetName(a)) ippAddSeparator(ipp);
        else ippCopyAttribute(ipp, a, 0);
    }
}

// A response has a status where a request has its operation (no request
// carries what is mended here), and is mended once, before it is sized.
bool fresh_response(ipp_t *ipp)
{
    return ipp && ippGetState(ipp) == IPP_STATE_IDLE && ippGetStatusCode(ipp) < 0x0100;
}

} // namespace

namespace zkapp {

void note_request_printer(ipp_t *request)
{
    t_request_printer.clear();
    ipp_attribute_t *uri = ippFindAttribute(request, "printer-uri", IPP_TAG_URI);
    const char *value = uri ? ippGetString(uri, 0, nullptr) : nullptr;
    const char *at = value ? std::strstr(value, "/ipp/print/") : nullptr;
    if (!at) return;
    at += std::strlen("/ipp/print/");
    t_request_printer.assign(at, std::strcspn(at, "/?#"));
}

} // namespace zkapp

// PAPPL sizes a response (ippLength, for its Content-Length) before it
// writes it: it is mended here, so that both see the same message.
extern "C" size_t ippLength(ipp_t *ipp)
{
    using Length = size_t (*)(ipp_t *);
    static const Length libcups_length = reinterpret_cast<Length>(dlsym(RTLD_NEXT, "ippLength"));
    if (!libcups_length) return 0;
    if (fresh_response(ipp)) mend(ipp);
    return libcups_length(ipp);
}
