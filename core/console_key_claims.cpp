#include "core/console_key_claims.h"

#include "platform/lib/globals.h"

namespace {

// Claimed at TPL_APPLICATION and at TPL_CALLBACK (the prompts run inside notifications too),
// read by a timer at TPL_CALLBACK.
UINT32 gConsoleKeyClaims = 0;

// A change cannot be cut in two by a notify function that claims or releases as well.
template <typename Change>
VOID ChangeClaims(Change change) {
    if (!gBS) {
        change();
        return;
    }
    const EFI_TPL old = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    change();
    gBS->RestoreTPL(old);
}

}  // namespace

VOID ClaimConsoleKeys() {
    ChangeClaims([] { gConsoleKeyClaims++; });
}

VOID ReleaseConsoleKeys() {
    ChangeClaims([] {
        if (gConsoleKeyClaims > 0)
            gConsoleKeyClaims--;
    });
}

BOOLEAN ConsoleKeysClaimed() { return gConsoleKeyClaims > 0; }

VOID ResetConsoleKeyClaims() { gConsoleKeyClaims = 0; }
