/*
 * Runs a program as a child process with its three standard streams on pipes, so that a test can
 * feed it input, watch its output while it runs and collect the result. The constructor spawns the
 * child and starts a reader thread, which moves both output pipes into strings guarded by one
 * mutex and wakes waiters after each chunk. Finishing closes the child's input, waits for it up to
 * a time limit, joins the reader and keeps the result for later calls. A separate helper supplies
 * a loopback port on which nothing listens.
 */
#include "running_program.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace clitest {

RunningProgram::RunningProgram(const std::string &path, const std::vector<std::string> &argv,
                               const std::vector<std::string> &extra_env, const std::vector<std::string> &unset_env)
{
    signal(SIGPIPE, SIG_IGN); // a program that exits early must not end the test
    const std::vector<std::string> env = zktest::FakeUsbBus::child_environment(extra_env, unset_env);

    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec keeps these descriptors out of the child, while the copies made by dup2 stay
    // open there. Otherwise the child would hold the write end of its own stdin and never read end
    // of file.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return;
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    // The child starts with default signal handling.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // An ignored signal stays ignored across exec, so without this the child would inherit the
    // SIGPIPE setting made above.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int rc = posix_spawn(&pid_, path.c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held a write end, the reader would never see
    // end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    stdin_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    if (rc != 0) {
        pid_ = -1;
        // No lock is needed, as the reader has not started; finish() hands this text on as the
        // error output.
        err_ = "cannot start " + path + ": " + std::strerror(rc);
        return;
    }
    reader_ = std::thread([this] {
        pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        std::string *sinks[2] = {&out_, &err_};
        int open_pipes = 2;
        while (open_pipes > 0) {
            if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
            for (int i = 0; i < 2; ++i) {
                // A closed pipe may report POLLHUP without POLLIN, and only the read that gives 0
                // retires it.
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char chunk[4096];
                const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
                if (n > 0) {
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        sinks[i]->append(chunk, static_cast<size_t>(n));
                    }
                    output_.notify_all();
                } else if (n == 0 || errno != EINTR) {
                    // poll skips negative descriptors; the descriptor itself stays open until the
                    // destructor.
                    fds[i].fd = -1;
                    --open_pipes;
                }
            }
        }
    });
}

RunningProgram::~RunningProgram()
{
    // Finishing also joins the reader, so the descriptors below are no longer in use when closed.
    if (!finished_) finish(5000);
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

void RunningProgram::write_stdin(const zktest::Bytes &bytes)
{
    size_t done = 0;
    while (stdin_fd_ >= 0 && done < bytes.size()) {
        const ssize_t n = write(stdin_fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // With SIGPIPE ignored, a child that has stopped reading shows up here as a failed write,
        // and the remaining bytes are dropped.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

void RunningProgram::close_stdin()
{
    if (stdin_fd_ >= 0) close(stdin_fd_);
    stdin_fd_ = -1;
}

void RunningProgram::send_signal(int signal)
{
    if (pid_ > 0 && !finished_) kill(pid_, signal);
}

std::string RunningProgram::out_so_far() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
}

bool RunningProgram::wait_for_output(const std::function<bool(const std::string &)> &seen, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with the mutex held, so it must not call out_so_far() or err_so_far(). It
    // is tested before waiting, so earlier output counts.
    return output_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return seen(out_); });
}

std::string RunningProgram::err_so_far() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return err_;
}

Result RunningProgram::finish(int timeout_ms)
{
    if (finished_) return result_;
    finished_ = true;
    // A child that reads to end of file can exit only after this.
    close_stdin();
    if (pid_ <= 0) {
        result_.err = err_;
        return result_;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > deadline) {
            result_.timed_out = true;
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Joining first makes the copied output complete, since the reader runs until both pipes end.
    if (reader_.joinable()) reader_.join();
    // Death by signal maps to 128 plus its number: a timeout's SIGKILL (9) gives 137.
    result_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::lock_guard<std::mutex> lock(mutex_);
    result_.out = out_;
    result_.err = err_;
    return result_;
}

Result run_program(const std::string &path, const std::vector<std::string> &argv, const zktest::Bytes &input,
                   const std::vector<std::string> &extra_env, const std::vector<std::string> &unset_env,
                   int timeout_ms)
{
    RunningProgram program(path, argv, extra_env, unset_env);
    program.write_stdin(input);
    return program.finish(timeout_ms);
}

int refusing_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    // Port 0 lets the kernel pick a free port, which getsockname then reads back.
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &len);
    close(fd);
    return ntohs(address.sin_port);
}

} // namespace clitest
