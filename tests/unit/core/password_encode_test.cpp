#include "core/password_encode.h"

#include <gtest/gtest.h>

#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/sha256.h>

#include <algorithm>
#include <functional>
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
    std::optional<host::HostFirmware::Variable> Salt() { return firmware.FindVariable(u"PasswordSalt", kPasswordSaltVariableGuid); }
    host::HostFirmware firmware;
};

TEST_F(PasswordEncode, SlotIsTheMarkerAndThePbkdf2KeyOfTheTextAsTyped) {
    EFI_RNG_PROTOCOL rng = {nullptr, FixedRng};
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kRngProtocolGuid, EFI_NATIVE_INTERFACE, &rng), EFI_SUCCESS);
    auto slot = Encode(u"Secret1");

    // The salt came from the RNG protocol and is kept non-volatile, boot service only.
    auto salt = Salt();
    ASSERT_TRUE(salt);
    EXPECT_EQ(salt->attributes, UINT32(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS));
    ASSERT_EQ(salt->data.size(), kPasswordSaltSize);
    EXPECT_EQ(salt->data[0], 0xA0);
    EXPECT_EQ(salt->data[31], 0xBF);

    // Oracle: the library's PBKDF2 over "Secret1" in UCS-2 with that salt, the build's
    // version-3 rounds.
    std::u16string upper = u"Secret1";
    UINT8 expected[32];
    mbedtls_md_context_t context;
    mbedtls_md_init(&context);
    ASSERT_EQ(mbedtls_md_setup(&context, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1), 0);
    ASSERT_EQ(mbedtls_pkcs5_pbkdf2_hmac(&context, reinterpret_cast<const UINT8*>(upper.data()), upper.size() * 2,
                                        salt->data.data(), 32, kPasswordKdfIterationsV3, 32, expected),
              0);
    mbedtls_md_free(&context);
    // The version-3 marker ends with the first byte of the salt's SHA-256.
    UINT8 saltDigest[32];
    ASSERT_EQ(mbedtls_sha256_ret(salt->data.data(), 32, saltDigest, 0), 0);
    EXPECT_EQ(std::memcmp(slot.data(), kPasswordEncodingMarkerV3, 7), 0);
    EXPECT_EQ(slot[7], saltDigest[0]);
    EXPECT_EQ(std::memcmp(slot.data() + 8, expected, 32), 0);
}

TEST_F(PasswordEncode, ComparingEncodedSlotsMatchesTheSameTextOnly) {
    auto stored = Encode(u"Admin");
    EXPECT_TRUE(PasswordSlotsEqual(stored.data(), Encode(u"Admin").data()));
    // Case counts: the text is no longer upper-cased before its key is made.
    EXPECT_FALSE(PasswordSlotsEqual(stored.data(), Encode(u"admin").data()));
    EXPECT_FALSE(PasswordSlotsEqual(stored.data(), Encode(u"ADMIN").data()));
    EXPECT_FALSE(PasswordSlotsEqual(stored.data(), Encode(u"Admin2").data()));
    // The plain text is gone from the slot.
    EXPECT_EQ(std::search(stored.begin(), stored.end(), Slot(u"Admin").begin(), Slot(u"Admin").begin() + 10), stored.end());
    // The salt is created once and kept: a fresh start reads the same one back.
    ResetPasswordEncodeState();
    EXPECT_TRUE(PasswordSlotsEqual(stored.data(), Encode(u"Admin").data()));
}

TEST_F(PasswordEncode, BufferSizesAndEmptyText) {
    // A longer buffer: the 40 slot bytes, zeros after; an odd trailing byte is not text.
    auto longer = Encode(u"pw", 47);
    EXPECT_TRUE(PasswordSlotsEqual(longer.data(), Encode(u"pw").data()));
    EXPECT_EQ(std::vector<UINT8>(longer.begin() + 40, longer.end()), std::vector<UINT8>(7, 0));
    // A buffer shorter than the slot holds no encoding, and never reads as "no password";
    // nothing past it is touched.
    std::vector<UINT8> shortBuffer = Slot(u"pw", 48);
    shortBuffer[20] = 0x5A;
    EXPECT_EQ(EncodePasswordText(shortBuffer.data(), 20), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(std::vector<UINT8>(shortBuffer.begin(), shortBuffer.begin() + 20), std::vector<UINT8>(20, 0xFF));
    EXPECT_EQ(shortBuffer[20], 0x5A);
    // No text stays "no password": all zero.
    EXPECT_EQ(Encode(u""), std::vector<UINT8>(40, 0));
    // Units after the terminator do not count.
    auto tail = Slot(u"pw");
    tail[10] = 'x';
    ASSERT_EQ(EncodePasswordText(tail.data(), tail.size()), EFI_SUCCESS);
    EXPECT_TRUE(PasswordSlotsEqual(tail.data(), Encode(u"pw").data()));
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
        firmware.SeedVariable(u"PasswordSalt", kPasswordSaltVariableGuid, c.attributes, foreign);
        auto slot = Slot(u"x");
        EXPECT_EQ(EncodePasswordText(slot.data(), slot.size()), EFI_SUCCESS) << c.size;
        auto salt = Salt();
        ASSERT_TRUE(salt);
        EXPECT_EQ(salt->attributes, UINT32(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS));
        ASSERT_EQ(salt->data.size(), kPasswordSaltSize);
        EXPECT_NE(salt->data, std::vector<UINT8>(kPasswordSaltSize, 1));
    }
}

TEST_F(PasswordEncode, FailuresLeaveASlotThatIsNeitherNoPasswordNorAnyStoredOne) {
    // A salt that can be neither read nor made: no encoding at all, rather than one with
    // a salt that the next boot would not have.
    auto stored = Encode(u"secret");
    ResetPasswordEncodeState();
    ASSERT_EQ(gRT->SetVariable(u"PasswordSalt", &kPasswordSaltVariableGuid, 0, 0, nullptr), EFI_SUCCESS);
    firmware.FailSetVariable(EFI_OUT_OF_RESOURCES);
    UINT8 slot[kPasswordSlotSize];
    EXPECT_EQ(EncodePasswordSlot(u"secret", slot), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(std::vector<UINT8>(slot, slot + 40), std::vector<UINT8>(40, 0xFF));
    EXPECT_FALSE(PasswordSlotsEqual(stored.data(), slot));
    BOOLEAN matched = TRUE;
    EXPECT_EQ(MatchPasswordSlot(u"secret", stored.data(), &matched, nullptr, nullptr), EFI_OUT_OF_RESOURCES);
    EXPECT_FALSE(matched);
    firmware.FailSetVariable(EFI_SUCCESS);

    // The system's call always fills a whole slot: a text longer than a slot holds is
    // refused, never cut or blanked.
    EXPECT_EQ(EncodePasswordSlot(u"123456789012345678901", slot), EFI_BAD_BUFFER_SIZE);
    EXPECT_EQ(std::vector<UINT8>(slot, slot + 40), std::vector<UINT8>(40, 0xFF));
    EXPECT_EQ(EncodePasswordSlot(u"", slot), EFI_SUCCESS);
    EXPECT_EQ(std::vector<UINT8>(slot, slot + 40), std::vector<UINT8>(40, 0));
}

// The two forms earlier firmware stored, worked out by hand for "Pw1".
std::vector<UINT8> UpperForm() { return Slot(u"PW1"); }
std::vector<UINT8> MixedForm() {
    std::vector<UINT8> slot = UpperForm();
    for (size_t j = 0; j < 20; j++) {
        const UINT16 unit = UINT16(slot[2 * j] | slot[2 * j + 1] << 8) ^ UINT16((j + 1) * kPasswordLegacyMultiplier);
        slot[2 * j] = UINT8(unit);
        slot[2 * j + 1] = UINT8(unit >> 8);
    }
    return slot;
}

// A version-2 slot as earlier builds sealed it: the key of the upper-cased text with the
// older rounds, the salt check.
std::vector<UINT8> VersionTwo(const std::u16string& upper, const std::vector<UINT8>& salt) {
    std::vector<UINT8> slot(kPasswordKeySize + 8);
    std::memcpy(slot.data(), kPasswordEncodingMarkerV2, 7);
    UINT8 digest[32];
    EXPECT_EQ(mbedtls_sha256_ret(salt.data(), 32, digest, 0), 0);
    slot[7] = digest[0];
    mbedtls_md_context_t context;
    mbedtls_md_init(&context);
    EXPECT_EQ(mbedtls_md_setup(&context, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1), 0);
    EXPECT_EQ(mbedtls_pkcs5_pbkdf2_hmac(&context, reinterpret_cast<const UINT8*>(upper.data()), upper.size() * 2,
                                        salt.data(), 32, kPasswordKdfIterations, 32, slot.data() + 8),
              0);
    mbedtls_md_free(&context);
    return slot;
}

TEST_F(PasswordEncode, OldSlotsMatchOnceAndComeBackInTheOneWayForm) {
    const auto versionThree = Encode(u"pW1");  // what the typed text seals to now
    const auto salt = Salt();
    ASSERT_TRUE(salt);
    // Versions 1 and 2: the key of the upper-cased text ("PW1"), the old marker or the salt check.
    const auto versionTwo = VersionTwo(u"PW1", salt->data);
    std::vector<UINT8> versionOne = versionTwo;
    std::memcpy(versionOne.data(), kPasswordEncodingMarker, 8);
    struct Case {
        const char* what;
        std::vector<UINT8> stored;
        bool rewritten;
    } cases[] = {
        {"upper-cased text", UpperForm(), true},
        {"mixed form", MixedForm(), true},
        {"version 1", versionOne, true},
        {"version 2", versionTwo, true},
        {"version 3", versionThree, false},
    };
    for (const Case& c : cases) {
        UINT8 sealed[kPasswordSlotSize] = {};
        BOOLEAN matched = FALSE, rewrite = FALSE;
        EXPECT_EQ(MatchPasswordSlot(u"pW1", c.stored.data(), &matched, sealed, &rewrite), EFI_SUCCESS) << c.what;
        EXPECT_TRUE(matched) << c.what;
        EXPECT_EQ(bool(rewrite), c.rewritten) << c.what;
        if (rewrite)
            EXPECT_TRUE(PasswordSlotsEqual(sealed, versionThree.data())) << c.what;
        EXPECT_EQ(MatchPasswordSlot(u"Pw2", c.stored.data(), &matched, sealed, &rewrite), EFI_SUCCESS) << c.what;
        EXPECT_FALSE(matched) << c.what;
        EXPECT_FALSE(rewrite) << c.what;
    }
    // An empty slot is opened by no text only.
    const std::vector<UINT8> empty(40, 0);
    BOOLEAN matched = FALSE;
    EXPECT_EQ(MatchPasswordSlot(u"", empty.data(), &matched, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_TRUE(matched);
    EXPECT_EQ(MatchPasswordSlot(u"x", empty.data(), &matched, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_FALSE(matched);
}

TEST_F(PasswordEncode, SaltFaultsNeverReplaceItSilently) {
    constexpr UINT32 kOurs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    struct Case {
        const char* what;
        std::function<void(host::HostFirmware&, const std::vector<UINT8>&)> fault;
        EFI_STATUS status;  // of the check with the right password
        bool replaced;
    } cases[] = {
        {"read error", [](host::HostFirmware& f, const std::vector<UINT8>&) { f.FailGetVariable(EFI_DEVICE_ERROR, u"PasswordSalt"); },
         EFI_DEVICE_ERROR, false},
        {"wrong size",
         [](host::HostFirmware& f, const std::vector<UINT8>& salt) {
             f.SeedVariable(u"PasswordSalt", kPasswordSaltVariableGuid, kOurs, std::vector<UINT8>(salt.begin(), salt.begin() + 16));
         },
         EFI_SECURITY_VIOLATION, true},
        {"wrong attributes",
         [](host::HostFirmware& f, const std::vector<UINT8>& salt) {
             f.SeedVariable(u"PasswordSalt", kPasswordSaltVariableGuid, kOurs | EFI_VARIABLE_RUNTIME_ACCESS, salt);
         },
         EFI_SECURITY_VIOLATION, true},
        {"deleted", [](host::HostFirmware&, const std::vector<UINT8>&) { (void)gRT->SetVariable(u"PasswordSalt", &kPasswordSaltVariableGuid, 0, 0, nullptr); },
         EFI_SECURITY_VIOLATION, true},
    };
    // Salts from a counting source, so that each replacement differs from the lost salt in its
    // one-byte check value on every run (random salts would share it one time in 256).
    static UINT64 sCount = 0;
    const auto counting = [](UINT64* value) {
        *value = 0x5A17000000000000ull + ++sCount;
        return true;
    };
    for (const Case& c : cases) {
        ResetPasswordEncodeState();
        UseRandomInstruction(counting);
        (void)gRT->SetVariable(u"PasswordSalt", &kPasswordSaltVariableGuid, 0, 0, nullptr);
        auto stored = Encode(u"secret");
        const auto salt = Salt()->data;
        ResetPasswordEncodeState();  // the next start
        UseRandomInstruction(counting);
        c.fault(firmware, salt);
        BOOLEAN matched = TRUE;
        EXPECT_EQ(MatchPasswordSlot(u"secret", stored.data(), &matched, nullptr, nullptr), c.status) << c.what;
        EXPECT_FALSE(matched) << c.what;
        firmware.FailGetVariable(EFI_SUCCESS);
        auto now = Salt();
        ASSERT_TRUE(now) << c.what;
        if (c.replaced)
            EXPECT_NE(now->data, salt) << c.what;
        else
            EXPECT_EQ(now->data, salt) << c.what;
        // A wrong password under the lost salt is still told apart only by the check value.
        EXPECT_EQ(MatchPasswordSlot(u"other", stored.data(), &matched, nullptr, nullptr), c.replaced ? c.status : EFI_SUCCESS)
            << c.what;
    }
}

// A processor random unit that reports success with stuck output.
int gStuckCalls = 0;
bool StuckAllOnes(UINT64* value) {
    gStuckCalls++;
    *value = ~UINT64(0);
    return true;
}
bool StuckThenGood(UINT64* value) {
    *value = gStuckCalls++ < 2 ? ~UINT64(0) : 0x0123456789ABCDEFull + UINT64(gStuckCalls);
    return true;
}

TEST_F(PasswordEncode, StuckRandomOutputIsRetriedThenLeftForTheFallback) {
    // No RNG protocol is installed: the salt comes from the processor's unit.
    gStuckCalls = 0;
    UseRandomInstruction(StuckThenGood);
    (void)Encode(u"x");
    auto salt = Salt();
    ASSERT_TRUE(salt);
    UINT64 first;
    std::memcpy(&first, salt->data.data(), 8);
    EXPECT_EQ(first, 0x0123456789ABCDEFull + 3);  // the two stuck words were dropped: the third serves

    ResetPasswordEncodeState();
    ASSERT_EQ(gRT->SetVariable(u"PasswordSalt", &kPasswordSaltVariableGuid, 0, 0, nullptr), EFI_SUCCESS);
    gStuckCalls = 0;
    UseRandomInstruction(StuckAllOnes);
    (void)Encode(u"x");
    salt = Salt();
    ASSERT_TRUE(salt);
    EXPECT_EQ(gStuckCalls, 10);  // retried, then given up
    EXPECT_NE(salt->data, std::vector<UINT8>(kPasswordSaltSize, 0xFF));
}

}  // namespace
