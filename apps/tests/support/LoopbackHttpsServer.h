#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SorrelAppsTest {

// A tiny HTTPS server on 127.0.0.1 for tests. At start it makes a certificate authority of its
// own and a server certificate for 127.0.0.1 signed by it (the authority's certificate is
// written to caFile()); then it answers successive connections with the given raw replies, one
// each, and records the head of every request it read.
class LoopbackHttpsServer final
{
public:
    LoopbackHttpsServer(const std::filesystem::path &folder, std::vector<std::string> replies);
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer &) = delete;
    LoopbackHttpsServer &operator=(const LoopbackHttpsServer &) = delete;

    std::uint16_t port() const { return m_port; }
    std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    const std::filesystem::path &caFile() const { return m_caFile; }
    // The request heads received so far ("GET /path?query HTTP/1.1\r\nHost: …").
    std::vector<std::string> requests() const;

    // A complete HTTP/1.1 reply with the given status and body.
    static std::string reply(int status, const std::string &body,
                             const std::string &extraHeaders = {});

private:
    void serve();

    std::filesystem::path m_caFile;
    std::vector<std::string> m_replies;
    int m_listener = -1;
    int m_wakePipe[2] = {-1, -1};
    std::uint16_t m_port = 0;
    void *m_context = nullptr; // SSL_CTX
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

} // namespace SorrelAppsTest
