// The USB printer: a fake one on a bus umockdev plays for the program run.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#if ZEKORA_VP_USB
#include "fake_usb_printer.h"
#endif
#include "serve/connection.h"
#include "serve/servers.h"

namespace zkvp {

#if ZEKORA_VP_USB
// Runs o.program as a child on the fake bus and decodes what it writes to the printer until it
// exits. The child's exit code becomes the result, and no Connection exists until its first
// transfer arrives.
int serve_usb(const ServeOptions &o, const Settings &s, RunOutput &out)
{
    zktest::FakeUsbBus::serve_other_processes();
    zktest::UsbDeviceDescription d = zktest::UsbDeviceDescription::printer();
    zktest::FakeUsbBus bus({d});
    zktest::FakeUsbPrinter &printer = bus.device(0);
    const auto reply = [&](const std::vector<uint8_t> &b) { printer.queue_answer(b); };

    const std::vector<std::string> env = zktest::FakeUsbBus::child_environment({});
    // These arrays hold bare pointers into o.program and env, so both must outlive the spawn call.
    // Each array ends in a null pointer, as posix_spawnp requires.
    std::vector<char *> args, envp;
    for (const std::string &a : o.program) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // The error number comes back as the result rather than in errno, hence strerror(rc) below.
    const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data());
    if (rc != 0) {
        std::cerr << "zekora-virtual-printer: cannot start " << o.program[0] << ": " << std::strerror(rc) << "\n";
        return 127;
    }
    std::cout << "USB printer 1234:5678 attached for " << o.program[0] << "\n" << std::flush;

    long served = 0;
    std::unique_ptr<Connection> c;
    int status = 0;
    bool exited = false;
    while (!exited) {
        if (stop_requested()) kill(pid, SIGTERM);
        // The pass that sees the exit still runs to its end, so transfers sent just before it are
        // decoded.
        exited = waitpid(pid, &status, WNOHANG) == pid;
        // Sampled before the transfers are taken: a close that comes later is handled on the next
        // pass, after its last bytes were fed.
        const bool open_now = printer.open_count() > 0;
        printer.wait_for_transfers(1, exited ? 0 : 10);
        for (const zktest::Bytes &t : printer.take_transfers()) {
            if (!c)
                c = std::make_unique<Connection>(s, out, false, reply, "USB printer, opened by " + o.program[0], ++served,
                                                 o.name);
            c->feed(t.data(), t.size());
        }
        if (c && (!open_now || exited)) {
            c->finish();
            c.reset();
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by a signal gives 128 plus its number, so SIGTERM (15) gives 143.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
#else
int serve_usb(const ServeOptions &, const Settings &, RunOutput &)
{
    std::cerr << "zekora-virtual-printer: this build has no --usb mode (it was built without umockdev)\n";
    return 2;
}
#endif

} // namespace zkvp
