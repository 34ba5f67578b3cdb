// The board's platform hook members on the host firmware: a pending reset, the console-ready
// group signalled once input exists, the boot-option save counter, and the secure-boot key
// statuses with the signature-list checks they rest on.
#include <gtest/gtest.h>

#include <vector>

#include "platform/board/platform_hooks.h"
#include "platform/board/platform_protocols.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "uefi/global_variable.h"
#include "support/subsystem_reset.h"

namespace {

using Bytes = std::vector<uint8_t>;
const EFI_GUID kImageSecurity = {0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};
const EFI_GUID kSecureBootSetup = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
const EFI_GUID kSha256Type = {0xC1C41626, 0x504C, 0x4092, {0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28}};
const EFI_GUID kConsoleReadyGroup = {0x1BB13967, 0x8B24, 0x411B, {0x98, 0x28, 0x18, 0xD2, 0x85, 0xA9, 0xCC, 0x4D}};

// An EFI_SIGNATURE_LIST of `count` SHA-256 signatures (16-byte owner + 32-byte hash).
Bytes List(uint8_t fill, size_t count, const EFI_GUID& type = kSha256Type, uint32_t headerSize = 0) {
    Bytes out(reinterpret_cast<const uint8_t*>(&type), reinterpret_cast<const uint8_t*>(&type) + 16);
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
    };
    put32(uint32_t(28 + count * 48));
    put32(headerSize);
    put32(48);
    out.insert(out.end(), count * 48, fill);
    return out;
}
Bytes Cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

class PlatformHooksTest : public ::testing::Test {
protected:
    host::HostFirmware mFirmware;
    void TearDown() override { ResetSubsystems(); }
};

TEST_F(PlatformHooksTest, APendingResetRequestResetsColdOnce) {
    RESET_REQUEST_RECORD request = {1, 0};
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&kResetRequestProtocolGuid), EFI_NATIVE_INTERFACE, &request),
              EFI_SUCCESS);
    (void)PendingResetHook();
    ASSERT_EQ(mFirmware.ResetRequests().size(), 1u);
    EXPECT_EQ(mFirmware.ResetRequests()[0].type, EfiResetCold);
    EXPECT_EQ(request.Pending, 0);
    (void)PendingResetHook();
    EXPECT_EQ(mFirmware.ResetRequests().size(), 1u);
}

int gReadySignals = 0;
VOID EFIAPI CountReady(EFI_EVENT, VOID*) { gReadySignals++; }

// Without console input the group waits for the first text input, and is signalled once.
TEST_F(PlatformHooksTest, TheConsoleReadyGroupWaitsForInputAndIsSignalledOnce) {
    EFI_EVENT listener = nullptr;
    ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountReady, nullptr, &kConsoleReadyGroup, &listener),
              EFI_SUCCESS);
    gReadySignals = 0;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* conIn = gST->ConIn;
    gST->ConIn = nullptr;
    ASSERT_EQ(SignalConsoleReadyGroup(), EFI_SUCCESS);
    EXPECT_EQ(gReadySignals, 0);
    gST->ConIn = conIn;
    EFI_HANDLE input = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&input, const_cast<EFI_GUID*>(&kSimpleTextInputProtocolGuid), EFI_NATIVE_INTERFACE, conIn),
              EFI_SUCCESS);
    EXPECT_EQ(gReadySignals, 1);
    EFI_HANDLE second = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&second, const_cast<EFI_GUID*>(&kSimpleTextInputProtocolGuid), EFI_NATIVE_INTERFACE, conIn),
              EFI_SUCCESS);
    EXPECT_EQ(gReadySignals, 1);
    (void)gBS->CloseEvent(listener);
}

TEST_F(PlatformHooksTest, TheSaveCounterCountsUpFromAnUnreadableValue) {
    const EFI_GUID guid = {0x81C76078, 0xBFDE, 0x4368, {0x97, 0x90, 0x57, 0x09, 0x14, 0xC0, 0x1A, 0x65}};
    mFirmware.SeedVariable(u"SetUpdateCountVar", guid, 7, {1, 2});  // the wrong size
    ASSERT_EQ(CountBootOptionSavesHook(), EFI_SUCCESS);
    ASSERT_EQ(CountBootOptionSavesHook(), EFI_SUCCESS);
    EXPECT_EQ(mFirmware.FindVariable(u"SetUpdateCountVar", guid)->data, (Bytes{2, 0, 0, 0}));
}

TEST_F(PlatformHooksTest, SignatureListsAreCheckedBeforeTheyAreCounted) {
    struct Case {
        const char* name;
        Bytes data;
        EFI_STATUS status;
        UINTN count;
    };
    Bytes shortList = List(1, 1);
    shortList[16] = 44;
    Bytes zeroSignature = List(1, 1);
    zeroSignature[24] = 0;
    const EFI_GUID unknown = {1, 2, 3, {4}};
    Bytes cut = List(1, 2);
    cut.resize(cut.size() - 10);
    const Case cases[] = {
        {"two lists", Cat(List(1, 2), List(2, 1)), EFI_SUCCESS, 3},
        {"an unknown type", List(1, 1, unknown), EFI_SECURITY_VIOLATION, 0},
        {"a list below 45 bytes", shortList, EFI_SECURITY_VIOLATION, 0},
        {"a header", List(1, 1, kSha256Type, 4), EFI_SECURITY_VIOLATION, 0},
        {"a signature size of 0", zeroSignature, EFI_SECURITY_VIOLATION, 0},
        {"a list past the end", cut, EFI_SECURITY_VIOLATION, 0},
        {"nothing", Bytes(10, 0), EFI_SECURITY_VIOLATION, 0},
    };
    for (const Case& c : cases) {
        UINTN count = 0;
        EXPECT_EQ(CountSignatureListEntries(c.data.data(), c.data.size(), &count), c.status) << c.name;
        if (c.status == EFI_SUCCESS)
            EXPECT_EQ(count, c.count) << c.name;
    }
    UINTN count = 0;
    EXPECT_EQ(CountSignatureListEntries(nullptr, 0, &count), EFI_SECURITY_VIOLATION);
}

// PK equal to PKDefault gives 2, db holding dbDefault and one more list 3, a present dbx 1;
// a malformed KEK stops the member before anything is written.
TEST_F(PlatformHooksTest, KeyStatusesAgainstTheirDefaults) {
    mFirmware.SeedVariable(u"PK", kGlobalVariableGuid, 7, List(5, 1));
    mFirmware.SeedVariable(u"PKDefault", kGlobalVariableGuid, 7, List(5, 1));
    mFirmware.SeedVariable(u"db", kImageSecurity, 7, Cat(List(6, 1), List(7, 1)));
    mFirmware.SeedVariable(u"dbDefault", kGlobalVariableGuid, 7, List(6, 1));
    mFirmware.SeedVariable(u"dbx", kImageSecurity, 7, List(8, 1));
    ASSERT_EQ(UpdateSecureVarPresentHook(), EFI_SUCCESS);
    auto present = mFirmware.FindVariable(u"SecureVarPresent", kSecureBootSetup);
    ASSERT_TRUE(present);
    EXPECT_EQ(present->data, (Bytes{1, 0, 0, 3, 0, 2}));

    Bytes bad = List(9, 1);
    bad[20] = 1;
    mFirmware.SeedVariable(u"KEK", kGlobalVariableGuid, 7, bad);
    mFirmware.SeedVariable(u"SecureVarPresent", kSecureBootSetup, 2, {9});
    EXPECT_EQ(UpdateSecureVarPresentHook(), EFI_SECURITY_VIOLATION);
    EXPECT_EQ(mFirmware.FindVariable(u"SecureVarPresent", kSecureBootSetup)->data, (Bytes{9}));
}

}  // namespace
