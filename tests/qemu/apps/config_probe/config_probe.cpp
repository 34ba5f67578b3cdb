// Asks OVMF's platform driver for its form's store straight through the driver's own
// configuration access, with the header our setup builds (FormatConfigHeader: GUID, NAME and
// PATH of the package list's driver handle) under two names: the store name its form set
// declares ("MainFormState") and the name of the UEFI variable the driver keeps
// ("PlatformConfig"). It logs what the driver gives back for each:
//     APP config_probe: MainFormState request GUID=...&OFFSET=0&WIDTH=24
//     APP config_probe: MainFormState ExtractConfig Not Found
//     APP config_probe: PlatformConfig ExtractConfig Success: GUID=...&VALUE=...
// so a refusal can be told apart from a fault in how we spell the header. The store holds
// the resolution texts only; nothing in it is secret.
#include "core/config_string.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "qemu_app.h"
#include "uefi/hii.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/hii_config_access.h"
#include "uefi/protocol/hii_database.h"

namespace {

// The form set GUID and store GUID of OVMF's platform configuration form.
constexpr EFI_GUID kPlatformFormSetGuid = {0x7235C51C, 0x0C80, 0x4CAB, {0x87, 0xAC, 0x3B, 0x08, 0x4A, 0x63, 0x04, 0xB1}};
// The driver's form state: a 16-character text and a 32-bit mode number.
constexpr UINTN kFormStateSize = 36;

// Whether the exported package list holds a form set of `guid`.
bool ListHasFormSet(const UINT8* list, UINTN size, const EFI_GUID& guid) {
    for (UINTN at = sizeof(EFI_HII_PACKAGE_LIST_HEADER); at + 4 <= size;) {
        const UINT32 length = UINT32(list[at]) | UINT32(list[at + 1]) << 8 | UINT32(list[at + 2]) << 16;
        if (length < 4 || length > size - at || list[at + 3] == EFI_HII_PACKAGE_END)
            return false;
        if (list[at + 3] == EFI_HII_PACKAGE_FORMS && length >= 4 + 2 + 16 && list[at + 4] == EFI_IFR_FORM_SET_OP &&
            CompareBytes(list + at + 6, &guid, sizeof(EFI_GUID)) == 0)
            return true;
        at += length;
    }
    return false;
}

EFI_STATUS FindPlatformFormSet(EFI_HII_DATABASE_PROTOCOL* database, EFI_HII_HANDLE* outHandle) {
    UINTN size = 0;
    EFI_STATUS status = database->ListPackageLists(database, EFI_HII_PACKAGE_FORMS, nullptr, &size, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL)
        return IsError(status) ? status : EFI_NOT_FOUND;
    PoolPtr<EFI_HII_HANDLE> handles(static_cast<EFI_HII_HANDLE*>(AllocateZeroedBuffer(size)));
    if (!handles)
        return EFI_OUT_OF_RESOURCES;
    RETURN_IF_ERROR(database->ListPackageLists(database, EFI_HII_PACKAGE_FORMS, nullptr, &size, handles.Get()));
    for (UINTN i = 0; i < size / sizeof(EFI_HII_HANDLE); i++) {
        UINTN listSize = 0;
        if (database->ExportPackageLists(database, handles.Get()[i], &listSize, nullptr) != EFI_BUFFER_TOO_SMALL)
            continue;
        PoolPtr<UINT8> list(static_cast<UINT8*>(AllocateZeroedBuffer(listSize)));
        if (list &&
            !IsError(database->ExportPackageLists(database, handles.Get()[i], &listSize,
                                                  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.Get()))) &&
            ListHasFormSet(list.Get(), listSize, kPlatformFormSetGuid)) {
            *outHandle = handles.Get()[i];
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

// One request for the whole store under `name`, straight to the driver.
VOID Probe(EFI_HII_CONFIG_ACCESS_PROTOCOL* access, EFI_HANDLE driver, const CHAR16* name) {
    SETUP_VARIABLE store = {};
    store.Guid = kPlatformFormSetGuid;
    UINTN size = 0;
    EFI_STATUS status = FormatConfigHeader(nullptr, &size, &store, name, driver);
    PoolPtr<CHAR16> header(status == EFI_BUFFER_TOO_SMALL ? static_cast<CHAR16*>(AllocateZeroedBuffer(size)) : nullptr);
    if (!header) {
        DebugPrint(DEBUG_INFO, "APP config_probe: %s header %r\n", name, IsError(status) ? status : EFI_OUT_OF_RESOURCES);
        return;
    }
    status = FormatConfigHeader(header.Get(), &size, &store, name, driver);
    CHAR16* request = header.Release();
    if (!IsError(status))
        status = AppendOffsetWidth(&request, &size, 0, kFormStateSize);
    PoolPtr<CHAR16> owned(request);
    if (IsError(status)) {
        DebugPrint(DEBUG_INFO, "APP config_probe: %s request %r\n", name, status);
        return;
    }
    DebugPrint(DEBUG_INFO, "APP config_probe: %s request %s\n", name, owned.Get());
    EFI_STRING progress = nullptr;
    EFI_STRING results = nullptr;
    status = access->ExtractConfig(access, owned.Get(), &progress, &results);
    if (IsError(status))
        DebugPrint(DEBUG_INFO, "APP config_probe: %s ExtractConfig %r\n", name, status);
    else
        DebugPrint(DEBUG_INFO, "APP config_probe: %s ExtractConfig %r: %s\n", name, status, results);
    if (results)
        gBS->FreePool(results);
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    EFI_HII_DATABASE_PROTOCOL* database = nullptr;
    RETURN_IF_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kHiiDatabaseProtocolGuid), nullptr,
                                        reinterpret_cast<VOID**>(&database)));
    EFI_HII_HANDLE formSet = nullptr;
    EFI_STATUS status = FindPlatformFormSet(database, &formSet);
    EFI_HANDLE driver = nullptr;
    if (!IsError(status))
        status = database->GetPackageListHandle(database, formSet, &driver);
    EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr;
    if (!IsError(status))
        status = gBS->HandleProtocol(driver, &kHiiConfigAccessProtocolGuid, reinterpret_cast<VOID**>(&access));
    if (!IsError(status) && (!access || !access->ExtractConfig))
        status = EFI_UNSUPPORTED;
    if (IsError(status)) {
        DebugPrint(DEBUG_INFO, "APP config_probe: no platform form driver: %r\n", status);
        return status;
    }
    Probe(access, driver, u"MainFormState");
    Probe(access, driver, u"PlatformConfig");
    return EFI_SUCCESS;
}
