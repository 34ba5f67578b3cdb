#include "platform/board/board_forms/board_forms.h"

#include "core/defaults_images.h"
#include "pi/firmware_volume2.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/variables.h"
#include "uefi/global_variable.h"
#include "uefi/hii.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_database.h"

namespace {

constexpr UINTN kNvarHeaderSize = sizeof(NVAR_RECORD);
// The defaults are the board's own: boot-service code reads them, an operating system may not
// rewrite what "load defaults" restores.
constexpr UINT32 kDefaultsImageAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kSetupVariableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The forms driver's handle: a vendor hardware node naming the driver's file, so that the
// package list has a device path of its own (the engine tells form sets apart by it).
#pragma pack(push, 1)
struct BOARD_FORMS_DEVICE_PATH {
    EFI_DEVICE_PATH_PROTOCOL Vendor;
    EFI_GUID Guid;
    EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(BOARD_FORMS_DEVICE_PATH) == 24);

const BOARD_FORMS_DEVICE_PATH kDevicePath = {
    {HARDWARE_DEVICE_PATH, 4, {20, 0}}, BOARD_FORMS_FILE_GUID, {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}}};

UINT32 Read24(const UINT8* p) { return UINT32(p[0]) | UINT32(p[1]) << 8 | UINT32(p[2]) << 16; }

bool NameIs(const UINT8* text, UINTN room, const char* name) {
    UINTN i = 0;
    for (; i < room && name[i]; i++)
        if (text[i] != UINT8(name[i]))
            return false;
    return i < room && !name[i] && text[i] == 0;
}

// The first forms package of the list, or null (size 0) when the list is not whole.
const UINT8* FormsPackageOf(const UINT8* list, UINTN listSize, UINTN* outSize) {
    *outSize = 0;
    if (!list || listSize < sizeof(EFI_HII_PACKAGE_LIST_HEADER))
        return nullptr;
    UINT32 total = 0;
    MoveBytes(&total, list + 16, sizeof(total));
    if (total < sizeof(EFI_HII_PACKAGE_LIST_HEADER) || total > listSize)
        return nullptr;
    for (UINTN at = sizeof(EFI_HII_PACKAGE_LIST_HEADER); at + 4 <= total;) {
        const UINT32 length = Read24(list + at);
        if (length < 4 || length > total - at)
            return nullptr;
        if (list[at + 3] == EFI_HII_PACKAGE_FORMS) {
            *outSize = length;
            return list + at;
        }
        at += length;
    }
    return nullptr;
}

// Gives each absent variable store of the form set its standard defaults. Only the board's
// own settings stores (non-volatile, runtime-readable, not UEFI's global vendor) are made:
// UEFI's variables belong to the boot manager (an absent "Timeout" means none), and a
// boot-service-only store such as the password record means something by its absence.
EFI_STATUS CreateAbsentSetupVariables(const BOARD_FORMS_IMAGES* images) {
    UINTN formsSize = 0;
    const UINT8* forms = FormsPackageOf(static_cast<const UINT8*>(images->PackageList), images->PackageListSize,
                                        &formsSize);
    if (!forms)
        return EFI_INVALID_PARAMETER;
    EFI_STATUS result = EFI_SUCCESS;
    for (UINTN at = 4; at + sizeof(EFI_IFR_OP_HEADER) <= formsSize;) {
        const UINTN length = forms[at + 1] & 0x7F;
        if (length < sizeof(EFI_IFR_OP_HEADER) || length > formsSize - at)
            return EFI_INVALID_PARAMETER;
        const UINT8* op = forms + at;
        at += length;
        if (op[0] != EFI_IFR_VARSTORE_EFI_OP || length < sizeof(EFI_IFR_VARSTORE_EFI) + 2)
            continue;
        EFI_IFR_VARSTORE_EFI store;
        MoveBytes(&store, op, sizeof(store));
        if (store.Attributes != kSetupVariableAttributes || store.Guid == kGlobalVariableGuid)
            continue;
        const UINT8* name = op + sizeof(EFI_IFR_VARSTORE_EFI);
        const UINTN nameRoom = length - sizeof(EFI_IFR_VARSTORE_EFI);
        CHAR16 wideName[64];
        UINTN n = 0;
        for (; n < nameRoom && n + 1 < 64 && name[n]; n++)
            wideName[n] = name[n];
        if (n >= nameRoom || name[n] != 0)
            continue;  // unterminated or too long: not a name this board writes
        wideName[n] = 0;
        UINTN existing = 0;
        const EFI_STATUS read = gRT->GetVariable(wideName, &store.Guid, nullptr, &existing, nullptr);
        if (read != EFI_NOT_FOUND)
            continue;  // present (EFI_BUFFER_TOO_SMALL) or unreadable: left as it is
        char asciiName[64];
        for (UINTN i = 0; i <= n; i++)
            asciiName[i] = char(wideName[i]);
        UINTN size = 0;
        const UINT8* value = FindDefaultsImageValue(static_cast<const UINT8*>(images->StdDefaults),
                                                    images->StdDefaultsSize, asciiName, &store.Guid, &size);
        if (!value || size != store.Size)
            continue;
        const EFI_STATUS written = gRT->SetVariable(wideName, &store.Guid, store.Attributes, size, const_cast<UINT8*>(value));
        if (IsError(written) && !IsError(result))
            result = written;
    }
    return result;
}

EFI_STATUS ReadRawSection(EFI_FIRMWARE_VOLUME2_PROTOCOL* volume, UINTN instance, VOID** outData, UINTN* outSize) {
    UINT32 authentication = 0;
    *outData = nullptr;  // ReadSection fills a buffer it is given: it must allocate one
    *outSize = 0;
    return volume->ReadSection(volume, &kBoardFormsFileGuid, EFI_SECTION_RAW, instance, outData, outSize,
                               &authentication);
}

}  // namespace

const UINT8* FindDefaultsImageValue(const UINT8* image, UINTN imageSize, const char* name, const EFI_GUID* vendor,
                                    UINTN* outSize) {
    *outSize = 0;
    if (!image || imageSize < 16)
        return nullptr;
    for (UINTN at = 0; at + kNvarHeaderSize <= imageSize - 16;) {
        UINT32 signature = 0;
        UINT16 size = 0;
        MoveBytes(&signature, image + at, 4);
        MoveBytes(&size, image + at + 4, 2);
        if (signature != kNvarSignature || size == 0xFFFF || size <= kNvarHeaderSize || size > imageSize - 16 - at)
            return nullptr;
        const UINT8 flags = image[at + 9];
        const UINT8* body = image + at + kNvarHeaderSize;
        const UINTN bodySize = size - kNvarHeaderSize;
        at += size;
        // Only whole records of the simple form: a data-only or inline-GUID record is a later
        // copy's payload, never the image's own.
        if (flags == 0xFF || !(flags & kNvarFlagValid) || (flags & (kNvarFlagDataOnly | kNvarFlagGuidInline)) ||
            !(flags & kNvarFlagAsciiName) || bodySize < 2)
            continue;
        const UINTN guidIndex = body[0];
        if (16 * (guidIndex + 1) > imageSize - at)  // the GUID table grows back from the image's end
            continue;
        EFI_GUID guid;
        MoveBytes(&guid, image + imageSize - 16 * (guidIndex + 1), sizeof(guid));
        UINTN nameLength = 0;
        while (1 + nameLength < bodySize && body[1 + nameLength])
            nameLength++;
        if (1 + nameLength >= bodySize || !(guid == *vendor) || !NameIs(body + 1, nameLength + 1, name))
            continue;
        *outSize = bodySize - nameLength - 2;
        return body + nameLength + 2;
    }
    return nullptr;
}

EFI_STATUS PublishBoardForms(const BOARD_FORMS_IMAGES* images, EFI_HII_HANDLE* outHandle) {
    if (!images || !images->PackageList || images->PackageListSize < sizeof(EFI_HII_PACKAGE_LIST_HEADER))
        return EFI_INVALID_PARAMETER;
    EFI_HII_DATABASE_PROTOCOL* database = nullptr;
    RETURN_IF_ERROR(gBS->LocateProtocol(&kHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID**>(&database)));
    const struct {
        const CHAR16* Name;
        const VOID* Image;
        UINTN Size;
    } defaults[] = {{u"StdDefaults", images->StdDefaults, images->StdDefaultsSize},
                    {u"MfgDefaults", images->MfgDefaults, images->MfgDefaultsSize}};
    for (const auto& image : defaults)
        if (image.Image && image.Size)
            RETURN_IF_ERROR(SetVariableIfDifferent(image.Name, &kDefaultsImageGuid, kDefaultsImageAttributes, image.Size,
                                                   image.Image));
    RETURN_IF_ERROR(CreateAbsentSetupVariables(images));
    EFI_HANDLE driver = nullptr;
    RETURN_IF_ERROR(gBS->InstallProtocolInterface(&driver, &kDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                                  const_cast<BOARD_FORMS_DEVICE_PATH*>(&kDevicePath)));
    EFI_HII_HANDLE handle = nullptr;
    const EFI_STATUS status = database->NewPackageList(
        database, static_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(images->PackageList), driver, &handle);
    if (IsError(status)) {
        (void)gBS->UninstallProtocolInterface(driver, &kDevicePathProtocolGuid,
                                              const_cast<BOARD_FORMS_DEVICE_PATH*>(&kDevicePath));  // nothing to keep it for
        return status;
    }
    if (outHandle)
        *outHandle = handle;
    return EFI_SUCCESS;
}

EFI_STATUS InstallBoardForms(EFI_HANDLE volumeHandle) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL* volume = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(volumeHandle, &kFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID**>(&volume)));
    VOID* sections[3] = {};
    UINTN sizes[3] = {};
    EFI_STATUS status = EFI_SUCCESS;
    for (UINTN i = 0; i < 3 && !IsError(status); i++)
        status = ReadRawSection(volume, i, &sections[i], &sizes[i]);
    if (!IsError(status)) {
        // The database keeps its own copy of the list; the images are written to NVRAM.
        const BOARD_FORMS_IMAGES images = {sections[0], sizes[0], sections[1], sizes[1], sections[2], sizes[2]};
        status = PublishBoardForms(&images, nullptr);
    }
    for (VOID* section : sections)
        FreeBuffer(section);
    return status;
}
