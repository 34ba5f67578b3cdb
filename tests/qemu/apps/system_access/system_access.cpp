// After the boot password prompt: the access level the prompt wrote ("SystemAccess") and the
// form of the user slot, which a prompt that matched an old form must have sealed one-way.
#include "core/password_encode.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "qemu_app.h"

namespace {

constexpr const char* kApp = "system_access";
constexpr EFI_GUID kSystemAccessGuid = {0xe770bb69, 0xbcb4, 0x4d04, {0x9e, 0x97, 0x23, 0xff, 0x94, 0x56, 0xfe, 0xac}};
constexpr EFI_GUID kPasswordGuid = {0xa677b49d, 0xf229, 0x45dd, {0x95, 0x96, 0x72, 0x9d, 0xab, 0x51, 0x27, 0x7f}};

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    UINT8 access = 0xFF;
    UINTN size = sizeof(access);
    UINT32 attributes = 0;
    const EFI_STATUS read =
        gRT->GetVariable(const_cast<CHAR16*>(u"SystemAccess"), &kSystemAccessGuid, &attributes, &size, &access);
    CHAR8 line[80];
    FormatString(line, sizeof(line), "SystemAccess %r size %d attributes %d value %d", read, UINT32(size),
                      attributes, UINT32(access));
    AppLog(kApp, line);

    UINT8 record[81] = {};
    size = sizeof(record);
    bool ok = AppCheck(kApp,
                       !IsError(gRT->GetVariable(const_cast<CHAR16*>(u"VXAKVLSetup"), &kPasswordGuid, nullptr, &size,
                                                 record)) &&
                           size == sizeof(record),
                       "the password record is whole");
    ok &= AppCheck(kApp, CompareBytes(record, kPasswordEncodingMarkerV2, sizeof(kPasswordEncodingMarkerV2)) == 0,
                   "the user slot holds the one-way form");
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
