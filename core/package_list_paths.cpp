/*
 * Finds setup pages by the device path of the driver behind their package list, compared as text.
 * The search goes from a page's HII handle to the driver handle, then to its device path and the
 * converted string. The conversion protocol is kept between calls until ResetPackageListPaths
 * clears it.
 */
#include "core/package_list_paths.h"

#include "core/hii_access.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "uefi/protocol/device_path_to_text.h"

namespace {

EFI_DEVICE_PATH_TO_TEXT_PROTOCOL* gDevicePathToText = nullptr;

}  // namespace

EFI_STATUS GetPackageListDevicePath(EFI_HII_HANDLE handle, EFI_DEVICE_PATH_PROTOCOL** outPath) {
    if (!outPath)
        return EFI_INVALID_PARAMETER;
    // Must come first, since the lookup below goes through gHiiDatabase.
    RETURN_IF_ERROR(LocateHiiProtocols());
    EFI_HANDLE driver = nullptr;
    RETURN_IF_ERROR(gHiiDatabase->GetPackageListHandle(gHiiDatabase, handle, &driver));
    // This yields the interface installed on the driver's handle, not a copy, so callers must not
    // free it.
    return gBS->HandleProtocol(driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), reinterpret_cast<VOID**>(outPath));
}

EFI_STATUS DevicePathToTextOnce(const EFI_DEVICE_PATH_PROTOCOL* path, CHAR16** outText) {
    if (!path || !outText)
        return EFI_INVALID_PARAMETER;
    if (!gDevicePathToText)
        RETURN_IF_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kDevicePathToTextProtocolGuid), nullptr,
                                            reinterpret_cast<VOID**>(&gDevicePathToText)));
    *outText = gDevicePathToText->ConvertDevicePathToText(path, false, false);
    // A null conversion result becomes an error, so success guarantees a string, which the caller
    // frees.
    return *outText ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

UINTN CountTopLevelPagesWithDevicePath(EFI_HII_HANDLE handle, UINT16 pathStringId, UINT16* outPage) {
    PoolPtr<CHAR16> wanted = GetHiiString(handle, pathStringId);
    if (!wanted)
        return 0;
    UINTN matches = 0;
    const UINT32 count = GetPageCount();
    // Starts at 1 because index 0 is the parent that marks a page as top-level.
    for (UINT32 p = 1; p < count; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (!page || page->ParentPageIndex != 0 || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle)
            continue;
        EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
        CHAR16* text = nullptr;
        // A page whose path or text cannot be had is skipped, and the search goes on.
        if (IsError(GetPackageListDevicePath(reinterpret_cast<EFI_HII_HANDLE>(page->HiiHandle), &path)) ||
            IsError(DevicePathToTextOnce(path, &text)))
            continue;
        // The counter moves only on equal text: if pages 3 and 7 match, outPage gets 3 and the
        // result is 2. Without a match outPage stays untouched.
        if (StringsEqual(text, wanted.Get()) && matches++ == 0 && outPage)
            *outPage = UINT16(p);
        gBS->FreePool(text);
    }
    return matches;
}

VOID ResetPackageListPaths() { gDevicePathToText = nullptr; }
