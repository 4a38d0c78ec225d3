#include "control_socket.h"

#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zkapp {
namespace {

constexpr const char *kSystemDirectory = "/run/zekora-printer-app";

struct Instance {
    std::string path;     // the socket
    bool server = false;  // this process is the server
    bool in_use = false;  // and has made the socket
    std::string made_dir; // the directory, when this server made it
} g_instance;

// `dir` is a directory of `uid`'s only (made when `create`); false with the
// reason otherwise. A directory that others could enter is closed.
bool private_directory(const std::string &dir, uid_t uid, bool create, std::string &error)
{
    if (create && mkdir(dir.c_str(), 0700) == 0) g_instance.made_dir = dir;
    else if (create && errno != EEXIST) {
        error = "cannot make " + dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    if (lstat(dir.c_str(), &st) != 0) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid) {
        error = dir + " is not a directory of this user's";
        return false;
    }
    if ((st.st_mode & 077) && chmod(dir.c_str(), 0700) != 0) {
        error = "cannot close " + dir + " to others: " + std::strerror(errno);
        return false;
    }
    return true;
}

// The directory of this user's servers.
bool own_directory(bool create, std::string &dir, std::string &error)
{
    const uid_t uid = geteuid();
    struct stat st{};
    if (uid == 0 || (lstat(kSystemDirectory, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid)) {
        dir = kSystemDirectory; // root, or the service's user in the directory its unit made
        return private_directory(dir, uid, create && uid == 0, error);
    }
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
        dir = std::string(runtime) + "/zekora-printer-app";
    } else {
        const char *tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/zekora-printer-app-" + std::to_string(uid);
    }
    return private_directory(dir, uid, create, error);
}

bool is_socket(const std::string &path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool parse_port(const char *text, int &port)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || errno || v < 0 || v > 65535) return false;
    port = static_cast<int>(v);
    return true;
}

} // namespace

bool takes_value(char letter) { return std::strchr("dhjmnotuv", letter) != nullptr; }

bool choose_instance(int &argc, char **argv, int default_port, std::string &error)
{
    const char *subcommand = nullptr;
    int port = default_port;
    bool named = false;
    int port_at = -1, port_args = 0; // where -o server-port=PORT is, in 1 or 2 arguments
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (a[0] != '-') {
            if (!subcommand) subcommand = a;
            continue;
        }
        if (a[1] == '-' || !takes_value(a[1])) continue;
        const char *value = a[2] ? a + 2 : (i + 1 < argc ? argv[i + 1] : "");
        const int used = a[2] ? 1 : 2;
        if (a[1] == 'o' && std::strncmp(value, "server-port=", 12) == 0) {
            if (!parse_port(value + 12, port)) {
                error = std::string("bad server-port \"") + (value + 12) + "\"";
                return false;
            }
            named = true;
            port_at = i;
            port_args = used;
        }
        i += used - 1;
    }
    g_instance.server = subcommand && std::strcmp(subcommand, "server") == 0;

    char program[1024];
    std::snprintf(program, sizeof program, "%s", argv[0]);
    const std::string name = std::string(basename(program)) + "-" + std::to_string(port) + ".sock";
    std::string dir;
    if (g_instance.server) {
        if (!own_directory(true, dir, error)) return false;
        g_instance.path = dir + "/" + name;
        return true;
    }

    // A client: the caller's own servers first, then the system's.
    if (port_at > 0) {
        for (int k = port_at; k + port_args <= argc; ++k) argv[k] = argv[k + port_args];
        argc -= port_args;
    }
    std::string own_error;
    const bool have_own = own_directory(false, dir, own_error);
    const std::string own = have_own ? dir + "/" + name : std::string();
    const std::string system = std::string(kSystemDirectory) + "/" + name;
    if (have_own && is_socket(own)) g_instance.path = own;
    else if (is_socket(system)) g_instance.path = system;
    else if (named) {
        error = "no server is running for port " + std::to_string(port) + " (no " +
                (have_own && own != system ? own + " or " : std::string()) + system + ")";
        return false;
    } else {
        // PAPPL may start a private server for the default port, which makes this one.
        if (!have_own) own_directory(true, dir, own_error);
        g_instance.path = dir + "/" + name;
    }
    if (named) std::fprintf(stderr, "%s: the server on port %d (%s)\n", basename(program), port, g_instance.path.c_str());
    return true;
}

void control_socket_in_use() { g_instance.in_use = g_instance.server; }

void remove_control_socket()
{
    if (g_instance.in_use && is_socket(g_instance.path)) unlink(g_instance.path.c_str());
    // The directory this server made goes too, unless another server's
    // socket is in it (then it is not empty).
    if (g_instance.in_use && !g_instance.made_dir.empty()) rmdir(g_instance.made_dir.c_str());
    g_instance.in_use = false;
}

} // namespace zkapp

// Where PAPPL's command line puts and looks for the control socket: the
// instance's, whoever asks (PAPPL's own rule would put each user's servers
// under the user's TMPDIR, and root's into /run, one per program name).
extern "C" char *_papplMainloopGetServerPath(const char *, uid_t, char *buffer, size_t bufsize)
{
    if (buffer && bufsize) std::snprintf(buffer, bufsize, "%s", zkapp::g_instance.path.c_str());
    return buffer;
}
