#include "request_gate.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "access.h"
#include "response_fixes.h"
#include "shutdown_wake.h"

namespace zkapp {
namespace {

std::atomic<bool> g_open{false};

// A refused request is handed on to PAPPL as this operation (from the
// vendor range), which it passes to the operation callback below.
constexpr ipp_op_t kRefusedOperation = static_cast<ipp_op_t>(0x7a6b);
// What is read and dropped of a refused request's body before answering,
// so the client gets the answer instead of a reset.
constexpr size_t kMostDiscarded = 16u << 20;

struct Refusal {
    bool pending = false;
    ipp_status_t status = IPP_STATUS_ERROR_BAD_REQUEST;
    std::string message;
};
thread_local Refusal t_refusal; // PAPPL reads and answers a request on one thread

struct CountingReader {
    http_t *http;
    size_t taken = 0;
    bool over = false;
};

ssize_t read_counted(void *context, ipp_uchar_t *buffer, size_t bytes)
{
    auto *r = static_cast<CountingReader *>(context);
    if (bytes > kMostRequestBytes - r->taken) {
        r->over = true;
        return -1;
    }
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = httpRead2(r->http, reinterpret_cast<char *>(buffer) + got, bytes - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    r->taken += got;
    return got ? static_cast<ssize_t>(got) : -1;
}

void discard_rest(http_t *http)
{
    char scratch[16384];
    size_t dropped = 0;
    while (dropped < kMostDiscarded) {
        const ssize_t n = httpRead2(http, scratch, sizeof scratch);
        if (n <= 0) break;
        dropped += static_cast<size_t>(n);
    }
    httpSetKeepAlive(http, HTTP_KEEPALIVE_OFF);
}

// Empties `ipp` into a request for the refusal operation, which PAPPL
// routes to answer_refusal.
void refuse(ipp_t *ipp, ipp_status_t status, const std::string &message)
{
    t_refusal.pending = true;
    t_refusal.status = status;
    t_refusal.message = message;
    while (ipp_attribute_t *a = ippFirstAttribute(ipp)) ippDeleteAttribute(ipp, a);
    ippSetVersion(ipp, 2, 0);
    ippSetOperation(ipp, kRefusedOperation);
    if (ippGetRequestId(ipp) <= 0) ippSetRequestId(ipp, 1);
    ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
    ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en");
    ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, "ipp://localhost/ipp/system");
}

// Drops the repeats of requested-attributes in place (the attribute keeps
// its position in the request).
void drop_repeated_names(ipp_t *ipp, ipp_attribute_t *attr)
{
    const int count = ippGetCount(attr);
    std::set<std::string> seen;
    std::vector<int> repeats;
    for (int i = 0; i < count; ++i) {
        const char *v = ippGetString(attr, i, nullptr);
        if (!seen.insert(v ? v : "").second) repeats.push_back(i);
    }
    for (auto it = repeats.rbegin(); it != repeats.rend(); ++it) ippDeleteValues(ipp, &attr, *it, 1);
}

// The bounds and rules of the header, checked on a whole request; false
// (with the request turned into a refusal) when one is broken.
bool admit(ipp_t *ipp)
{
    for (ipp_attribute_t *a = ippFirstAttribute(ipp); a; a = ippNextAttribute(ipp)) {
        const char *name = ippGetName(a);
        const int count = ippGetCount(a);
        if (count > kMostValues) {
            refuse(ipp, IPP_STATUS_ERROR_BAD_REQUEST,
                   "The attribute " + std::string(name ? name : "(unnamed)") + " has " + std::to_string(count) +
                       " values; at most " + std::to_string(kMostValues) + " are taken.");
            return false;
        }
    }
    if (ipp_attribute_t *ra = ippFindAttribute(ipp, "requested-attributes", IPP_TAG_KEYWORD); ra && ippGetCount(ra) > 1)
        drop_repeated_names(ipp, ra);
    if (ippGetOperation(ipp) == IPP_OP_SHUTDOWN_ALL_PRINTERS) wake_after_shutdown_request();
    if (ippGetOperation(ipp) == IPP_OP_CREATE_PRINTER) {
        if (ipp_attribute_t *uri = ippFindAttribute(ipp, "smi55357-device-uri", IPP_TAG_URI)) {
            std::string reason;
            if (!device_uri_allowed(ippGetString(uri, 0, nullptr), reason)) {
                refuse(ipp, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, reason);
                return false;
            }
        }
    }
    return true;
}

bool answer_refusal(pappl_client_t *client, void *)
{
    if (papplClientGetOperation(client) != kRefusedOperation || !t_refusal.pending) return false;
    t_refusal.pending = false;
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Refused the request: %s", t_refusal.message.c_str());
    papplClientRespondIPP(client, t_refusal.status, "%s", t_refusal.message.c_str());
    return true;
}

} // namespace

void open_request_gate(pappl_system_t *system)
{
    papplSystemSetOperationCallback(system, answer_refusal, nullptr);
    g_open.store(true);
}

} // namespace zkapp

// libcups's ippRead, as PAPPL calls it for each request, with the gate in
// front. Responses read by this process's own client sub-commands, and any
// read before the gate is opened, go straight to libcups.
extern "C" ipp_state_t ippRead(http_t *http, ipp_t *ipp)
{
    using Read = ipp_state_t (*)(http_t *, ipp_t *);
    static const Read libcups_read = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "ippRead"));
    if (!zkapp::g_open.load() || !http || !ipp || httpGetState(http) != HTTP_STATE_POST_RECV) {
        if (!libcups_read) return IPP_STATE_ERROR;
        return libcups_read(http, ipp);
    }
    zkapp::CountingReader reader{http};
    const ipp_state_t state = ippReadIO(&reader, zkapp::read_counted, 1, nullptr, ipp);
    if (reader.over) {
        zkapp::discard_rest(http);
        zkapp::refuse(ipp, IPP_STATUS_ERROR_REQUEST_ENTITY,
                      "The request's attributes take more than " + std::to_string(zkapp::kMostRequestBytes / 1024) +
                          " KiB.");
        return IPP_STATE_DATA;
    }
    if (state != IPP_STATE_DATA) return state;
    zkapp::note_request_printer(ipp);
    if (!zkapp::admit(ipp)) zkapp::discard_rest(http);
    return IPP_STATE_DATA;
}
