#include "LoopbackHttpsServer.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace SorrelAppsTest {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void require(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(std::string("test server: ") + what);
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    require(key != nullptr, "key generation");
    return key;
}

void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

Certificate newCertificate(const char *commonName, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey,
                           long serial)
{
    Certificate certificate(X509_new(), X509_free);
    require(certificate != nullptr, "certificate");
    X509 *cert = certificate.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    X509 *signer = issuer != nullptr ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signer, NID_authority_key_identifier, "keyid");
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    require(X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return certificate;
}

} // namespace

LoopbackHttpsServer::LoopbackHttpsServer(const std::filesystem::path &folder,
                                         std::vector<std::string> replies)
    : m_caFile(folder / "test-ca.pem"), m_replies(std::move(replies))
{
    // A client that hangs up early must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    const Key caKey = newKey();
    const Certificate ca =
        newCertificate("Sorrel Test Authority", caKey.get(), nullptr, nullptr, 1);
    const Key serverKey = newKey();
    const Certificate server =
        newCertificate("127.0.0.1", serverKey.get(), ca.get(), caKey.get(), 2);

    FILE *file = std::fopen(m_caFile.c_str(), "w");
    require(file != nullptr, "CA file");
    PEM_write_X509(file, ca.get());
    std::fclose(file);

    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    require(context != nullptr, "TLS context");
    m_context = context;
    require(SSL_CTX_use_certificate(context, server.get()) == 1 &&
                SSL_CTX_use_PrivateKey(context, serverKey.get()) == 1,
            "server certificate");

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(m_listener >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    require(::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0,
            "bind");
    require(::listen(m_listener, 8) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    require(::pipe2(m_wakePipe, O_CLOEXEC) == 0, "pipe");
    m_thread = std::thread([this] { serve(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer()
{
    if (m_wakePipe[1] >= 0)
        (void)!::write(m_wakePipe[1], "x", 1);
    if (m_thread.joinable())
        m_thread.join();
    for (const int fd : {m_listener, m_wakePipe[0], m_wakePipe[1]})
        if (fd >= 0)
            ::close(fd);
    SSL_CTX_free(static_cast<SSL_CTX *>(m_context));
}

std::vector<std::string> LoopbackHttpsServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string LoopbackHttpsServer::reply(int status, const std::string &body,
                                       const std::string &extraHeaders)
{
    return "HTTP/1.1 " + std::to_string(status) + " Test\r\nContent-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
           extraHeaders + "\r\n" + body;
}

void LoopbackHttpsServer::serve()
{
    for (const std::string &answer : m_replies) {
        pollfd waits[2] = {{m_listener, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(waits, 2, 20'000) <= 0 || (waits[1].revents & POLLIN) != 0)
            return;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        SSL *tls = SSL_new(static_cast<SSL_CTX *>(m_context));
        SSL_set_fd(tls, connection);
        if (SSL_accept(tls) == 1) {
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const int got = SSL_read(tls, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(head);
            }
            SSL_write(tls, answer.data(), static_cast<int>(answer.size()));
            SSL_shutdown(tls);
        }
        SSL_free(tls);
        ::close(connection);
    }
}

} // namespace SorrelAppsTest
