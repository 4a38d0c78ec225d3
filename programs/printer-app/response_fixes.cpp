// What PAPPL 1.3 leaves out of its IPP responses, or gets out of range, put
// right as they leave.
//
// printer-up-time is 0 during the server's first second; IPP counts it
// from 1. It is given as 1 then.
//
// A job whose only reason is job-hold-until-specified (held by its user)
// is answered with no job-state-reasons at all: PAPPL's list of reason
// keywords stops before that last one. Clients then cannot tell why the
// job waits, and IPP requires the attribute with the job's state. Such a
// response gets the keyword after the job's job-state; every other message
// goes out as it is.
#include <pappl/pappl.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct IppDelete {
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};

bool is_held_job_state(ipp_attribute_t *a)
{
    const char *name = ippGetName(a);
    return name && ippGetGroupTag(a) == IPP_TAG_JOB && ippGetValueTag(a) == IPP_TAG_ENUM &&
           std::strcmp(name, "job-state") == 0 && ippGetInteger(a, 0) == IPP_JSTATE_HELD;
}

// A copy of `ipp` with job-state-reasons after the job-state of each held
// job whose group has none, or null when no job lacks them.
ipp_t *with_hold_reasons(ipp_t *ipp)
{
    std::vector<ipp_attribute_t *> all;
    std::vector<ipp_attribute_t *> lacking; // held jobs' job-state without reasons
    ipp_attribute_t *held = nullptr;
    bool has_reasons = false;
    ipp_tag_t group = IPP_TAG_ZERO;
    const auto end_of_group = [&]() {
        if (held && !has_reasons) lacking.push_back(held);
        held = nullptr;
        has_reasons = false;
    };
    for (ipp_attribute_t *a = ippFirstAttribute(ipp); a; a = ippNextAttribute(ipp)) {
        all.push_back(a);
        const char *name = ippGetName(a);
        // A group ends at a separator (no name) or where the next begins.
        if (!name || ippGetGroupTag(a) != group) {
            end_of_group();
            group = ippGetGroupTag(a);
        }
        if (is_held_job_state(a)) held = a;
        else if (name && std::strcmp(name, "job-state-reasons") == 0) has_reasons = true;
    }
    end_of_group();
    if (lacking.empty()) return nullptr;
    std::unique_ptr<ipp_t, IppDelete> copy(ippNew());
    if (!copy) return nullptr;
    int minor = 0;
    const int major = ippGetVersion(ipp, &minor);
    ippSetVersion(copy.get(), major, minor);
    ippSetStatusCode(copy.get(), ippGetStatusCode(ipp));
    ippSetRequestId(copy.get(), ippGetRequestId(ipp));
    size_t next = 0;
    for (ipp_attribute_t *a : all) {
        if (!ippGetName(a)) {
            ippAddSeparator(copy.get());
            continue;
        }
        if (!ippCopyAttribute(copy.get(), a, 0)) return nullptr;
        if (next < lacking.size() && a == lacking[next]) {
            ++next;
            if (!ippAddString(copy.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", nullptr,
                              "job-hold-until-specified"))
                return nullptr;
        }
    }
    return copy.release();
}

// Puts the missing reasons into `ipp` itself: rebuilt from the fixed copy,
// in order.
void fix_in_place(ipp_t *ipp)
{
    for (ipp_attribute_t *a = ippFirstAttribute(ipp); a; a = ippNextAttribute(ipp)) {
        const char *name = ippGetName(a);
        if (name && ippGetValueTag(a) == IPP_TAG_INTEGER && std::strcmp(name, "printer-up-time") == 0 &&
            ippGetInteger(a, 0) < 1)
            ippSetInteger(ipp, &a, 0, 1);
    }
    std::unique_ptr<ipp_t, IppDelete> fixed{with_hold_reasons(ipp)};
    if (!fixed) return;
    while (ipp_attribute_t *a = ippFirstAttribute(ipp)) ippDeleteAttribute(ipp, a);
    for (ipp_attribute_t *a = ippFirstAttribute(fixed.get()); a; a = ippNextAttribute(fixed.get())) {
        if (!ippGetName(a)) ippAddSeparator(ipp);
        else ippCopyAttribute(ipp, a, 0);
    }
}

} // namespace

// PAPPL sizes each response (ippLength, for its Content-Length) before it
// writes it: the response is mended here, so that both see the same
// message. A response has a status where a request has its operation; no
// request carries a held job's state.
extern "C" size_t ippLength(ipp_t *ipp)
{
    using Length = size_t (*)(ipp_t *);
    static const Length libcups_length = reinterpret_cast<Length>(dlsym(RTLD_NEXT, "ippLength"));
    if (!libcups_length) return 0;
    if (ipp && ippGetState(ipp) == IPP_STATE_IDLE && ippGetStatusCode(ipp) < 0x0100) fix_in_place(ipp);
    return libcups_length(ipp);
}
