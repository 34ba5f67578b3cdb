#include "core/password_encode.h"

#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/sha256.h>

#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "uefi/protocol/rng.h"

namespace {

constexpr EFI_GUID kSaltVariableGuid = PASSWORD_SALT_VARIABLE_GUID;
constexpr EFI_GUID kRngProtocolGuid = EFI_RNG_PROTOCOL_GUID;
constexpr UINT32 kSaltAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
static_assert(sizeof(kPasswordEncodingMarker) + kPasswordKeySize == kPasswordSlotSize);

UINT8 gSalt[kPasswordSaltSize];
bool gSaltLoaded = false;

VOID Wipe(VOID* buffer, UINTN length) {
    volatile UINT8* p = static_cast<volatile UINT8*>(buffer);
    for (UINTN i = 0; i < length; i++)
        p[i] = 0;
}

bool CpuHasRdrand() {
    UINT32 eax = 1, ebx, ecx, edx;
    __asm__ volatile("cpuid" : "+a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "c"(0));
    return (ecx >> 30) & 1;
}

bool Rdrand64(UINT64* value) {
    // The instruction may come back empty-handed under load; a few retries are the norm.
    for (int attempt = 0; attempt < 10; attempt++) {
        UINT64 random;
        UINT8 ok;
        __asm__ volatile("rdrand %0\n\tsetc %1" : "=&r"(random), "=q"(ok) : : "cc");
        if (ok) {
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
    if (CpuHasRdrand()) {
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
    if (gBS->GetNextMonotonicCount)
        (void)gBS->GetNextMonotonicCount(&seed.count);
    if (gRT->GetTime)
        (void)gRT->GetTime(&seed.time, nullptr);
    seed.cycles = ReadTimeStampCounter();
    seed.stack = &seed;
    (void)mbedtls_sha256_ret(reinterpret_cast<const unsigned char*>(&seed), sizeof(seed), out, 0);
}

// The machine's salt, created on first use. A salt variable of the wrong size or with
// other attributes is not ours to trust (only boot-service code can write ours): it is
// replaced, which also means passwords stored under it no longer match.
EFI_STATUS LoadSalt() {
    if (gSaltLoaded)
        return EFI_SUCCESS;
    UINT8 salt[kPasswordSaltSize];
    UINTN size = sizeof(salt);
    UINT32 attributes = 0;
    EFI_STATUS status = gRT->GetVariable(kPasswordSaltVariableName, &kSaltVariableGuid, &attributes, &size, salt);
    if (status == EFI_SUCCESS && size == sizeof(salt) && attributes == kSaltAttributes) {
        MoveBytes(gSalt, salt, sizeof(salt));
        gSaltLoaded = true;
        return EFI_SUCCESS;
    }
    if (status != EFI_NOT_FOUND)
        (void)gRT->SetVariable(kPasswordSaltVariableName, &kSaltVariableGuid, 0, 0, nullptr);
    MakeSalt(salt);
    RETURN_IF_ERROR(gRT->SetVariable(kPasswordSaltVariableName, &kSaltVariableGuid, kSaltAttributes, sizeof(salt), salt));
    MoveBytes(gSalt, salt, sizeof(salt));
    gSaltLoaded = true;
    return EFI_SUCCESS;
}

EFI_STATUS DeriveKey(const UINT8* text, UINTN textBytes, UINT8 key[kPasswordKeySize]) {
    const mbedtls_md_info_t* sha256 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
    if (!sha256)
        return EFI_UNSUPPORTED;
    mbedtls_md_context_t context;
    mbedtls_md_init(&context);
    EFI_STATUS status = EFI_OUT_OF_RESOURCES;
    if (mbedtls_md_setup(&context, sha256, /*hmac=*/1) == 0) {
        status = mbedtls_pkcs5_pbkdf2_hmac(&context, text, textBytes, gSalt, sizeof(gSalt), kPasswordKdfIterations,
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
        return EFI_BUFFER_TOO_SMALL;
    }
    // Whole 16-bit units only; the buffer need not be aligned for CHAR16.
    UINTN units = byteLength / 2;
    UINTN textUnits = 0;
    for (UINTN i = 0; i < units; i++) {
        UINT8 low = bytes[2 * i], high = bytes[2 * i + 1];
        if (high == 0 && low >= 'a' && low <= 'z')
            bytes[2 * i] = UINT8(low - 'a' + 'A');
        if (textUnits == i && (low || high))
            textUnits = i + 1;
    }
    if (textUnits == 0) {
        Wipe(bytes, byteLength);
        return EFI_SUCCESS;
    }
    UINT8 slot[kPasswordSlotSize];
    MoveBytes(slot, kPasswordEncodingMarker, sizeof(kPasswordEncodingMarker));
    EFI_STATUS status = LoadSalt();
    if (!IsError(status))
        status = DeriveKey(bytes, textUnits * 2, slot + sizeof(kPasswordEncodingMarker));
    Wipe(bytes, byteLength);
    if (!IsError(status))
        MoveBytes(bytes, slot, sizeof(slot));
    Wipe(slot, sizeof(slot));
    return status;
}

EFI_STATUS EncodePasswordTextHook(UINTN buffer, UINTN byteLength) {
    return EncodePasswordText(reinterpret_cast<VOID*>(buffer), byteLength);
}

BOOLEAN PasswordSlotsEqual(const VOID* a, const VOID* b) {
    if (!a || !b)
        return FALSE;
    const auto* x = static_cast<const volatile UINT8*>(a);
    const auto* y = static_cast<const volatile UINT8*>(b);
    UINT8 difference = 0;
    for (UINTN i = 0; i < kPasswordSlotSize; i++)
        difference = UINT8(difference | (x[i] ^ y[i]));
    return difference == 0;
}

VOID ResetPasswordEncodeState() {
    Wipe(gSalt, sizeof(gSalt));
    gSaltLoaded = false;
}
