#include "access.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "printer_uri.h"

namespace zkapp {
namespace {

// Read by PAPPL's client threads, which may outlive the main loop: never
// destroyed.
std::string &g_pam_service = *new std::string(kDefaultPamService);

// PAM's conversation: the password for every prompt, nothing else.
int answer_prompts(int count, const struct pam_message **messages, struct pam_response **responses, void *data)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    auto *answers = static_cast<pam_response *>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!answers) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const int style = messages[i]->msg_style;
        if (style != PAM_PROMPT_ECHO_OFF && style != PAM_PROMPT_ECHO_ON) continue;
        answers[i].resp = strdup(static_cast<const char *>(data));
        if (!answers[i].resp) {
            for (int k = 0; k < i; ++k) std::free(answers[k].resp);
            std::free(answers);
            return PAM_BUF_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

bool pam_accepts(const std::string &user, const std::string &password)
{
    struct pam_conv conversation = {answer_prompts, const_cast<char *>(password.c_str())};
    pam_handle_t *pam = nullptr;
    int rc = pam_start(g_pam_service.c_str(), user.c_str(), &conversation, &pam);
    if (rc == PAM_SUCCESS) rc = pam_authenticate(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (pam) pam_end(pam, rc);
    return rc == PAM_SUCCESS;
}

bool in_group(const std::string &user, gid_t group)
{
    struct passwd entry{}, *found = nullptr;
    std::vector<char> strings(16384);
    if (getpwnam_r(user.c_str(), &entry, strings.data(), strings.size(), &found) != 0 || !found) return false;
    if (found->pw_gid == group) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) < 0) return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == group) return true;
    return false;
}

// PAPPL asks with the group an operation needs: none for printing and
// reading (open to all), the admin group (or a printer's print group) for
// the rest. The group must exist: an unknown group admits nobody.
http_status_t authorize(pappl_client_t *client, const char *group, gid_t group_id, void *)
{
    if (!group) {
        // Open, as IPP is without authentication: the client is who it says
        // it is (requesting-user-name), so that it reaches its own jobs;
        // other users' jobs need an administrator.
        if (!papplClientGetUsername(client)) {
            const char *name = ippGetString(
                ippFindAttribute(papplClientGetRequest(client), "requesting-user-name", IPP_TAG_NAME), 0, nullptr);
            if (name && *name) papplClientSetUsername(client, name);
        }
        return HTTP_STATUS_CONTINUE;
    }
    if (group_id == static_cast<gid_t>(-1)) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Refused: the group \"%s\" does not exist.", group);
        return HTTP_STATUS_FORBIDDEN;
    }
    const char *field = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    if (!field || std::strncmp(field, "Basic ", 6) != 0) return HTTP_STATUS_UNAUTHORIZED;
    field += 6;
    while (*field == ' ') ++field;
    char decoded[1024];
    int length = static_cast<int>(sizeof decoded) - 1;
    if (std::strlen(field) > 4 * (sizeof decoded / 3) || !httpDecode64_2(decoded, &length, field) || length <= 0)
        return HTTP_STATUS_UNAUTHORIZED;
    decoded[length] = '\0';
    const char *colon = std::strchr(decoded, ':');
    if (!colon || colon == decoded) return HTTP_STATUS_UNAUTHORIZED;
    const std::string user(decoded, static_cast<size_t>(colon - decoded)), password(colon + 1);
    explicit_bzero(decoded, sizeof decoded);
    if (!pam_accepts(user, password)) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Refused: \"%s\" did not authenticate.", user.c_str());
        return HTTP_STATUS_UNAUTHORIZED;
    }
    if (!in_group(user, group_id)) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Refused: \"%s\" is not a member of \"%s\".", user.c_str(), group);
        return HTTP_STATUS_FORBIDDEN;
    }
    papplClientSetUsername(client, user.c_str());
    papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Authenticated as \"%s\" (group \"%s\").", user.c_str(), group);
    return HTTP_STATUS_CONTINUE;
}

// The process whose controlling terminal is the device `rdev`, if any:
// 0 when none, -1 when the processes cannot all be seen.
long session_of_terminal(dev_t rdev)
{
    DIR *proc = opendir("/proc");
    if (!proc) return -1;
    long owner = 0;
    bool saw_init = false;
    while (struct dirent *e = readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end || pid <= 0) continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE *f = std::fopen(path, "r");
        if (!f) continue;
        char line[1024];
        const bool got = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        if (!got) continue;
        if (pid == 1) saw_init = true;
        // pid (comm) state ppid pgrp session tty_nr ...: comm may hold
        // anything, so read after its last ')'.
        const char *rest = std::strrchr(line, ')');
        char state = 0;
        long ppid = 0, pgrp = 0, session = 0, tty = 0;
        if (!rest || std::sscanf(rest + 1, " %c %ld %ld %ld %ld", &state, &ppid, &pgrp, &session, &tty) != 5) continue;
        const unsigned long t = static_cast<unsigned long>(tty);
        // The kernel's encoding of tty_nr: major in bits 8-15, minor in 0-7 and 20-31.
        const unsigned int major_nr = (t >> 8) & 0xfff, minor_nr = (t & 0xff) | ((t >> 12) & 0xfff00);
        if (tty != 0 && major_nr == major(rdev) && minor_nr == minor(rdev)) {
            owner = pid;
            break;
        }
    }
    closedir(proc);
    if (owner == 0 && !saw_init) return -1;
    return owner;
}

bool serial_device_allowed(const std::string &path, std::string &reason)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        // A serial printer unplugged now (a USB adapter) keeps its queue; it
        // is checked again when it is opened.
        if (errno == ENOENT) return true;
        reason = path + ": " + std::strerror(errno) + ".";
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        reason = path + " is not a serial port (not a character device).";
        return false;
    }
    const unsigned int maj = major(st.st_rdev);
    if (maj >= 136 && maj <= 143) { // a pseudo-terminal
        const long pid = session_of_terminal(st.st_rdev);
        if (pid < 0) {
            reason = "Cannot tell whether " + path + " is a login session's terminal (processes are hidden).";
            return false;
        }
        if (pid > 0) {
            reason = path + " is the terminal of a login session (process " + std::to_string(pid) +
                     "), not a printer.";
            return false;
        }
        return true;
    }
    // Anything else must be a serial port the kernel knows as a tty, and no
    // virtual console, the console or /dev/tty.
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u", maj, minor(st.st_rdev));
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        reason = path + " is not a serial port.";
        return false;
    }
    target[n] = '\0';
    const std::string where(target);
    char subsystem[PATH_MAX];
    std::string sub = std::string(link) + "/subsystem";
    const ssize_t m = readlink(sub.c_str(), subsystem, sizeof subsystem - 1);
    const std::string cls = m > 0 ? std::string(subsystem, static_cast<size_t>(m)) : "";
    if (cls.size() < 4 || cls.compare(cls.size() - 4, 4, "/tty") != 0) {
        reason = path + " is not a serial port.";
        return false;
    }
    if (where.find("/devices/virtual/tty/") != std::string::npos) {
        reason = path + " is a console or virtual terminal, not a printer.";
        return false;
    }
    return true;
}

} // namespace

void set_up_access(pappl_system_t *system, const std::string &pam_service, const std::string &admin_group)
{
    g_pam_service = pam_service.empty() ? kDefaultPamService : pam_service;
    papplSystemSetAdminGroup(system, admin_group.empty() ? kDefaultAdminGroup : admin_group.c_str());
    papplSystemSetAuthCallback(system, "Basic", authorize, nullptr);
}

bool device_uri_allowed(const char *device_uri, std::string &reason)
{
    zkprograms::PrinterUri uri;
    std::string error;
    if (!device_uri || !zkprograms::parse_printer_uri(device_uri, uri, error)) {
        reason = "Bad printer URI: " + error;
        return false;
    }
    if (uri.kind != zkprograms::PrinterKind::serial) return true;
    return serial_device_allowed(uri.path, reason);
}

} // namespace zkapp
