#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/process.h"

extern char** environ;

namespace tarvelo::platform {

namespace fs = std::filesystem;

namespace {

// How often a waiting thread looks at the child again. The child is reaped only under the
// lock, so a pid is never signalled after it could have been handed to another process.
constexpr auto kPollSlice = std::chrono::milliseconds(10);

// A stopped process reports this code, matching what TerminateProcess gives on Windows.
constexpr int kStoppedExitCode = 1;

[[noreturn]] void throw_errno(int code, const std::string& what) {
    throw std::system_error(code, std::generic_category(), what);
}

class SpawnActions {
  public:
    SpawnActions() {
        if (const int rc = posix_spawn_file_actions_init(&actions_); rc != 0)
            throw_errno(rc, "posix_spawn_file_actions_init");
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
  public:
    SpawnAttributes() {
        if (const int rc = posix_spawnattr_init(&attr_); rc != 0)
            throw_errno(rc, "posix_spawnattr_init");
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

  private:
    posix_spawnattr_t attr_;
};

void check(int rc, const char* what) {
    if (rc != 0) throw_errno(rc, what);
}

}  // namespace

struct ChildProcess::Impl {
    pid_t pid = -1;
    int output_fd = -1;

    std::mutex mutex;
    std::condition_variable exited;
    std::optional<int> code;
    bool stop_requested = false;

    ~Impl() {
        if (output_fd >= 0) close(output_fd);
        // An unreaped child would stay a zombie for the life of this program.
        if (pid > 0 && !code) waitpid(pid, nullptr, WNOHANG);
    }

    // Caller holds the mutex.
    bool reap_locked() {
        if (code) return true;
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == 0) return false;
        if (r < 0) {
            // Only possible when SIGCHLD is ignored and the system reaped the child itself.
            code = stop_requested ? kStoppedExitCode : -1;
        } else if (stop_requested) {
            code = kStoppedExitCode;
        } else if (WIFEXITED(status)) {
            code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            code = 128 + WTERMSIG(status);
        } else {
            return false;
        }
        exited.notify_all();
        return true;
    }

    void signal_group(int sig) {
        std::lock_guard lock(mutex);
        if (reap_locked()) return;
        stop_requested = true;
        // The child leads its own group; if it has left that group, reach it directly.
        if (::kill(-pid, sig) != 0 && errno == ESRCH) ::kill(pid, sig);
    }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() = default;

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& args) {
    if (args.empty()) throw std::invalid_argument("empty argument vector");
    const fs::path executable = fs::absolute(fs::path(args[0]));
    const fs::path folder = executable.parent_path();

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno, "pipe2");
    auto impl = std::make_unique<Impl>();
    impl->output_fd = fds[0];
    const int write_fd = fds[1];

    int rc = 0;
    try {
        SpawnActions actions;
        check(posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0),
              "posix_spawn_file_actions_addopen");
        check(posix_spawn_file_actions_adddup2(actions.get(), write_fd, 1),
              "posix_spawn_file_actions_adddup2");
        check(posix_spawn_file_actions_adddup2(actions.get(), write_fd, 2),
              "posix_spawn_file_actions_adddup2");
        // Descriptors other threads opened without close-on-exec must not leak into the miner.
        check(posix_spawn_file_actions_addclosefrom_np(actions.get(), 3),
              "posix_spawn_file_actions_addclosefrom_np");
        check(posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str()),
              "posix_spawn_file_actions_addchdir_np");

        SpawnAttributes attr;
        sigset_t no_signals, all_signals;
        sigemptyset(&no_signals);
        sigfillset(&all_signals);
        sigdelset(&all_signals, SIGKILL);
        sigdelset(&all_signals, SIGSTOP);
        check(posix_spawnattr_setsigmask(attr.get(), &no_signals), "posix_spawnattr_setsigmask");
        // Signals this program ignores (SIGPIPE, say) must not stay ignored in the child.
        check(posix_spawnattr_setsigdefault(attr.get(), &all_signals),
              "posix_spawnattr_setsigdefault");
        check(posix_spawnattr_setpgroup(attr.get(), 0), "posix_spawnattr_setpgroup");
        check(posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                       POSIX_SPAWN_SETSIGDEF),
              "posix_spawnattr_setflags");

        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        rc = posix_spawn(&impl->pid, executable.c_str(), actions.get(), attr.get(), argv.data(),
                         environ);
    } catch (...) {
        close(write_fd);
        throw;
    }
    close(write_fd);
    if (rc != 0) {
        impl->pid = -1;
        throw_errno(rc, "Das Programm „" + executable.string() + "“ konnte nicht gestartet werden");
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

std::size_t ChildProcess::read_output(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = read(impl_->output_fd, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;
    }
}

bool ChildProcess::has_exited() {
    std::lock_guard lock(impl_->mutex);
    return impl_->reap_locked();
}

bool ChildProcess::wait_for(std::chrono::duration<double> timeout) {
    // Clamped so that absurd or infinite time-outs cannot overflow the clock arithmetic.
    const auto bounded = std::clamp(timeout, std::chrono::duration<double>(0),
                                    std::chrono::duration<double>(86400.0 * 365));
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(bounded);
    std::unique_lock lock(impl_->mutex);
    for (;;) {
        if (impl_->reap_locked()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        impl_->exited.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kPollSlice));
    }
}

int ChildProcess::wait() {
    std::unique_lock lock(impl_->mutex);
    while (!impl_->reap_locked()) impl_->exited.wait_for(lock, kPollSlice);
    return *impl_->code;
}

std::optional<int> ChildProcess::exit_code() {
    std::lock_guard lock(impl_->mutex);
    impl_->reap_locked();
    return impl_->code;
}

void ChildProcess::terminate() { impl_->signal_group(SIGTERM); }

void ChildProcess::kill() { impl_->signal_group(SIGKILL); }

void set_current_thread_name(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace tarvelo::platform
