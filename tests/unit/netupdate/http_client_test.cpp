// The response header parser, and requests and downloads over loopback against scripted
// servers.
#include <chrono>

#include "net_fixture.h"
#include "netupdate/http_client.h"
#include "netupdate/http_response.h"
#include "netupdate/update_index.h"
#include "support/file_bytes.h"

namespace {

using namespace net_test;

TEST(HttpResponseHeader, NamesAreMatchedWithoutCaseAndWhatCannotBeTakenIsRefused) {
    // `parse` is what reading the header block returns, and `check` is the verdict on a block that
    // was read. A 404 or a compressed body is well formed, so it parses and is turned down in the
    // second step.
    struct Case {
        const char* what;
        const char* text;
        EFI_STATUS parse;
        EFI_STATUS check;
        UINT64 length;
    } cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", EFI_SUCCESS, EFI_SUCCESS, 12},
        {"lower-case name, blanks", "HTTP/1.1 200 OK\r\ncontent-length:\t 7 \r\n\r\n", EFI_SUCCESS, EFI_SUCCESS, 7},
        {"repeated, same value", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nCONTENT-LENGTH: 5\r\n\r\n", EFI_SUCCESS,
         EFI_SUCCESS, 5},
        {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", EFI_SUCCESS, EFI_SUCCESS, 0},
        {"identity coding", "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 1\r\n\r\n", EFI_SUCCESS,
         EFI_SUCCESS, 1},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\n", EFI_SUCCESS, kHttpStatusRefused, 3},
        {"compressed body", "HTTP/1.1 200 OK\r\ncontent-encoding: gzip\r\nContent-Length: 9\r\n\r\n", EFI_SUCCESS,
         EFI_UNSUPPORTED, 9},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", EFI_SUCCESS, EFI_UNSUPPORTED, 0},
        {"no length", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", EFI_SUCCESS, EFI_UNSUPPORTED, 0},
        {"over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1000001\r\n\r\n", EFI_SUCCESS, EFI_BAD_BUFFER_SIZE,
         1000001},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", EFI_PROTOCOL_ERROR, 0, 0},
        {"signed length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", EFI_PROTOCOL_ERROR, 0, 0},
        {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", EFI_PROTOCOL_ERROR, 0, 0},
        {"not HTTP", "SSH-2.0-x\r\n\r\n", EFI_PROTOCOL_ERROR, 0, 0},
        {"line without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", EFI_PROTOCOL_ERROR, 0, 0},
        {"no end yet", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", EFI_NOT_READY, 0, 0},
    };
    for (const Case& c : cases) {
        HTTP_RESPONSE_HEADER header{};
        const auto* bytes = reinterpret_cast<const UINT8*>(c.text);
        ASSERT_EQ(ParseHttpResponseHeader(bytes, strlen(c.text), &header), c.parse) << c.what;
        // After a failed parse the header is not looked at, so the `check` and `length` columns of
        // those cases are mere fillers.
        if (c.parse != EFI_SUCCESS)
            continue;
        // The size includes the closing blank line. These texts have no body, so it equals the
        // whole length.
        EXPECT_EQ(header.HeaderSize, strlen(c.text)) << c.what;
        EXPECT_EQ(header.ContentLength, c.length) << c.what;
        // The limit is 1000000, so the case with 1000001 is one byte over it.
        EXPECT_EQ(CheckHttpResponse(header, 1000000), c.check) << c.what;
    }
    HTTP_RESPONSE_HEADER header{};
    const char* closing = "HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 1\r\n\r\n";
    ASSERT_EQ(ParseHttpResponseHeader(reinterpret_cast<const UINT8*>(closing), strlen(closing), &header), EFI_SUCCESS);
    EXPECT_TRUE(header.ConnectionClose);
    // A header block that never ends is refused once it passes the limit.
    std::string endless = "HTTP/1.1 200 OK\r\n" + std::string(kHttpMaxHeaderSize, 'x');
    // With the 17 bytes of the status line the block is longer than kHttpMaxHeaderSize. The
    // shorter "no end yet" case gets EFI_NOT_READY, which asks for more bytes; here waiting for
    // more would have no end.
    EXPECT_EQ(ParseHttpResponseHeader(reinterpret_cast<const UINT8*>(endless.data()), endless.size(), &header),
              EFI_PROTOCOL_ERROR);
}

// The newer release stands second in the text, yet the tests expect it as element 0 once parsed.
// "0602" is read as the decimal number 602, and the name is the last part of the path.
const char kIndex[] =
    "<version> 0601\r\n<release-date> 1/2/2025\r\n<path>/pub/x/OLD.zip\r\n"
    "<version> 0602\r\n<release-date> 3/4/2026\r\n<path>/pub/x/y/NEW.zip\r\n";

// The string is built from the byte range, so zero bytes inside an archive are kept. The path is
// relative: the tests must run from the folder that holds tests/.
std::string FixtureText(const char* name) {
    auto bytes = file_test::ReadFile(std::string("tests/fixtures/netupdate/") + name);
    return std::string(bytes.begin(), bytes.end());
}

// Sends `bytes` in pieces of `piece` bytes with short pauses, so each arrives as its own
// segment.
void SendInPieces(int fd, const std::string& bytes, size_t piece) {
    // The last piece may be shorter, as substr stops at the end of the string.
    for (size_t at = 0; at < bytes.size(); at += piece) {
        ScriptedHttpServer::Send(fd, bytes.substr(at, piece));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// It adds nothing to NetTest but a suite name of its own.
class HttpTest : public NetTest {};

TEST_F(HttpTest, TheIndexAndTheArchiveComeOverOneConnectionInAnyPieces) {
    const std::string archive = FixtureText("info_zip_extra.zip");
    // One script serves one connection, so both requests are taken in a single script. A client
    // that reconnected between them would find no script to answer it.
    ScriptedHttpServer server({[&](ScriptedHttpServer& s, int fd) {
        (void)s.Take(fd);
        SendInPieces(fd, OkResponse(kIndex), 7);  // the header block itself split up
        (void)s.Take(fd);
        SendInPieces(fd, OkResponse(archive), 1500);
    }});
    HTTP_SESSION* session = ConnectHttp(server.Port());
    ASSERT_EQ(client.Http->GET_Idx(client.Http, session, "update.test", "/pub/idx/B.idx"), EFI_SUCCESS);
    ASSERT_NE(session->IdexDataptr, nullptr);
    EXPECT_EQ(session->IdexDataptr[0].Version, 602u);
    EXPECT_EQ(std::u16string(session->IdexDataptr[0].Name), u"NEW.zip");
    UINT8* image = nullptr;
    UINTN size = 0;
    ASSERT_EQ(client.Download->Download_File(client.Download, "update.test", "/pub/x/y/NEW.zip", TRUE, FALSE, &image,
                                             &size),
              EFI_SUCCESS);
    const auto member = file_test::ReadFile("tests/fixtures/netupdate/member.bin");
    // What comes back is the unpacked member, not the archive that was sent, so it is compared
    // with the member's own bytes.
    ASSERT_EQ(size, member.size());
    EXPECT_EQ(0, memcmp(image, member.data(), size));
    // The name comes from the entry inside the archive, with a backslash put in front, and not
    // from the requested NEW.zip.
    EXPECT_EQ(std::u16string(client.Http->OutFileName), u"\\X570A.ROM");
    EXPECT_EQ(network.TcpConnects(), 1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The request is compared as a whole, so the order of the headers and the final blank line are
    // checked too.
    EXPECT_EQ(requests[1], "GET /pub/x/y/NEW.zip HTTP/1.1\r\nAccept: */*\r\nHost: update.test\r\n"
                           "Connection: Keep-Alive\r\n\r\n");
    // The starting values -5 and 5 cannot be mistaken for the result: both must be overwritten
    // with 0 once no download is running.
    INT64 total = -5;
    UINT64 received = 5;
    EXPECT_EQ(client.Download->Download_GetProgress(client.Download, &total, &received), EFI_SUCCESS);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(received, 0u);
}

TEST_F(HttpTest, AServerThatClosesAfterTheIndexGetsANewConnectionForTheDownload) {
    const std::string archive = FixtureText("python_stored.zip");
    // Each script stands for one connection, and the server closes it when the script returns. The
    // first response gives no warning of that, the second announces it with "Connection: close",
    // and the third serves the last download.
    ScriptedHttpServer server({
        [&](ScriptedHttpServer& s, int fd) {
            (void)s.Take(fd);
            ScriptedHttpServer::Send(fd, OkResponse(kIndex));
        },  // closes without saying so
        [&](ScriptedHttpServer& s, int fd) {
            (void)s.Take(fd);
            ScriptedHttpServer::Send(fd, OkResponse(archive, "Connection: close\r\n"));
        },
        [&](ScriptedHttpServer& s, int fd) {
            (void)s.Take(fd);
            ScriptedHttpServer::Send(fd, OkResponse(archive));
        },
    });
    HTTP_SESSION* session = ConnectHttp(server.Port());
    ASSERT_EQ(client.Http->GET_Idx(client.Http, session, "update.test", "/i.idx"), EFI_SUCCESS);
    // The pause lets the close reach the client before the next request, so it has to notice a
    // connection that died while idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the server's FIN is in
    UINT8* image = nullptr;
    UINTN size = 0;
    ASSERT_EQ(client.Download->Download_File(client.Download, "update.test", "/a.zip", TRUE, FALSE, &image, &size),
              EFI_SUCCESS);
    // One connection was made by ConnectHttp and one by the download that found the first closed.
    EXPECT_EQ(network.TcpConnects(), 2);
    // The server said it would close: the second download connects first.
    ASSERT_EQ(client.Download->Download_File(client.Download, "update.test", "/a.zip", TRUE, FALSE, &image, &size),
              EFI_SUCCESS);
    EXPECT_EQ(network.TcpConnects(), 3);
    EXPECT_EQ(size, 66000u);
}

TEST_F(HttpTest, ResponsesTheClientCannotDecodeOrSizeAreRefused) {
    // The 100-byte case sends 4 bytes and closes, so it fails while the body is being received.
    // The 99999999999 case sends no body at all: its header alone is enough for the refusal.
    struct Case {
        std::string response;
        EFI_STATUS status;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd", EFI_UNSUPPORTED},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n", EFI_UNSUPPORTED},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabcd", EFI_UNSUPPORTED},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nabcd", kHttpStatusRefused},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabcd", EFI_CONNECTION_FIN},  // closes early
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", EFI_BAD_BUFFER_SIZE},
    };
    // The scripts hold references into `cases`. That works because the server is declared later,
    // so its thread is joined before `cases` goes away.
    std::vector<ScriptedHttpServer::Script> scripts;
    for (const Case& c : cases)
        scripts.push_back([&c](ScriptedHttpServer& s, int fd) {
            (void)s.Take(fd);
            ScriptedHttpServer::Send(fd, c.response);
        });
    ScriptedHttpServer server(scripts);
    ConnectHttp(server.Port());
    for (const Case& c : cases) {
        UINT8* image = nullptr;
        UINTN size = 0;
        EXPECT_EQ(client.Download->Download_File(client.Download, "h", "/f.zip", TRUE, FALSE, &image, &size), c.status)
            << c.response;
        EXPECT_EQ(image, nullptr);
        // Every refusal leaves the connection to be made again for the next request.
        client.Http->Session->Transport->PeerClosed = TRUE;
    }
    // ConnectHttp makes the first connection, and each later case makes its own because PeerClosed
    // was set after the one before. Six cases therefore give six connects.
    EXPECT_EQ(network.TcpConnects(), int(std::size(cases)));
}

TEST_F(HttpTest, ARequestLineTheIndexCouldSteerIsNeverSent) {
    // There is no script to accept the connection, but the connect still succeeds because the
    // listening socket's queue completes it.
    ScriptedHttpServer server({});
    ConnectHttp(server.Port());
    UINT8* image = nullptr;
    UINTN size = 0;
    // A line break would add header lines of the path's own, and a space would end the path early
    // in the request line. A path without a leading slash is refused too, and so is an empty one.
    for (const char* path : {"/a.zip HTTP/1.1\r\nX: y", "/a b.zip", "a.zip", ""})
        EXPECT_EQ(client.Download->Download_File(client.Download, "h", path, TRUE, FALSE, &image, &size),
                  EFI_STATUS(-1))
            << path;
    // The host name ends up in the Host header, so it has to pass the same kind of check as the
    // path.
    EXPECT_EQ(client.Download->Download_File(client.Download, "h\r\nX: y", "/a.zip", TRUE, FALSE, &image, &size),
              EFI_STATUS(-1));
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpTest, AnArchiveWhoseSizesLieIsRefusedAfterTheDownload) {
    std::string archive = FixtureText("info_zip_plain.zip");
    // In a ZIP local file header the compressed size is the little-endian number at offsets 18 to
    // 21. Byte 21 is its highest, so 0x7F there makes the size at least 0x7F000000, about 2 GB.
    archive[21] = char(0x7F);  // compressed size far past what is downloaded
    ScriptedHttpServer server({[&](ScriptedHttpServer& s, int fd) {
        (void)s.Take(fd);
        ScriptedHttpServer::Send(fd, OkResponse(archive));
    }});
    ConnectHttp(server.Port());
    UINT8* image = nullptr;
    UINTN size = 0;
    EXPECT_EQ(client.Download->Download_File(client.Download, "h", "/a.zip", TRUE, FALSE, &image, &size),
              EFI_VOLUME_CORRUPTED);
    EXPECT_EQ(image, nullptr);
    // The session must not keep a pointer to an image that was refused.
    EXPECT_EQ(client.Download->Session->RomImage, nullptr);
}

}  // namespace

namespace {

using namespace net_test;

class TcpWaitTest : public NetTest {
protected:
    // This is virtual time: the firmware's clock counts 100 ns units and is not tied to how long
    // the test really runs.
    double SecondsSince(uint64_t start) const { return double(firmware.Now() - start) / 1e7; }
};

TEST_F(TcpWaitTest, AConnectOrACloseThatIsNeverAnsweredEndsAndTheChildGoes) {
    network.SetIdleStep(100000);
    host::HostNetwork::TcpStalls stalls;
    stalls.connect = true;
    network.SetTcpStalls(stalls);
    HTTP_SESSION* session = nullptr;
    ASSERT_EQ(client.Http->HTTP_Init(client.Http, &session, &kStation, &kMask), EFI_SUCCESS);
    uint64_t start = firmware.Now();
    EXPECT_EQ(client.Http->HTTP_Connect(client.Http, network.Handle(), nullptr, session), EFI_TIMEOUT);
    EXPECT_NEAR(SecondsSince(start), 20.0, 0.5);
    // A connect that timed out must also destroy its child, since the caller gets no working
    // session to close.
    EXPECT_EQ(network.LiveChildren(), 0u);

    ScriptedHttpServer server({[](ScriptedHttpServer&, int) {}});
    network.SetTcpStalls({});
    session = ConnectHttp(server.Port());
    // The stalls are set after the connection is up, and from a fresh value, so that only the
    // close goes unanswered.
    stalls = {};
    stalls.close = true;
    network.SetTcpStalls(stalls);
    start = firmware.Now();
    EXPECT_EQ(client.Http->HTTP_Disconnect(client.Http, session), EFI_TIMEOUT);
    EXPECT_NEAR(SecondsSince(start), 5.0, 0.5);
    // The child goes even though the close timed out; otherwise each failed disconnect would leave
    // one behind.
    EXPECT_EQ(network.LiveChildren(), 0u);
}

TEST_F(TcpWaitTest, AServerThatStopsSendingEndsTheReceiveAndTheNextRequestReconnects) {
    ScriptedHttpServer server({[](ScriptedHttpServer& s, int fd) {
        (void)s.Take(fd);
        ScriptedHttpServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        // The connection stays open for a real second after 10 of the 100 bytes, so the client
        // meets silence and not a close. Returning at once would give EFI_CONNECTION_FIN instead.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }});
    HTTP_SESSION* session = ConnectHttp(server.Port());
    network.SetIdleStep(200000);
    UINT8* image = nullptr;
    UINTN size = 0;
    const uint64_t start = firmware.Now();
    EXPECT_EQ(client.Download->Download_File(client.Download, "h", "/a.zip", TRUE, FALSE, &image, &size), EFI_TIMEOUT);
    // The 30 s of silence count from the last bytes received; the virtual clock also runs
    // while the real server's first bytes are on their way, which on a busy machine takes
    // some idle steps, so the end may come that much later but never earlier.
    EXPECT_GE(SecondsSince(start), 29.0);
    EXPECT_LE(SecondsSince(start), 36.0);
    // The server has not closed, but the flag is set all the same. The rest of the old body could
    // still arrive and be read as the start of the next response, so the connection must not be
    // used again.
    EXPECT_TRUE(session->Transport->PeerClosed);
    EXPECT_EQ(session->zip, nullptr);
}

TEST_F(TcpWaitTest, ARequestWhoseTransmitIsStillPendingIsNeitherOverwrittenNorFollowed) {
    ScriptedHttpServer server({[](ScriptedHttpServer& s, int fd) {
        (void)s.Take(fd);
        ScriptedHttpServer::Send(fd, OkResponse(kIndex));
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 500) == 1)
            (void)s.Take(fd);  // a second request, should one come
    }});
    ConnectHttp(server.Port());
    host::HostNetwork::TcpStalls stalls;
    // Only the completion of the transmit is held back. The request itself reaches the server,
    // which answers it, so GET_Idx can succeed while TransmitPending stays set.
    stalls.transmit = true;
    network.SetTcpStalls(stalls);
    network.SetIdleStep(100000);
    HTTP_SESSION* session = client.Http->Session;
    ASSERT_EQ(client.Http->GET_Idx(client.Http, session, "update.test", "/first.idx"), EFI_SUCCESS);
    EXPECT_TRUE(session->Transport->TransmitPending);
    // While the transmit is pending the network may still be using the request's buffer, so a
    // second request is turned down before it can write there.
    EXPECT_EQ(HTTP_GET(session, "update.test", "/second.idx"), EFI_STATUS(-1));
    // The script waits up to 500 ms for a second request. After 600 ms it is done, and a request
    // that should not have been sent would be in the list.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_NE(requests[0].find("GET /first.idx "), std::string::npos);
    for (const std::string& request : requests)
        EXPECT_EQ(request.find("/second.idx"), std::string::npos);
}

}  // namespace
