#include "core/password_encode.h"

#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/sha256.h>

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "uefi/protocol/rng.h"

namespace {

constexpr UINT32 kSaltAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
static_assert(sizeof(kPasswordEncodingMarker) + kPasswordKeySize == kPasswordSlotSize);

UINT8 gSalt[kPasswordSaltSize];
bool gSaltLoaded = false;

VOID Wipe(VOID* buffer, UINTN length) {
    volatile UINT8* p = static_cast<volatile UINT8*>(buffer);
    for (UINTN i = 0; i < length; i++)
        p[i] = 0;
}

VOID FillFailed(VOID* buffer, UINTN length) {
    volatile UINT8* p = static_cast<volatile UINT8*>(buffer);
    for (UINTN i = 0; i < length; i++)
        p[i] = kPasswordFailedSlotByte;
}

bool BytesEqual(const UINT8* a, const UINT8* b, UINTN length) {
    const auto* x = static_cast<const volatile UINT8*>(a);
    const auto* y = static_cast<const volatile UINT8*>(b);
    UINT8 difference = 0;
    for (UINTN i = 0; i < length; i++)
        difference = UINT8(difference | (x[i] ^ y[i]));
    return difference == 0;
}

bool IsZero(const UINT8* bytes, UINTN length) {
    UINT8 any = 0;
    for (UINTN i = 0; i < length; i++)
        any = UINT8(any | bytes[i]);
    return any == 0;
}

bool CpuHasRdrand() {
    UINT32 eax = 1, ebx, ecx, edx;
    __asm__ volatile("cpuid" : "+a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "c"(0));
    return (ecx >> 30) & 1;
}

bool HardwareRdrand(UINT64* value) {
    UINT64 random;
    UINT8 ok;
    __asm__ volatile("rdrand %0\n\tsetc %1" : "=&r"(random), "=q"(ok) : : "cc");
    *value = random;
    return ok != 0;
}

bool (*gRandomStep)(UINT64*) = nullptr;

bool Rdrand64(UINT64* value) {
    bool (*step)(UINT64*) = gRandomStep ? gRandomStep : HardwareRdrand;
    // The instruction may come back empty-handed under load; a few retries are the norm.
    // A unit that has failed can report success with all ones (or all zeros) every time:
    // such output is no random number and is retried like a failure.
    for (int attempt = 0; attempt < 10; attempt++) {
        UINT64 random = 0;
        if (step(&random) && random != 0 && random != ~UINT64(0)) {
            *value = random;
            return true;
        }
    }
    return false;
}

UINT64 ReadTimeStampCounter() {
    UINT32 low, high;
    __asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
    return (UINT64(high) << 32) | low;
}

// 32 random bytes: EFI_RNG_PROTOCOL when the firmware has one, else RDRAND, else (a weak
// last resort, for boards with neither) SHA-256 over the monotonic count, the time and the
// cycle counter. The salt is not a secret; it only needs to differ between machines.
VOID MakeSalt(UINT8 out[kPasswordSaltSize]) {
    EFI_RNG_PROTOCOL* rng = nullptr;
    if (!IsError(gBS->LocateProtocol(&kRngProtocolGuid, nullptr, reinterpret_cast<VOID**>(&rng))) && rng &&
        !IsError(rng->GetRNG(rng, nullptr, kPasswordSaltSize, out)))
        return;
    if (gRandomStep || CpuHasRdrand()) {
        bool ok = true;
        for (UINTN i = 0; i < kPasswordSaltSize && ok; i += 8) {
            UINT64 value = 0;
            ok = Rdrand64(&value);
            MoveBytes(out + i, &value, 8);
        }
        if (ok)
            return;
    }
    struct {
        UINT64 count;
        EFI_TIME time;
        UINT64 cycles;
        const VOID* stack;
    } seed = {};
    // Each source only adds to the seed: one that fails leaves its field zero.
    if (gBS->GetNextMonotonicCount)
        (void)gBS->GetNextMonotonicCount(&seed.count);
    if (gRT->GetTime)
        (void)gRT->GetTime(&seed.time, nullptr);
    seed.cycles = ReadTimeStampCounter();
    seed.stack = &seed;
    (void)mbedtls_sha256_ret(reinterpret_cast<const unsigned char*>(&seed), sizeof(seed), out, 0);
}

// The machine's salt, created on first use. It is replaced only when it is absent or plainly
// not ours (the wrong size, or other attributes: only boot-service code can write ours);
// any other failure to read it is returned and nothing is rewritten, so that a passing
// device error never orphans the stored passwords. A salt that was lost anyway is found
// out through the check value in each slot.
EFI_STATUS LoadSalt() {
    if (gSaltLoaded)
        return EFI_SUCCESS;
    UINT8 salt[kPasswordSaltSize];
    UINTN size = sizeof(salt);
    UINT32 attributes = 0;
    EFI_STATUS status = gRT->GetVariable(kPasswordSaltVariableName, &kPasswordSaltVariableGuid, &attributes, &size, salt);
    if (status == EFI_SUCCESS && size == sizeof(salt) && attributes == kSaltAttributes) {
        MoveBytes(gSalt, salt, sizeof(salt));
        gSaltLoaded = true;
        return EFI_SUCCESS;
    }
    const bool malformed = status == EFI_SUCCESS || status == EFI_BUFFER_TOO_SMALL;
    if (!malformed && status != EFI_NOT_FOUND)
        return status;
    if (malformed)
        // The write below replaces it.
        (void)gRT->SetVariable(kPasswordSaltVariableName, &kPasswordSaltVariableGuid, 0, 0, nullptr);
    MakeSalt(salt);
    RETURN_IF_ERROR(gRT->SetVariable(kPasswordSaltVariableName, &kPasswordSaltVariableGuid, kSaltAttributes, sizeof(salt), salt));
    MoveBytes(gSalt, salt, sizeof(salt));
    gSaltLoaded = true;
    return EFI_SUCCESS;
}

// The salt's check value kept in a version-2 marker.
UINT8 SaltCheck() {
    UINT8 digest[32];
    (void)mbedtls_sha256_ret(gSalt, sizeof(gSalt), digest, 0);
    const UINT8 check = digest[0];
    Wipe(digest, sizeof(digest));
    return check;
}

EFI_STATUS DeriveKey(const UINT8* text, UINTN textBytes, UINT32 iterations, UINT8 key[kPasswordKeySize]) {
    const mbedtls_md_info_t* sha256 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
    if (!sha256)
        return EFI_UNSUPPORTED;
    mbedtls_md_context_t context;
    mbedtls_md_init(&context);
    EFI_STATUS status = EFI_OUT_OF_RESOURCES;
    if (mbedtls_md_setup(&context, sha256, /*hmac=*/1) == 0) {
        status = mbedtls_pkcs5_pbkdf2_hmac(&context, text, textBytes, gSalt, sizeof(gSalt), iterations,
                                           kPasswordKeySize, key) == 0
                     ? EFI_SUCCESS
                     : EFI_DEVICE_ERROR;
    }
    mbedtls_md_free(&context);
    return status;
}

}  // namespace

EFI_STATUS EncodePasswordText(VOID* buffer, UINTN byteLength) {
    if (!buffer)
        return EFI_INVALID_PARAMETER;
    auto* bytes = static_cast<UINT8*>(buffer);
    if (byteLength < kPasswordSlotSize) {
        Wipe(bytes, byteLength);
        FillFailed(bytes, byteLength);
        return EFI_BUFFER_TOO_SMALL;
    }
    // Whole 16-bit units only; the buffer need not be aligned for CHAR16.
    UINTN units = byteLength / 2;
    UINTN textUnits = 0;
    for (UINTN i = 0; i < units; i++) {
        UINT8 low = bytes[2 * i], high = bytes[2 * i + 1];
        if (textUnits == i && (low || high))
            textUnits = i + 1;
    }
    if (textUnits == 0) {
        Wipe(bytes, byteLength);
        return EFI_SUCCESS;
    }
    UINT8 slot[kPasswordSlotSize];
    MoveBytes(slot, kPasswordEncodingMarkerV3, sizeof(kPasswordEncodingMarkerV3));
    EFI_STATUS status = LoadSalt();
    if (!IsError(status)) {
        slot[kPasswordSaltCheckOffset] = SaltCheck();
        status = DeriveKey(bytes, textUnits * 2, kPasswordKdfIterationsV3, slot + sizeof(kPasswordEncodingMarker));
    }
    Wipe(bytes, byteLength);
    if (!IsError(status))
        MoveBytes(bytes, slot, sizeof(slot));
    else
        FillFailed(bytes, kPasswordSlotSize);
    Wipe(slot, sizeof(slot));
    return status;
}

EFI_STATUS EncodePasswordSlot(const CHAR16* text, UINT8* outSlot) {
    if (!outSlot)
        return EFI_INVALID_PARAMETER;
    FillFailed(outSlot, kPasswordSlotSize);
    if (!text)
        return EFI_INVALID_PARAMETER;
    UINTN length = 0;
    while (length <= kPasswordMaxLength && text[length])
        length++;
    if (length > kPasswordMaxLength)
        return EFI_BAD_BUFFER_SIZE;
    UINT8 buffer[kPasswordSlotSize] = {};
    MoveBytes(buffer, text, length * sizeof(CHAR16));
    const EFI_STATUS status = EncodePasswordText(buffer, sizeof(buffer));
    MoveBytes(outSlot, buffer, sizeof(buffer));
    Wipe(buffer, sizeof(buffer));
    return status;
}

namespace {

// The key of versions 1 and 2: the upper-cased text up to its terminator, the older rounds.
EFI_STATUS LegacyKey(const CHAR16* text, UINT8 key[kPasswordKeySize]) {
    UINT8 upper[kPasswordSlotSize] = {};
    UINTN length = 0;
    while (length <= kPasswordMaxLength && text[length])
        length++;
    if (length > kPasswordMaxLength)
        return EFI_BAD_BUFFER_SIZE;
    for (UINTN j = 0; j < length; j++) {
        const UINT16 unit = UINT16(CharToUpper(text[j]));
        upper[2 * j] = UINT8(unit);
        upper[2 * j + 1] = UINT8(unit >> 8);
    }
    EFI_STATUS status = LoadSalt();
    if (!IsError(status))
        status = DeriveKey(upper, length * 2, kPasswordKdfIterations, key);
    Wipe(upper, sizeof(upper));
    return status;
}

// The two forms earlier firmware stored: the upper-cased text, zero-filled, and that text
// with unit j (from 1) mixed with the low 16 bits of j x the build's multiplier. False for a
// text that does not fit a slot.
bool LegacyForms(const CHAR16* text, UINT8* outUpper, UINT8* outMixed) {
    ZeroBytes(outUpper, kPasswordSlotSize);
    UINTN length = 0;
    while (length <= kPasswordMaxLength && text[length])
        length++;
    if (length > kPasswordMaxLength)
        return false;
    for (UINTN j = 0; j < kPasswordMaxLength; j++) {
        const UINT16 unit = j < length ? UINT16(CharToUpper(text[j])) : 0;
        const UINT16 mixed = UINT16(unit ^ UINT16((j + 1) * kPasswordLegacyMultiplier));
        outUpper[2 * j] = UINT8(unit);
        outUpper[2 * j + 1] = UINT8(unit >> 8);
        outMixed[2 * j] = UINT8(mixed);
        outMixed[2 * j + 1] = UINT8(mixed >> 8);
    }
    return true;
}

}  // namespace

EFI_STATUS MatchPasswordSlot(const CHAR16* text, const UINT8* storedSlot, BOOLEAN* outMatched,
                             UINT8* outRewrittenSlot, BOOLEAN* outRewrite) {
    if (outMatched)
        *outMatched = FALSE;
    if (outRewrite)
        *outRewrite = FALSE;
    if (!text || !storedSlot || !outMatched)
        return EFI_INVALID_PARAMETER;
    // No password stored: only no text opens it.
    if (IsZero(storedSlot, kPasswordSlotSize)) {
        *outMatched = text[0] == 0;
        return EFI_SUCCESS;
    }
    UINT8 typed[kPasswordSlotSize];
    const bool version3 = BytesEqual(storedSlot, kPasswordEncodingMarkerV3, sizeof(kPasswordEncodingMarkerV3));
    const bool version2 = BytesEqual(storedSlot, kPasswordEncodingMarkerV2, sizeof(kPasswordEncodingMarkerV2));
    const bool version1 = BytesEqual(storedSlot, kPasswordEncodingMarker, sizeof(kPasswordEncodingMarker));
    bool matched = false;
    EFI_STATUS status = EFI_SUCCESS;
    if (version3) {
        status = EncodePasswordSlot(text, typed);
        if (!IsError(status) && typed[kPasswordSaltCheckOffset] != storedSlot[kPasswordSaltCheckOffset])
            status = EFI_SECURITY_VIOLATION;
        if (!IsError(status))
            matched = BytesEqual(typed + sizeof(kPasswordEncodingMarker), storedSlot + sizeof(kPasswordEncodingMarker),
                                 kPasswordKeySize);
    } else if (version2 || version1) {
        UINT8 key[kPasswordKeySize];
        status = LegacyKey(text, key);
        if (!IsError(status) && version2 && SaltCheck() != storedSlot[kPasswordSaltCheckOffset])
            status = EFI_SECURITY_VIOLATION;
        if (!IsError(status))
            matched = BytesEqual(key, storedSlot + sizeof(kPasswordEncodingMarker), kPasswordKeySize);
        Wipe(key, sizeof(key));
        // Keys of the older rounds and the upper-cased text are sealed again as version 3.
        if (matched) {
            status = EncodePasswordSlot(text, typed);
            if (IsError(status))
                matched = false;
            else if (outRewrittenSlot && outRewrite) {
                MoveBytes(outRewrittenSlot, typed, sizeof(typed));
                *outRewrite = TRUE;
            }
        }
    } else {
        UINT8 upper[kPasswordSlotSize], mixed[kPasswordSlotSize];
        if (LegacyForms(text, upper, mixed))
        {
            // Both forms are always compared, so the time taken says nothing of which one held.
            const bool upperMatches = BytesEqual(upper, storedSlot, kPasswordSlotSize);
            const bool mixedMatches = BytesEqual(mixed, storedSlot, kPasswordSlotSize);
            matched = upperMatches || mixedMatches;
        }
        Wipe(upper, sizeof(upper));
        Wipe(mixed, sizeof(mixed));
        // Accepted once, in the one-way form from now on; without that form, not at all.
        if (matched) {
            status = EncodePasswordSlot(text, typed);
            if (IsError(status))
                matched = false;
            else if (outRewrittenSlot && outRewrite) {
                MoveBytes(outRewrittenSlot, typed, sizeof(typed));
                *outRewrite = TRUE;
            }
        }
    }
    Wipe(typed, sizeof(typed));
    *outMatched = matched && !IsError(status);
    return status;
}

EFI_STATUS EncodePasswordTextHook(UINTN buffer, UINTN byteLength) {
    return EncodePasswordText(reinterpret_cast<VOID*>(buffer), byteLength);
}

BOOLEAN PasswordSlotsEqual(const VOID* a, const VOID* b) {
    if (!a || !b)
        return FALSE;
    return BytesEqual(static_cast<const UINT8*>(a), static_cast<const UINT8*>(b), kPasswordSlotSize);
}

VOID ForgetPasswordSalt() {
    Wipe(gSalt, sizeof(gSalt));
    gSaltLoaded = false;
}

VOID ResetPasswordEncodeState() {
    Wipe(gSalt, sizeof(gSalt));
    gSaltLoaded = false;
    gRandomStep = nullptr;
}

VOID UseRandomInstruction(bool (*step)(UINT64* value)) { gRandomStep = step; }
