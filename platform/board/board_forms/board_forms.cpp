#include "platform/board/board_forms/board_forms.h"

#include "core/defaults_images.h"
#include "pi/firmware_volume2.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/variables.h"
#include "uefi/hii.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_database.h"

namespace {

// The defaults are the board's own: boot-service code reads them, an operating system may not
// rewrite what "load defaults" restores.
constexpr UINT32 kDefaultsImageAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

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

EFI_STATUS ReadRawSection(EFI_FIRMWARE_VOLUME2_PROTOCOL* volume, UINTN instance, VOID** outData, UINTN* outSize) {
    UINT32 authentication = 0;
    *outData = nullptr;  // ReadSection fills a buffer it is given: it must allocate one
    *outSize = 0;
    return volume->ReadSection(volume, &kBoardFormsFileGuid, EFI_SECTION_RAW, instance, outData, outSize,
                               &authentication);
}

}  // namespace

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
