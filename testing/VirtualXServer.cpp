#include "testing/VirtualXServer.h"

#include "platform/UniqueFd.h"
#include "testing/TempFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace SorrelTesting {

namespace {

// The display number Xvfb names once it accepts clients: it may first have to start its
// extensions and keyboard, slowly under load.
constexpr int startWaitMilliseconds = 60000;

// An authority file of one entry: a MIT-MAGIC-COOKIE-1 `cookie` for every host and display.
void writeAuthority(const std::filesystem::path &path, const std::string &cookie)
{
    const auto field = [](const std::string &bytes) {
        return std::string{static_cast<char>(bytes.size() >> 8),
                           static_cast<char>(bytes.size() & 0xff)} +
               bytes;
    };
    // The family that matches every address; an empty display number matches every number.
    const std::string anyFamily{'\xff', '\xff'};
    writeFile(path, anyFamily + field("") + field("") + field("MIT-MAGIC-COOKIE-1") + field(cookie),
              0600);
}

std::string randomCookie()
{
    std::random_device random;
    std::string cookie(16, '\0');
    for (char &byte : cookie)
        byte = static_cast<char>(random() & 0xff);
    return cookie;
}

// Xvfb's path, looked up in PATH; empty when it is not there.
std::filesystem::path findXvfb()
{
    const char *path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, end - start)) / "Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

} // namespace

VirtualXServer::VirtualXServer(const std::filesystem::path &folder,
                               const VirtualXServerOptions &options)
    : m_folder(folder)
{
    const std::filesystem::path xvfb = findXvfb();
    if (xvfb.empty()) {
        m_error = "Xvfb is not installed (scripts/install-deps.sh installs it)";
        return;
    }
    m_installed = true;
    const std::string cookie = randomCookie();
    std::string other = cookie;
    other[0] = static_cast<char>(~other[0]);
    writeAuthority(rightAuthority(), cookie);
    writeAuthority(wrongAuthority(), other);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        m_error = "no pipe for Xvfb's display number";
        return;
    }
    const SorrelPlatform::UniqueFd reading(ends[0]);
    SorrelPlatform::UniqueFd writing(ends[1]);
    const std::string log = (m_folder / "Xvfb.log").native();
    // Xvfb writes the display number it took to descriptor 3 once it accepts clients.
    std::vector<std::string> arguments{
        xvfb.native(), "-displayfd", "3",          "-auth", rightAuthority().native(),
        "-screen",     "0",          "1280x800x24"};
    if (options.alsoByTcp)
        arguments.insert(arguments.end(), {"-listen", "tcp"});
    if (!options.startsOverWhenLeft)
        arguments.push_back("-noreset");
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here: the test program may have threads. The
        // server ends with the test program, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        const int input = ::open("/dev/null", O_RDONLY);
        const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || output < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 ||
            ::dup2(output, 2) < 0)
            ::_exit(127);
        // dup2 onto itself would leave the descriptor to close on exec.
        if (writing.get() == 3 ? ::fcntl(3, F_SETFD, 0) < 0 : ::dup2(writing.get(), 3) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        m_error = "Xvfb could not be started";
        return;
    }
    m_pid = pid;
    writing.reset();

    std::string said;
    pollfd waiting{.fd = reading.get(), .events = POLLIN, .revents = 0};
    while (said.find('\n') == std::string::npos && ::poll(&waiting, 1, startWaitMilliseconds) > 0) {
        std::array<char, 32> buffer;
        const ssize_t count = ::read(reading.get(), buffer.data(), buffer.size());
        if (count <= 0)
            break;
        said.append(buffer.data(), static_cast<std::size_t>(count));
    }
    if (said.find('\n') == std::string::npos) {
        stop();
        m_error = "Xvfb named no display: " + readFile(log);
        return;
    }
    m_number = std::stoi(said);
}

VirtualXServer::~VirtualXServer()
{
    stop();
}

void VirtualXServer::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

} // namespace SorrelTesting
