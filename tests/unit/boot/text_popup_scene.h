// The host scene of the text popups: the system's strings, the 100 x 31 text screen and a
// key service fed from a script, one key per read (a read that finds a key is followed by
// one that finds none, so the reader's drain of queued keys takes nothing from the script).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "boot/boot_reset.h"
#include "boot/language_table.h"
#include "boot/text/text_post_popups.h"
#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/subsystem_reset.h"
#include "system/extended_key_input.h"
#include "system/post_status.h"

namespace popup_test {

// Runs popup code against a host firmware and lets a test read back what was drawn. Setup selects
// the text mode, registers the strings, allocates the screen buffers and only then installs the
// scripted key service on the console-in handle. A test queues keys, runs the code under test,
// then searches the cells and attributes of the active text screen. A derived fixture calls the
// base setup before its own steps and the base teardown after them, because the base ends by
// checking that no firmware allocation is left.
constexpr UINT16 kScanUp = 1, kScanDown = 2, kScanRight = 3, kScanLeft = 4, kScanHome = 5, kScanEnd = 6,
                 kScanF1 = 11, kScanEsc = 23;

struct Key {
    UINT16 scan;
    CHAR16 character;
    UINT32 shift = 0;
};

// The installed interface points into this object, so it must stay at one address until the
// destructor uninstalls it; the fixture therefore holds it by pointer.
class ScriptedKeys {
public:
    ScriptedKeys() {
        mShell.owner = this;
        mShell.protocol.ReadKey = Read;
        EFI_HANDLE handle = gST->ConsoleInHandle;
        EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &kExtendedKeyInputProtocolGuid, EFI_NATIVE_INTERFACE, &mShell.protocol), EFI_SUCCESS);
    }
    ~ScriptedKeys() { (void)gBS->UninstallProtocolInterface(gST->ConsoleInHandle, &kExtendedKeyInputProtocolGuid, &mShell.protocol); }
    void Push(Key key) { mKeys.push_back(key); }
    void Push(std::initializer_list<Key> keys) {
        for (const Key& key : keys)
            mKeys.push_back(key);
    }
    // Adds no Enter: a caller that wants the text submitted pushes a carriage return itself, and
    // an empty string queues nothing.
    void Type(const std::u16string& text) {
        for (char16_t c : text)
            mKeys.push_back({0, c});
    }
    size_t Pending() const { return mKeys.size(); }
    // Set when the script ran dry and the service then gave up.
    bool RanDry() const { return mRanDry; }

private:
    // The protocol must stay the first member, since Read casts the protocol pointer it receives
    // back to the Shell to find the owner.
    struct Shell {
        EXTENDED_KEY_INPUT_PROTOCOL protocol = {};
        ScriptedKeys* owner = nullptr;
    };
    static EFI_STATUS EFIAPI Read(EXTENDED_KEY_INPUT_PROTOCOL* protocol, GUI_KEY_DATA* out) {
        ScriptedKeys* self = reinterpret_cast<Shell*>(protocol)->owner;
        // With a and b queued, successive reads give a, not ready, b, not ready.
        if (self->mJustRead || self->mKeys.empty()) {
            // Only reads with an empty queue count, and each delivered key restarts the count:
            // 2000 of them in a row answer not ready, and the 2001st fails.
            self->mJustRead = false;
            // A script that ran out ends the popup instead of hanging the test.
            if (self->mKeys.empty() && ++self->mDryReads > 2000) {
                self->mRanDry = true;
                return EFI_DEVICE_ERROR;
            }
            return EFI_NOT_READY;
        }
        Key key = self->mKeys.front();
        self->mKeys.pop_front();
        *out = {};
        out->ScanCode = key.scan;
        out->UnicodeChar = key.character;
        out->KeyShiftState = key.shift;
        self->mJustRead = true;
        self->mDryReads = 0;
        return EFI_SUCCESS;
    }
    Shell mShell;
    std::deque<Key> mKeys;
    bool mJustRead = false;
    bool mRanDry = false;
    unsigned mDryReads = 0;
};

class PopupScene : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    // Held by pointer so that teardown can destroy it before the allocation check, while the
    // firmware still exists.
    std::unique_ptr<host::HostHii> hii = std::make_unique<host::HostHii>();
    std::unique_ptr<ScriptedKeys> keys;

    void SetUp() override {
        ASSERT_EQ(gST->ConOut->SetMode(gST->ConOut, 2), EFI_SUCCESS);  // 100 x 31
        ASSERT_EQ(RegisterSystemPackageList(firmware.ImageHandle()), EFI_SUCCESS);
        ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
        ASSERT_EQ(AllocateTextScreenBuffers(), EFI_SUCCESS);
        keys = std::make_unique<ScriptedKeys>();
        gPostStatus = kPostKeyWait;
    }
public:
    void TearDown() override {
        // Goes first because the destructor still needs boot services and the console handle;
        // after a setup that stopped early the pointer is null and this does nothing.
        keys.reset();
        FreeLanguageTable();
        ResetBoot();
        FreeGlyphWidthCache();
        ResetHiiAccess();
        ResetSubsystems();
        hii.reset();
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }

protected:

    // Encodes each 16-bit unit separately; the box corner 0x250C becomes the bytes E2 94 8C.
    static std::string Utf8(const std::u16string& text) {
        std::string out;
        for (char16_t c : text) {
            if (c < 0x80) {
                out += char(c);
            } else if (c < 0x800) {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            } else {
                out += char(0xE0 | (c >> 12));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            }
        }
        return out;
    }
    static std::u16string Row16(UINTN row) {
        // Cells are stored row after row, so with 100 columns row 2 starts at cell 200. The row is
        // not checked against the screen height.
        const CHAR16* cells = gActiveTextScreen->Characters + row * gTextScreenColumns;
        return std::u16string(cells, cells + gTextScreenColumns);
    }
    static std::string Row(UINTN row) { return Utf8(Row16(row)); }
    static std::string Screen() {
        std::string out;
        for (UINTN r = 0; r < gTextScreenRows; r++)
            out += Row(r) + "\n";
        return out;
    }
    static UINT8 Attribute(UINTN column, UINTN row) {
        return gActiveTextScreen->Attributes[row * gTextScreenColumns + column];
    }
    // Rows are joined with newlines, so a phrase wrapped onto a second row is not found as one
    // piece.
    static bool ScreenHas(const std::string& text) { return Screen().find(text) != std::string::npos; }
    // The box's top-left corner and width, from its frame: the first row with a corner.
    static bool FindBox(UINTN* outLeft, UINTN* outTop, UINTN* outWidth) {
        for (UINTN r = 0; r < gTextScreenRows; r++) {
            std::u16string row = Row16(r);
            size_t left = row.find(u'\u250C');
            size_t right = row.find(u'\u2510');
            // Both corners must be on the same row. The width counts both of them: corners at
            // columns 30 and 69 give 40. Without a match the outputs stay untouched.
            if (left != std::u16string::npos && right != std::u16string::npos) {
                *outLeft = left;
                *outTop = r;
                *outWidth = right - left + 1;
                return true;
            }
        }
        return false;
    }
};

}  // namespace popup_test
