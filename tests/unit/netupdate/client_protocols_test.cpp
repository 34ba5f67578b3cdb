// The client protocols, the wired link by DHCP and the dotted-quad parser.
#include "net_fixture.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"

namespace {

using namespace net_test;

// Blanks before the address and a line end after it are accepted, but a letter after the last
// number is not. The number with twenty digits is there because it overflows an integer; a parser
// that let it wrap might take it for a valid byte.
TEST(ParseDottedQuad, ValidTextGivesItsBytesAndInvalidTextIsReportedAndLeavesTheOutput) {
    struct Case {
        const char16_t* text;
        bool valid;
        UINT8 bytes[4];
    } cases[] = {
        {u"255.255.255.255", true, {255, 255, 255, 255}},
        {u"  10.0.2.15\r\n", true, {10, 0, 2, 15}},
        {u"0.0.0.0", true, {0, 0, 0, 0}},
        {u"1.2.3", false, {}},
        {u"1.2.3.256", false, {}},
        {u"1.2.3.4.5", false, {}},
        {u"1..3.4", false, {}},
        {u"1.2.3.4x", false, {}},
        {u"99999999999999999999.1.1.1", false, {}},
        {u"", false, {}},
        {u"   ", false, {}},
    };
    for (const Case& c : cases) {
        UINT8 out[4] = {7, 7, 7, 7};
        EFI_STATUS status = ParseDottedQuad(c.text, out);
        if (c.valid) {
            EXPECT_EQ(status, EFI_SUCCESS);
            EXPECT_EQ(0, memcmp(out, c.bytes, 4));
        } else {
            EXPECT_EQ(status, EFI_INVALID_PARAMETER);
            EXPECT_EQ(out[0], 7);
            EXPECT_EQ(out[3], 7);
        }
    }
}

class CableTest : public NetTest {};

TEST_F(CableTest, InstallFillsTheDataWordsAndARepeatedInstallFindsTheSameInterfaces) {
    EXPECT_EQ(client.Cable->ImageHandle, firmware.ImageHandle());
    EXPECT_EQ(client.Dns->ClientHandle, client.ClientHandle);
    EXPECT_EQ(client.Http->ClientHandle, client.ClientHandle);
    EXPECT_EQ(client.Http->EmptySlot, nullptr);
    // Stopping succeeds although this test has not called Cable_Init, so a caller need not
    // remember whether the link was started.
    EXPECT_EQ(client.Cable->Cable_Stop(client.Cable), EFI_SUCCESS);
    UPDATE_CLIENT_INTERFACES again{};
    (void)InstallUpdateClientProtocols(firmware.ImageHandle(), &again);
    EXPECT_EQ(again.ClientHandle, client.ClientHandle);
    EXPECT_EQ(again.Download, client.Download);
}

TEST_F(CableTest, ALeaseFillsTheConfigurationWithOneDefaultRoute) {
    EFI_IP4_IPCONFIG_DATA config{};
    ASSERT_EQ(client.Cable->Cable_Init(client.Cable, network.Handle(), &config), EFI_SUCCESS);
    EXPECT_EQ(network.DhcpStarts(), 1);
    EXPECT_EQ(config.StationAddress.Addr[3], 15);
    EXPECT_EQ(config.SubnetMask.Addr[0], 255);
    ASSERT_EQ(config.RouteTableSize, 1u);
    EXPECT_EQ(config.RouteTable->GatewayAddress.Addr[3], 2);
    // A subnet mask of zero matches every destination, which makes this entry the default route
    // through the gateway ending in 2.
    EXPECT_EQ(config.RouteTable->SubnetMask.Addr[0], 0);
    EXPECT_EQ(network.LiveChildren(), 0u);  // the DHCP child lives only during the call
    // The route table is allocated by Cable_Init and belongs to the caller, who must free it after
    // a success.
    FreeBuffer(config.RouteTable);
}

TEST_F(CableTest, AnInterfaceAlreadyBoundIsNotStartedAgain) {
    host::HostNetwork::Lease lease;
    lease.alreadyBound = true;
    network.SetLease(lease);
    EFI_IP4_IPCONFIG_DATA config{};
    ASSERT_EQ(client.Cable->Cable_Init(client.Cable, network.Handle(), &config), EFI_SUCCESS);
    // The configuration is taken from the lease that is already there. The log line below confirms
    // that this branch was taken, and the route table is still the caller's to free.
    EXPECT_EQ(network.DhcpStarts(), 0);
    EXPECT_NE(host::CapturedDebugLog().find("Cable_Init DHCP already complete!"), std::string::npos);
    FreeBuffer(config.RouteTable);
}

TEST_F(CableTest, NoAnswerTimesOutAfterElevenSecondChanges) {
    host::HostNetwork::Lease lease;
    lease.answers = false;
    network.SetLease(lease);
    EFI_IP4_IPCONFIG_DATA config{};
    const uint64_t start = firmware.Now();
    EXPECT_EQ(client.Cable->Cable_Init(client.Cable, network.Handle(), &config), EFI_TIMEOUT);
    // The clock counts in units of 100 ns, so 10000000 are one second. The wait counts changes of
    // the seconds value, and the first change can come at once or after almost a full second.
    // Eleven changes thus take between 10 and 11 seconds, and the bounds leave a little room.
    const uint64_t seconds = (firmware.Now() - start) / 10000000;
    EXPECT_GE(seconds, 10u);
    EXPECT_LE(seconds, 12u);
    EXPECT_EQ(config.RouteTable, nullptr);
    EXPECT_EQ(network.LiveChildren(), 0u);
}

// Returns the same time on every call, so the seconds value never changes and a wait that counted
// changes alone would not end.
EFI_STATUS EFIAPI FrozenClock(EFI_TIME* time, EFI_TIME_CAPABILITIES*) {
    *time = EFI_TIME{};
    time->Year = 2026;
    return EFI_SUCCESS;
}

TEST_F(CableTest, AClockThatStandsStillStillEndsTheWait) {
    host::HostNetwork::Lease lease;
    lease.answers = false;
    network.SetLease(lease);
    auto* original = gRT->GetTime;
    gRT->GetTime = FrozenClock;
    EFI_IP4_IPCONFIG_DATA config{};
    EXPECT_EQ(client.Cable->Cable_Init(client.Cable, network.Handle(), &config), EFI_TIMEOUT);
    // The runtime table is shared, so the real clock must go back. The check above is an EXPECT,
    // which lets the test run on to this line even when it fails.
    gRT->GetTime = original;
}

TEST_F(CableTest, AnExchangeThatEndsWithoutALeaseFailsAndLeavesTheConfiguration) {
    host::HostNetwork::Lease lease;
    lease.bound = false;
    network.SetLease(lease);
    EFI_IP4_IPCONFIG_DATA config{};
    // A size that no lease would give, set beforehand so that a failed call which touched the
    // structure would show.
    config.RouteTableSize = 9;
    EXPECT_TRUE(IsError(client.Cable->Cable_Init(client.Cable, network.Handle(), &config)));
    EXPECT_EQ(config.RouteTableSize, 9u);
    EXPECT_EQ(config.RouteTable, nullptr);
}

TEST_F(CableTest, BadArgumentsAreRefused) {
    EFI_IP4_IPCONFIG_DATA config{};
    EXPECT_EQ(client.Cable->Cable_Init(nullptr, network.Handle(), &config), EFI_INVALID_PARAMETER);
    EXPECT_EQ(client.Cable->Cable_Init(client.Cable, nullptr, &config), EFI_INVALID_PARAMETER);
    EXPECT_EQ(client.Cable->Cable_Init(client.Cable, network.Handle(), nullptr), EFI_INVALID_PARAMETER);
    // A handle without the DHCP service.
    EXPECT_TRUE(IsError(client.Cable->Cable_Init(client.Cable, firmware.ImageHandle(), &config)));
}

TEST_F(CableTest, ThePppoeRecordIsPublishedZeroedAndASecondPublicationReusesIt) {
    const UINT8 client1[6] = {1, 2, 3, 4, 5, 6}, server[6] = {0xA, 0xB, 0xC, 0xD, 0xE, 0xF}, session[2] = {0x12, 0x34};
    ASSERT_EQ(Init_MnpConfig(client1, server, session), EFI_SUCCESS);
    KAVO_PPPOE_DATA* data = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&kKavoPppoeDataGuid, nullptr, reinterpret_cast<VOID**>(&data)), EFI_SUCCESS);
    EXPECT_EQ(data->Valid, 1);
    EXPECT_EQ(data->Reserved, 0);
    // 0x8864 is the EtherType of the PPPoE session stage, and 0x0021 is the PPP protocol number
    // for IPv4.
    EXPECT_EQ(data->EtherType, 0x8864);
    EXPECT_EQ(data->SessionId[0], 0x12);
    EXPECT_EQ(data->Protocol, 0x0021);
    // The two addresses are swapped, so the first byte changes from 1 to 0xA. The same pointer
    // with the new byte shows that the record was rewritten in place and not published twice.
    ASSERT_EQ(Init_MnpConfig(server, client1, session), EFI_SUCCESS);
    KAVO_PPPOE_DATA* again = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&kKavoPppoeDataGuid, nullptr, reinterpret_cast<VOID**>(&again)), EFI_SUCCESS);
    EXPECT_EQ(again, data);
    EXPECT_EQ(again->ClientAddress[0], 0xA);
    EXPECT_EQ(client.Pppoe->PPPOE_Stop(client.Pppoe, nullptr), EFI_SUCCESS);
    // Stopping clears the flag in the record but leaves it in memory, so a reader that kept the
    // pointer must look at Valid before using the rest.
    EXPECT_EQ(again->Valid, 0);
}

}  // namespace
