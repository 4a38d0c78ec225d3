/*
 * Turns the text of a printer URI into a checked PrinterUri, writes one back in canonical form,
 * and prepares raw text for display. Parsing narrows step by step: the byte check comes first,
 * then the scheme, '@' and '#', then the query is cut off and split, and last one parser per
 * printer kind judges the path and parameters. That order matters, because the messages quote
 * parts of the text and rely on the earlier checks. The pieces are views into the caller's text,
 * copied into strings only when stored in the result or in a message.
 */
#include "printer_uri.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace zkprograms {
namespace {

constexpr std::string_view kScheme = "zekora";
// Small enough for the casts to int that store a checked timeout or stall limit. The messages in
// parse_net spell the number out, so they change with it.
constexpr long kMaxTimeoutMs = 3600000; // one hour
constexpr size_t kMaxPathLength = 255;  // what the library keeps of a path

// The casts to unsigned char are needed because std::tolower is undefined for a negative char,
// which a byte of 0x80 or more may be.
bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Quoted for a message; the whole URI has been checked to be printable ASCII
// before any part of it is quoted.
std::string quoted(std::string_view part) { return "\"" + std::string(part) + "\""; }

// A decimal number of at most 9 digits, nothing else.
std::optional<long> decimal(std::string_view digits)
{
    // Nine digits give at most 999999999, which fits even a 32-bit long, so the loop cannot
    // overflow. Callers apply their own range afterwards. Leading zeros are accepted ("007" is 7);
    // a sign is not.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// One to four hex digits in either case, without "0x": "4b8" gives 0x04B8. The four-digit limit
// keeps the value within 0xFFFF, so the final cast loses nothing.
std::optional<uint16_t> hex16(std::string_view digits)
{
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                   ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                   ? c - 'A' + 10
                                                                 : -1;
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<uint16_t>(value);
}

// Both members view the text given to parse_printer_uri, so a Parameter must not outlive that
// call.
struct Parameter {
    std::string_view name;
    std::string_view value;
};

// Splits at '&', and each item at its first '=', so "a=b=c" is the name "a" with the value "b=c".
// An empty value passes here; the kind's parser refuses it, since decimal() takes no empty text.
bool split_query(std::string_view query, std::vector<Parameter> &out, std::string &error)
{
    if (query.empty()) {
        error = "query: empty after \"?\"";
        return false;
    }
    size_t start = 0;
    // The comparison is <= so that a trailing '&' is seen: after "index=1&" start equals the size,
    // the item is empty and the query is refused. Without a trailing '&' the last step sets start
    // to size + 1 and ends the loop.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view item = query.substr(start, end - start);
        const size_t eq = item.find('=');
        if (item.empty() || eq == std::string_view::npos || eq == 0) {
            error = "query parameter " + quoted(item) + ": not of the form name=value";
            return false;
        }
        const Parameter p{item.substr(0, eq), item.substr(eq + 1)};
        // Names are compared with their case, as the kinds' parsers compare them. Refusing repeats
        // here lets those parsers simply assign a value without asking which one wins.
        for (const Parameter &seen : out) {
            if (seen.name == p.name) {
                error = "query parameter " + quoted(p.name) + ": given twice";
                return false;
            }
        }
        out.push_back(p);
        start = end + 1;
    }
    return true;
}

// The parameters are checked before the path, as an index decides what an empty path means: "usb"
// alone is usb_first, "usb?index=0" is usb_index with index 0.
bool parse_usb(std::string_view path, const std::vector<Parameter> &params, PrinterUri &uri, std::string &error)
{
    std::optional<long> index;
    for (const Parameter &p : params) {
        if (p.name != "index") {
            error = "query parameter " + quoted(p.name) + ": unknown for usb (only index)";
            return false;
        }
        index = decimal(p.value);
        if (!index || *index > 255) {
            error = "index " + quoted(p.value) + ": not a number from 0 to 255";
            return false;
        }
    }
    if (path.empty() || path == "/") {
        uri.kind = index ? PrinterKind::usb_index : PrinterKind::usb_first;
        uri.index = index ? static_cast<int>(*index) : 0;
        return true;
    }
    // A path that is not empty starts with '/', because the caller cuts it at the slash, so
    // dropping one character is enough.
    const std::string_view ids = path.substr(1);
    const size_t colon = ids.find(':');
    // Without a colon both IDs stay empty and the check below refuses the text. A second colon
    // lands in the product part, where hex16 refuses it.
    const std::optional<uint16_t> vendor = colon == std::string_view::npos ? std::nullopt : hex16(ids.substr(0, colon));
    const std::optional<uint16_t> product =
        colon == std::string_view::npos ? std::nullopt : hex16(ids.substr(colon + 1));
    if (!vendor || !product) {
        error = "USB IDs " + quoted(ids) + ": not VVVV:PPPP (vendor and product ID in hexadecimal)";
        return false;
    }
    if (*vendor == 0 && *product == 0) {
        error = "USB IDs " + quoted(ids) + ": 0000:0000 names no device";
        return false;
    }
    if (index) {
        error = "index: cannot be combined with USB IDs";
        return false;
    }
    uri.kind = PrinterKind::usb_ids;
    uri.vendor = *vendor;
    uri.product = *product;
    return true;
}

// '%' is not in the set, so percent escapes are refused rather than decoded.
bool path_character(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '+' || c == ':';
}

bool parse_serial(std::string_view path, const std::vector<Parameter> &params, PrinterUri &uri,
                  std::string &error)
{
    if (path.empty() || path == "/") {
        error = "serial device path: missing (e.g. zekora://serial/dev/ttyUSB0)";
        return false;
    }
    // Checked before the messages that quote the path, so those never carry more than 255 bytes of
    // it.
    if (path.size() > kMaxPathLength) {
        error = "serial device path: longer than 255 bytes";
        return false;
    }
    if (path.substr(0, 5) != "/dev/") {
        error = "serial device path " + quoted(path) + ": not below /dev/";
        return false;
    }
    // Starts behind the leading slash and checks component by component: "/dev/ttyUSB0" gives
    // "dev" and "ttyUSB0". Refusing ".." keeps the path from climbing out of /dev, as
    // "/dev/../etc/x" would. "/dev/" fails too, through the empty component after its last slash.
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(start, end - start);
        if (name.empty() || name == "." || name == "..") {
            error = "serial device path " + quoted(path) + ": empty, \".\" or \"..\" component";
            return false;
        }
        for (char c : name) {
            if (!path_character(c)) {
                error = "serial device path " + quoted(path) + ": character '" + std::string(1, c) +
                        "' not allowed (letters, digits and . _ - + : only)";
                return false;
            }
        }
        start = end + 1;
    }
    uri.path = std::string(path);
    // The speed when no baud is given. printer_uri_text leaves out a baud of 9600, so the two
    // places must agree for a written URI to parse back to the same speed.
    uri.baud = 9600;
    for (const Parameter &p : params) {
        if (p.name != "baud") {
            error = "query parameter " + quoted(p.name) + ": unknown for serial (only baud)";
            return false;
        }
        const std::optional<long> baud = decimal(p.value);
        if (!baud || (*baud != 9600 && *baud != 19200 && *baud != 38400 && *baud != 57600 && *baud != 115200)) {
            error = "baud " + quoted(p.value) + ": not one of 9600, 19200, 38400, 57600, 115200";
            return false;
        }
        uri.baud = static_cast<int>(*baud);
    }
    uri.kind = PrinterKind::serial;
    return true;
}

// Keeps to the DNS limits of 253 characters for the name and 63 for a label. A trailing dot leaves
// an empty label and is refused, and so is an underscore.
bool valid_host_name(std::string_view host)
{
    if (host.empty() || host.size() > 253) return false;
    size_t start = 0;
    while (start <= host.size()) {
        size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        const std::string_view label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        }
        start = end + 1;
    }
    return true;
}

bool parse_net(std::string_view path, const std::vector<Parameter> &params, PrinterUri &uri, std::string &error)
{
    std::string_view hostport = path.empty() ? path : path.substr(1);
    if (hostport.empty()) {
        error = "host: missing (e.g. zekora://net/192.168.1.50:9100)";
        return false;
    }
    if (hostport.find('@') != std::string_view::npos) {
        error = "user name or password: not supported in a printer URI";
        return false;
    }
    if (hostport.front() == '[') {
        error = "host " + quoted(hostport) + ": IPv6 addresses are not supported (IPv4 or a host name)";
        return false;
    }
    if (hostport.find('/') != std::string_view::npos) {
        error = "path after the host " + quoted(hostport.substr(hostport.find('/'))) + ": not allowed";
        return false;
    }
    // Without a colon substr(0, npos) takes the whole text as the host and the port stays 9100.
    // With "h:1:2" the port text is "1:2", which decimal() refuses; "h:" fails on the empty port.
    const size_t colon = hostport.find(':');
    const std::string_view host = hostport.substr(0, colon);
    uri.port = 9100;
    if (colon != std::string_view::npos) {
        const std::string_view port_text = hostport.substr(colon + 1);
        const std::optional<long> port = decimal(port_text);
        if (!port || *port < 1 || *port > 65535) {
            error = "port " + quoted(port_text) + ": not a number from 1 to 65535";
            return false;
        }
        uri.port = static_cast<int>(*port);
    }
    bool numeric = !host.empty();
    for (char c : host) numeric = numeric && (std::isdigit(static_cast<unsigned char>(c)) || c == '.');
    if (numeric) {
        in_addr address{};
        if (inet_pton(AF_INET, std::string(host).c_str(), &address) != 1) {
            error = "host " + quoted(host) + ": not a dotted IPv4 address";
            return false;
        }
    } else if (!valid_host_name(host)) {
        error = "host " + quoted(host) + ": not an IPv4 address or host name";
        return false;
    }
    uri.host = std::string(host);
    uri.timeout_ms = -1;
    uri.stall_ms = 0;
    for (const Parameter &p : params) {
        if (p.name != "timeout" && p.name != "stall") {
            error = "query parameter " + quoted(p.name) + ": unknown for net (only timeout and stall)";
            return false;
        }
        const std::optional<long> value = decimal(p.value);
        if (p.name == "stall") {
            // Zero is refused here but allowed for timeout: a stored stall_ms of 0 means "not
            // given", while a timeout of 0 means no limit and has -1 for "not given".
            if (!value || *value < 1 || *value > kMaxTimeoutMs) {
                error = "stall " + quoted(p.value) + ": not a number of milliseconds from 1 to 3600000";
                return false;
            }
            uri.stall_ms = static_cast<int>(*value);
            continue;
        }
        if (!value || *value > kMaxTimeoutMs) {
            error = "timeout " + quoted(p.value) + ": not a number of milliseconds from 0 to 3600000";
            return false;
        }
        uri.timeout_ms = static_cast<int>(*value);
    }
    uri.kind = PrinterKind::net;
    return true;
}

// "?a=1&b=2" of the parameters that have a value, or "".
std::string query_text(std::initializer_list<std::pair<const char *, std::string>> parameters)
{
    // An empty value stands for "leave this one out", so the first parameter written gets the '?'
    // whichever it is: timeout 0 and stall 5000 give "?timeout=0&stall=5000".
    std::string text;
    for (const auto &p : parameters) {
        if (p.second.empty()) continue;
        text += (text.empty() ? "?" : "&") + std::string(p.first) + "=" + p.second;
    }
    return text;
}

} // namespace

bool parse_printer_uri(std::string_view text, PrinterUri &uri, std::string &error)
{
    // Starts from the defaults, so nothing of an earlier parse remains. `text` must not view a
    // string inside `uri`, which this line replaces. After a failure some fields may already be
    // filled; use `uri` only when the result is true.
    uri = PrinterUri{};
    if (text.empty()) {
        error = "URI: empty";
        return false;
    }
    // Lets through 0x21 to 0x7E only, so a part quoted in a later message can neither break the
    // line nor send control bytes to a terminal.
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) {
            error = "URI: holds a space, a control character or a non-ASCII byte";
            return false;
        }
    }
    const size_t scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos || !equals_ignoring_case(text.substr(0, scheme_end), kScheme)) {
        error = "scheme: not \"zekora://\"";
        return false;
    }
    std::string_view rest = text.substr(scheme_end + 3);
    // No part of a printer URI holds '@': one anywhere is a user name and
    // password, refused before any part is quoted in a message (a password
    // may hold '/', '?' or '#' and would otherwise show in one).
    if (rest.find('@') != std::string_view::npos) {
        error = "user name or password: not supported in a printer URI";
        return false;
    }
    if (rest.find('#') != std::string_view::npos) {
        error = "fragment " + quoted(rest.substr(rest.find('#'))) + ": not allowed";
        return false;
    }
    std::vector<Parameter> params;
    // The query is cut off before the kind is looked for, so that a '/' inside a parameter value
    // is not taken for the start of the path.
    const size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        if (!split_query(rest.substr(question + 1), params, error)) return false;
        rest = rest.substr(0, question);
    }
    // The path keeps its leading slash: "serial/dev/ttyUSB0" gives the kind "serial" and the path
    // "/dev/ttyUSB0". Without a slash the path is empty, as in "usb".
    const size_t slash = rest.find('/');
    const std::string_view kind = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (kind.find('@') != std::string_view::npos) {
        error = "user name or password: not supported in a printer URI";
        return false;
    }
    if (equals_ignoring_case(kind, "usb")) return parse_usb(path, params, uri, error);
    if (equals_ignoring_case(kind, "serial")) return parse_serial(path, params, uri, error);
    if (equals_ignoring_case(kind, "net")) return parse_net(path, params, uri, error);
    if (kind.empty())
        error = "printer kind: missing (usb, serial or net)";
    else
        error = "printer kind " + quoted(kind) + ": not usb, serial or net";
    return false;
}

std::string printer_uri_text(const PrinterUri &uri)
{
    // Room for nine characters and the terminating NUL, as in "04b8:0202".
    char ids[16];
    switch (uri.kind) {
    case PrinterKind::usb_first: return "zekora://usb";
    case PrinterKind::usb_ids:
        std::snprintf(ids, sizeof ids, "%04x:%04x", uri.vendor, uri.product);
        return std::string("zekora://usb/") + ids;
    // Index 0 is written too; without it the text would parse back as usb_first.
    case PrinterKind::usb_index: return "zekora://usb?index=" + std::to_string(uri.index);
    case PrinterKind::serial:
        return "zekora://serial" + uri.path + (uri.baud != 9600 ? "?baud=" + std::to_string(uri.baud) : "");
    case PrinterKind::net:
        return "zekora://net/" + uri.host + (uri.port != 9100 ? ":" + std::to_string(uri.port) : "") +
               query_text({{"timeout", uri.timeout_ms >= 0 ? std::to_string(uri.timeout_ms) : ""},
                           {"stall", uri.stall_ms > 0 ? std::to_string(uri.stall_ms) : ""}});
    }
    return "zekora://";
}

std::string displayable_uri(std::string_view text)
{
    // A user name and password end at the last '@'; where they begin cannot
    // be told when the password itself holds '/', '?' or '#', so everything
    // from the start of the URI's body (after "zekora://" and a kind word)
    // up to that '@' is hidden.
    std::string shown(text);
    const size_t at = shown.rfind('@');
    if (at != std::string::npos) {
        const size_t scheme = shown.find("://");
        size_t from = scheme == std::string::npos || scheme > at ? 0 : scheme + 3;
        for (const char *kind : {"usb/", "serial/", "net/"}) {
            const size_t n = std::char_traits<char>::length(kind);
            if (shown.compare(from, n, kind) == 0 && from + n <= at) {
                from += n;
                break;
            }
        }
        shown.erase(from, at + 1 - from);
    }
    for (char &c : shown) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) c = '?';
    }
    return shown;
}

} // namespace zkprograms
