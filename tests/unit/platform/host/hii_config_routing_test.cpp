// Configuration routing: requests reach the form driver whose device path the header's PATH
// names (and, among drivers on one path, the one whose forms declare the GUID and NAME),
// and block values convert to and from configuration strings.
#include <gtest/gtest.h>

#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/hii_package_builder.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_config_access.h"

namespace {

using namespace hii_test;

// Used in the request headers and in the varstore that one driver declares. The two must agree
// byte for byte for the lookup by varstore to match.
constexpr EFI_GUID kStoreGuid = {0xa1b2c3d4, 0x1122, 0x3344, {0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc}};

// A form driver: its config access protocol first, so This leads back to it.
struct FakeDriver {
    EFI_HII_CONFIG_ACCESS_PROTOCOL access{};
    // Sent back as it stands, whatever the request asked for, so a result shows which driver was
    // reached rather than any real configuration.
    std::u16string answer;
    std::vector<std::u16string> requests;
    std::vector<std::u16string> routed;
    // Returned by both entry points. A test sets it to an error to see how the routing passes a
    // driver's failure on.
    EFI_STATUS status = EFI_SUCCESS;
    // The installed device path interface points into this vector, and the other one at `access`,
    // so a FakeDriver must not be copied, moved or given a new path once it is constructed.
    Bytes path;
    EFI_HANDLE handle = nullptr;

    // Records the request first, so that a failing call is seen too, then hands out a pool copy of
    // the answer. Progress stays at the start of the request even on success; the end position
    // that the tests expect from the routing protocol therefore cannot come from here.
    static EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL* self, const EFI_STRING request,
                                     EFI_STRING* progress, EFI_STRING* results) {
        auto* driver = reinterpret_cast<FakeDriver*>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL*>(self));
        // A null request asks for the whole configuration. It is recorded under a marker because a
        // u16string cannot be built from a null pointer.
        driver->requests.push_back(request ? request : u"(all)");
        *progress = request;
        if (IsError(driver->status))
            return driver->status;
        VOID* buffer = nullptr;
        // Two bytes per character plus the terminator: "owner" takes (5 + 1) * 2 = 12 bytes. It
        // has to be pool memory because the receiver releases it with FreePool.
        gBS->AllocatePool(EfiBootServicesData, (driver->answer.size() + 1) * 2, &buffer);
        std::memcpy(buffer, driver->answer.c_str(), (driver->answer.size() + 1) * 2);
        *results = static_cast<EFI_STRING>(buffer);
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL* self, const EFI_STRING configuration,
                                   EFI_STRING* progress) {
        auto* driver = reinterpret_cast<FakeDriver*>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL*>(self));
        // Recorded before the status is returned, so a refused configuration is kept as well.
        driver->routed.push_back(configuration);
        *progress = configuration;
        return driver->status;
    }

    // `separately`: one protocol at a time, which lets a second handle carry a path in use.
    FakeDriver(uint8_t pathTag, std::u16string reply, bool separately = false) : answer(std::move(reply)) {
        access.ExtractConfig = Extract;
        access.RouteConfig = Route;
        // A vendor hardware node with one tag byte, then the end node.
        path = {HARDWARE_DEVICE_PATH, 4, 21, 0};
        // The node length of 21 is 4 header bytes, 16 GUID bytes and the tag. That puts the tag at
        // index 20, the byte a test below changes to get a path that no driver has.
        path.insert(path.end(), 16, 0x5A);
        path.push_back(pathTag);
        path.insert(path.end(), {0x7F, 0xFF, 4, 0});
        if (separately) {
            // The handle is still null here, so this call creates it and the next one adds the
            // second protocol to the same handle.
            EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &kDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, path.data()),
                      EFI_SUCCESS);
            EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &kHiiConfigAccessProtocolGuid, EFI_NATIVE_INTERFACE, &access),
                      EFI_SUCCESS);
        } else {
            EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &kDevicePathProtocolGuid, path.data(),
                                                             &kHiiConfigAccessProtocolGuid, &access, nullptr),
                      EFI_SUCCESS);
        }
    }
};

// Writes bytes in memory order, high digit first and in lower case: {0x7F, 0xFF} becomes "7fff".
std::u16string Hex(const uint8_t* bytes, size_t size) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string out;
    for (size_t i = 0; i < size; i++) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Builds the header that opens a request. GUID and PATH are plain byte dumps, so the first GUID
// field 0xa1b2c3d4 comes out as "d4c3b2a1" on a little-endian machine. NAME instead takes four
// digits per character, highest first, so 'S' gives "0053". No '&' follows the path; callers add
// it with their first element.
std::u16string HeaderFor(const EFI_GUID& guid, const std::u16string& name, const Bytes& path) {
    std::u16string out = u"GUID=" + Hex(reinterpret_cast<const uint8_t*>(&guid), 16) + u"&NAME=";
    static const char16_t digits[] = u"0123456789abcdef";
    for (char16_t c : name)
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(c >> shift) & 15];
    return out + u"&PATH=" + Hex(path.data(), path.size());
}

class ConfigRoutingTest : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    host::HostHii hii;
    // Initialised from `hii`, so it has to be declared after it.
    EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = hii.ConfigRouting();

    // Runs a request through the routing protocol on a private copy, since the call takes a
    // mutable string. Progress is turned into an offset before that copy goes away. The results
    // are copied out and their pool block freed; when none come back, *results keeps its earlier
    // value.
    EFI_STATUS Extract(const std::u16string& request, std::u16string* results, size_t* progressAt) {
        std::u16string copy = request;
        EFI_STRING progress = nullptr;
        EFI_STRING out = nullptr;
        EFI_STATUS status = routing->ExtractConfig(routing, copy.data(), &progress, &out);
        *progressAt = size_t(progress - copy.data());
        if (out) {
            *results = out;
            gBS->FreePool(out);
        }
        return status;
    }
};

TEST_F(ConfigRoutingTest, RequestsGoToTheDriverOfTheirPath) {
    FakeDriver first(1, u"first-answer");
    FakeDriver second(2, u"second-answer");
    std::u16string a = HeaderFor(kStoreGuid, u"Setup", first.path) + u"&OFFSET=0&WIDTH=2";
    std::u16string b = HeaderFor(kStoreGuid, u"Setup", second.path) + u"&OFFSET=4&WIDTH=1";
    std::u16string results;
    size_t progress = 0;
    // Two requests joined by '&'. Each driver must receive its own part without the joining '&',
    // and the answers come back joined in the order of the requests.
    ASSERT_EQ(Extract(a + u"&" + b, &results, &progress), EFI_SUCCESS);
    EXPECT_EQ(results, u"first-answer&second-answer");
    // Full success leaves progress at the terminator: both requests plus the '&' between them.
    EXPECT_EQ(progress, a.size() + 1 + b.size());
    ASSERT_EQ(first.requests.size(), 1u);
    EXPECT_EQ(first.requests[0], a);
    ASSERT_EQ(second.requests.size(), 1u);
    EXPECT_EQ(second.requests[0], b);

    // RouteConfig takes the same road.
    std::u16string config = b + u"&VALUE=07";
    EFI_STRING routeProgress = nullptr;
    ASSERT_EQ(routing->RouteConfig(routing, config.data(), &routeProgress), EFI_SUCCESS);
    ASSERT_EQ(second.routed.size(), 1u);
    EXPECT_EQ(second.routed[0], config);

    // A path no driver has, a malformed header and a failing driver: progress marks the block.
    FakeDriver unrelated(3, u"x");
    Bytes nowhere = unrelated.path;
    // Changes the tag byte of a copy; the path installed for `unrelated` stays as it was.
    nowhere[20] = 9;
    std::u16string lost = HeaderFor(kStoreGuid, u"Setup", nowhere) + u"&OFFSET=0&WIDTH=1";
    EXPECT_EQ(Extract(a + u"&" + lost, &results, &progress), EFI_NOT_FOUND);
    // The offset is that of the first character of the failing request, just after the '&', and
    // not that of the field within it.
    EXPECT_EQ(progress, a.size() + 1);
    // A GUID needs 32 digits and this one has two, so the header fails before any driver is looked
    // up.
    EXPECT_EQ(Extract(u"GUID=12&NAME=00&PATH=00", &results, &progress), EFI_INVALID_PARAMETER);
    EXPECT_EQ(progress, 0u);
    second.status = EFI_DEVICE_ERROR;
    EXPECT_EQ(Extract(b, &results, &progress), EFI_DEVICE_ERROR);
}

// A driver whose table leaves ExtractConfig or RouteConfig null answers neither request nor
// the export; the other drivers still do.
TEST_F(ConfigRoutingTest, ADriverWithNullEntriesIsUnsupportedNotCalled) {
    FakeDriver silent(1, u"never");
    // Clearing the entries after installation works because the handle holds a pointer to this
    // table, not a copy of it.
    silent.access.ExtractConfig = nullptr;
    silent.access.RouteConfig = nullptr;
    FakeDriver other(2, u"other-answer");
    std::u16string request = HeaderFor(kStoreGuid, u"Setup", silent.path) + u"&OFFSET=0&WIDTH=1";
    std::u16string results;
    size_t progress = 0;
    EXPECT_EQ(Extract(request, &results, &progress), EFI_UNSUPPORTED);
    std::u16string config = request + u"&VALUE=01";
    EFI_STRING routeProgress = nullptr;
    EXPECT_EQ(routing->RouteConfig(routing, config.data(), &routeProgress), EFI_UNSUPPORTED);
    EFI_STRING all = nullptr;
    ASSERT_EQ(routing->ExportConfig(routing, &all), EFI_SUCCESS);
    // The silent driver leaves no trace in the export, not even a stray '&' ahead of the other
    // answer.
    EXPECT_EQ(std::u16string(all), u"other-answer");
    gBS->FreePool(all);
}

TEST_F(ConfigRoutingTest, DriversOnOnePathAreToldApartByTheirVarstores) {
    FakeDriver plain(1, u"plain");
    // Installed second, so it wins only when its forms match; otherwise the lookup falls to
    // `plain`.
    FakeDriver owner(1, u"owner", /*separately=*/true);  // same device path
    // The owner's forms declare an EFI varstore "Setup" of kStoreGuid.
    Bytes varstore = {0x26, 0};
    PutWord(varstore, 1);  // varstore id
    varstore.insert(varstore.end(), reinterpret_cast<const uint8_t*>(&kStoreGuid),
                    reinterpret_cast<const uint8_t*>(&kStoreGuid) + 16);
    PutDword(varstore, 7);
    PutWord(varstore, 16);
    // The opcode stores the name as 8-bit characters while the request header spells it as UTF-16
    // digits, so a match needs one form converted to the other.
    for (char c : std::string("Setup"))
        varstore.push_back(uint8_t(c));
    varstore.push_back(0);
    // The length byte was a placeholder until the name was in place: 2 header + 2 id + 16 GUID + 4
    // + 2 + 6 for "Setup" with its terminator = 32.
    varstore[1] = uint8_t(varstore.size());
    Bytes list = PackageList({RawPackage(EFI_HII_PACKAGE_FORMS, varstore)});
    EFI_HII_HANDLE handle = nullptr;
    // Registering the list under the owner's handle is what ties these forms to that driver.
    ASSERT_EQ(hii.Database()->NewPackageList(hii.Database(), AsList(list), owner.handle, &handle), EFI_SUCCESS);

    std::u16string results;
    size_t progress = 0;
    ASSERT_EQ(Extract(HeaderFor(kStoreGuid, u"Setup", owner.path) + u"&OFFSET=0&WIDTH=1", &results, &progress),
              EFI_SUCCESS);
    EXPECT_EQ(results, u"owner");
    ASSERT_EQ(Extract(HeaderFor(kStoreGuid, u"Other", owner.path) + u"&OFFSET=0&WIDTH=1", &results, &progress),
              EFI_SUCCESS);
    EXPECT_EQ(results, u"plain");  // no varstore claims it: the first driver on the path
}

TEST_F(ConfigRoutingTest, BlockValuesToAndFromConfigurationStrings) {
    // The byte 0xAA at offset 2 lies between the two requested fields, so it must not turn up in
    // the string.
    const uint8_t block[6] = {0x34, 0x12, 0xAA, 0x01, 0x02, 0x03};
    std::u16string header = HeaderFor(kStoreGuid, u"Setup", Bytes{0x7F, 0xFF, 4, 0});
    std::u16string request = header + u"&OFFSET=0&WIDTH=2&OFFSET=3&WIDTH=3";
    EFI_STRING config = nullptr;
    EFI_STRING progress = nullptr;
    // Bytes 0x34 0x12 at offset 0 read as the number 1234, and 01 02 03 at offset 3 as 030201,
    // because the block is little-endian.
    ASSERT_EQ(routing->BlockToConfig(routing, request.data(), block, sizeof(block), &config, &progress), EFI_SUCCESS);
    // Values most significant digit first.
    std::u16string expected = header + u"&OFFSET=0&WIDTH=2&VALUE=1234&OFFSET=3&WIDTH=3&VALUE=030201";
    EXPECT_EQ(std::u16string(config), expected);

    uint8_t back[6] = {};
    UINTN size = sizeof(back);
    ASSERT_EQ(routing->ConfigToBlock(routing, config, back, &size, &progress), EFI_SUCCESS);
    EXPECT_EQ(back[0], 0x34);
    EXPECT_EQ(back[1], 0x12);
    // No field covers this byte, so it keeps the zero it started with instead of becoming 0xAA.
    EXPECT_EQ(back[2], 0x00);
    EXPECT_EQ(back[5], 0x03);
    gBS->FreePool(config);

    // A field past the block, a block too small for the response, a value wider than its field.
    std::u16string past = header + u"&OFFSET=5&WIDTH=2";
    // The field would end at 5 + 2 = 7 in a block of 6 bytes. Progress then points at the "OFFSET"
    // of that element, one past the '&' after the header.
    EXPECT_EQ(routing->BlockToConfig(routing, past.data(), block, sizeof(block), &config, &progress), EFI_DEVICE_ERROR);
    EXPECT_EQ(size_t(progress - past.data()), header.size() + 1);
    std::u16string response = header + u"&OFFSET=8&WIDTH=2&VALUE=00ff";
    size = 4;
    EXPECT_EQ(routing->ConfigToBlock(routing, response.data(), back, &size, &progress), EFI_BUFFER_TOO_SMALL);
    // The size comes back as what the response needs: offset 8 plus width 2.
    EXPECT_EQ(size, 10u);
    std::u16string wide = header + u"&OFFSET=0&WIDTH=1&VALUE=123";
    // The call before left 10 in `size`, so it is set again; otherwise the claimed block would be
    // larger than the real one.
    size = sizeof(back);
    EXPECT_EQ(routing->ConfigToBlock(routing, wide.data(), back, &size, &progress), EFI_INVALID_PARAMETER);
    std::u16string broken = header + u"&OFFSET=zz&WIDTH=1";
    EXPECT_EQ(routing->BlockToConfig(routing, broken.data(), block, sizeof(block), &config, &progress),
              EFI_INVALID_PARAMETER);
    // The one string produced was freed above, so this also shows that the failing conversions
    // leave no pool block behind.
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

}  // namespace
