/*
 * Runs a program to its end and collects its output and exit status, within a time limit if one is
 * given. The child's output goes into a pipe, which is read until it closes; only then is the
 * child waited for, since a child blocked on a full pipe could not exit. One deadline covers both
 * steps. When it passes, the child's process group is killed and the child is still waited for, so
 * that no zombie remains.
 */
#include "platform/ProcessRunner.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace SorrelPlatform {

namespace {

// Owns the two spawn objects as a pair: either both are initialised and m_ready is true, or
// neither is. The destructor relies on this, and copying is barred because two copies would
// destroy the same objects. Check ready() before using the pointers.
class SpawnSettings final
{
public:
    SpawnSettings()
    {
        m_ready = posix_spawn_file_actions_init(&m_actions) == 0;
        if (m_ready && posix_spawnattr_init(&m_attributes) != 0) {
            posix_spawn_file_actions_destroy(&m_actions);
            m_ready = false;
        }
    }
    ~SpawnSettings()
    {
        if (m_ready) {
            posix_spawn_file_actions_destroy(&m_actions);
            posix_spawnattr_destroy(&m_attributes);
        }
    }
    SpawnSettings(const SpawnSettings &) = delete;
    SpawnSettings &operator=(const SpawnSettings &) = delete;

    bool ready() const { return m_ready; }
    posix_spawn_file_actions_t *actions() { return &m_actions; }
    posix_spawnattr_t *attributes() { return &m_attributes; }

private:
    bool m_ready = false;
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// Fills in what the child does before it runs the program; false means that a step failed and the
// child must not be spawned. The duplicates made by dup2 do not inherit close-on-exec, so the pipe
// reaches the program as its standard output, and as standard error when combined, while the
// original descriptor closes.
bool prepare(SpawnSettings &settings, int pipeWriteEnd, OutputCapture capture)
{
    posix_spawn_file_actions_t *actions = settings.actions();
    if (posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(actions, pipeWriteEnd, STDOUT_FILENO) != 0)
        return false;
    if (capture == OutputCapture::combined) {
        if (posix_spawn_file_actions_adddup2(actions, pipeWriteEnd, STDERR_FILENO) != 0)
            return false;
    } else if (posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) !=
               0) {
        return false;
    }

    // The child gets default signal handling and an empty mask whatever this process has set,
    // and a process group of its own so that a time limit can end its children too.
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    // A signal that this process ignores would stay ignored in the child across exec, so these are
    // put back to their default explicitly.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_t *attributes = settings.attributes();
    return posix_spawnattr_setsigmask(attributes, &empty) == 0 &&
           posix_spawnattr_setsigdefault(attributes, &defaults) == 0 &&
           posix_spawnattr_setpgroup(attributes, 0) == 0 &&
           posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                    POSIX_SPAWN_SETPGROUP) == 0;
}

int exitStatus(int status)
{
    // A program that exits with 3 gives 3; one ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int waitForChild(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return exitStatus(status);
}

// Waits for a child that has closed its output but may still run; nullopt when the deadline
// passed first.
std::optional<int> waitForChild(pid_t child, std::chrono::steady_clock::time_point deadline)
{
    // waitpid with WNOHANG answers 0 while the child runs, so this polls. The pause doubles from
    // 200 microseconds to 400, 800 and so on up to 10 milliseconds, which notices a quick exit
    // soon and costs little on a long wait. It is cut short to end at the deadline.
    auto pause = std::chrono::microseconds(200);
    while (true) {
        int status = 0;
        pid_t answer = waitpid(child, &status, WNOHANG);
        if (answer == child)
            return exitStatus(status);
        if (answer < 0 && errno != EINTR)
            return -1;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

// Reads the pipe to its end; false when the deadline passed first.
bool readToEnd(int fd, std::string &output,
               std::optional<std::chrono::steady_clock::time_point> deadline)
{
    char block[16 * 1024];
    while (true) {
        // A negative wait lets poll block without limit, as is wanted when there is no deadline.
        int waitMs = -1;
        if (deadline) {
            // Worked out anew each round, so interrupted or partial waits do not extend the limit.
            // With 250 ms left poll waits 251; with 90000 left it waits 60000 and the next round
            // covers the rest.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            // Round up so that the loop does not spin through the last millisecond.
            waitMs = static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000));
        }
        pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
        int ready = poll(&entry, 1, waitMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return true;
        }
        if (ready == 0)
            continue; // the deadline is checked at the top
        ssize_t count = read(fd, block, sizeof block);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return true;
        }
        // End of file comes only once every copy of the write end is closed, including those held
        // by processes the child started.
        if (count == 0)
            return true;
        output.append(block, static_cast<std::size_t>(count));
    }
}

} // namespace

ProcessResult runProcess(const std::filesystem::path &program,
                         const std::vector<std::string> &arguments, const ProcessOptions &options)
{
    ProcessResult result;
    // Only absolute paths: a bare name would be looked up relative to the working folder.
    if (!program.is_absolute())
        return result;

    int ends[2];
    // Close-on-exec is set as the pipe is made, so a program started by another thread at the same
    // moment does not inherit the ends.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return result;
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    std::vector<char *> argv;
    // Two more than the arguments: the program's path in front and the closing null pointer. The
    // pointers borrow from `program` and `arguments`, which outlive the spawn call.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = -1;
    SpawnSettings settings;
    bool spawned = settings.ready() && prepare(settings, writeEnd.get(), options.capture) &&
                   posix_spawn(&child, program.c_str(), settings.actions(), settings.attributes(),
                               argv.data(), environ) == 0;
    // Only the child may hold the write end, or the pipe would never reach its end.
    writeEnd.reset();
    if (!spawned)
        return result;
    result.started = true;

    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Fixed once for reading and waiting together: with a limit of 5 seconds and 3 spent on
    // output, 2 are left for the exit.
    if (options.timeout)
        deadline = std::chrono::steady_clock::now() + *options.timeout;
    bool finished = readToEnd(readEnd.get(), result.output, deadline);
    readEnd.reset();
    // Stays empty when the deadline passed, whether during the read or during the wait.
    std::optional<int> status;
    if (finished)
        status = deadline ? waitForChild(child, *deadline) : waitForChild(child);
    if (!status) {
        // The negative number addresses the whole group, whose id is the child's pid because
        // prepare asked for group 0. The second call aims at the child itself, and the wait after
        // it reaps the child.
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
        waitForChild(child);
        result.timedOut = true;
        result.status = -1;
        return result;
    }
    result.status = *status;
    return result;
}

} // namespace SorrelPlatform
