#include "core/password_encode.h"

#include <gtest/gtest.h>

#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/subsystem_reset.h"
#include "uefi/protocol/rng.h"

namespace {

constexpr EFI_GUID kSaltGuid = PASSWORD_SALT_VARIABLE_GUID;
constexpr EFI_GUID kRngGuid = EFI_RNG_PROTOCOL_GUID;

std::vector<UINT8> Slot(const std::u16string& text, size_t bytes = kPasswordSlotSize) {
    std::vector<UINT8> slot(bytes, 0);
    std::memcpy(slot.data(), text.data(), std::min(bytes, text.size() * 2));
    return slot;
}

std::vector<UINT8> Encode(const std::u16string& text, size_t bytes = kPasswordSlotSize) {
    auto slot = Slot(text, bytes);
    RunHookWithArgs(HOOK_PASSWORD_ENCODE, EncodePasswordTextHook, UINTN(slot.data()), slot.size());
    return slot;
}

EFI_STATUS EFIAPI FixedRng(EFI_RNG_PROTOCOL*, const EFI_RNG_ALGORITHM*, UINTN length, UINT8* value) {
    for (UINTN i = 0; i < length; i++)
        value[i] = UINT8(0xA0 + i);
    return EFI_SUCCESS;
}

class PasswordEncode : public ::testing::Test {
protected:
    void TearDown() override {
        ResetSubsystems();
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }
    std::optional<host::HostFirmware::Variable> Salt() { return firmware.FindVariable(u"PasswordSalt", kSaltGuid); }
    host::HostFirmware firmware;
};

TEST_F(PasswordEncode, SlotIsTheMarkerAndThePbkdf2KeyOfTheUpperCasedText) {
    EFI_RNG_PROTOCOL rng = {nullptr, FixedRng};
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kRngGuid, EFI_NATIVE_INTERFACE, &rng), EFI_SUCCESS);
    auto slot = Encode(u"secret1");

    // The salt came from the RNG protocol and is kept non-volatile, boot service only.
    auto salt = Salt();
    ASSERT_TRUE(salt);
    EXPECT_EQ(salt->attributes, UINT32(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS));
    ASSERT_EQ(salt->data.size(), kPasswordSaltSize);
    EXPECT_EQ(salt->data[0], 0xA0);
    EXPECT_EQ(salt->data[31], 0xBF);

    // Oracle: the library's PBKDF2 over "SECRET1" in UCS-2 with that salt.
    std::u16string upper = u"SECRET1";
    UINT8 expected[32];
    mbedtls_md_context_t context;
    mbedtls_md_init(&context);
    ASSERT_EQ(mbedtls_md_setup(&context, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1), 0);
    ASSERT_EQ(mbedtls_pkcs5_pbkdf2_hmac(&context, reinterpret_cast<const UINT8*>(upper.data()), upper.size() * 2,
                                        salt->data.data(), 32, kPasswordKdfIterations, 32, expected),
              0);
    mbedtls_md_free(&context);
    EXPECT_EQ(std::memcmp(slot.data(), kPasswordEncodingMarker, 8), 0);
    EXPECT_EQ(std::memcmp(slot.data() + 8, expected, 32), 0);
}

TEST_F(PasswordEncode, ComparingEncodedSlotsMatchesCaseInsensitiveTextOnly) {
    auto stored = Encode(u"Admin");
    EXPECT_TRUE(PasswordSlotsEqual(stored.data(), Encode(u"admin").data()));
    EXPECT_TRUE(PasswordSlotsEqual(stored.data(), Encode(u"ADMIN").data()));
    EXPECT_FALSE(PasswordSlotsEqual(stored.data(), Encode(u"Admin2").data()));
    // The plain text is gone from the slot.
    EXPECT_EQ(std::search(stored.begin(), stored.end(), Slot(u"ADMIN").begin(), Slot(u"ADMIN").begin() + 10), stored.end());
    // The salt is created once and kept: a fresh start reads the same one back.
    ResetPasswordEncodeState();
    EXPECT_TRUE(PasswordSlotsEqual(stored.data(), Encode(u"admin").data()));
}

TEST_F(PasswordEncode, BufferSizesAndEmptyText) {
    // A longer buffer: the 40 slot bytes, zeros after; an odd trailing byte is not text.
    auto longer = Encode(u"pw", 47);
    EXPECT_TRUE(PasswordSlotsEqual(longer.data(), Encode(u"pw").data()));
    EXPECT_EQ(std::vector<UINT8>(longer.begin() + 40, longer.end()), std::vector<UINT8>(7, 0));
    // A buffer shorter than the slot holds no encoding; nothing past it is touched.
    std::vector<UINT8> shortBuffer = Slot(u"pw", 48);
    shortBuffer[20] = 0x5A;
    EXPECT_EQ(EncodePasswordText(shortBuffer.data(), 20), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(std::vector<UINT8>(shortBuffer.begin(), shortBuffer.begin() + 20), std::vector<UINT8>(20, 0));
    EXPECT_EQ(shortBuffer[20], 0x5A);
    // No text stays "no password": all zero.
    EXPECT_EQ(Encode(u""), std::vector<UINT8>(40, 0));
    // Units after the terminator do not count.
    auto tail = Slot(u"pw");
    tail[10] = 'x';
    ASSERT_EQ(EncodePasswordText(tail.data(), tail.size()), EFI_SUCCESS);
    EXPECT_TRUE(PasswordSlotsEqual(tail.data(), Encode(u"PW").data()));
}

TEST_F(PasswordEncode, AForeignSaltVariableIsReplaced) {
    // Runtime-writable, too short, too long: none is ours. The store refuses a write with
    // other attributes, so replacing one means deleting it first.
    struct Case {
        UINT32 attributes;
        size_t size;
    } cases[] = {
        {EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 32},
        {EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, 16},
        {EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, 64},
    };
    for (auto& c : cases) {
        ResetPasswordEncodeState();
        std::vector<UINT8> foreign(c.size, 1);
        firmware.SeedVariable(u"PasswordSalt", kSaltGuid, c.attributes, foreign);
        auto slot = Slot(u"x");
        EXPECT_EQ(EncodePasswordText(slot.data(), slot.size()), EFI_SUCCESS) << c.size;
        auto salt = Salt();
        ASSERT_TRUE(salt);
        EXPECT_EQ(salt->attributes, UINT32(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS));
        ASSERT_EQ(salt->data.size(), kPasswordSaltSize);
        EXPECT_NE(salt->data, std::vector<UINT8>(kPasswordSaltSize, 1));
    }
}

TEST_F(PasswordEncode, FailuresLeaveAZeroSlotThatMatchesNoInstalledPassword) {
    // A salt that can be neither read nor made: no encoding at all, rather than one with
    // a salt that the next boot would not have.
    auto stored = Encode(u"secret");
    ResetPasswordEncodeState();
    ASSERT_EQ(gRT->SetVariable(u"PasswordSalt", &kSaltGuid, 0, 0, nullptr), EFI_SUCCESS);
    firmware.FailSetVariable(EFI_OUT_OF_RESOURCES);
    auto slot = Slot(u"secret");
    EXPECT_EQ(EncodePasswordText(slot.data(), slot.size()), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(slot, std::vector<UINT8>(40, 0));
    EXPECT_FALSE(PasswordSlotsEqual(stored.data(), slot.data()));
}

}  // namespace
