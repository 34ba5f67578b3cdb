// The DNS query, the reply checks, and lookups over loopback against a test's own server.
#include "net_fixture.h"
#include "netupdate/dns_resolver.h"
#include "netupdate/transports.h"
#include "platform/lib/globals.h"
#include "uefi/protocol/rng.h"

namespace {

using namespace net_test;
using Bytes = std::vector<uint8_t>;

// The questionLength it hands back counts the encoded labels without the closing root byte, so a
// whole query is 12 header bytes + n + 5 (root, type, class). For "a.b", n is 4 and the query is
// 21 bytes long.
Bytes Query(const char* name, UINT16 id, UINTN* questionLength) {
    UINT8 query[kDnsQueryCapacity];
    UINTN length = 0;
    EXPECT_EQ(BuildDnsQuery(name, id, query, &length, questionLength), EFI_SUCCESS);
    return Bytes(query, query + length);
}

void Append(Bytes& out, std::initializer_list<int> bytes) {
    for (int b : bytes)
        out.push_back(uint8_t(b));
}

// A reply to `query`: its header with the given flags and answer count, its question,
// then the answers' bytes.
Bytes Reply(const Bytes& query, std::initializer_list<int> answers, int answerCount = 1, int flags0 = 0x81,
            int flags1 = 0x80) {
    // The two id bytes are copied from the query, so a reply matches it unless a test changes them
    // afterwards.
    Bytes out(query.begin(), query.begin() + 2);
    // The default flags 0x81 0x80 mean a response with recursion desired and available and result
    // code 0. The answer count goes out high byte first: 0x100 becomes the bytes 1, 0.
    Append(out, {flags0, flags1, 0, 1, answerCount >> 8, answerCount & 0xFF, 0, 0, 0, 0});
    // The question stays at offset 12, as in the query. The pointer 0xC0, 12 in an answer
    // therefore leads to the name that was asked for.
    out.insert(out.end(), query.begin() + 12, query.end());
    Append(out, answers);
    return out;
}

// An A record owned by the question's name (a pointer to offset 12).
#define A_RECORD(a, b, c, d) 0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, a, b, c, d

TEST(DnsQuery, TwoLabelsAreEncodedAsLengthAndBytesThenRootTypeAndClass) {
    UINTN n = 0;
    Bytes query = Query("a.b", 0xBEEF, &n);
    EXPECT_EQ(n, 4u);
    const Bytes expected = {0xBE, 0xEF, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 'a', 1, 'b', 0, 0, 1, 0, 1};
    EXPECT_EQ(query, expected);
}

TEST(DnsQuery, NamesTheResolverCannotCarryAreRefused) {
    UINT8 query[kDnsQueryCapacity];
    UINTN length = 0, n = 0;
    const std::string label32(32, 'x');
    const std::string tooLong = std::string(60, 'a') + "." + std::string(60, 'b') + ".c";
    // A label of 32 characters is refused while one of 31 is accepted below. The last three names
    // hold an empty label: the empty name itself, the gap between two dots and the end after a
    // trailing dot.
    for (const std::string& name : {label32, tooLong, std::string(""), std::string("a..b"), std::string("a.")})
        EXPECT_EQ(BuildDnsQuery(name.c_str(), 1, query, &length, &n), EFI_INVALID_PARAMETER) << name;
    EXPECT_EQ(BuildDnsQuery(std::string(31, 'x').c_str(), 1, query, &length, &n), EFI_SUCCESS);
}

TEST(DnsCheckResponse, OnlyAReplyToOurQuestionWithAnAddressOfFourBytesIsTaken) {
    UINTN n = 0;
    // For "update.test" n is 1 + 6 + 1 + 4 = 12, so the question ends at offset 29. The first
    // answer's fixed part takes 12 bytes (name pointer 2, type 2, class 2, time to live 4, data
    // length 2), which puts its data, and so target, at offset 41.
    const Bytes query = Query("update.test", 0x1234, &n);
    // The CNAME's target "fw.cdn" is written out at offset 12 + n + 5 + 12.
    const int target = 12 + int(n) + 5 + 12;
    struct Case {
        const char* what;
        Bytes reply;
        UINTN result;
    } cases[] = {
        {"plain A", Reply(query, {A_RECORD(10, 0, 2, 80)}), 0},
        {"CNAME then the alias's A",
         Reply(query, {0xC0, 12, 0, 5, 0, 1, 0, 0, 0, 60, 0, 8, 2, 'f', 'w', 3, 'c', 'd', 'n', 0,
                       0xC0, target, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 2, 80},
               2),
         0},
        {"uncompressed owner name, other case",
         Reply(query, {6, 'U', 'P', 'D', 'A', 'T', 'E', 4, 't', 'e', 's', 't', 0, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0,
                       2, 80}),
         0},
        {"answer count over 255", Reply(query, {A_RECORD(10, 0, 2, 80)}, 0x100), 0},
        {"our query echoed (response bit clear)", Reply(query, {A_RECORD(6, 6, 6, 6)}, 1, 0x01), 1},
        {"recursion not available", Reply(query, {A_RECORD(6, 6, 6, 6)}, 1, 0x81, 0x00), 1},
        {"name error", Reply(query, {A_RECORD(6, 6, 6, 6)}, 1, 0x81, 0x83), 1},
        {"truncated", Reply(query, {A_RECORD(6, 6, 6, 6)}, 1, 0x83), 1},
        {"A record of six bytes", Reply(query, {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 6, 6, 6, 6, 6, 6, 6}), 1},
        {"A record of another class", Reply(query, {0xC0, 12, 0, 1, 0, 3, 0, 0, 0, 60, 0, 4, 6, 6, 6, 6}), 1},
        {"A record of another name",
         Reply(query, {1, 'x', 0, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 6, 6, 6, 6}), 1},
        {"CNAME alone", Reply(query, {0xC0, 12, 0, 5, 0, 1, 0, 0, 0, 60, 0, 2, 0xC0, 12}), 1},
        {"answer past the end", Reply(query, {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0}), 1},
        {"pointer loop", Reply(query, {0xC0, 12 + int(n) + 5, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 6, 6, 6, 6}), 1},
        {"no answers", Reply(query, {}, 0), 1},
    };
    for (const Case& c : cases) {
        EFI_IPv4_ADDRESS address{{9, 9, 9, 9}};
        EXPECT_EQ(DNS_CheckResponse(query.data(), c.reply.size(), n, c.reply.data(), &address), c.result) << c.what;
        if (c.result == 0)
            EXPECT_EQ(address.Addr[3], 80) << c.what;
        else
            EXPECT_EQ(address.Addr[0], 9) << c.what;
    }
    // Another query's reply (either byte of the id), another question, another type.
    Bytes other = Reply(query, {A_RECORD(6, 6, 6, 6)});
    // Offset 13 is the first letter of the name, and flipping 0x20 turns 'u' into 'U'. Even that
    // is refused: the echoed question must match byte for byte, although an answer's owner name
    // may differ in case. Offset 12 + n + 2 is the low byte of the type, which changes from 1 to
    // 0x21.
    for (size_t at : {size_t(0), size_t(1), size_t(13), size_t(12 + n + 2)}) {
        Bytes changed = other;
        changed[at] ^= 0x20;
        EXPECT_EQ(DNS_CheckResponse(query.data(), changed.size(), n, changed.data(), nullptr), 1u) << at;
    }
    // Every cut of a good reply is refused without reading past it.
    const Bytes good = Reply(query, {A_RECORD(10, 0, 2, 80)});
    for (size_t length = 0; length < good.size(); length++) {
        // The copy holds just the shortened bytes, so a read past the cut would leave the vector's
        // contents instead of finding the rest of the good reply. Length 0 is among the cuts.
        Bytes cut(good.begin(), good.begin() + long(length));
        EXPECT_EQ(DNS_CheckResponse(query.data(), cut.size(), n, cut.data(), nullptr), 1u) << length;
    }
}

// A fixed "random" source, so the query id and port can be checked.
EFI_STATUS EFIAPI FixedRng(EFI_RNG_PROTOCOL*, const EFI_RNG_ALGORITHM*, UINTN length, UINT8* value) {
    // Each byte differs from the one before it, so a test can tell in which order the client puts
    // them together.
    for (UINTN i = 0; i < length; i++)
        value[i] = UINT8(0xA5 + i);
    return EFI_SUCCESS;
}

// The server is a real UDP socket on loopback, and port 53 of kDnsServer is mapped to it. A lookup
// blocks the test's own thread, so the server's side has to run from an action scheduled on the
// firmware's clock.
class DnsLookupTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        server = BoundSocket(SOCK_DGRAM, &serverPort);
        network.MapRemote(kDnsServer, 53, serverPort);
    }
    void TearDown() override {
        NetTest::TearDown();
        ::close(server);
    }
    void InstallRng() {
        // A null handle asks for a new one. The interface is the fixture's own rng member, so it
        // must not be used after the fixture is gone.
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kRngProtocolGuid, EFI_NATIVE_INTERFACE, &rng), EFI_SUCCESS);
    }
    // DNS_Init yields the session that DNS_Connect then needs. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    DNS_SESSION* Connect() {
        DNS_SESSION* session = nullptr;
        EXPECT_EQ(client.Dns->DNS_Init(client.Dns, &session, &kMask), EFI_SUCCESS);
        EXPECT_EQ(client.Dns->DNS_Connect(client.Dns, network.Handle(), nullptr, session), EFI_SUCCESS);
        return session;
    }
    // Answers the next query with what `make` builds from it, a little later on the clock.
    void AnswerWith(std::function<std::vector<Bytes>(const Bytes&)> make) {
        // Call this before the lookup, which does not return until it has an answer or gives up.
        // `make` is captured by value because the action runs after this function has returned.
        firmware.At(2000, [this, make] {
            uint8_t buffer[512];
            sockaddr_in from{};
            socklen_t size = sizeof(from);
            pollfd waiting{server, POLLIN, 0};
            // The wait is limited to a second of real time, so a query that was never sent fails
            // the test instead of hanging it in recvfrom.
            ASSERT_EQ(::poll(&waiting, 1, 1000), 1);
            ssize_t got = ::recvfrom(server, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &size);
            // Reply reads past the 12 header bytes, so a shorter datagram must not get that far.
            ASSERT_GT(got, 12);
            lastQuery.assign(buffer, buffer + got);
            // Replies go back to the query's sender in the order of the vector, so a test decides
            // what the client sees first.
            for (const Bytes& reply : make(lastQuery))
                ::sendto(server, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
        });
    }
    int server = -1;
    uint16_t serverPort = 0;
    Bytes lastQuery;
    EFI_RNG_PROTOCOL rng{nullptr, FixedRng};
};

TEST_F(DnsLookupTest, TheIdAndSourcePortComeFromTheRandomNumberGenerator) {
    InstallRng();
    DNS_SESSION* session = Connect();
    AnswerWith([](const Bytes& query) { return std::vector<Bytes>{Reply(query, {A_RECORD(10, 0, 2, 80)})}; });
    gUpdateClientAddresses.UpdateServerAddress = {};
    ASSERT_EQ(client.Dns->DNS_GetIPbyName(client.Dns, session, "update.test"), EFI_SUCCESS);
    EXPECT_EQ(gUpdateClientAddresses.UpdateServerAddress.Addr[3], 80);
    // Little-endian bytes A5 A6 are the id 0xA6A5, sent high byte first.
    EXPECT_EQ(session->TransactionId, 0xA6A5);
    EXPECT_EQ(lastQuery[0], 0xA6);
    EXPECT_EQ(lastQuery[1], 0xA5);
    // 0xA6A5 is 42661, and 42661 % 16384 is 9893, which gives port 59045. The remainder keeps the
    // port within 49152 to 65535.
    EXPECT_EQ(network.LastUdpStationPort(), 49152 + 0xA6A5 % 16384);
    // Each received datagram must have been handed back to the network once it was read.
    EXPECT_EQ(network.UnrecycledReceives(), 0u);
}

TEST_F(DnsLookupTest, ForgedRepliesAreDroppedAndTheServersAnswerIsTaken) {
    DNS_SESSION* session = Connect();
    AnswerWith([](const Bytes& query) {
        Bytes wrongId = Reply(query, {A_RECORD(6, 6, 6, 6)});
        wrongId[1] ^= 1;
        Bytes echoed = Reply(query, {A_RECORD(6, 6, 6, 6)}, 1, 0x01);
        // Both forgeries arrive ahead of the real answer, so the lookup has to go on listening
        // after a refusal. Had it taken either one, the address would start with 6.
        return std::vector<Bytes>{wrongId, echoed, Reply(query, {A_RECORD(10, 0, 2, 80)})};
    });
    ASSERT_EQ(client.Dns->DNS_GetIPbyName(client.Dns, session, "update.test"), EFI_SUCCESS);
    EXPECT_EQ(gUpdateClientAddresses.UpdateServerAddress.Addr[0], 10);
    EXPECT_EQ(network.UnrecycledReceives(), 0u);
}

TEST_F(DnsLookupTest, OnlyForgedRepliesGiveTheWarningAndNoAddress) {
    DNS_SESSION* session = Connect();
    AnswerWith([](const Bytes& query) {
        Bytes wrongQuestion = Reply(query, {A_RECORD(6, 6, 6, 6)});
        wrongQuestion[13] ^= 0x20;
        return std::vector<Bytes>{wrongQuestion};
    });
    network.SetIdleStep(100000);
    gUpdateClientAddresses.UpdateServerAddress = {};
    // The warning value 1 says that something came but none of it was usable. Complete silence
    // gives EFI_TIMEOUT instead.
    EXPECT_EQ(client.Dns->DNS_GetIPbyName(client.Dns, session, "update.test"), EFI_STATUS(1));
    EXPECT_EQ(gUpdateClientAddresses.UpdateServerAddress.Addr[0], 0);
}

TEST_F(DnsLookupTest, AServerThatNeverAnswersTimesOutAfterTenSeconds) {
    DNS_SESSION* session = Connect();
    network.SetIdleStep(100000);
    const uint64_t start = firmware.Now();
    EXPECT_EQ(client.Dns->DNS_GetIPbyName(client.Dns, session, "update.test"), EFI_TIMEOUT);
    // Now() counts units of 100 ns, so dividing by 1e7 gives seconds of virtual time; the test
    // does not take ten real seconds.
    EXPECT_NEAR(double(firmware.Now() - start) / 1e7, 10.0, 0.5);
    EXPECT_NE(host::CapturedDebugLog().find("DNS Receive Fail: Time Out"), std::string::npos)
        << host::CapturedDebugLog();
}

TEST_F(DnsLookupTest, ARetriedLookupClosesTheOldChildFirst) {
    DNS_SESSION* first = Connect();
    (void)first;
    EXPECT_EQ(network.LiveChildren(), 1u);
    DNS_SESSION* second = Connect();
    // The count would be 2 if the second connect had left the first session's child open.
    EXPECT_EQ(network.LiveChildren(), 1u);
    AnswerWith([](const Bytes& query) { return std::vector<Bytes>{Reply(query, {A_RECORD(10, 0, 2, 80)})}; });
    EXPECT_EQ(client.Dns->DNS_GetIPbyName(client.Dns, second, "update.test"), EFI_SUCCESS);
}

TEST_F(DnsLookupTest, RoutesWithAGatewayAreAddedAndTheOthersSkipped) {
    EFI_IP4_ROUTE_TABLE routes[2] = {{{{0, 0, 0, 0}}, {{0, 0, 0, 0}}, {{10, 0, 2, 2}}},
                                     {{{10, 0, 2, 0}}, {{255, 255, 255, 0}}, {{0, 0, 0, 0}}}};
    EFI_IP4_IPCONFIG_DATA config{kStation, kMask, 2, routes};
    DNS_SESSION* session = nullptr;
    ASSERT_EQ(client.Dns->DNS_Init(client.Dns, &session, &kMask), EFI_SUCCESS);
    ASSERT_EQ(client.Dns->DNS_Connect(client.Dns, network.Handle(), &config, session), EFI_SUCCESS);
    ASSERT_EQ(network.Routes().size(), 1u);
    EXPECT_EQ(network.Routes()[0].GatewayAddress.Addr[3], 2);
}

}  // namespace
