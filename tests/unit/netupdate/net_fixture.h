// The online update client's test bench: a host firmware with the host network, the five
// client protocols installed, and small loopback peers a test scripts (a UDP server it
// answers from a scheduled action, a TCP server on a thread).
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netupdate/update_client.h"
#include "platform/host/debug_output.h"
#include "platform/host/host_firmware.h"
#include "platform/host/host_network.h"

namespace net_test {

inline EFI_IPv4_ADDRESS Address(UINT8 a, UINT8 b, UINT8 c, UINT8 d) { return EFI_IPv4_ADDRESS{{a, b, c, d}}; }

// A socket bound to a free loopback port.
inline int BoundSocket(int type, uint16_t* outPort) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    int one = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    socklen_t size = sizeof(local);
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    *outPort = ntohs(local.sin_port);
    return fd;
}

// A TCP server on a thread: each accepted connection gets the next script, which reads the
// request and writes what it likes; the requests are kept.
class ScriptedHttpServer {
public:
    using Script = std::function<void(ScriptedHttpServer& server, int fd)>;
    explicit ScriptedHttpServer(std::vector<Script> scripts) : mScripts(std::move(scripts)) {
        mListener = BoundSocket(SOCK_STREAM, &mPort);
        ::listen(mListener, 4);
        mThread = std::thread([this] { Serve(); });
    }
    ~ScriptedHttpServer() {
        mStop = true;
        mThread.join();
        ::close(mListener);
    }
    uint16_t Port() const { return mPort; }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRequests;
    }
    // Reads one request (up to its blank line).
    static std::string ReadRequest(int fd) {
        std::string request;
        char c;
        while (request.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
            request += c;
        return request;
    }
    static void Send(int fd, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
    }

private:
    void Serve() {
        size_t next = 0;
        while (!mStop && next < mScripts.size()) {
            pollfd waiting{mListener, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            int fd = ::accept(mListener, nullptr, nullptr);
            if (fd < 0)
                continue;
            // One connection may carry several requests: the script reads them itself.
            mScripts[next](*this, fd);
            next++;
            ::close(fd);
        }
    }

public:
    // For scripts: read a request and keep it.
    std::string Take(int fd) {
        std::string request = ReadRequest(fd);
        std::lock_guard<std::mutex> lock(mMutex);
        mRequests.push_back(request);
        return request;
    }

private:
    std::vector<Script> mScripts;
    int mListener = -1;
    uint16_t mPort = 0;
    std::atomic<bool> mStop{false};
    std::thread mThread;
    std::mutex mMutex;
    std::vector<std::string> mRequests;
};

inline std::string OkResponse(const std::string& body, const std::string& extraHeaders = "") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// The update server's address and the DNS server's, as the flow would hand them over.
inline const EFI_IPv4_ADDRESS kServer = {{10, 0, 2, 80}};
inline const EFI_IPv4_ADDRESS kDnsServer = {{10, 0, 2, 3}};
inline const EFI_IPv4_ADDRESS kStation = {{10, 0, 2, 15}};
inline const EFI_IPv4_ADDRESS kMask = {{255, 255, 255, 0}};

class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::ClearDebugLog();
        ASSERT_EQ(InstallUpdateClientProtocols(firmware.ImageHandle(), &client), EFI_SUCCESS);
        gUpdateClientAddresses.DnsServer = kDnsServer;
        gUpdateClientAddresses.DnsStation = kStation;
        gUpdateClientAddresses.UpdateServerAddress = kServer;
    }
    void TearDown() override { ResetUpdateClient(); }

    // An HTTP session connected to `port` on loopback, as the update server.
    HTTP_SESSION* ConnectHttp(uint16_t port) {
        network.MapRemote(kServer, 80, port);
        HTTP_SESSION* session = nullptr;
        EXPECT_EQ(client.Http->HTTP_Init(client.Http, &session, &kStation, &kMask), EFI_SUCCESS);
        EXPECT_EQ(client.Http->HTTP_Connect(client.Http, network.Handle(), nullptr, session), EFI_SUCCESS);
        client.Http->Session = session;
        client.Download->Session = session;
        return session;
    }

    host::HostFirmware firmware;
    host::HostNetwork network{firmware};
    UPDATE_CLIENT_INTERFACES client{};
};

}  // namespace net_test
