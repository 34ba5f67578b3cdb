
/*
 * Exercises the core helper library (device paths, hex text, strings, pool memory, variables,
 * protocol notification) against an in-process host firmware that the fixture owns. A test builds
 * its input as literal bytes or seeded variables, calls a helper, compares exact bytes and
 * reported sizes, then frees what it was given, because the teardown demands that no allocation is
 * left. Allocation failures are injected through the same firmware object, and they stay on until
 * switched off, so they come at the end of a test or are lifted again. Two callbacks, a protocol
 * listener and a replacement GetVariable, let the tests observe or disturb a helper halfway
 * through its work.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host_firmware.h"
#include "platform/lib/events.h"
#include "platform/lib/globals.h"
#include "platform/lib/device_path.h"
#include "platform/lib/hex_text.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "platform/lib/variables.h"

namespace {

constexpr EFI_GUID kVendor = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// Reads up to the terminator, so a comparison through it also checks where a helper ended its
// text. A null pointer becomes a visible "<null>", since building a string from null is undefined.
std::u16string Text(const CHAR16* text) { return text ? std::u16string(text) : u"<null>"; }

class CoreHelpers : public ::testing::Test {
protected:
    // Acts as the leak check for every test in the fixture, error paths included: a buffer that a
    // helper keeps after reporting failure shows up here.
    void TearDown() override { EXPECT_EQ(firmware.OutstandingAllocations(), 0u); }
    host::HostFirmware firmware;
};

TEST_F(CoreHelpers, JoinDevicePathsDropsTheFirstEndNode) {
    // One node of type 1 and length 6 (4 header bytes, 2 data bytes), then the 4-byte end node.
    // Lengths are little-endian, in bytes 2 and 3 of a node.
    const UINT8 a[] = {0x01, 0x01, 0x06, 0x00, 0xAA, 0xBB, 0x7F, 0xFF, 0x04, 0x00};
    const UINT8 b[] = {0x04, 0x04, 0x08, 0x00, 'x', 0, 0, 0, 0x7F, 0xFF, 0x04, 0x00};
    auto* joined = JoinDevicePaths(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(a),
                                   reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(b));
    ASSERT_NE(joined, nullptr);
    // 10 + 12 - 4 = 18 bytes: the end node of the first path goes, that of the second closes the
    // result.
    ASSERT_EQ(MeasureDevicePath(joined), sizeof(a) + sizeof(b) - 4);
    EXPECT_EQ(std::memcmp(joined, a, 6), 0);
    // The second path starts at offset 6, exactly where the first one's end node stood.
    EXPECT_EQ(std::memcmp(reinterpret_cast<UINT8*>(joined) + 6, b, sizeof(b)), 0);
    FreePoolAndClear(&joined);
    EXPECT_EQ(joined, nullptr);

    // Two null paths still give a valid empty path, a lone end node, so null is left to mean
    // failure.
    auto* endOnly = JoinDevicePaths(nullptr, nullptr);
    ASSERT_NE(endOnly, nullptr);
    EXPECT_EQ(MeasureDevicePath(endOnly), 4u);
    FreePoolAndClear(&endOnly);

    // A malformed path (zero-length node) is refused, not walked for ever.
    const UINT8 bad[] = {0x01, 0x01, 0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00};
    EXPECT_EQ(JoinDevicePaths(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bad), nullptr), nullptr);
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(JoinDevicePaths(nullptr, nullptr), nullptr);
}

TEST_F(CoreHelpers, BuildFileDevicePathPutsTheHandlesPathFirst) {
    auto* file = BuildFileDevicePath(nullptr, u"\\EFI\\a.efi");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Type, MEDIA_DEVICE_PATH);
    EXPECT_EQ(file->SubType, MEDIA_FILEPATH_DP);
    // The node holds a 4-byte header and the name with its terminator: (10 + 1) * 2 = 22 bytes.
    EXPECT_EQ(DevicePathNodeLength(file), 4u + 22u);
    EXPECT_EQ(Text(reinterpret_cast<FILEPATH_DEVICE_PATH*>(file)->PathName), u"\\EFI\\a.efi");
    EXPECT_TRUE(IsDevicePathEnd(NextDevicePathNode(file)));

    const UINT8 disk[] = {0x03, 0x12, 0x08, 0x00, 1, 2, 3, 4, 0x7F, 0xFF, 0x04, 0x00};
    EFI_HANDLE handle = nullptr;
    // A null handle asks the firmware to create a new one, which then carries the disk path.
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, (VOID*)disk), EFI_SUCCESS);
    auto* full = BuildFileDevicePath(handle, u"\\EFI\\a.efi");
    ASSERT_NE(full, nullptr);
    // The disk node's 8 bytes replace nothing in the file path; only the disk path's own end node
    // is dropped.
    EXPECT_EQ(MeasureDevicePath(full), 8u + MeasureDevicePath(file));
    EXPECT_EQ(std::memcmp(full, disk, 8), 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<UINT8*>(full) + 8, file, MeasureDevicePath(file)), 0);
    FreePoolAndClear(&full);
    FreePoolAndClear(&file);

    // A text too long for the 16-bit node length gives no path.
    std::u16string huge(40000, u'x');
    // 40001 units of 2 bytes plus the 4-byte header make 80006, past the 65535 that the length
    // field can hold.
    EXPECT_EQ(BuildFileDevicePath(nullptr, huge.c_str()), nullptr);
}

// What a RegisterProtocolNotify listener saw when its event fired.
struct Listener {
    // Filled in by RegisterProtocolNotify and handed back to LocateProtocol, which then looks for
    // installations reported to this registration.
    VOID* registration = nullptr;
    std::vector<EFI_STATUS> lookups;
    std::vector<VOID*> interfaces;
};

VOID EFIAPI RecordNotification(EFI_EVENT, VOID* context) {
    auto* listener = static_cast<Listener*>(context);
    // A recognisable non-null start value: finding null afterwards proves that LocateProtocol
    // wrote it.
    VOID* interface = reinterpret_cast<VOID*>(UINTN(0xBAD));
    listener->lookups.push_back(gBS->LocateProtocol(&kVendor, listener->registration, &interface));
    listener->interfaces.push_back(interface);
}

TEST_F(CoreHelpers, NotifyProtocolListenersInstallsAndRemovesANullInterface) {
    Listener listener;
    EFI_EVENT event = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotification, &listener, &event), EFI_SUCCESS);
    ASSERT_EQ(gBS->RegisterProtocolNotify(&kVendor, event, &listener.registration), EFI_SUCCESS);

    EXPECT_EQ(NotifyProtocolListeners(&kVendor), EFI_SUCCESS);
    // The listener ran once, while the handle still carried the (null) interface.
    EXPECT_EQ(listener.lookups, std::vector<EFI_STATUS>{EFI_SUCCESS});
    EXPECT_EQ(listener.interfaces, std::vector<VOID*>{nullptr});
    // And the handle is gone again.
    UINTN count = 99;
    EFI_HANDLE* handles = nullptr;
    EXPECT_EQ(gBS->LocateHandleBuffer(ByProtocol, &kVendor, nullptr, &count, &handles), EFI_NOT_FOUND);
    EXPECT_EQ(count, 0u);
    // A null GUID is refused before anything is installed, so the listener's count below stays at
    // one.
    EXPECT_EQ(NotifyProtocolListeners(nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(listener.lookups.size(), 1u);
    // The event holds a pointer to the local listener and must be closed before that goes out of
    // scope.
    EXPECT_EQ(gBS->CloseEvent(event), EFI_SUCCESS);
}

TEST_F(CoreHelpers, ParseHexToBufferReadsALittleEndianNumber) {
    // The last digit is the lowest, so "123" gives 0x23, 0x01, with the odd leading digit alone in
    // the top byte. Parsing stops at the first character that is not a hex digit, such as '&'. The
    // size goes in as the buffer's capacity and comes back as the bytes needed, and the digit
    // count is reported even when the buffer is too small.
    struct Case {
        const CHAR16* text;
        UINTN size;
        EFI_STATUS status;
        std::vector<UINT8> bytes;
        UINTN digits;
    } cases[] = {
        {u"1234", 4, EFI_SUCCESS, {0x34, 0x12}, 4},
        {u"123", 4, EFI_SUCCESS, {0x23, 0x01}, 3},
        {u"aBcD&x=1", 4, EFI_SUCCESS, {0xCD, 0xAB}, 4},
        {u"1234", 1, EFI_BUFFER_TOO_SMALL, {}, 4},
        {u"&", 4, EFI_SUCCESS, {}, 0},
    };
    for (auto& c : cases) {
        UINT8 buffer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        UINTN size = c.size, digits = 99;
        EXPECT_EQ(ParseHexToBuffer(buffer, &size, c.text, &digits), c.status);
        EXPECT_EQ(digits, c.digits);
        if (c.status == EFI_SUCCESS) {
            EXPECT_EQ(size, c.bytes.size());
            EXPECT_EQ(std::vector<UINT8>(buffer, buffer + size), c.bytes);
        } else {
            // The failing case has four digits, so two bytes are asked for although one was
            // offered.
            EXPECT_EQ(size, 2u);
        }
    }
}

TEST_F(CoreHelpers, ParseHexToUnicodeStringTakesFourDigitsPerCharacter) {
    CHAR16 buffer[8] = {};
    UINTN size = sizeof(buffer);
    EXPECT_EQ(ParseHexToUnicodeString(buffer, &size, u"00530065007400750070", nullptr), EFI_SUCCESS);
    // Five characters of two bytes; the size leaves out the terminator.
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(Text(buffer), u"Setup");
    size = 4;
    // Ten digits are not a whole number of four-digit groups.
    EXPECT_EQ(ParseHexToUnicodeString(buffer, &size, u"0041004200", nullptr), EFI_INVALID_PARAMETER);
    size = 2;
    EXPECT_EQ(ParseHexToUnicodeString(buffer, &size, u"00410042", nullptr), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);
}

TEST_F(CoreHelpers, ConfigHexWritersKeepTheirCaseAndOrderRules) {
    const UINT8 number[] = {0x34, 0x12};
    CHAR16* text = nullptr;
    UINTN byteSize = 0;
    // Two bytes are taken as a little-endian number, so 0x34, 0x12 is written highest byte first.
    // The byte size counts the terminator: (4 + 1) * 2 = 10.
    ASSERT_EQ(FormatValueAsConfigHex(&text, &byteSize, number, 2), EFI_SUCCESS);
    EXPECT_EQ(Text(text), u"1234");
    EXPECT_EQ(byteSize, 10u);
    FreePoolAndClear(&text);

    // Longer values are strings; one with an odd length and no terminator stops at the value.
    const UINT8 name[] = {'A', 0, 'b', 0, 'C', 0, 'd', 0, 'E', 0, 0x7F};
    // Each 16-bit unit gives four upper-case digits. The lone last byte 0x7F becomes the unit
    // 007F, with its high half taken as zero and not read from beyond the value.
    ASSERT_EQ(FormatValueAsConfigHex(&text, &byteSize, name, sizeof(name)), EFI_SUCCESS);
    EXPECT_EQ(Text(text), u"0041006200430064004500" u"7F");
    EXPECT_EQ(byteSize, 8u * 6 + 2);
    FreePoolAndClear(&text);

    CHAR16 lower[32];
    UINTN size = sizeof(lower);
    ASSERT_EQ(FormatStringAsConfigHex(lower, &size, u"Setup"), EFI_SUCCESS);
    EXPECT_EQ(Text(lower), u"00530065007400750070");
    size = 8;
    EXPECT_EQ(FormatStringAsConfigHex(lower, &size, u"Setup"), EFI_BUFFER_TOO_SMALL);
    // Five characters need 20 digits and a terminator: 21 * 2 = 42 bytes.
    EXPECT_EQ(size, 42u);

    CHAR16 reversed[8];
    for (auto& c : reversed)
        c = u'.';
    UINTN length = 0;
    const UINT8 bytes[] = {0xAB, 0x01};
    // The digits are right-aligned to end before index 5, where the terminator goes. Four digits
    // fill indexes 1 to 4, so the '.' at index 0 survives, and the length of 6 counts the whole
    // field with its terminator.
    EXPECT_EQ(FormatBytesAsHexReversed(reversed, &length, bytes, 2, 5), EFI_SUCCESS);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(Text(reversed), u".01AB");
    // Four digits do not fit a field of three.
    EXPECT_EQ(FormatBytesAsHexReversed(reversed, &length, bytes, 2, 3), EFI_INVALID_PARAMETER);

    const UINT8 path[] = {0x7F, 0xFF, 0x04, 0x00};
    CHAR16 pathText[9];
    EXPECT_EQ(FormatDevicePathAsConfigHex(pathText, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path), 4),
              EFI_SUCCESS);
    // Device paths keep memory order and use lower-case digits, unlike the number format above.
    EXPECT_EQ(Text(pathText), u"7fff0400");

    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(FormatValueAsConfigHex(&text, &byteSize, number, 2), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(text, nullptr);
}

TEST_F(CoreHelpers, StringComparisonAndSearch) {
    EXPECT_EQ(CompareUnicodeStringN(u"abc", u"xyz", 0), 0);
    EXPECT_EQ(CompareUnicodeStringN(u"Boot", u"Boot0001", 8), 0);  // stops at the end of a
    EXPECT_LT(CompareUnicodeStringN(u"Boot0001", u"Boot0002", 8), 0);
    // Swapping the arguments changes the answer: here the first string goes on with '0' against
    // the terminator. A result of 0 therefore means "the first is a prefix within the limit", not
    // equality.
    EXPECT_GT(CompareUnicodeStringN(u"Boot0001", u"Boot", 8), 0);
    EXPECT_EQ(CompareUnicodeStringN(u"ab", u"aB", 1), 0);
    // A full 16-bit difference, not one wrapped into 16 bits.
    EXPECT_LT(CompareUnicodeStringN(u"\x0001", u"\xFFFF", 1), 0);

    const CHAR16* text = u"aaab";
    // The attempt at index 0 matches "aa" and fails on the third character. The search must resume
    // at index 1, not after the matched part, or it would miss this hit.
    EXPECT_EQ(FindUnicodeSubstring(text, u"aab"), text + 1);
    EXPECT_EQ(FindUnicodeSubstring(text, u""), text);
    EXPECT_EQ(FindUnicodeSubstring(text, u"b"), text + 3);
    EXPECT_EQ(FindUnicodeSubstring(text, u"ba"), nullptr);
    EXPECT_EQ(FindUnicodeSubstring(u"", u"a"), nullptr);

    CHAR16 buffer[16] = u"Boot";
    AppendUnicodeString(buffer, u"0001");
    EXPECT_EQ(Text(buffer), u"Boot0001");
}

// The store has no way to change a variable between two reads, so this GetVariable slot
// stands in for another agent that appends a byte just before each read with a buffer.
decltype(EFI_RUNTIME_SERVICES::GetVariable) gRealGetVariable = nullptr;

EFI_STATUS EFIAPI GetVariableThatGrows(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size,
                                       VOID* data) {
    // A size query passes no buffer and goes through untouched, so the size a caller learns is
    // already out of date when its real read arrives.
    if (data) {
        const UINT8 extra = 0xEE;
        // The append has to carry the variable's existing attributes, as SetVariable refuses a
        // change of them.
        UINT32 current = 0;
        UINTN ignored = 0;
        (void)gRealGetVariable(name, guid, &current, &ignored, nullptr);
        (void)gRT->SetVariable(name, guid, current | EFI_VARIABLE_APPEND_WRITE, 1, &extra);
    }
    return gRealGetVariable(name, guid, attributes, size, data);
}

TEST_F(CoreHelpers, ReadNvramVariableEndsTextValues) {
    constexpr UINT32 kAttributes =
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    firmware.SeedVariable(u"Lang", kVendor, kAttributes, {'e', 'n', '-', 'U', 'S'});
    UINTN size = 0;
    UINT32 attributes = 0;
    // Release hands the buffer over to the test, which must free it; the results checked through
    // Get below stay with their temporary owner.
    auto* data = reinterpret_cast<CHAR8*>(ReadNvramVariable(u"Lang", &kVendor, &attributes, &size).Release());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(attributes, kAttributes);
    // The comparison depends on a zero placed after the five stored bytes, which the reported size
    // does not count.
    EXPECT_STREQ(data, "en-US");
    FreePoolAndClear(&data);

    // A UCS-2 value without its terminator, of even and of odd size, still ends in a whole
    // zero character (a single zero byte would leave the last unit half read past the end).
    for (size_t length : {4u, 5u}) {
        std::vector<uint8_t> bytes;
        for (char c : std::string("Name"))
            bytes.insert(bytes.end(), {uint8_t(c), 0});
        // Length 4 keeps the 8 bytes of "Name". Length 5 gives 10 - 1 = 9 bytes, the extra 'x'
        // being the low half of a fifth unit.
        bytes.resize(length * 2 - (length == 5 ? 1 : 0), 'x');
        firmware.SeedVariable(u"Text", kVendor, kAttributes, bytes);
        auto* text = reinterpret_cast<CHAR16*>(ReadNvramVariable(u"Text", &kVendor, nullptr, &size).Release());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(size, bytes.size());
        // 8 bytes read as 4 characters and 9 bytes as 5, because the half unit is completed by a
        // zero.
        EXPECT_EQ(StringLength(text), (bytes.size() + 1) / 2) << length;
        FreePoolAndClear(&text);
    }

    EXPECT_EQ(ReadNvramVariable(u"Missing", &kVendor, nullptr, &size).Get(), nullptr);
    // The size still held 9 from the loop, so a missing variable has to reset it.
    EXPECT_EQ(size, 0u);
    // The variable grew between the two reads: nothing is returned and nothing leaks.
    gRealGetVariable = gRT->GetVariable;
    gRT->GetVariable = GetVariableThatGrows;
    EXPECT_EQ(ReadNvramVariable(u"Lang", &kVendor, nullptr, &size).Get(), nullptr);
    gRT->GetVariable = gRealGetVariable;
    auto grown = firmware.FindVariable(u"Lang", kVendor);
    ASSERT_TRUE(grown);
    // Six bytes also show that there was just one read with a buffer; a retry would have appended
    // a second byte.
    EXPECT_EQ(grown->data.size(), 6u);  // the override did grow it
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(ReadNvramVariable(u"Lang", &kVendor, nullptr, &size).Get(), nullptr);
}

TEST_F(CoreHelpers, PoolHelpersFreeWipeAndGrow) {
    FreePoolAndClear(static_cast<VOID**>(nullptr));  // a null argument and a null variable: nothing
    CHAR16* none = nullptr;
    FreePoolAndClear(&none);
    EXPECT_EQ(none, nullptr);

    CHAR16* password = DuplicateWideString(u"secret");
    ASSERT_NE(password, nullptr);
    WipeAndFreeString(&password);
    EXPECT_EQ(password, nullptr);

    auto* small = static_cast<UINT8*>(AllocateCopyBuffer(4, "abcd"));
    // On success the old block is consumed, so the test never frees it. Bytes beyond the old size
    // are zeroed.
    auto* grown = static_cast<UINT8*>(ReallocatePoolCopy(small, 4, 8));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::memcmp(grown, "abcd\0\0\0\0", 8), 0);
    auto* shrunk = static_cast<UINT8*>(ReallocatePoolCopy(grown, 8, 2));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(std::memcmp(shrunk, "ab", 2), 0);
    firmware.FailAllocationsAfter(0);
    // On failure the old block still belongs to the caller, so the result must not overwrite the
    // only pointer to it.
    EXPECT_EQ(ReallocatePoolCopy(shrunk, 2, 64), nullptr);
    EXPECT_EQ(std::memcmp(shrunk, "ab", 2), 0);  // kept on failure
    // Lifts the injected failure.
    firmware.FailAllocationsAfter(-1);
    FreePoolAndClear(&shrunk);
}

TEST_F(CoreHelpers, StripEscapeSequencesRemovesEveryColourEscape) {
    // An escape may start with the real character 0x1B or with the four typed characters \x1b,
    // both followed by '['. One cut off by the end of the text is dropped as well, while a partial
    // start such as "\x1" or a bare "[m" is ordinary text.
    struct Case {
        const CHAR16* text;
        const CHAR16* expected;
    } cases[] = {
        {u"\x1b[1;37;40m\x1b[0;30;47mX", u"X"},
        {u"a\\x1b[1;31;40mb\\x1b[0mc", u"abc"},
        {u"keep \\x1 and [m", u"keep \\x1 and [m"},
        {u"cut\x1b[1;3", u"cut"},
        {u"cut\\x1b[", u"cut"},
        {u"", u""},
    };
    for (auto& c : cases) {
        CHAR16* stripped = StripEscapeSequences(c.text);
        // Even an empty text yields an allocated string; null comes back only for a null argument
        // or a failure.
        ASSERT_NE(stripped, nullptr);
        EXPECT_EQ(Text(stripped), c.expected) << std::string(c.text, c.text + StringLength(c.text));
        FreePoolAndClear(&stripped);
    }
    EXPECT_EQ(StripEscapeSequences(nullptr), nullptr);
}

}  // namespace
