// zekora-printer-app: an IPP Everywhere printer application for the
// receipt and label printers the library drives. PAPPL gives the command
// line, the IPP service and the web interface; this program gives the
// device scheme, the drivers and the document filters.
#include <pappl/pappl.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access.h"
#include "control_socket.h"
#include "device.h"
#include "drivers.h"
#include "filters.h"
#include "job_queue.h"
#include "library_console.h"
#include "models.h"
#include "printer_connection.h"
#include "request_gate.h"
#include "shutdown_wake.h"
#include "zekora.h"

namespace {

constexpr int kDefaultPort = 8632;
constexpr const char *kFooter =
    "Zekora printer application " ZEKORA_VERSION_STRING
    " &middot; receipts and labels for ESC/POS and TSPL printers";

// The library's console lines go to the log's standard error, never to the
// standard output of the server.
std::unique_ptr<zkprograms::LibraryConsole> g_console;
// The state file, for PAPPL's save callback (run on its threads, which may
// outlive the main loop): never destroyed.
std::string &g_state_file = *new std::string();

// Returns a copy, so the result does not depend on the lifetime of the options array. The fallback
// stands in only for an absent option: "server-name=" gives an empty string, not the fallback.
std::string option(int num_options, cups_option_t *options, const char *name, const char *fallback = "")
{
    const char *v = cupsGetOption(name, num_options, options);
    return v ? v : fallback;
}

// Where printers and settings are kept between runs: -o state-file=PATH,
// else the system's directory for root and the user's configuration
// directory for anyone else.
std::string state_file(int num_options, cups_option_t *options)
{
    std::string file = option(num_options, options, "state-file");
    if (!file.empty()) return file;
    if (getuid() == 0) {
        // The result is ignored because a directory left by an earlier run makes mkdir fail as
        // well. Mode 0700 keeps the saved settings readable by the owner alone.
        mkdir("/var/lib/zekora-printer-app", 0700);
        return "/var/lib/zekora-printer-app/state";
    }
    std::string dir;
    // Only absolute paths count; a relative XDG_CONFIG_HOME falls through to HOME. With neither
    // usable the empty result tells make_system to run without loading or saving state. For
    // example, HOME=/home/u gives /home/u/.config/zekora-printer-app.state.
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') dir = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home == '/') dir = std::string(home) + "/.config";
    else return std::string();
    mkdir(dir.c_str(), 0700);
    return dir + "/zekora-printer-app.state";
}

// Names must match exactly in lower case; anything else, a misspelling included, gives the info
// level instead of an error.
pappl_loglevel_t log_level(const std::string &name)
{
    if (name == "debug") return PAPPL_LOGLEVEL_DEBUG;
    if (name == "warn") return PAPPL_LOGLEVEL_WARN;
    if (name == "error") return PAPPL_LOGLEVEL_ERROR;
    if (name == "fatal") return PAPPL_LOGLEVEL_FATAL;
    return PAPPL_LOGLEVEL_INFO;
}

pappl_system_t *make_system(int num_options, cups_option_t *options, void *)
{
    g_console = std::make_unique<zkprograms::LibraryConsole>(true);

    pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                                PAPPL_SOPTIONS_WEB_SECURITY | PAPPL_SOPTIONS_WEB_TLS;
    const std::string server_options = "," + option(num_options, options, "server-options") + ",";
    if (server_options.find(",no-tls,") != std::string::npos)
        soptions = (soptions | PAPPL_SOPTIONS_NO_TLS) & ~PAPPL_SOPTIONS_WEB_TLS;
    if (server_options.find(",remote-admin,") != std::string::npos) soptions |= PAPPL_SOPTIONS_WEB_REMOTE;
    if (server_options.find(",raw-socket,") != std::string::npos) soptions |= PAPPL_SOPTIONS_RAW_SOCKET;

    const std::string port_text = option(num_options, options, "server-port");
    char *end = nullptr;
    const long port = port_text.empty() ? kDefaultPort : std::strtol(port_text.c_str(), &end, 10);
    if ((end && *end) || port < 0 || port > 65535) {
        std::fprintf(stderr, "zekora-printer-app: bad server-port \"%s\"\n", port_text.c_str());
        return nullptr;
    }
    const std::string spool = option(num_options, options, "spool-directory",
                                     getuid() == 0 ? "/var/spool/zekora-printer-app" : "");
    if (!spool.empty()) mkdir(spool.c_str(), 0700);
    const std::string log_file = option(num_options, options, "log-file", "-");

    pappl_system_t *system = papplSystemCreate(
        soptions, option(num_options, options, "server-name", "Zekora").c_str(), static_cast<int>(port),
        "_print,_universal", spool.empty() ? nullptr : spool.c_str(), log_file.c_str(),
        log_level(option(num_options, options, "log-level", "info")), nullptr, false);
    if (!system) return nullptr;

    // Loopback unless told otherwise: a printer application is no network
    // service until its owner makes it one.
    const std::string listen = option(num_options, options, "listen-hostname", "localhost");
    if (!papplSystemAddListeners(system, listen.c_str())) {
        papplLog(system, PAPPL_LOGLEVEL_FATAL, "Cannot listen on %s port %ld.", listen.c_str(), port);
        papplSystemDelete(system);
        return nullptr;
    }
    const std::string host = option(num_options, options, "server-hostname");
    if (!host.empty()) papplSystemSetHostName(system, host.c_str());
    zkapp::set_up_access(system, option(num_options, options, "auth-service"), option(num_options, options, "admin-group"));
    zkapp::open_request_gate(system);

    papplSystemSetFooterHTML(system, kFooter);
    pappl_version_t version{};
    std::snprintf(version.name, sizeof version.name, "zekora-printer-app");
    std::snprintf(version.sversion, sizeof version.sversion, "%s", ZEKORA_VERSION_STRING);
    version.version[0] = ZEKORA_VERSION_MAJOR;
    version.version[1] = ZEKORA_VERSION_MINOR;
    version.version[2] = ZEKORA_VERSION_PATCH;
    papplSystemSetVersions(system, 1, &version);
    papplSystemSetPrinterDrivers(system, zkapp::driver_count(), zkapp::driver_table(), nullptr, nullptr,
                                 zkapp::driver_callback, nullptr);
    zkapp::register_filters(system);

    g_state_file = state_file(num_options, options);
    if (!g_state_file.empty()) {
        zkapp::hold_interrupted_jobs(g_state_file.c_str());
        papplSystemLoadState(system, g_state_file.c_str());
        papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                                   const_cast<char *>(g_state_file.c_str()));
    }
    zkapp::start_job_queue(system);
    zkapp::start_closing_idle_status_connections(system);
    zkapp::control_socket_in_use();
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Zekora printer application %s listening on %s port %ld.",
             ZEKORA_VERSION_STRING, listen.c_str(), port);
    return system;
}

void usage(void *)
{
    std::printf(
        "Usage: zekora-printer-app SUB-COMMAND [OPTIONS] [FILES]\n"
        "\n"
        "Sub-commands: add PRINTER, autoadd, cancel, default, delete, devices, drivers, jobs,\n"
        "              modify, options, printers, server, shutdown, status, submit FILE\n"
        "\n"
        "Options:\n"
        "  -d PRINTER            the printer to use\n"
        "  -m DRIVER             the driver (see `drivers`)\n"
        "  -v zekora://...       the printer's device URI\n"
        "  -o server-port=PORT   the instance: the server of this port (default %d), also for\n"
        "                        the sub-commands, which reach it on its control socket\n"
        "  -o NAME=VALUE         an option; for `server`:\n"
        "      listen-hostname=HOST   where to listen (default localhost: loopback only)\n"
        "      server-port=PORT       the IPP and web port (default %d)\n"
        "      server-name=NAME, server-hostname=HOST\n"
        "      state-file=PATH, spool-directory=DIR, log-file=PATH|-|syslog,\n"
        "      log-level=debug|info|warn|error, auth-service=PAM-SERVICE, admin-group=GROUP\n"
        "      server-options=no-tls,remote-admin,raw-socket\n"
        "  --help, --version\n"
        "\n"
        "Device URIs: zekora://usb/VVVV:PPPP, zekora://usb?index=N,\n"
        "             zekora://serial/dev/ttyUSB0?baud=115200, zekora://net/HOST[:PORT]\n"
        "Printing is open to all; managing printers needs a member of the admin group (default\n"
        "lpadmin) signed in through PAM, or root on the control socket (see the man page).\n",
        kDefaultPort, kDefaultPort);
}

} // namespace

// The application's device list, for PAPPL's Find-Devices, its web page for
// adding printers and the `devices` sub-command: the printers the library's
// USB scan finds. PAPPL's own list would also probe the network with SNMP
// broadcasts and DNS-SD; network printers are added by their zekora://net
// URI instead.
extern "C" bool papplDeviceList(pappl_devtype_t types, pappl_device_cb_t cb, void *data, pappl_deverror_cb_t err_cb,
                                void *err_data)
{
    // Requests for other device types, such as network ones alone, end here without a scan, as
    // does a call with no callback to report to.
    if (!(types & (PAPPL_DEVTYPE_CUSTOM_LOCAL | PAPPL_DEVTYPE_USB)) || !cb) return false;
    // g_console exists only after make_system has run, so the scan holds a console object of its
    // own until it returns.
    zkprograms::LibraryConsole quiet(true);
    return zkapp::list_devices(cb, data, err_cb, err_data);
}

namespace {

// `drivers`: every driver with its description, one a line. Nothing of a
// server is made for it.
int show_drivers()
{
    const pappl_pr_driver_t *drivers = zkapp::driver_table();
    for (int i = 0; i < zkapp::driver_count(); ++i) std::printf("%s \"%s\"\n", drivers[i].name, drivers[i].description);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// `devices`: the printers the library finds, one URI a line with what it
// is, the library's own console lines kept off the list.
int show_devices()
{
    std::vector<std::string> lines;
    std::string failure;
    {
        zkprograms::LibraryConsole quiet(true);
        zkapp::list_devices(
            [](const char *info, const char *uri, const char *, void *data) {
                static_cast<std::vector<std::string> *>(data)->push_back(std::string(uri) + " \"" + info + "\"");
                return false;
            },
            &lines,
            [](const char *message, void *data) { *static_cast<std::string *>(data) = message; }, &failure);
    }
    for (const std::string &l : lines) std::printf("%s\n", l.c_str());
    if (!failure.empty()) std::fprintf(stderr, "zekora-printer-app: %s\n", failure.c_str());
    std::fprintf(stderr, "zekora-printer-app: %s; network printers are not searched for: add one as "
                         "zekora://net/HOST[:PORT] (port 9100 unless given)\n",
                 lines.empty() ? "no USB printer found" : "USB printers above");
    std::fflush(stdout);
    return failure.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // The PDF filter's drawing process: nothing of the server is started.
    if (argc >= 2 && std::strcmp(argv[1], zkapp::kDrawPdfCommand) == 0) return zkapp::draw_pdf_pages_main(argc, argv);
    zkprograms::make_standard_descriptors_safe();
    zkapp::register_device_scheme();
    // Listings need no server: they are answered here.
    if (argc >= 2 && std::strcmp(argv[1], "drivers") == 0) return show_drivers();
    if (argc >= 2 && std::strcmp(argv[1], "devices") == 0) return show_devices();
    // `submit` names each file's format, from its name and its first bytes.
    std::vector<char *> args(argv, argv + argc);
    std::vector<std::string> added;
    if (argc >= 2 && std::strcmp(argv[1], "submit") == 0) zkapp::name_submitted_format(args, added);
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    std::string error;
    if (!zkapp::choose_instance(argc, argv, kDefaultPort, error)) {
        std::fprintf(stderr, "zekora-printer-app: %s\n", error.c_str());
        return 1;
    }
    if (argc >= 2 && std::strcmp(argv[1], "server") == 0) zkapp::prepare_shutdown_wake();
    const int rc = papplMainloop(argc, argv, ZEKORA_VERSION_STRING, kFooter, zkapp::driver_count(),
                                 zkapp::driver_table(), nullptr, zkapp::driver_callback, nullptr, nullptr, make_system,
                                 usage, nullptr);
    zkapp::stop_job_queue();
    zkapp::remove_control_socket();
    g_console.reset();
    if (zkapp::job_threads_parked()) {
        std::fflush(nullptr);
        _exit(rc);
    }
    return rc;
}
