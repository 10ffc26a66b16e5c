#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo::platform {

// A child program without a console window whose standard output and standard error arrive
// merged through one pipe. Standard input is the null device, the working directory is the
// folder of the executable. The child runs in a group of its own (POSIX process group,
// Windows job), so ending it also ends the programs it started.
//
// Exit codes: the program's own code; a process ended by terminate() or kill() reports 1 on
// every system (Windows cannot tell the difference anyway); on POSIX a process killed by a
// signal it did not get from us reports 128 plus the signal number, as shells do.
//
// A run is over when the output has ended (read_output() gave 0: every program of the group has
// closed the pipe) and the started program has exited; a program that leaves a child behind has
// not ended its run. terminate() and kill() reach the whole group until the object is
// destroyed, also after the started program itself has exited.
//
// Lifetime: destroying a ChildProcess kills whatever is left of its group (POSIX: the started
// program is reaped only then, so its group id is never handed to a stranger before). No child
// outlives this program: on POSIX the groups not yet reaped are killed at exit, and if this
// program dies without exit handlers a guard process kills them (the direct child also gets a
// parent-death signal); on Windows the job ends its programs when its last handle closes, which
// the system does at any end.
//
// Thread safety: read_output() belongs to one reading thread; every other member may be called
// from any thread at the same time.
class ChildProcess {
  public:
    // Starts args[0] with the whole vector as its arguments, without any shell. On Windows the
    // vector becomes one command line by windows_command_line(). A relative executable is taken
    // relative to the current working directory. Throws std::system_error with the system's
    // reason when the program cannot be started, std::invalid_argument for an empty vector.
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Blocks until output is there; returns the number of bytes read, 0 once the output has
    // ended (every holder of the pipe's write end has closed it), reading failed or the output
    // was abandoned.
    std::size_t read_output(char* buffer, std::size_t size);
    // Makes a blocked or later read_output() return 0 although the pipe is still open: the last
    // resort when something the kill could not reach keeps it open.
    void abandon_output();

    // Non-blocking: whether the started program has ended (what it started may still run).
    bool has_exited();
    // Waits at most `timeout` for the process to end; true when it has ended.
    bool wait_for(std::chrono::duration<double> timeout);
    // Waits without limit and returns the exit code.
    int wait();
    // The exit code once the process has ended.
    std::optional<int> exit_code();

    // Asks the process group to end (SIGTERM; on Windows the job ends at once).
    // Does nothing once the run is over.
    void terminate();
    // Ends the process group at once (SIGKILL; on Windows the same as terminate).
    void kill();

    struct Impl;

  private:
    explicit ChildProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Joins an argument vector into one Windows command line that the usual Windows argument
// splitting turns back into the same vector: elements separated by one space; an element that
// is empty or holds a space or a tab is enclosed in double quotes; a double quote becomes
// backslash plus quote with the backslashes directly before it doubled; backslashes at the end
// of a quoted element are doubled; all other backslashes stay single.
std::string windows_command_line(const std::vector<std::string>& args);

// Names the calling thread for debuggers and system tools (at most 15 bytes are kept on Linux).
void set_current_thread_name(const std::string& name);

}  // namespace tarvelo::platform
