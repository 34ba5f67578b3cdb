#include "boot/launch/boot_launch.h"

#include "boot/post_screen/bgrt.h"
#include "boot/passwords/hdd_security.h"
#include "boot/options/legacy_groups.h"
#include "boot/options/load_options.h"
#include "boot/road/post_hot_keys.h"
#include "boot/post_screen/post_logo.h"
#include "boot/road/post_manager.h"
#include "boot/post_screen/post_screen.h"
#include "boot/launch/status_code.h"
#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "pi/firmware_volume2.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/device_path.h"
#include "platform/lib/events.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "strings/string_ids.h"
#include "system/console_control.h"
#include "system/post_status.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/graphics_output.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_file_system.h"

EFI_HANDLE gBootImageHandle = nullptr;
EFI_EVENT gShellWatchEvents[2] = {nullptr, nullptr};

namespace {

constexpr EFI_GUID kShellInterfaceGuid = {0x47C7B223, 0xC42A, 0x11D2, {0x8E, 0x57, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr EFI_GUID kShellProtocolGuid = {0x6302D008, 0x7F9B, 0x4F30, {0x87, 0xAC, 0x60, 0xC9, 0xFE, 0xF5, 0xDA, 0x4E}};
constexpr UINT32 kBootCurrentAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kFastBootFlow = 7;
constexpr UINTN kTextAttributeWhite = 0x0F;
constexpr UINT32 kSecurityMessageType = 5;
constexpr UINT8 kCustomButtons = 4;
constexpr UINTN kShellTextMode = 3;

VOID EFIAPI EmptyNotify(EFI_EVENT, VOID*) {}

UINTN CancelPostTimerDefault() { return UINTN(CancelPostTimerHook()); }
UINTN EmptyHookDefault() { return 0; }

bool IsShortHardDrivePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
    return path->Type == MEDIA_DEVICE_PATH && path->SubType == MEDIA_HARDDRIVE_DP;
}

EFI_STATUS WriteBootCurrent(UINT16 number) {
    return gRT->SetVariable(u"BootCurrent", &kGlobalVariableGuid, kBootCurrentAttributes, sizeof(number), &number);
}
// Volatile: it cannot outlive the boot.
VOID DeleteBootCurrent() { (void)gRT->SetVariable(u"BootCurrent", &kGlobalVariableGuid, kBootCurrentAttributes, 0, nullptr); }

// The ready-to-boot event group: an event made, signalled and closed at once.
EFI_STATUS SignalReadyToBoot() {
    EFI_EVENT event = nullptr;
    RETURN_IF_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EmptyNotify, nullptr, &kEventGroupReadyToBoot, &event));
    (void)gBS->SignalEvent(event);
    (void)gBS->CloseEvent(event);
    return EFI_SUCCESS;
}

EFI_GRAPHICS_OUTPUT_PROTOCOL* FindGraphicsOutput() {
    VOID* gop = nullptr;
    if (gST->ConsoleOutHandle && !IsError(gBS->HandleProtocol(gST->ConsoleOutHandle, &kGraphicsOutputProtocolGuid, &gop)))
        return static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(gop);
    return nullptr;
}

// Back to the resolution the POST logo was drawn in, when it is known and differs.
VOID RestorePostResolution() {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = FindGraphicsOutput();
    if (!gop || !gop->Mode || !gop->Mode->Info || !gLogoScreenWidth || !gLogoScreenHeight)
        return;
    if (gop->Mode->Info->HorizontalResolution != gLogoScreenWidth || gop->Mode->Info->VerticalResolution != gLogoScreenHeight)
        SetClosestGraphicsMode(UINT32(gLogoScreenWidth), UINT32(gLogoScreenHeight));
}

VOID CloseShellWatch() {
    for (EFI_EVENT& event : gShellWatchEvents)
        if (event) {
            (void)gBS->CloseEvent(event);
            event = nullptr;
        }
}

// LoadImage; an image the firmware refused (a security violation still makes a handle) is
// unloaded again, so nothing of it stays behind.
EFI_STATUS LoadPathImage(const EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN bootPolicy, EFI_HANDLE* outImage) {
    EFI_HANDLE image = nullptr;
    const EFI_STATUS status =
        gBS->LoadImage(bootPolicy, gImageHandle, const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path), nullptr, 0, &image);
    if (IsError(status)) {
        if (image)
            (void)gBS->UnloadImage(image);
        image = nullptr;
    }
    *outImage = image;
    return status;
}

EFI_STATUS LoadBootImage(const EFI_DEVICE_PATH_PROTOCOL* path, EFI_HANDLE* outImage) {
    return LoadPathImage(path, TRUE, outImage);
}

bool IsShortFilePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
    return path->Type == MEDIA_DEVICE_PATH && path->SubType == MEDIA_FILEPATH_DP;
}

// Whether the file system's block device holds removable media; a file system without
// block I/O counts as fixed.
bool IsOnRemovableMedia(EFI_HANDLE fileSystem) {
    VOID* blockIo = nullptr;
    if (IsError(gBS->HandleProtocol(fileSystem, &kBlockIoProtocolGuid, &blockIo)) || !blockIo)
        return false;
    const EFI_BLOCK_IO_MEDIA* media = static_cast<EFI_BLOCK_IO_PROTOCOL*>(blockIo)->Media;
    return media && media->RemovableMedia;
}

// A path that starts with a file node names no device: the file is looked for on every file
// system, removable media first, then fixed media, each file system's path put before it.
// The first that loads wins; of the failures, the first that is not "not found" is told.
EFI_STATUS LoadFromEveryFileSystem(const EFI_DEVICE_PATH_PROTOCOL* filePath, BOOLEAN bootPolicy, EFI_HANDLE* outImage) {
    EFI_STATUS result = EFI_NOT_FOUND;
    constexpr bool kRemovableFirst[] = {true, false};
    for (const bool removable : kRemovableFirst) {
        UINTN count = 0;
        EFI_HANDLE* handles = nullptr;
        if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kSimpleFileSystemProtocolGuid, nullptr, &count, &handles)))
            return result;
        for (UINTN i = 0; i < count; i++) {
            EFI_DEVICE_PATH_PROTOCOL* device = nullptr;
            if (IsOnRemovableMedia(handles[i]) != removable || !(device = GetHandleDevicePath(handles[i])))
                continue;
            EFI_DEVICE_PATH_PROTOCOL* full = JoinDevicePaths(device, filePath);
            if (!full)
                continue;
            const EFI_STATUS status = LoadPathImage(full, bootPolicy, outImage);
            FreePoolAndClear(&full);
            if (!IsError(status)) {
                FreePoolAndClear(&handles);
                return status;
            }
            if (result == EFI_NOT_FOUND)
                result = status;
        }
        FreePoolAndClear(&handles);
    }
    return result;
}

// Step 7.5: the default boot file on the file system the path names.
EFI_STATUS LoadDefaultBootFile(const EFI_DEVICE_PATH_PROTOCOL* path, EFI_HANDLE* outImage) {
    EFI_HANDLE fileSystem = FindUsbBootFileSystem(path);
    if (!fileSystem) {
        auto* rest = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
        EFI_HANDLE handle = nullptr;
        if (!IsError(gBS->LocateDevicePath(&kSimpleFileSystemProtocolGuid, &rest, &handle)) && IsDevicePathEnd(rest))
            fileSystem = handle;
    }
    if (!fileSystem)
        return EFI_NOT_FOUND;
    EFI_DEVICE_PATH_PROTOCOL* filePath = BuildFileDevicePath(fileSystem, kRemovableMediaBootFile);
    if (!filePath)
        return EFI_OUT_OF_RESOURCES;
    // Reading block 0 makes the driver look at the medium (a changed disc, a new stick).
    VOID* blockIoInterface = nullptr;
    if (!IsError(gBS->HandleProtocol(fileSystem, &kBlockIoProtocolGuid, &blockIoInterface))) {
        auto* blockIo = static_cast<EFI_BLOCK_IO_PROTOCOL*>(blockIoInterface);
        if (blockIo->Media && blockIo->Media->BlockSize) {
            VOID* block = AllocateBuffer(blockIo->Media->BlockSize);
            if (block) {
                (void)blockIo->ReadBlocks(blockIo, blockIo->Media->MediaId, 0, blockIo->Media->BlockSize, block);
                FreeBuffer(block);
            }
        }
    }
    const EFI_STATUS status = LoadBootImage(filePath, outImage);
    if (IsError(status))
        ShowImageLoadViolationBox(status);
    FreePoolAndClear(&filePath);
    return status;
}

bool ConsoleInGraphicsMode() {
    EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenText;
    return gConsoleControl && !IsError(gConsoleControl->GetMode(gConsoleControl, &mode, nullptr, nullptr)) &&
           mode == EfiConsoleControlScreenGraphics;
}

EFI_STATUS LaunchLegacyPath(const EFI_DEVICE_PATH_PROTOCOL* path, UINT64 savedStatus) {
    if (ConsoleInGraphicsMode()) {
        (void)gConsoleControl->SetMode(gConsoleControl, EfiConsoleControlScreenText);
        InvalidateBgrt();
    }
    RunHook(HOOK_BEFORE_LEGACY_BOOT, EmptyHookDefault);
    RemoveBgrt();
    EFI_STATUS result = LocateLegacyBios();
    // The option's optional data is not passed to a legacy boot.
    if (!IsError(result))
        result = gLegacyBios->LegacyBoot(gLegacyBios, const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path), 0, nullptr);
    if (IsError(result))
        ShowSecureBootViolationBox(result);
    RunHook(HOOK_AFTER_LEGACY_BOOT, EmptyHookDefault);
    gPostStatus = savedStatus;
    (void)NotifyProtocolListeners(&kAfterBootReturnGuid);
    return result;
}

EFI_STATUS LaunchFastPath(bool legacy) {
    if (legacy) {
        RunHook(HOOK_BEFORE_LEGACY_BOOT, EmptyHookDefault);
        RemoveBgrt();
    } else {
        RunHook(HOOK_BEFORE_EFI_BOOT, CancelPostTimerDefault);
        CloseShellWatch();
        RestorePostResolution();
        (void)NotifyProtocolListeners(&kBeforeImageStartGuid);
        ArmShellStartWatch();
    }
    VOID* launcher = nullptr;
    EFI_STATUS result = gBS->LocateProtocol(&kFastBootLauncherGuid, nullptr, &launcher);
    result = IsError(result) ? EFI_UNSUPPORTED : static_cast<FAST_BOOT_LAUNCHER_PROTOCOL*>(launcher)->Launch();
    (void)NotifyProtocolListeners(&kAfterBootReturnGuid);
    return result;
}

// After a failed start: the next flush rewrites every row of a cleared screen.
VOID ResetTextScreenAfterFailedStart() {
    if (gShadowTextScreen)
        ZeroBytes(gShadowTextScreen, sizeof(TEXT_SCREEN_BUFFER));
    if (gST->ConOut) {
        (void)gST->ConOut->EnableCursor(gST->ConOut, FALSE);
        (void)gST->ConOut->SetAttribute(gST->ConOut, kTextAttributeWhite);
        (void)gST->ConOut->ClearScreen(gST->ConOut);
    }
    gDirtyRowFirst = 0;
    if (gDirtyRowLast == kNoDirtyRow || gDirtyRowLast < gTextScreenRows - 1)
        gDirtyRowLast = gTextScreenRows - 1;
}

EFI_STATUS LaunchEfiPath(const EFI_DEVICE_PATH_PROTOCOL* path, const VOID* optionalData, UINT32 optionalDataSize,
                         BOOLEAN report) {
    const EFI_TPL callerTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    gBS->RestoreTPL(TPL_APPLICATION);

    EFI_STATUS result = EFI_SUCCESS;
    EFI_HANDLE image = nullptr;
    EFI_DEVICE_PATH_PROTOCOL* expanded = nullptr;
    if (IsShortHardDrivePath(path)) {
        expanded = ExpandHardDrivePath(path);
        if (!expanded)
            result = EFI_NOT_FOUND;
        path = expanded;
    }
    if (!IsError(result)) {
        result = LoadOptionImage(path, TRUE, &image);
        if (IsError(result)) {
            ShowImageLoadViolationBox(result);
            bool retried = false;
            if (!IsError(RepairBootDeviceHealth(path))) {
                result = LoadBootImage(path, &image);
                retried = !IsError(result);
                if (!retried)
                    ShowImageLoadViolationBox(result);
            }
            if (!retried)
                result = LoadDefaultBootFile(path, &image);
        }
    }
    if (report && IsError(result))
        (void)SendStatusCode(kStatusCodeMajorError, kBootOptionLoadErrorCode);
    FreePoolAndClear(&expanded);

    if (!IsError(result)) {
        if (gST->ConOut)
            (void)gST->ConOut->EnableCursor(gST->ConOut, FALSE);
        VOID* loadedInterface = nullptr;
        if (!IsError(gBS->HandleProtocol(image, &kLoadedImageProtocolGuid, &loadedInterface))) {
            gBootImageHandle = image;
            auto* loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(loadedInterface);
            loaded->LoadOptions = const_cast<VOID*>(optionalData);
            loaded->LoadOptionsSize = optionalDataSize;
        }
        RunHook(HOOK_BEFORE_EFI_BOOT, CancelPostTimerDefault);
        RestorePostResolution();
        (void)NotifyProtocolListeners(&kBeforeImageStartGuid);
        ArmShellStartWatch();
        result = gBS->StartImage(image, nullptr, nullptr);

        CloseShellWatch();
        RunHook(HOOK_AFTER_EFI_BOOT, EmptyHookDefault);
        (void)NotifyProtocolListeners(&kAfterBootReturnGuid);
        ClearGraphicsScreen();
        if (IsError(result)) {
            if (report)
                (void)SendStatusCode(kStatusCodeMajorError, kBootOptionFailedCode);
            ResetTextScreenAfterFailedStart();
        } else {
            InvalidateBgrt();
        }
    }
    if (callerTpl > TPL_APPLICATION)
        (void)gBS->RaiseTPL(callerTpl);
    return result;
}

}  // namespace

EFI_STATUS LaunchBootOptionByNumber(UINT16 number, const UINT16* tail, UINTN count) {
    BOOT_OPTION_ENTRY* option = FindBootOption(number);
    if (!option)
        return EFI_NOT_FOUND;
    RETURN_IF_ERROR(CheckOptionPathAllowed(option->DevicePath));
    (void)WriteBootCurrent(number);  // news for the OS; the launch does not depend on it
    // Priorities that cannot be set leave the legacy BIOS its own; the launch goes on.
    if (gBootFlow != kFastBootFlow)
        (void)PrepareBbsPriorities(option, tail, count);
    const EFI_STATUS result =
        LaunchLoadOption(option->DevicePath, option->OptionalData, UINT32(option->OptionalDataSize), TRUE);
    DeleteBootCurrent();
    return result;
}

EFI_STATUS LaunchBootNowEntry(UINTN index) {
    RunHook(HOOK_BEFORE_BOOT_NOW, EmptyHookDefault);
    if (!gBootOptions || gBootOptionCount == 0)
        return EFI_NOT_FOUND;
    UINTN position = 0;
    BOOT_OPTION_ENTRY* option = FindBootNowEntry(index, &position);
    if (!option)
        return EFI_OUT_OF_RESOURCES;
    RETURN_IF_ERROR(CheckOptionPathAllowed(option->DevicePath));
    if (IsLegacyOption(option) && IsError(PrioritiseBootNowDevice(option, position)))
        return EFI_UNSUPPORTED;
    (void)WriteBootCurrent(option->Number);  // as above
    EFI_HANDLE marker = nullptr;
    const EFI_STATUS installed =
        gBS->InstallProtocolInterface(&marker, &kBootNowLaunchGuid, EFI_NATIVE_INTERFACE, nullptr);
    const EFI_STATUS result =
        LaunchLoadOption(option->DevicePath, option->OptionalData, UINT32(option->OptionalDataSize), TRUE);
    // Our own null interface on our own handle: nothing opens it, so nothing keeps it.
    if (!IsError(installed))
        (void)gBS->UninstallProtocolInterface(marker, &kBootNowLaunchGuid, nullptr);
    DeleteBootCurrent();
    return result;
}

namespace {

// A launch of `path`; `fastPath` hands it to the board's fast-path launcher instead.
EFI_STATUS LaunchPath(const EFI_DEVICE_PATH_PROTOCOL* path, const VOID* optionalData, UINT32 optionalDataSize,
                      BOOLEAN report, bool fastPath) {
    if (!path || MeasureDevicePath(path) == 0)
        return EFI_INVALID_PARAMETER;
    const bool legacy = IsLegacyDevicePath(path);
    // Refused before anything announces a boot.
    if (legacy)
        RETURN_IF_ERROR(CheckLegacyBootAllowed());
    const UINT64 savedStatus = gPostStatus;
    gPostStatus = kPostBooting;
    const EFI_STATUS signalled = SignalReadyToBoot();
    if (IsError(signalled)) {
        // Nothing was launched: the POST phase is what it was.
        gPostStatus = savedStatus;
        return signalled;
    }
    (void)SendStatusCode(EFI_PROGRESS_CODE, kReadyToBootProgressCode);
    FreezeHddSecurity();
    if (fastPath)
        return LaunchFastPath(legacy);
    gTextScreenColumns = kTextScreenMaxColumns;
    gTextScreenRows = kTextScreenMaxRows;
    if (legacy)
        return LaunchLegacyPath(path, savedStatus);
    const EFI_STATUS result = LaunchEfiPath(path, optionalData, optionalDataSize, report);
    gPostStatus = savedStatus;
    return result;
}

}  // namespace

EFI_STATUS LoadOptionImage(const EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN bootPolicy, EFI_HANDLE* outImage) {
    *outImage = nullptr;
    if (!path || MeasureDevicePath(path) == 0)
        return EFI_INVALID_PARAMETER;
    // As given first: a device (or another driver's load-file handle) may carry the path
    // itself; only a file that is found nowhere is looked for over the file systems.
    const EFI_STATUS status = LoadPathImage(path, bootPolicy, outImage);
    if (status != EFI_NOT_FOUND || !IsShortFilePath(path))
        return status;
    return LoadFromEveryFileSystem(path, bootPolicy, outImage);
}

EFI_STATUS LaunchLoadOption(const EFI_DEVICE_PATH_PROTOCOL* path, const VOID* optionalData, UINT32 optionalDataSize,
                            BOOLEAN report) {
    return LaunchPath(path, optionalData, optionalDataSize, report, gBootFlow == kFastBootFlow);
}

// The file on every file system, removable media first, then fixed media, as UEFI's boot
// manager looks for the default boot file. These are the images themselves, never the
// fast-path launcher's choice: they are what is left when nothing else booted.
EFI_STATUS BootRemovableMediaDefault(const CHAR16* filePath) {
    // No load option is being booted: what the firmware left in BootCurrent would name one.
    DeleteBootCurrent();
    EFI_STATUS result = EFI_UNSUPPORTED;
    constexpr bool kRemovableFirst[] = {true, false};
    for (const bool removable : kRemovableFirst) {
        UINTN count = 0;
        EFI_HANDLE* handles = nullptr;
        if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kSimpleFileSystemProtocolGuid, nullptr, &count, &handles)))
            return result;
        for (UINTN i = 0; i < count; i++) {
            if (IsOnRemovableMedia(handles[i]) != removable)
                continue;
            EFI_DEVICE_PATH_PROTOCOL* path = BuildFileDevicePath(handles[i], filePath);
            if (!path)
                continue;
            result = LaunchPath(path, nullptr, 0, FALSE, /*fastPath=*/false);
            FreePoolAndClear(&path);
            if (!IsError(result)) {
                FreePoolAndClear(&handles);
                return result;
            }
        }
        FreePoolAndClear(&handles);
    }
    return result;
}

EFI_STATUS BootFirmwareFile(const EFI_GUID* fileGuid) {
    DeleteBootCurrent();  // as for the removable-media default
    EFI_STATUS result = EFI_UNSUPPORTED;
    for (UINTN attempt = 0;; attempt++) {
        UINTN count = 0;
        EFI_HANDLE* handles = nullptr;
        if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kFirmwareVolume2ProtocolGuid, nullptr, &count, &handles)))
            break;
        // The next volume with a device path, counting from the one tried last.
        EFI_DEVICE_PATH_PROTOCOL* volumePath = nullptr;
        UINTN seen = 0;
        for (UINTN i = 0; i < count && !volumePath; i++) {
            VOID* found = nullptr;
            if (IsError(gBS->HandleProtocol(handles[i], &kDevicePathProtocolGuid, &found)))
                continue;
            if (seen++ == attempt)
                volumePath = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(found);
        }
        EFI_DEVICE_PATH_PROTOCOL* filePath = nullptr;
        if (volumePath) {
            MEDIA_FW_VOL_FILEPATH_DEVICE_PATH node[2] = {};
            node[0].Header.Type = MEDIA_DEVICE_PATH;
            node[0].Header.SubType = MEDIA_PIWG_FW_FILE_DP;
            SetDevicePathNodeLength(&node[0].Header, sizeof(node[0]));
            node[0].FvFileName = *fileGuid;
            SetDevicePathEndNode(&node[1].Header);
            filePath = JoinDevicePaths(volumePath, &node[0].Header);
        }
        FreePoolAndClear(&handles);
        if (!volumePath)
            break;
        if (!filePath)
            continue;
        result = LaunchPath(filePath, nullptr, 0, FALSE, /*fastPath=*/false);
        FreePoolAndClear(&filePath);
        if (!IsError(result))
            break;
    }
    return result;
}

VOID ArmShellStartWatch() {
    VOID* registration = nullptr;
    if (!IsError(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ShellStartedCallback, nullptr, &gShellWatchEvents[0])))
        // Without the watch a shell start is simply not noticed.
        (void)gBS->RegisterProtocolNotify(&kShellInterfaceGuid, gShellWatchEvents[0], &registration);
    if (IsError(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ShellStartedCallback, nullptr, &gShellWatchEvents[1])))
        return;
    (void)gBS->RegisterProtocolNotify(&kShellProtocolGuid, gShellWatchEvents[1], &registration);  // as above
}

VOID EFIAPI ShellStartedCallback(EFI_EVENT event, VOID*) {
    InvalidateBgrt();
    ClearGraphicsScreen();
    if (gST->ConOut)
        (void)gST->ConOut->ClearScreen(gST->ConOut);
    (void)gBS->CloseEvent(event);
    if (gST->ConOut)
        (void)gST->ConOut->EnableCursor(gST->ConOut, TRUE);
    for (EFI_EVENT other : gShellWatchEvents)
        if (other && other != event)
            (void)gBS->CloseEvent(other);
    gShellWatchEvents[0] = gShellWatchEvents[1] = nullptr;
    if (gST->ConOut)
        (void)gST->ConOut->SetMode(gST->ConOut, kShellTextMode);
}

namespace {
VOID ShowViolationBox() {
    const PoolPtr<CHAR16> title = GetHiiString(HII_HANDLE_SYSTEM, STR_SECURE_BOOT_VIOLATION);
    const PoolPtr<CHAR16> text = GetHiiString(HII_HANDLE_SYSTEM, STR_SECURE_BOOT_VIOLATION_TEXT);
    UINT16 okButton = STR_OK;
    UINT8 button = 0;
    // The button and key the box returns are not used.
    (void)PostManagerMessageBoxEx(title.Get(), text.Get(), nullptr, kSecurityMessageType, kCustomButtons, &okButton, 1,
                                  nullptr, 0, &button, nullptr);
}
}  // namespace

VOID ShowImageLoadViolationBox(EFI_STATUS status) {
    if (status != EFI_SECURITY_VIOLATION && status != EFI_ACCESS_DENIED)
        return;
    const UINT64 saved = gPostStatus;
    gPostStatus = kPostInSetup;
    (void)SetTextModeForScreenSize();
    ClearTextScreen();
    ShowViolationBox();
    InvalidateBgrt();
    gPostStatus = saved;
}

VOID ShowSecureBootViolationBox(EFI_STATUS status) {
    if (status != EFI_SECURITY_VIOLATION)
        return;
    (void)SetTextModeForScreenSize();
    ClearTextScreen();
    ShowViolationBox();
}

namespace {

// The board's own applications in its firmware volumes that a boot option may start under
// Secure Boot: firmware-volume images pass the image verification by policy, so an
// operating system could otherwise name any of them (a shell) in a Boot####. A setting of
// the build: a comma-separated list of GUID initialisers; the default is the front page of
// the demo board's firmware (file 462CAA21-7614-4503-836E-8AB6F4662331).
#ifndef SETUP_SECURE_BOOT_FV_APPLICATIONS
#define SETUP_SECURE_BOOT_FV_APPLICATIONS \
    { 0x462caa21, 0x7614, 0x4503, { 0x83, 0x6e, 0x8a, 0xb6, 0xf4, 0x66, 0x23, 0x31 } }
#endif
constexpr EFI_GUID kSecureBootFvApplications[] = {SETUP_SECURE_BOOT_FV_APPLICATIONS};

// The firmware-volume file a path names (its first such node), or null.
const EFI_GUID* FirmwareVolumeFileOf(const EFI_DEVICE_PATH_PROTOCOL* path) {
    const UINTN size = MeasureDevicePath(path);
    const auto* bytes = reinterpret_cast<const UINT8*>(path);
    for (UINTN at = 0; size && at + kDevicePathNodeHeaderSize <= size;) {
        const auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes + at);
        if (IsDevicePathEnd(node))
            break;
        const UINT16 length = DevicePathNodeLength(node);
        if (length < kDevicePathNodeHeaderSize)
            break;
        if (node->Type == MEDIA_DEVICE_PATH && node->SubType == MEDIA_PIWG_FW_FILE_DP &&
            length >= sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH))
            return &reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH*>(node)->FvFileName;
        at += length;
    }
    return nullptr;
}

}  // namespace

EFI_STATUS CheckOptionPathAllowed(const EFI_DEVICE_PATH_PROTOCOL* path) {
    const EFI_GUID* file = FirmwareVolumeFileOf(path);
    if (!file || !SecureBootEnabled())
        return EFI_SUCCESS;
    for (const EFI_GUID& allowed : kSecureBootFvApplications)
        if (allowed == *file)
            return EFI_SUCCESS;
    DebugPrint(DEBUG_WARN, "boot: firmware-volume file %g is no board application; refused under Secure Boot\n", file);
    ShowSecureBootViolationBox(EFI_SECURITY_VIOLATION);
    return EFI_SECURITY_VIOLATION;
}

BOOLEAN SecureBootEnabled() {
    UINT8 enabled = 0;
    UINTN size = sizeof(enabled);
    return gRT->GetVariable(const_cast<CHAR16*>(u"SecureBoot"), &kGlobalVariableGuid, nullptr, &size, &enabled) ==
               EFI_SUCCESS &&
           size == sizeof(enabled) && enabled == 1;
}

EFI_STATUS CheckLegacyBootAllowed() {
    if (!SecureBootEnabled())
        return EFI_SUCCESS;
    DebugPrint(DEBUG_WARN, "boot: a legacy boot refused under Secure Boot\n");
    ShowSecureBootViolationBox(EFI_SECURITY_VIOLATION);
    return EFI_SECURITY_VIOLATION;
}

VOID ResetBootLaunch() {
    gBootImageHandle = nullptr;
    gShellWatchEvents[0] = gShellWatchEvents[1] = nullptr;
}
