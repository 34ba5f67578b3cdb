// Test launcher: an EFI application that plays the firmware's boot phase on OVMF.
//
// It reads firmware volumes from its own disk into page memory, hands them to the DXE
// core (ProcessFirmwareVolume, Dispatch) so our driver is loaded from a volume as on a
// board, checks the driver stayed resident (the DXE core unloads a driver whose entry
// fails), writes the boot options \launcher.cfg asks for, runs the test applications it
// names, and calls the POST manager's slot 0: the POST and boot road, which boots an
// option and does not come back unless the boot flow ends it. When slot 0 returns (or is
// not called) it powers the machine off so QEMU exits. Every result is one "LAUNCHER: "
// line on the console, which OVMF mirrors to the serial port (once our driver is loaded, on
// the serial port alone, off the POST screen); the harness reads them.
// \launcher.cfg says what to load, run and write (launcher_config.cpp lists its directives).
//
// While slot 0 runs, each image the boot manager is about to start is reported as
// "LAUNCHER: boot manager starting Boot#### DESCRIPTION".
// While the POST manager runs, the launcher counts the ready-to-boot signals in the volatile
// "ReadyToBootCount" the bootee reads, as the boot scenario apps do.
#include "launcher.h"

namespace launcher {

Config gConfig;
EFI_HANDLE gDeviceHandle;
EFI_FILE_PROTOCOL* gRoot;

// ---- Console ---------------------------------------------------------------------------

void Print(const CHAR16* text) {
    char ascii[128];
    UINTN n = 0;
    for (; text[n] && n + 1 < sizeof(ascii); n++)
        ascii[n] = text[n] < 0x80 ? char(text[n]) : '?';
    ascii[n] = 0;
    PrintAscii(ascii);
}

void PrintHex(UINT64 value) {
    CHAR16 buffer[20];
    UINTN n = 19;
    buffer[n] = 0;
    do {
        buffer[--n] = u"0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value);
    buffer[--n] = u'x';
    buffer[--n] = u'0';
    Print(buffer + n);
}

void PrintLine(const char* text) {
    PrintAscii("LAUNCHER: ");
    PrintAscii(text);
    PrintAscii("\r\n");
}

void PrintLineStatus(const char* text, const CHAR16* name, const char* text2, EFI_STATUS status) {
    PrintAscii("LAUNCHER: ");
    PrintAscii(text);
    if (name)
        Print(name);
    PrintAscii(text2);
    PrintHex(status);
    PrintAscii("\r\n");
}

// ---- Files -----------------------------------------------------------------------------

UINTN Length16(const CHAR16* text) {
    UINTN n = 0;
    while (text[n])
        n++;
    return n;
}

void FreePageBuffer(const PageBuffer& buffer) { (void)gBS->FreePages(buffer.memory, buffer.pages); }

// Reads a whole file from the launcher's disk into pages, its start aligned to `alignment`
// (a power of two, at least a page).
EFI_STATUS ReadFileToPages(const CHAR16* path, UINTN alignment, PageBuffer* out) {
    EFI_FILE_PROTOCOL* file = nullptr;
    RETURN_IF_ERROR(gRoot->Open(gRoot, &file, path, EFI_FILE_MODE_READ, 0));

    alignas(8) UINT8 infoBuffer[sizeof(EFI_FILE_INFO) + kMaxPath * sizeof(CHAR16)];
    UINTN infoSize = sizeof(infoBuffer);
    EFI_STATUS status = file->GetInfo(file, &kFileInfoId, &infoSize, infoBuffer);
    UINT64 size = reinterpret_cast<EFI_FILE_INFO*>(infoBuffer)->FileSize;
    if (!IsError(status) && (size == 0 || size > kMaxFileSize))
        status = EFI_BAD_BUFFER_SIZE;
    if (IsError(status)) {
        (void)file->Close(file);
        return status;
    }

    UINTN pages = (size + alignment - kPageSize + kPageSize - 1) / kPageSize;
    EFI_PHYSICAL_ADDRESS memory = 0;
    status = gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, pages, &memory);
    if (IsError(status)) {
        (void)file->Close(file);
        return status;
    }
    EFI_PHYSICAL_ADDRESS aligned = (memory + alignment - 1) & ~EFI_PHYSICAL_ADDRESS(alignment - 1);
    UINTN readSize = size;
    status = file->Read(file, &readSize, reinterpret_cast<VOID*>(aligned));
    (void)file->Close(file);
    if (!IsError(status) && readSize != size)
        status = EFI_END_OF_FILE;
    if (IsError(status)) {
        (void)gBS->FreePages(memory, pages);
        return status;
    }
    *out = {memory, pages, reinterpret_cast<VOID*>(aligned), UINTN(size)};
    return EFI_SUCCESS;
}

// The volume's alignment attribute, read from its header before the whole file is read.
UINTN VolumeAlignment(const CHAR16* path) {
    EFI_FILE_PROTOCOL* file = nullptr;
    if (IsError(gRoot->Open(gRoot, &file, path, EFI_FILE_MODE_READ, 0)))
        return kPageSize;
    EFI_FIRMWARE_VOLUME_HEADER header;
    UINTN size = sizeof(header);
    EFI_STATUS status = file->Read(file, &size, &header);
    (void)file->Close(file);
    if (IsError(status) || size != sizeof(header) || header.Signature != EFI_FVH_SIGNATURE)
        return kPageSize;
    UINTN shift = (header.Attributes & EFI_FVB2_ALIGNMENT) >> EFI_FVB2_ALIGNMENT_SHIFT;
    // Beyond 16 MiB is not a volume we build; the DXE core will judge it.
    if (shift <= 12 || shift > 24)
        return kPageSize;
    return UINTN(1) << shift;
}

void SeedQuietBoot() {
    if (gConfig.quietBoot < 0)
        return;
    UINT8 value[kPasswordVariableSize] = {};
    value[kPasswordQuietBootOffset] = UINT8(gConfig.quietBoot);
    EFI_STATUS status = gRT->SetVariable(PASSWORD_VARIABLE_NAME, &kPasswordVariableGuid,
                                         EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                             EFI_VARIABLE_RUNTIME_ACCESS,
                                         sizeof(value), value);
    PrintLineStatus("quiet boot set: ", nullptr, "", status);
}

UINT32 gReadyToBootSignals = 0;

VOID EFIAPI CountReadyToBoot(EFI_EVENT, VOID*) {
    gReadyToBootSignals++;
    (void)gRT->SetVariable(const_cast<CHAR16*>(kReadyToBootCountName), &kBootScenarioGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof(gReadyToBootSignals), &gReadyToBootSignals);
}

// ---- Steps -----------------------------------------------------------------------------

DXE_SERVICES* FindDxeServices() {
    for (UINTN i = 0; i < gST->NumberOfTableEntries; i++)
        if (gST->ConfigurationTable[i].VendorGuid == kDxeServicesTableGuid)
            return static_cast<DXE_SERVICES*>(gST->ConfigurationTable[i].VendorTable);
    return nullptr;
}

UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL* node) { return UINTN(node->Length[0]) | UINTN(node->Length[1]) << 8; }

// True when the path's last node names a file of a firmware volume with this GUID.
bool PathEndsWithFvFile(const EFI_DEVICE_PATH_PROTOCOL* node, const EFI_GUID& name) {
    const EFI_DEVICE_PATH_PROTOCOL* last = nullptr;
    for (UINTN guard = 0; node && guard < 64; guard++) {
        if (node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE)
            break;
        UINTN length = NodeLength(node);
        if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL))
            return false;
        last = node;
        node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<const UINT8*>(node) + length);
    }
    if (!last || last->Type != MEDIA_DEVICE_PATH || last->SubType != MEDIA_PIWG_FW_FILE_DP ||
        NodeLength(last) != sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH))
        return false;
    EFI_GUID fileName;
    MoveBytes(&fileName, &reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH*>(last)->FvFileName, sizeof(fileName));
    return fileName == name;
}

bool DriverResident() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kLoadedImageProtocolGuid, nullptr, &count, &handles)))
        return false;
    bool found = false;
    for (UINTN i = 0; i < count && !found; i++) {
        EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
        if (!IsError(gBS->HandleProtocol(handles[i], &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&image))))
            found = PathEndsWithFvFile(image->FilePath, kSetupDriverFileGuid);
    }
    (void)gBS->FreePool(handles);
    return found;
}

// The device path of `handle` (the launcher's disk by default) followed by a file-path
// node for `path`; pool memory.
EFI_DEVICE_PATH_PROTOCOL* FileDevicePath(const CHAR16* path, EFI_HANDLE handle) {
    EFI_DEVICE_PATH_PROTOCOL* device = nullptr;
    if (IsError(gBS->HandleProtocol(handle ? handle : gDeviceHandle, &kDevicePathProtocolGuid,
                                    reinterpret_cast<VOID**>(&device))))
        return nullptr;
    UINTN deviceSize = 0;
    for (const EFI_DEVICE_PATH_PROTOCOL* node = device; node->Type != END_DEVICE_PATH_TYPE;) {
        UINTN length = NodeLength(node);
        if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL))
            return nullptr;
        deviceSize += length;
        node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<const UINT8*>(device) + deviceSize);
    }
    UINTN nameSize = (Length16(path) + 1) * sizeof(CHAR16);
    UINTN nodeSize = sizeof(EFI_DEVICE_PATH_PROTOCOL) + nameSize;
    UINT8* result = static_cast<UINT8*>(AllocateZeroedBuffer(deviceSize + nodeSize + sizeof(EFI_DEVICE_PATH_PROTOCOL)));
    if (!result)
        return nullptr;
    MoveBytes(result, device, deviceSize);
    EFI_DEVICE_PATH_PROTOCOL* node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(result + deviceSize);
    *node = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, {UINT8(nodeSize), UINT8(nodeSize >> 8)}};
    MoveBytes(node + 1, path, nameSize);
    EFI_DEVICE_PATH_PROTOCOL* end = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(result + deviceSize + nodeSize);
    *end = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}};
    return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(result);
}

UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL* path) {
    UINTN size = 0;
    for (const EFI_DEVICE_PATH_PROTOCOL* node = path;;) {
        UINTN length = NodeLength(node);
        if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL))
            return 0;
        size += length;
        if (node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE)
            return size;
        node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<const UINT8*>(path) + size);
    }
}

}  // namespace launcher

using namespace launcher;

namespace {

// The boot manager's announcement that it is about to start an image: which option.
VOID EFIAPI ReportImageStart(EFI_EVENT, VOID*) {
    UINT16 current = 0;
    UINTN size = sizeof(current);
    if (IsError(gRT->GetVariable(const_cast<CHAR16*>(u"BootCurrent"), &kGlobalVariableGuid, nullptr, &size, &current))) {
        PrintLine("boot manager starting an image without BootCurrent");
        return;
    }
    CHAR16 name[9];
    OptionName(u"Boot", current, name);
    UINT8 option[1024] = {};
    size = sizeof(option) - 2;
    CHAR16 description[64] = {};
    if (!IsError(gRT->GetVariable(name, &kGlobalVariableGuid, nullptr, &size, option)) && size > 6) {
        for (UINTN i = 0; i < 63 && 6 + 2 * i + 1 < size; i++) {
            MoveBytes(&description[i], option + 6 + 2 * i, 2);
            if (!description[i])
                break;
        }
    }
    PrintAscii("LAUNCHER: boot manager starting ");
    Print(name);
    PrintAscii(" ");
    Print(description);
    PrintAscii("\r\n");
}

void WatchImageStarts() {
    EFI_EVENT event = nullptr;
    VOID* registration = nullptr;
    if (IsError(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ReportImageStart, nullptr, &event)) ||
        IsError(gBS->RegisterProtocolNotify(const_cast<EFI_GUID*>(&kBeforeImageStartGuid), event, &registration)))
        PrintLine("cannot watch the boot manager's image starts");
}

void LoadVolumes(DXE_SERVICES* dxe) {
    for (UINTN i = 0; i < gConfig.volumeCount; i++) {
        const CHAR16* path = gConfig.volumes[i];
        PageBuffer buffer;
        EFI_STATUS status = ReadFileToPages(path, VolumeAlignment(path), &buffer);
        if (IsError(status)) {
            PrintLineStatus("cannot read volume ", path, ": ", status);
            continue;
        }
        // A processed volume is read in place for as long as the firmware runs: its
        // pages are never freed.
        EFI_HANDLE volume = nullptr;
        status = dxe->ProcessFirmwareVolume(buffer.data, buffer.size, &volume);
        if (IsError(status))
            FreePageBuffer(buffer);
        PrintLineStatus("volume ", path, IsError(status) ? " refused: " : " processed: ", status);
    }
    const EFI_STATUS dispatched = dxe->Dispatch();
    // Our driver's POST screen owns the screen from its start, the text screen included:
    // the launcher's lines go to the serial port alone from here on.
    gPrintToSerialOnly = DriverResident();
    PrintLineStatus("dispatch returned ", nullptr, "", dispatched);
}

void RunApps() {
    for (UINTN i = 0; i < gConfig.appCount; i++) {
        const CHAR16* path = gConfig.apps[i];
        PageBuffer buffer;
        EFI_STATUS status = ReadFileToPages(path, kPageSize, &buffer);
        EFI_HANDLE image = nullptr;
        if (!IsError(status)) {
            EFI_DEVICE_PATH_PROTOCOL* filePath = FileDevicePath(path);
            status = gBS->LoadImage(FALSE, gImageHandle, filePath, buffer.data, buffer.size, &image);
            if (filePath)
                FreeBuffer(filePath);
            FreePageBuffer(buffer);
        }
        if (IsError(status)) {
            PrintLineStatus("app ", path, " not loaded: ", status);
            continue;
        }
        PrintAscii("LAUNCHER: app ");
        Print(path);
        PrintAscii(" started\r\n");
        status = gBS->StartImage(image, nullptr, nullptr);
        PrintLineStatus("app ", path, " returned ", status);
    }
}

// ---- Boot timing (boot_timing.h) ------------------------------------------------------

enum class TimingPath { kOurs, kFirmware, kDone };


// An active Boot#### for a file on this disk, without optional data.
EFI_STATUS WriteFileOption(UINT16 number, const char* description, const CHAR16* file) {
    EFI_DEVICE_PATH_PROTOCOL* path = FileDevicePath(file);
    if (!path)
        return EFI_NOT_FOUND;
    UINTN length = 0;
    while (description[length])
        length++;
    EFI_STATUS status = WriteBootOption(number, description, length, path, nullptr, 0);
    FreeBuffer(path);
    return status;
}

// Boot0B70 for the timing app and Boot0B71 for this launcher, "BootOrder" = { 0B71, 0B70 },
// a zero time-out for both boot managers, and the next round counted; which path it takes.
TimingPath PrepareBootTiming() {
    UINT32 round = 0;
    UINTN size = sizeof(round);
    if (IsError(gRT->GetVariable(const_cast<CHAR16*>(kBootTimingRoundName), &kBootTimingVariableGuid, nullptr, &size, &round)) ||
        size != sizeof(round))
        round = 0;
    if (round >= 2 * gConfig.bootTimingRounds) {
        (void)gRT->SetVariable(const_cast<CHAR16*>(kBootTimingRoundName), &kBootTimingVariableGuid, kNvBsRt, 0, nullptr);
        return TimingPath::kDone;
    }
    // Both options name their files on this disk, so the firmware's boot manager keeps them
    // in this order when it sorts its options by QEMU's boot order.
    if (IsError(WriteFileOption(kBootTimingLauncherOption, "Boot timing launcher", u"\\EFI\\BOOT\\BOOTX64.EFI")) ||
        IsError(WriteFileOption(kBootTimingOption, "Boot timing app", kBootTimingAppPath)))
        return TimingPath::kDone;
    const UINT16 order[2] = {kBootTimingLauncherOption, kBootTimingOption};
    (void)gRT->SetVariable(const_cast<CHAR16*>(u"BootOrder"), &kGlobalVariableGuid, kNvBsRt, sizeof(order), order);
    UINT16 timeout = 0;
    (void)gRT->SetVariable(const_cast<CHAR16*>(u"Timeout"), &kGlobalVariableGuid, kNvBsRt, sizeof(timeout), &timeout);
    round++;
    (void)gRT->SetVariable(const_cast<CHAR16*>(kBootTimingRoundName), &kBootTimingVariableGuid, kNvBsRt, sizeof(round), &round);
    PrintLineStatus("boot timing round ", nullptr, "", round);
    return round % 2 ? TimingPath::kOurs : TimingPath::kFirmware;
}

// The path's number and, last, the cycle counter, so the stamp's own writes come first.
void StampBootTiming(TimingPath path) {
    UINT8 number = path == TimingPath::kOurs ? 0 : 1;
    (void)gRT->SetVariable(const_cast<CHAR16*>(kBootTimingPathName), &kBootTimingVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof(number), &number);
    UINT64 start = ReadCycleCounter();
    (void)gRT->SetVariable(const_cast<CHAR16*>(kBootTimingStartName), &kBootTimingVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof(start), &start);
}

void WaitForKey() {
    if (!gST->ConIn)
        return;
    PrintLine("press a key to power off");
    UINTN index = 0;
    (void)gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &index);
    EFI_INPUT_KEY key;
    (void)gST->ConIn->ReadKeyStroke(gST->ConIn, &key);
}

// The boot phase: the boot variables written, our volumes dispatched, the apps run, slot 0
// of the POST manager called.
void DispatchAndBoot(DXE_SERVICES* dxe) {
    SeedQuietBoot();
    ClearBootOptions();
    // As a board's NVRAM holds them before its drivers load.
    WriteBootVariables();
    LoadVolumes(dxe);
    PrintLine(DriverResident() ? "driver loaded from firmware volume" : "driver entry failed or driver not dispatched");
    RunApps();

    if (gConfig.connectAll) {
        ConnectAllControllers();
        PrintLine("controllers connected");
    }
    PostManagerSlots* postManager = nullptr;
    if (IsError(gBS->LocateProtocol(&kPostManagerGuid, nullptr, reinterpret_cast<VOID**>(&postManager)))) {
        PrintLine("POST manager protocol absent");
    } else if (!gConfig.callPostManager) {
        PrintLine("POST manager present, not called");
    } else {
        // The launcher's own watchers (the ready-to-boot count, the report of image starts)
        // would add their work to the road's: a timed road goes without them.
        EFI_EVENT readyToBoot = nullptr;
        if (!gConfig.bootTimingRounds) {
            (void)gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountReadyToBoot, nullptr, &kReadyToBootGroup,
                                     &readyToBoot);
            WatchImageStarts();
        }
        PrintLine("calling POST manager slot 0");
        if (gConfig.bootTimingRounds) {
            if (gConfig.bootTimingByOrder) {
                // The app puts the launcher first again before the next boot.
                const UINT16 order[2] = {kBootTimingOption, kBootTimingLauncherOption};
                (void)gRT->SetVariable(const_cast<CHAR16*>(u"BootOrder"), &kGlobalVariableGuid, kNvBsRt, sizeof(order),
                                       const_cast<UINT16*>(order));
            } else {
                UINT16 next = kBootTimingOption;
                (void)gRT->SetVariable(const_cast<CHAR16*>(u"BootNext"), &kGlobalVariableGuid, kNvBsRt, sizeof(next),
                                       &next);
            }
            StampBootTiming(TimingPath::kOurs);
        }
        PrintLineStatus("POST manager slot 0 returned ", nullptr, "", postManager->RunPostAndBoot());
    }
}

}  // namespace

extern "C" EFI_STATUS EFIAPI LauncherMain(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    InitializePlatformLib(imageHandle, systemTable);
    // The boot manager arms a five-minute watchdog for boot applications; tests and
    // interactive sessions may run longer.
    (void)gBS->SetWatchdogTimer(0, 0, 0, nullptr);
    PrintAscii("\r\n");
    PrintLine("started");

    UINT8 active = 1;
    UINTN activeSize = sizeof(active);
    if (!IsError(gRT->GetVariable(u"SetupLauncherActive", &kBootTimingVariableGuid, nullptr, &activeSize, &active))) {
        PrintLine("already running, returning to the boot manager");
        return EFI_ABORTED;
    }
    (void)gRT->SetVariable(u"SetupLauncherActive", &kBootTimingVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof(active), &active);

    EFI_LOADED_IMAGE_PROTOCOL* self = nullptr;
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fileSystem = nullptr;
    EFI_STATUS status = gBS->HandleProtocol(imageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&self));
    if (!IsError(status)) {
        gDeviceHandle = self->DeviceHandle;
        status = gBS->HandleProtocol(gDeviceHandle, &kSimpleFileSystemProtocolGuid, reinterpret_cast<VOID**>(&fileSystem));
    }
    if (!IsError(status))
        status = fileSystem->OpenVolume(fileSystem, &gRoot);
    DXE_SERVICES* dxe = FindDxeServices();
    if (IsError(status) || !dxe) {
        PrintLineStatus(dxe ? "cannot open the launcher's disk: " : "no DXE services table", nullptr, "", status);
    } else {
        ReadConfig();
        TimingPath timing = gConfig.bootTimingRounds ? PrepareBootTiming() : TimingPath::kOurs;
        if (timing == TimingPath::kFirmware) {
            // The firmware's own boot manager takes over from here and boots the next
            // "BootOrder" entry, the timing app.
            (void)gRT->SetVariable(u"SetupLauncherActive", &kBootTimingVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, 0,
                                   nullptr);
            StampBootTiming(timing);
            return EFI_ABORTED;
        }
        if (timing == TimingPath::kDone)
            PrintLine("boot timing done");
        else
            DispatchAndBoot(dxe);
    }

    if (gConfig.waitKey)
        WaitForKey();
    PrintLine("done");
    (void)gRT->SetVariable(u"SetupLauncherActive", &kBootTimingVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, 0, nullptr);
    gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    return EFI_SUCCESS;
}

