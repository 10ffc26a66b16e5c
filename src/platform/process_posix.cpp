#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/process.h"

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

// Process groups of children not yet reaped; a child is reaped only once its run is over, so this
// lists every group that may still hold a program. When this program exits they are killed, so
// no miner outlives it; a crash is covered by the crash guard below and by the direct child's
// parent-death signal.
// Leaked on purpose: exit handlers and detached threads still use it during shutdown.
class LiveGroups {
  public:
    static LiveGroups& instance() {
        static LiveGroups* groups = new LiveGroups;
        return *groups;
    }

    void add(pid_t pid) {
        std::call_once(registered_, [] {
            std::atexit(&LiveGroups::end_all);
            std::at_quick_exit(&LiveGroups::end_all);
        });
        std::lock_guard lock(mutex_);
        pids_.push_back(pid);
    }

    void remove(pid_t pid) {
        std::lock_guard lock(mutex_);
        pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end());
    }

  private:
    static void end_all() {
        LiveGroups& groups = instance();
        std::lock_guard lock(groups.mutex_);
        for (const pid_t pid : groups.pids_)
            if (::kill(-pid, SIGKILL) != 0 && errno == ESRCH) ::kill(pid, SIGKILL);
    }

    std::once_flag registered_;
    std::mutex mutex_;
    std::vector<pid_t> pids_;
};

// A small process that outlives a crash of this program: it holds one end of a socket whose other
// end only this program holds (close-on-exec, so no miner inherits it), learns every new process
// group through it, and kills the groups still listed once the socket reports its end, that is
// once this program is gone however it ended. Started by the spawner thread before the first
// child; without it only the direct child's parent-death signal covers a crash.
class CrashGuard {
  public:
    // Spawner thread only.
    void ensure_started() {
        if (attempted_) return;
        attempted_ = true;
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        const pid_t pid = fork();
        if (pid == 0) run(pair[1]);
        close(pair[1]);
        if (pid < 0) {
            close(pair[0]);
            return;
        }
        fd_.store(pair[0]);
    }

    // Any thread: a message is one whole write of 4 bytes, which a stream socket never splits
    // between two writers. A failed send only costs the crash cover of that group.
    void add(pid_t group) { send_message(static_cast<std::int32_t>(group)); }
    void remove(pid_t group) { send_message(-static_cast<std::int32_t>(group)); }

  private:
    void send_message(std::int32_t message) {
        const int fd = fd_.load();
        if (fd < 0) return;
        ssize_t n;
        do {
            n = send(fd, &message, sizeof message, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
    }

    // The guard itself; forked from a threaded program, so only async-signal-safe calls.
    [[noreturn]] static void run(int fd) {
        if (fd < 3) fd = fcntl(fd, F_DUPFD, 3);  // dup2 onto the standard three must spare it
        setpgid(0, 0);  // a terminal's Ctrl+C for this program must not end the guard too
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (const int sig : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGTERM})
            sigaction(sig, &ignore, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        // Holds no pipe of any child open, so it never delays the end of a run.
        const auto keep = static_cast<unsigned>(fd);
        if (keep > 3) close_range(3, keep - 1, 0);
        close_range(keep + 1, ~0u, 0);

        static pid_t groups[4096];
        std::size_t count = 0;
        std::int32_t message = 0;
        std::size_t have = 0;
        for (;;) {
            const ssize_t n =
                read(fd, reinterpret_cast<char*>(&message) + have, sizeof message - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
            if (have < sizeof message) continue;
            have = 0;
            if (message > 0 && count < std::size(groups)) {
                groups[count++] = message;
            } else if (message < 0) {
                for (std::size_t i = 0; i < count; ++i)
                    if (groups[i] == -message) {
                        groups[i] = groups[--count];
                        break;
                    }
            }
        }
        for (std::size_t i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
        _exit(0);
    }

    bool attempted_ = false;
    std::atomic<int> fd_{-1};
};

CrashGuard& crash_guard() {
    static CrashGuard* guard = new CrashGuard;  // leaked: used until the very end
    return *guard;
}

// Runs every fork on one thread that lives as long as the program. The parent-death signal
// fires when the *thread* that forked ends, so a child forked by a short-lived worker would be
// killed as soon as that worker returned.
class SpawnerThread {
  public:
    static SpawnerThread& instance() {
        // Leaked: the detached thread waits on it until the process ends.
        static SpawnerThread* spawner = new SpawnerThread;
        return *spawner;
    }

    template <class F>
    auto run(F&& job) {
        auto task =
            std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::forward<F>(job));
        auto result = task->get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.emplace_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return result.get();
    }

  private:
    SpawnerThread() {
        std::thread([this] {
            set_current_thread_name("child-spawner");
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(mutex_);
                    wake_.wait(lock, [&] { return !jobs_.empty(); });
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                }
                job();
            }
        }).detach();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
};

// Everything the child needs, prepared before fork: after it only async-signal-safe calls.
struct SpawnPlan {
    std::string executable;
    std::string folder;
    std::vector<char*> argv;
    int output_fd = -1;
    int report_fd = -1;  // close-on-exec; the child writes errno here when it cannot run
    long max_fd = 1024;
};

[[noreturn]] void child_fail(int report_fd) {
    const int code = errno;
    [[maybe_unused]] const ssize_t n = write(report_fd, &code, sizeof code);
    _exit(127);
}

[[noreturn]] void run_child(const SpawnPlan& plan, pid_t parent) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died between fork and prctl; then no signal would ever come.
    if (getppid() != parent) _exit(127);

    // Signals this program ignores or blocks (SIGPIPE, say) must not stay so in the miner.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, 0) < 0) child_fail(plan.report_fd);
    if (dup2(plan.output_fd, 1) < 0 || dup2(plan.output_fd, 2) < 0) child_fail(plan.report_fd);
    if (chdir(plan.folder.c_str()) != 0) child_fail(plan.report_fd);
    // Descriptors other threads opened without close-on-exec must not leak into the miner.
    const auto report = static_cast<unsigned>(plan.report_fd);
    const bool closed =
        (report == 3 || close_range(3, report - 1, 0) == 0) && close_range(report + 1, ~0u, 0) == 0;
    if (!closed) {  // a kernel without close_range
        for (long fd = 3; fd < plan.max_fd; ++fd)
            if (fd != plan.report_fd) close(static_cast<int>(fd));
    }
    execv(plan.executable.c_str(), plan.argv.data());
    child_fail(plan.report_fd);
}

// Moves a descriptor above the standard three so that dup2 onto them cannot clobber it.
int above_standard(int fd) {
    if (fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    if (moved < 0) throw_errno(errno, "fcntl");
    return moved;
}

}  // namespace

struct ChildProcess::Impl {
    pid_t pid = -1;
    int output_fd = -1;
    // Written by abandon_output(), so that a reader blocked on output_fd returns.
    int wake_read = -1;
    int wake_write = -1;

    std::mutex mutex;
    std::condition_variable exited;
    std::optional<int> code;
    bool stop_requested = false;
    bool reaped_elsewhere = false;  // SIGCHLD ignored: the pid may already be someone else's
    std::atomic<bool> output_ended{false};

    ~Impl() {
        for (const int fd : {output_fd, wake_read, wake_write})
            if (fd >= 0) close(fd);
        if (pid <= 0) return;
        LiveGroups::instance().remove(pid);
        crash_guard().remove(pid);
        if (reaped_elsewhere) return;
        // Until now the child was never reaped, so its pid is still its group's and nobody
        // else's: whatever is left of the group (programs that closed their output, or all of
        // it when the child is dropped while running) is killed, then the child is reaped.
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    // Caller holds the mutex. Looks at the child without reaping it: an unreaped child keeps
    // its group's id reserved, so signals to the group never reach a stranger.
    bool peek_locked() {
        if (code) return true;
        siginfo_t info{};
        int r;
        do {
            r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            // Only possible when SIGCHLD is ignored and the system reaped the child itself.
            code = stop_requested ? kStoppedExitCode : -1;
            reaped_elsewhere = true;
        } else if (info.si_pid != pid) {
            return false;
        } else if (stop_requested) {
            code = kStoppedExitCode;
        } else if (info.si_code == CLD_EXITED) {
            code = info.si_status;
        } else {
            code = 128 + info.si_status;
        }
        exited.notify_all();
        return true;
    }

    // Reaches the whole group, also after the child itself has exited: what it started may
    // still run.
    void signal_group(int sig) {
        std::lock_guard lock(mutex);
        stop_requested = stop_requested || !peek_locked();
        if ((output_ended && code) || reaped_elsewhere) return;
        // The child leads its own group; if it has left that group, reach it directly.
        if (::kill(-pid, sig) != 0 && errno == ESRCH && !code) ::kill(pid, sig);
    }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() = default;

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& args) {
    if (args.empty()) throw std::invalid_argument("empty argument vector");
    const fs::path executable = fs::absolute(fs::path(args[0]));

    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) throw_errno(errno, "pipe2");
    auto impl = std::make_unique<Impl>();
    impl->output_fd = output[0];
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        close(output[1]);
        throw_errno(error, "pipe2");
    }
    impl->wake_read = wake[0];
    impl->wake_write = wake[1];
    int write_fd = output[1];
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        close(write_fd);
        throw_errno(error, "pipe2");
    }
    int report_read = report[0], report_write = report[1];
    struct Closer {
        int* fds[3];
        ~Closer() {
            for (int* fd : fds)
                if (*fd >= 0) close(*fd);
        }
    } closer{{&write_fd, &report_read, &report_write}};
    write_fd = above_standard(write_fd);
    report_write = above_standard(report_write);

    SpawnPlan plan;
    plan.executable = executable.string();
    plan.folder = executable.parent_path().string();
    plan.argv.reserve(args.size() + 1);
    for (const auto& a : args) plan.argv.push_back(const_cast<char*>(a.c_str()));
    plan.argv.push_back(nullptr);
    plan.output_fd = write_fd;
    plan.report_fd = report_write;
    if (const long open_max = sysconf(_SC_OPEN_MAX); open_max > 0)
        plan.max_fd = std::min(open_max, 1L << 16);

    // Registered before the child can run, so an exit of this program a moment later still
    // reaches it.
    const pid_t pid = SpawnerThread::instance().run([&plan] {
        crash_guard().ensure_started();
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child == 0) run_child(plan, parent);
        if (child > 0) {
            setpgid(child, child);  // also from here, so a signal right after start finds it
            LiveGroups::instance().add(child);
            crash_guard().add(child);
        }
        return child < 0 ? -errno : child;
    });
    if (pid < 0) throw_errno(-pid, "fork");
    impl->pid = pid;

    close(write_fd);
    write_fd = -1;
    close(report_write);
    report_write = -1;
    int child_error = 0;
    ssize_t n;
    do {
        n = read(report_read, &child_error, sizeof child_error);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_error)) {
        // Never ran: reap it now (the destructor of impl must not kill anything).
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        LiveGroups::instance().remove(pid);
        crash_guard().remove(pid);
        impl->pid = -1;
        throw_errno(child_error,
                    "Das Programm „" + executable.string() + "“ konnte nicht gestartet werden");
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

std::size_t ChildProcess::read_output(char* buffer, std::size_t size) {
    for (;;) {
        pollfd fds[2] = {{impl_->output_fd, POLLIN, 0}, {impl_->wake_read, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;  // abandoned
        const ssize_t n = read(impl_->output_fd, buffer, size);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    impl_->output_ended = true;
    return 0;
}

void ChildProcess::abandon_output() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(impl_->wake_write, &byte, 1);
}

bool ChildProcess::has_exited() {
    std::lock_guard lock(impl_->mutex);
    return impl_->peek_locked();
}

bool ChildProcess::wait_for(std::chrono::duration<double> timeout) {
    // Clamped so that absurd or infinite time-outs cannot overflow the clock arithmetic.
    const auto bounded = std::clamp(timeout, std::chrono::duration<double>(0),
                                    std::chrono::duration<double>(86400.0 * 365));
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(bounded);
    std::unique_lock lock(impl_->mutex);
    for (;;) {
        if (impl_->peek_locked()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        impl_->exited.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kPollSlice));
    }
}

int ChildProcess::wait() {
    std::unique_lock lock(impl_->mutex);
    while (!impl_->peek_locked()) impl_->exited.wait_for(lock, kPollSlice);
    return *impl_->code;
}

std::optional<int> ChildProcess::exit_code() {
    std::lock_guard lock(impl_->mutex);
    impl_->peek_locked();
    return impl_->code;
}

void ChildProcess::terminate() { impl_->signal_group(SIGTERM); }

void ChildProcess::kill() { impl_->signal_group(SIGKILL); }

void set_current_thread_name(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace tarvelo::platform
