// The board's extended key service over the firmware's extended text input: the position
// code each key reads back with, lock keys known only by the toggle bit they change included.
#include <gtest/gtest.h>

#include "platform/board/extended_key_input/extended_key_input.h"
#include "platform/host/host_firmware.h"
#include "support/fake_input.h"

namespace {

constexpr UINT8 kValid = EFI_TOGGLE_STATE_VALID;
constexpr UINT32 kNone = 0xFFFFFFFF;

struct KEY_CASE {
    const char* what;
    UINT16 scan;
    CHAR16 character;
    UINT32 shift;
    UINT8 toggle;
    UINT32 position;
};

// One sequence read in order: each key's code depends on the toggle state of the key before.
const KEY_CASE kSequence[] = {
    {"caps lock turned on first", 0, 0, 0, kValid | EFI_CAPS_LOCK_ACTIVE, 31},
    {"a letter under caps lock", 0, u'A', 0, kValid | EFI_CAPS_LOCK_ACTIVE, 32},
    {"num lock on", 0, 0, 0, kValid | EFI_CAPS_LOCK_ACTIVE | EFI_NUM_LOCK_ACTIVE, 85},
    {"scroll lock on, as a partial key", 0, 0, EFI_SHIFT_STATE_VALID,
     kValid | EFI_KEY_STATE_EXPOSED | EFI_CAPS_LOCK_ACTIVE | EFI_NUM_LOCK_ACTIVE | EFI_SCROLL_LOCK_ACTIVE, 103},
    {"left shift alone, locks unchanged", 0, 0, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED,
     kValid | EFI_CAPS_LOCK_ACTIVE | EFI_NUM_LOCK_ACTIVE | EFI_SCROLL_LOCK_ACTIVE, 14},
    {"a key without state leaves the last state", 0, u'q', 0, 0, 49},
    {"caps lock off", 0, 0, 0, kValid | EFI_NUM_LOCK_ACTIVE | EFI_SCROLL_LOCK_ACTIVE, 31},
    {"a stateless empty key is no key", 0, 0, 0, 0, kNone},
    {"an empty key with the same locks is no key", 0, 0, 0, kValid | EFI_NUM_LOCK_ACTIVE | EFI_SCROLL_LOCK_ACTIVE,
     kNone},
    {"an arrow key keeps its code", SCAN_UP, 0, 0, kValid, 27},
};

TEST(ExtendedKeyInput, ReportsLockKeysByTheToggleBitTheyChange) {
    host::HostFirmware firmware;
    FakeKeyService input(/*extended=*/false);
    ASSERT_EQ(InstallBoardExtendedKeyInput(), EFI_SUCCESS);
    EXTENDED_KEY_INPUT_PROTOCOL* service = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(gST->ConsoleInHandle, &kExtendedKeyInputProtocolGuid, reinterpret_cast<VOID**>(&service)),
              EFI_SUCCESS);
    for (const KEY_CASE& c : kSequence)
        input.Push(c.scan, c.character, c.shift, c.toggle);
    for (const KEY_CASE& c : kSequence) {
        GUI_KEY_DATA key = {};
        ASSERT_EQ(service->ReadKey(service, &key), EFI_SUCCESS) << c.what;
        EXPECT_EQ(GetKeyPositionCode(key), c.position) << c.what;
        EXPECT_EQ(key.KeyToggleState, c.toggle) << c.what;
    }
    GUI_KEY_DATA none = {};
    EXPECT_EQ(service->ReadKey(service, &none), EFI_NOT_READY);
    EXPECT_EQ(gBS->UninstallProtocolInterface(gST->ConsoleInHandle, &kExtendedKeyInputProtocolGuid, service), EFI_SUCCESS);
}

}  // namespace
