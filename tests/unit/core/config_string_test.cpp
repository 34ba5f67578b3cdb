// Configuration-string value access: requests as the routing protocol receives them,
// responses parsed back, name/value elements found whole, and the callback flag and context
// set only around the calls into form drivers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config_string.h"
#include "core/hii_access.h"
#include "platform/host/debug_output.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/hex_text.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "support/hii_package_builder.h"
#include "support/subsystem_reset.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_config_access.h"

namespace {

const EFI_GUID kStoreGuid = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01}};
const std::u16string kStoreGuidHex = u"4433221166558877" u"99aabbccddeeff01";
// A vendor node (type 1, subtype 4, 20 bytes) and the end node.
const uint8_t kDriverPath[] = {1, 4, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x7F, 0xFF, 4, 0};
const std::u16string kDriverPathHex = u"01041400" u"0102030405060708090a0b0c0d0e0f10" u"7fff0400";

// One string package (en-US) with the given strings as ids 1, 2, ...
std::vector<uint8_t> PackageListWithStrings(const std::vector<std::u16string>& strings) {
    constexpr EFI_GUID kListGuid = {0xC5, 0, 0, {}};
    hii_test::Bytes blocks;
    for (const std::u16string& text : strings)
        blocks = hii_test::Cat({blocks, hii_test::Ucs2Block(text)});
    blocks = hii_test::Cat({blocks, hii_test::End()});
    return hii_test::PackageList({hii_test::StringPackage("en-US", blocks)}, kListGuid);
}

// The routing protocol and a form driver's configuration access, both answering from
// canned responses and recording what they were sent.
struct FakeDriver {
    static inline FakeDriver* current = nullptr;
    EFI_HII_CONFIG_ROUTING_PROTOCOL routing = {};
    EFI_HII_CONFIG_ACCESS_PROTOCOL access = {};
    std::vector<std::u16string> requests;  // "routing:" or "access:" then the text
    std::u16string response;               // the next ExtractConfig's answer
    EFI_STATUS refusal = EFI_SUCCESS;      // what the routing answers, when not success
    std::vector<uint8_t> flagDuringCall;
    std::vector<EFI_HII_HANDLE> contextDuringCall;

    static EFI_STATUS Answer(const std::u16string& kind, const CHAR16* request, EFI_STRING* results) {
        FakeDriver* self = current;
        self->requests.push_back(kind + request);
        self->flagDuringCall.push_back(gCallbackInProgress);
        self->contextDuringCall.push_back(gCallbackHiiHandle);
        if (IsError(self->refusal))
            return self->refusal;
        if (!results)
            return EFI_SUCCESS;
        *results = static_cast<CHAR16*>(AllocateCopyBuffer((self->response.size() + 1) * 2, self->response.c_str()));
        return EFI_SUCCESS;
    }
    // When set, the next routed extraction makes one nested call of its own (a form driver
    // writing another store from inside its callback) and records the flag after it.
    const SETUP_VARIABLE* nestedStore = nullptr;
    int flagAfterNestedCall = -1;
    static EFI_STATUS EFIAPI RoutingExtract(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, const EFI_STRING request,
                                            EFI_STRING* progress, EFI_STRING* results) {
        *progress = request;
        FakeDriver* self = current;
        if (const SETUP_VARIABLE* nested = self->nestedStore) {
            self->nestedStore = nullptr;
            const UINT8 value[1] = {1};
            (void)RouteVariableConfig(nested, value, sizeof(value));
            self->flagAfterNestedCall = gCallbackInProgress;
        }
        return Answer(u"routing:", request, results);
    }
    static EFI_STATUS EFIAPI RoutingRoute(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, const EFI_STRING config,
                                          EFI_STRING* progress) {
        *progress = config;
        return Answer(u"route:", config, nullptr);
    }
    static EFI_STATUS EFIAPI AccessExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING request,
                                           EFI_STRING* progress, EFI_STRING* results) {
        *progress = request;
        return Answer(u"access:", request, results);
    }
};

class ConfigString : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    std::unique_ptr<host::HostHii> hii = std::make_unique<host::HostHii>();
    FakeDriver driver;
    EFI_HANDLE driverHandle = nullptr;
    EFI_HII_HANDLE packageList = nullptr;
    std::vector<uint8_t> list = PackageListWithStrings({u"English", u"GUID=0011&NAME=0041&PATH=00&OFFSET=0&WIDTH=1&VALUE=05"});

    void SetUp() override {
        FakeDriver::current = &driver;
        driver.routing.ExtractConfig = FakeDriver::RoutingExtract;
        driver.routing.RouteConfig = FakeDriver::RoutingRoute;
        driver.access.ExtractConfig = FakeDriver::AccessExtract;
        ASSERT_EQ(gBS->InstallProtocolInterface(&driverHandle, &kDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                                const_cast<uint8_t*>(kDriverPath)),
                  EFI_SUCCESS);
        ASSERT_EQ(gBS->InstallProtocolInterface(&driverHandle, &kHiiConfigAccessProtocolGuid, EFI_NATIVE_INTERFACE, &driver.access),
                  EFI_SUCCESS);
        ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(),
                                                  reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                  driverHandle, &packageList),
                  EFI_SUCCESS);
        // Our routing stands in for the database's: it is located once and then kept.
        ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
        gHiiConfigRouting = &driver.routing;
    }
    void TearDown() override {
        ResetSubsystems();
        hii.reset();
        FakeDriver::current = nullptr;
    }

    SETUP_VARIABLE Variable(const std::u16string& name, UINT32 flags = 0) {
        SETUP_VARIABLE variable = {};
        variable.Guid = kStoreGuid;
        std::memcpy(variable.Name, name.c_str(), (name.size() + 1) * 2);
        variable.Flags = flags;
        variable.HiiHandle = reinterpret_cast<UINT64>(packageList);
        variable.Size = 0x20;
        return variable;
    }
    std::u16string Header(const std::u16string& nameHex) {
        return u"GUID=" + kStoreGuidHex + u"&NAME=" + nameHex + u"&PATH=" + kDriverPathHex;
    }
};

TEST_F(ConfigString, FixedIndexesAreUefiVariables) {
    SETUP_VARIABLE plain = {};
    SETUP_VARIABLE efi = {};
    efi.Flags = kVariableEfiStore;
    const struct {
        UINTN index;
        bool plain;
    } cases[] = {{0, false}, {1, true}, {12, true}, {15, true}, {16, false}, {21, false}, {22, true},
                 {25, true}, {26, false}, {46, false}, {47, true}, {54, true}, {55, false}};
    for (auto c : cases) {
        EXPECT_EQ(bool(IsEfiVariableStore(c.index, &plain)), c.plain) << c.index;
        EXPECT_TRUE(IsEfiVariableStore(c.index, &efi)) << c.index;
    }
}

TEST_F(ConfigString, BufferStoreRequestAndResponse) {
    SETUP_VARIABLE setup = Variable(u"Setup");
    CHAR16* header = nullptr;
    UINTN size = 0;
    ASSERT_EQ(BuildConfigHeader(&setup, &header, &size), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(header), Header(u"00530065007400750070"));
    EXPECT_EQ(size, 4 * (sizeof(kDriverPath) + 2 * 5) + 100);
    ASSERT_EQ(AppendOffsetWidth(&header, &size, 0x10, 2), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(header), Header(u"00530065007400750070") + u"&OFFSET=10&WIDTH=2");
    FreePoolAndClear(&header);

    driver.response = Header(u"00530065007400750070") + u"&OFFSET=10&WIDTH=2&VALUE=0a0b";
    UINT8* value = nullptr;
    ASSERT_EQ(ExtractVariableConfig(&setup, &value, 0x10, 2), EFI_SUCCESS);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value[0], 0x0B);
    EXPECT_EQ(value[1], 0x0A);
    FreePoolAndClear(&value);
    ASSERT_EQ(driver.requests.size(), 1u);
    EXPECT_EQ(driver.requests[0], u"routing:" + Header(u"00530065007400750070") + u"&OFFSET=10&WIDTH=2");
    // The flag and the context hold only while the driver is called.
    EXPECT_EQ(driver.flagDuringCall[0], 1);
    EXPECT_EQ(driver.contextDuringCall[0], packageList);
    EXPECT_EQ(gCallbackInProgress, 0);
    EXPECT_EQ(gCallbackHiiHandle, nullptr);

    // A short answer still fills a buffer of the width asked for.
    driver.response = Header(u"00530065007400750070") + u"&OFFSET=10&WIDTH=4&VALUE=7";
    ASSERT_EQ(ExtractVariableConfig(&setup, &value, 0x10, 4), EFI_SUCCESS);
    EXPECT_EQ(std::vector<UINT8>(value, value + 4), (std::vector<UINT8>{7, 0, 0, 0}));
    FreePoolAndClear(&value);
}

// The header as UEFI's configuration strings spell it: the GUID's 16 bytes in memory order,
// four digits per name character, two per device-path byte, every hex digit lower-case
// (a driver may compare the header as text).
TEST_F(ConfigString, TheHeaderSpellsTheGuidTheNameAndThePathInLowerCaseHex) {
    // OVMF's platform form: its store GUID and its driver's vendor path (the driver's file GUID).
    const EFI_GUID ovmfPlatform = {0x7235C51C, 0x0C80, 0x4CAB, {0x87, 0xAC, 0x3B, 0x08, 0x4A, 0x63, 0x04, 0xB1}};
    const std::vector<uint8_t> vendorPath = {1,    4,    20,   0,    0xDF, 0xC5, 0xDC, 0xD9, 0x07, 0x40, 0x5E, 0x43,
                                             0x90, 0x98, 0x89, 0x70, 0x93, 0x55, 0x04, 0xB2, 0x7F, 0xFF, 4,    0};
    // An upper-case GUID as code spells it; a PCI device's path: ACPI PNP0A03, PCI 1F.2, end.
    const EFI_GUID mixed = {0xABCDEF12, 0x3456, 0x789A, {0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A}};
    const std::vector<uint8_t> pciPath = {2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0, 1, 1, 6, 0, 2, 0x1F, 0x7F, 0xFF, 4, 0};
    const struct {
        const char* what;
        EFI_GUID guid;
        std::u16string name;
        std::vector<uint8_t> path;
        std::u16string expected;
    } cases[] = {
        {"OVMF's platform store", ovmfPlatform, u"MainFormState", vendorPath,
         u"GUID=1cc53572800cab4c87ac3b084a6304b1&NAME=004d00610069006e0046006f0072006d00530074006100740065"
         u"&PATH=01041400dfc5dcd907405e4390988970935504b27fff0400"},
        {"upper-case GUID, a name with the string's own delimiters", mixed, u"a&b=c%", pciPath,
         u"GUID=12efcdab56349a78bcdef0123456789a&NAME=006100260062003d00630025"
         u"&PATH=02010c00d041030a0000000001010600021f7fff0400"},
        {"characters past ASCII", mixed, u"Gr\u00f6\u00dfe\u20ac", vendorPath,
         u"GUID=12efcdab56349a78bcdef0123456789a&NAME=0047007200f600df006520ac"
         u"&PATH=01041400dfc5dcd907405e4390988970935504b27fff0400"},
    };
    for (const auto& c : cases) {
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                                const_cast<uint8_t*>(c.path.data())),
                  EFI_SUCCESS);
        SETUP_VARIABLE store = {};
        store.Guid = c.guid;
        UINTN size = 0;
        ASSERT_EQ(FormatConfigHeader(nullptr, &size, &store, c.name.c_str(), handle), EFI_BUFFER_TOO_SMALL) << c.what;
        EXPECT_EQ(size, 4 * (c.path.size() + 2 * c.name.size()) + 100) << c.what;
        std::vector<CHAR16> text(size / 2);
        ASSERT_EQ(FormatConfigHeader(text.data(), &size, &store, c.name.c_str(), handle), EFI_SUCCESS) << c.what;
        EXPECT_EQ(std::u16string(text.data()), c.expected) << c.what;
    }
}

// A driver's refusal is logged with the header we sent (never a value), once while the same
// store is refused again and again, as a cache rebuild reads it.
TEST_F(ConfigString, ARefusedRoutingIsLoggedWithTheHeaderAndNoValue) {
    SETUP_VARIABLE setup = Variable(u"Setup");
    driver.refusal = EFI_NOT_FOUND;
    host::ClearDebugLog();
    const UINT8 value[2] = {0xA5, 0x5A};
    EXPECT_EQ(RouteVariableConfig(&setup, value, sizeof(value)), EFI_NOT_FOUND);
    UINT8* read = nullptr;
    EXPECT_EQ(ExtractVariableConfig(&setup, &read, 0, 2), EFI_NOT_FOUND);
    EXPECT_EQ(ExtractVariableConfig(&setup, &read, 0, 2), EFI_NOT_FOUND);
    EXPECT_EQ(read, nullptr);
    std::string header;
    for (char16_t c : Header(u"00530065007400750070"))
        header += char(c);
    EXPECT_EQ(host::CapturedDebugLog(), "setup config routing: RouteConfig Not Found for " + header +
                                            "\nsetup config routing: ExtractConfig Not Found for " + header + "\n");
}

TEST_F(ConfigString, ANestedFormDriverCallKeepsTheCallbackFlagUntilTheOuterOneEnds) {
    SETUP_VARIABLE setup = Variable(u"Setup");
    SETUP_VARIABLE other = Variable(u"Other");
    driver.nestedStore = &other;
    driver.response = Header(u"00530065007400750070") + u"&OFFSET=0&WIDTH=1&VALUE=05";
    UINT8* value = nullptr;
    ASSERT_EQ(ExtractVariableConfig(&setup, &value, 0, 1), EFI_SUCCESS);
    FreePoolAndClear(&value);
    // The nested call ran with the flag set and left it set for the rest of the outer call.
    ASSERT_EQ(driver.flagDuringCall.size(), 2u);
    EXPECT_EQ(driver.flagDuringCall[0], 1);  // the nested route
    EXPECT_EQ(driver.flagAfterNestedCall, 1);
    EXPECT_EQ(driver.flagDuringCall[1], 1);  // the outer extraction, after it
    EXPECT_EQ(gCallbackInProgress, 0);
}

TEST_F(ConfigString, ResponsesWithoutTheirKeysAreRefused) {
    SETUP_VARIABLE setup = Variable(u"Setup");
    const std::u16string bad[] = {
        u"GUID=" + kStoreGuidHex + u"&NAME=0053&OFFSET=0&WIDTH=1&VALUE=01",  // no PATH
        u"NAME=0053&GUID=00&PATH=00&OFFSET=0&WIDTH=1&VALUE=01",             // not GUID first
        Header(u"0053") + u"&VALUE=01&OFFSET=0&WIDTH=1",                    // keys out of order
        Header(u"0053") + u"&OFFSET=0&WIDTH=1",                             // no VALUE
    };
    for (const std::u16string& response : bad) {
        driver.response = response;
        UINT8* value = nullptr;
        EXPECT_EQ(ExtractVariableConfig(&setup, &value, 0, 1), EFI_NOT_FOUND);
        EXPECT_EQ(value, nullptr);
        EXPECT_EQ(ValidateConfigResp(response.c_str(), FALSE), EFI_NOT_FOUND);
    }
    EXPECT_EQ(ValidateConfigResp((Header(u"0053") + u"&ID=5").c_str(), TRUE), EFI_SUCCESS);
}

TEST_F(ConfigString, NameValueElementIsMatchedWhole) {
    // "ID" occurs inside "GUID=" long before the element "&ID=".
    SETUP_VARIABLE id = Variable(u"ID", kVariableNameValue);
    driver.response = Header(u"00490044") + u"&IDX=77&ID=2a";
    UINT8* value = nullptr;
    ASSERT_EQ(ExtractVariableConfig(&id, &value, 0, 1), EFI_SUCCESS);
    EXPECT_EQ(value[0], 0x2A);
    FreePoolAndClear(&value);
    // Name/value stores are asked of the form driver itself, by name.
    ASSERT_EQ(driver.requests.size(), 1u);
    EXPECT_EQ(driver.requests[0], u"access:" + Header(u"00490044") + u"&ID");

    // A store named like a header key matches its own element, not the header's.
    SETUP_VARIABLE path = Variable(u"PATH", kVariableNameValue);
    driver.response = Header(u"0050004100540048") + u"&PATH=0102";
    ASSERT_EQ(ExtractVariableConfig(&path, &value, 0, 2), EFI_SUCCESS);
    EXPECT_EQ(value[0], 0x02);
    EXPECT_EQ(value[1], 0x01);
    FreePoolAndClear(&value);

    // No element of that name: nothing is read.
    driver.response = Header(u"00490044") + u"&IDX=77";
    EXPECT_EQ(ExtractVariableConfig(&id, &value, 0, 1), EFI_NOT_FOUND);
    EXPECT_EQ(FindNameValueElement(u"GUID=00&NAME=00&PATH=00&XID=1", u"ID"), nullptr);
}

TEST_F(ConfigString, LongNameValueIsReadAsText) {
    UINT8* buffer = nullptr;
    UINTN size = 0;
    ASSERT_EQ(ParseNameValueData(&buffer, &size, u"004100420043&", 12), EFI_SUCCESS);
    ASSERT_GE(size, 12u);
    EXPECT_EQ(std::u16string(reinterpret_cast<CHAR16*>(buffer), 3), u"ABC");
    EXPECT_EQ(buffer[6], 0);
    FreePoolAndClear(&buffer);
    // Numbers grow the buffer when their digits need more room.
    ASSERT_EQ(ParseConfigNumberValue(&buffer, &size, u"0102030405"), EFI_SUCCESS);
    ASSERT_GE(size, 5u);
    EXPECT_EQ(buffer[0], 0x05);
    EXPECT_EQ(buffer[4], 0x01);
    FreePoolAndClear(&buffer);
}

TEST_F(ConfigString, RoutedResults) {
    SETUP_VARIABLE setup = Variable(u"Setup");
    const UINT8 data[] = {0x0A, 0x0B};
    ASSERT_EQ(RouteVariableConfig(&setup, data, 2), EFI_SUCCESS);
    SETUP_VARIABLE id = Variable(u"ID", kVariableNameValue);
    const UINT8 number = 0x2A;
    ASSERT_EQ(RouteVariableConfig(&id, &number, 1), EFI_SUCCESS);
    ASSERT_EQ(driver.requests.size(), 2u);
    EXPECT_EQ(driver.requests[0], u"route:" + Header(u"00530065007400750070") + u"&OFFSET=0&WIDTH=2&VALUE=0B0A");
    EXPECT_EQ(driver.requests[1], u"route:" + Header(u"00490044") + u"&ID=2A&");
    EXPECT_EQ(driver.flagDuringCall[0], 1);
    EXPECT_EQ(gCallbackInProgress, 0);

    // The UNDI store of its GUID is never written; another GUID under that name is.
    SETUP_VARIABLE undi = Variable(u"UndiNVData");
    undi.Guid = {0xA31ABB16, 0xC627, 0x475B, {0x98, 0x8E, 0x7E, 0xE0, 0x77, 0x67, 0x40, 0xF3}};
    EXPECT_EQ(RouteVariableConfig(&undi, data, 2), EFI_SUCCESS);
    EXPECT_EQ(driver.requests.size(), 2u);
    undi.Guid = kStoreGuid;
    EXPECT_EQ(RouteVariableConfig(&undi, data, 2), EFI_SUCCESS);
    EXPECT_EQ(driver.requests.size(), 3u);
}

TEST_F(ConfigString, ActionQuestionRoutesItsConfigurationString) {
    // ACTION with question config string 2, then the short form without one.
    uint8_t action[15] = {EFI_IFR_ACTION_OP, 15, 1, 0, 1, 0, 9, 0, 0, 0, 0, 0, 0, 2, 0};
    uint8_t shortAction[13] = {EFI_IFR_ACTION_OP, 13, 1, 0, 1, 0, 9, 0, 0, 0, 0, 0, 0};
    SETUP_CONTROL control = {};
    control.HiiHandle = reinterpret_cast<UINT64>(packageList);
    control.Opcode = reinterpret_cast<UINT64>(action);
    EXPECT_EQ(ProcessActionQuestionConfig(&control), EFI_SUCCESS);
    ASSERT_EQ(driver.requests.size(), 1u);
    EXPECT_EQ(driver.requests[0], u"route:GUID=0011&NAME=0041&PATH=00&OFFSET=0&WIDTH=1&VALUE=05");
    EXPECT_EQ(driver.flagDuringCall[0], 1);

    control.Opcode = reinterpret_cast<UINT64>(shortAction);
    EXPECT_EQ(ProcessActionQuestionConfig(&control), EFI_SUCCESS);
    action[13] = 0;  // string id 0
    control.Opcode = reinterpret_cast<UINT64>(action);
    EXPECT_EQ(ProcessActionQuestionConfig(&control), EFI_SUCCESS);
    action[13] = 9;  // a string the package list does not have
    EXPECT_EQ(ProcessActionQuestionConfig(&control), EFI_SUCCESS);
    EXPECT_EQ(driver.requests.size(), 1u);
    control.Opcode = 0;
    EXPECT_EQ(ProcessActionQuestionConfig(&control), EFI_UNSUPPORTED);
}

TEST_F(ConfigString, CallbackContextUnwindsPastAFullStack) {
    auto handle = [](UINTN n) { return reinterpret_cast<EFI_HII_HANDLE>(0x100 + n); };
    for (UINTN n = 0; n < 12; n++)
        SetCallbackContext(handle(n), UINT32(n));
    // Pushes past the tenth entry are not kept: the top stays the tenth.
    EXPECT_EQ(gCallbackHiiHandle, handle(9));
    EXPECT_EQ(gCallbackContextValue, 9u);
    SetCallbackContext(nullptr, 0);
    SetCallbackContext(nullptr, 0);
    EXPECT_EQ(gCallbackHiiHandle, handle(9));  // the two overflowing pushes unwound
    SetCallbackContext(nullptr, 0);
    EXPECT_EQ(gCallbackHiiHandle, handle(8));
    EXPECT_EQ(gCallbackContextValue, 8u);
    for (UINTN n = 0; n < 12; n++)
        SetCallbackContext(nullptr, 0);  // popping an empty stack does nothing
    EXPECT_EQ(gCallbackHiiHandle, nullptr);
    EXPECT_EQ(gCallbackContextValue, 0u);
}

}  // namespace
