// The smallest test app: proves the app machinery (build, disk, load, start, status) and
// that the system library links into an application.
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "qemu_app.h"

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE* systemTable) {
    bool ok = AppCheck("hello", systemTable == gST && gBS != nullptr, "platform globals set");
    VOID* buffer = AllocateZeroedBuffer(64);
    ok &= AppCheck("hello", buffer != nullptr, "pool allocation");
    FreeBuffer(buffer);
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
