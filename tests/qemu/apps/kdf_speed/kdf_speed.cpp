// The password slot's key derivation timed on the firmware itself (bench/password_kdf): the
// processor's time-stamp counter is calibrated against the firmware's Stall, then each of five
// rounds derives one key of the build's version-3 rounds (PBKDF2-HMAC-SHA256) with the
// mbedTLS the driver links. Prints "KDF: <iterations> iterations in <microseconds> us" per round.
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>

#include "core/password_encode.h"
#include "platform/lib/globals.h"
#include "platform/lib/print.h"
#include "qemu_app.h"

namespace {

constexpr UINT32 kIterations = kPasswordKdfIterationsV3;

UINT64 Cycles() {
    UINT32 low, high;
    __asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
    return (UINT64(high) << 32) | low;
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    const UINT64 before = Cycles();
    (void)gBS->Stall(1000000);
    const UINT64 perSecond = Cycles() - before;
    const mbedtls_md_info_t* sha256 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
    const unsigned char text[] = {'k', 0, 'i', 0, 'w', 0, 'i', 0};
    unsigned char salt[32] = {1, 2, 3};
    unsigned char key[32];
    bool ok = sha256 != nullptr && perSecond != 0;
    for (int round = 0; round < 5 && ok; round++) {
        mbedtls_md_context_t context;
        mbedtls_md_init(&context);
        ok = mbedtls_md_setup(&context, sha256, 1) == 0;
        const UINT64 start = Cycles();
        ok = ok && mbedtls_pkcs5_pbkdf2_hmac(&context, text, sizeof(text), salt, sizeof(salt), kIterations, sizeof(key),
                                             key) == 0;
        const UINT64 microseconds = (Cycles() - start) * 1000000 / perSecond;
        mbedtls_md_free(&context);
        CHAR8 line[80];
        FormatString(line, sizeof(line), "KDF: %d iterations in %ld us", kIterations, microseconds);
        AppLog("kdf_speed", line);
    }
    AppCheck("kdf_speed", ok, "keys derived");
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
