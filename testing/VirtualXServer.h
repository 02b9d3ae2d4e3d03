#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace SorrelTesting {

struct VirtualXServerOptions
{
    // Whether it listens by TCP too (at port 6000 + its number), not only on local sockets.
    bool alsoByTcp = false;
    // Whether it starts over each time its last client leaves, as X servers do unless told
    // otherwise, dropping the clients that come meanwhile.
    bool startsOverWhenLeft = false;
};

// A virtual X server (Xvfb) of a test's own, on a display number it finds free, that admits only
// clients holding its cookie, as a desktop's X server does; it ends with the object. Its
// authority files and its log are kept in `folder`.
class VirtualXServer final
{
public:
    explicit VirtualXServer(const std::filesystem::path &folder,
                            const VirtualXServerOptions &options = {});
    ~VirtualXServer();
    VirtualXServer(const VirtualXServer &) = delete;
    VirtualXServer &operator=(const VirtualXServer &) = delete;

    // False when Xvfb is not on this system (a reason to skip), and also when it is but did not
    // start; error() says which.
    bool installed() const { return m_installed; }
    bool running() const { return m_pid > 0; }
    const std::string &error() const { return m_error; }

    int number() const { return m_number; }
    // DISPLAY's value for it: ":N".
    std::string display() const { return ":" + std::to_string(m_number); }

    // Values for XAUTHORITY: a file holding the server's cookie, one holding another cookie, and
    // a path where there is no file.
    std::filesystem::path rightAuthority() const { return m_folder / "right.Xauthority"; }
    std::filesystem::path wrongAuthority() const { return m_folder / "wrong.Xauthority"; }
    std::filesystem::path missingAuthority() const { return m_folder / "missing.Xauthority"; }

private:
    void stop();

    std::filesystem::path m_folder;
    bool m_installed = false;
    pid_t m_pid = -1;
    int m_number = -1;
    std::string m_error;
};

} // namespace SorrelTesting
