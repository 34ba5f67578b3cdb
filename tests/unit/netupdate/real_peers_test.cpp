// The client against real servers on loopback, without QEMU: dnsmasq answers the lookup
// (through a CNAME), nginx serves the index and an archive made by Info-ZIP's zip.
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "net_fixture.h"
#include "netupdate/update_index.h"
#include "support/file_bytes.h"

// POSIX leaves this declaration to the program. Spawn passes it on so that the servers inherit the
// test's environment.
extern char** environ;

namespace {

using namespace net_test;
namespace fs = std::filesystem;

// The result points into a static string that the next call overwrites, so copy it before asking
// for another tool. Null means there is no executable of that name in /usr/sbin.
const char* Tool(const char* name) {
    static std::string path;
    path = std::string("/usr/sbin/") + name;
    return access(path.c_str(), X_OK) == 0 ? path.c_str() : nullptr;
}

// The arguments are taken by value because argv needs writable pointers that stay valid until
// posix_spawn returns. The first one must be a full path, as PATH is not searched.
pid_t Spawn(std::vector<std::string> arguments, const std::string& log) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The order matters: descriptor 1 already goes to the log when 2 is made a copy of it. The
    // other way round, error output would still go where the test's own does.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno. On failure the pid is forced
    // to -1, which TearDown skips.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Give the socket type the server will use, since UDP and TCP ports are separate. The socket is
// closed again so that the server can bind the port.
uint16_t FreePort(int type) {
    uint16_t port = 0;
    ::close(BoundSocket(type, &port));
    return port;
}

class RealPeersTest : public NetTest {
protected:
    void SetUp() override {
        // The skip comes before anything is created. `dir` is then still empty, which tells
        // TearDown that there is nothing to undo.
        if (!Tool("dnsmasq") || !Tool("nginx"))
            GTEST_SKIP() << "dnsmasq and nginx are not installed (scripts/setup installs them)";
        NetTest::SetUp();
        // mkdtemp writes the chosen name over the X's, so this has to be an array and not a
        // pointer to a literal.
        char folder[] = "/tmp/netupdate-peers-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        fs::create_directories(dir / "site" / "pub");
        fs::copy_file("tests/fixtures/netupdate/info_zip_extra.zip", dir / "site" / "pub" / "board.zip");
        std::ofstream(dir / "site" / "board.idx")
            << "<version> 0601\r\n<release-date> 1/2/2025\r\n<path>/pub/board.zip\r\n";
        dnsPort = FreePort(SOCK_DGRAM);
        httpPort = FreePort(SOCK_STREAM);
        // "daemon off" keeps nginx as the very process that was spawned, so the signal and the
        // wait in TearDown reach it. The temporary stream closes at the end of the statement, so
        // the file is complete before nginx reads it.
        std::ofstream(dir / "nginx.conf")
            << "daemon off; user root root; worker_processes 1; pid " << (dir / "nginx.pid").string()
            << "; error_log " << (dir / "error.log").string() << ";\nevents { worker_connections 16; }\n"
            << "http { access_log off; client_body_temp_path " << dir.string() << "/b; proxy_temp_path "
            << dir.string() << "/p; fastcgi_temp_path " << dir.string() << "/f; uwsgi_temp_path " << dir.string()
            << "/u; scgi_temp_path " << dir.string() << "/s;\n server { listen 127.0.0.1:" << httpPort
            << "; root " << (dir / "site").string() << "; } }\n";
        servers.push_back(Spawn({Tool("nginx"), "-c", (dir / "nginx.conf").string(), "-p", dir.string()},
                                (dir / "nginx.log").string()));
        // The options shut out the machine's own configuration, resolvers and hosts file, so the
        // answers come from the two records given here. "mirror.test" is an alias whose address is
        // found under "update.test".
        servers.push_back(Spawn({Tool("dnsmasq"), "--no-daemon", "--conf-file=/dev/null", "--user=root",
                                 "--listen-address=127.0.0.1", "--bind-interfaces", "--port=" + std::to_string(dnsPort),
                                 "--no-resolv", "--no-hosts", "--host-record=update.test,10.0.2.80",
                                 "--cname=mirror.test,update.test", "--pid-file=" + (dir / "dnsmasq.pid").string()},
                                (dir / "dnsmasq.log").string()));
        network.MapRemote(kDnsServer, 53, dnsPort);
        network.MapRemote(kServer, 80, httpPort);
        // Until nginx takes connections (dnsmasq is up by then on this machine; the lookup's
        // own time-out covers it otherwise).
        for (int i = 0; i < 200; i++) {
            // A fresh socket is used for each try. 200 tries with 10 ms pauses give nginx about
            // two seconds to start.
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(httpPort);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
            ::close(fd);
            if (up)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    void TearDown() override {
        if (dir.empty())
            return;
        NetTest::TearDown();
        for (pid_t pid : servers) {
            // The check matters: kill with -1 would signal every process the test is allowed to
            // reach.
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
        // The folder goes last, after both servers have ended and can no longer write their logs
        // or pid files there.
        fs::remove_all(dir);
    }
    fs::path dir;
    uint16_t dnsPort = 0, httpPort = 0;
    std::vector<pid_t> servers;
};

TEST_F(RealPeersTest, DnsmasqResolvesThroughACnameAndNginxServesTheIndexAndTheArchive) {
    DNS_SESSION* dns = nullptr;
    ASSERT_EQ(client.Dns->DNS_Init(client.Dns, &dns, &kMask), EFI_SUCCESS);
    ASSERT_EQ(client.Dns->DNS_Connect(client.Dns, network.Handle(), nullptr, dns), EFI_SUCCESS);
    // SetUp stored the very address the lookup should find, so it is cleared to make sure the
    // answer came from dnsmasq.
    gUpdateClientAddresses.UpdateServerAddress = {};
    ASSERT_EQ(client.Dns->DNS_GetIPbyName(client.Dns, dns, "mirror.test"), EFI_SUCCESS) << host::CapturedDebugLog();
    EXPECT_EQ(gUpdateClientAddresses.UpdateServerAddress.Addr[3], 80);

    HTTP_SESSION* session = ConnectHttp(httpPort);
    ASSERT_EQ(client.Http->GET_Idx(client.Http, session, "update.test", "/board.idx"), EFI_SUCCESS);
    EXPECT_EQ(session->IdexDataptr[0].Version, 601u);
    UINT8* image = nullptr;
    UINTN size = 0;
    ASSERT_EQ(client.Download->Download_File(client.Download, "update.test", "/pub/board.zip", TRUE, FALSE, &image,
                                             &size),
              EFI_SUCCESS);
    // board.zip is a copy of info_zip_extra.zip, so the unpacked image must equal that archive's
    // member.
    const auto member = file_test::ReadFile("tests/fixtures/netupdate/member.bin");
    ASSERT_EQ(size, member.size());
    EXPECT_EQ(0, memcmp(image, member.data(), size));
    EXPECT_EQ(network.TcpConnects(), 1);  // nginx keeps the connection open
}

}  // namespace
