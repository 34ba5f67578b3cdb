// Test launcher: an EFI application that plays the firmware's boot phase on OVMF.
//
// It reads firmware volumes from its own disk into page memory, hands them to the DXE
// core (ProcessFirmwareVolume, Dispatch) so our driver is loaded from a volume as on a
// board, checks the driver stayed resident (the DXE core unloads a driver whose entry
// fails), calls the POST manager's slot 0, runs the test applications \launcher.cfg
// names, and powers the machine off so QEMU exits. Every result is one "LAUNCHER: " line
// on the console, which OVMF mirrors to the serial port; the harness reads those lines.
//
// \launcher.cfg, one directive a line ('#' starts a comment):
//   volume \path.fv     a volume to process (default: \setup.fv alone)
//   app \path.efi       an application to run after the driver, in order
//   post-manager off    do not call the POST manager's slot 0
//   wait-key            wait for a key before powering off (interactive runs)
//   quiet-boot N        before the volumes: "VXAKVLSetup" with its quiet-boot byte N (0 text
//                       screen, 1 logo, 2 native logo with the boot-graphics table), as a
//                       board's NVRAM would hold it
//   boot-timing N       N rounds of each boot path to the timing app (boot_timing.h)
//   clear-boot-options  before the volumes: every Boot#### and "BootOrder" deleted, so the
//                       boot manager meets only what the test writes (OVMF's own boot
//                       phase, which ran before us, made its options and its order)
//   connect-all         before slot 0: every controller connected, as a board's boot-device
//                       selection does before its boot manager runs (OVMF connects only the
//                       devices QEMU's boot order names)
//   variables \path     before the volumes: variables written with SetVariable from a file
//                       of records (below), as a board's NVRAM would hold them when its boot
//                       phase starts; a record of no data deletes its variable
//
// A variables record: UINT32 name size in bytes (with the terminator), UINT32 data size,
// UINT32 attributes, the vendor GUID (16 bytes), the UCS-2 name, the data; records follow
// each other without padding.
//
// While the POST manager runs, the launcher counts the ready-to-boot signals in the volatile
// "ReadyToBootCount" the bootee reads, as the boot scenario apps do.
#include "pi/dxe_services.h"
#include "pi/firmware_volume.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "boot_scenario_shared.h"
#include "boot_timing.h"
#include "print_ascii.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_file_system.h"
#include "system/boot_option.h"
#include "system/driver_file_guids.h"
#include "system/password_variable.h"
#include "uefi/global_variable.h"
#include "uefi/protocol/simple_text.h"

namespace {

constexpr UINTN kMaxEntries = 16;
constexpr UINTN kMaxPath = 128;
constexpr UINTN kPageSize = 4096;
// A sanity limit on files the launcher reads whole; volumes are a few MiB.
constexpr UINT64 kMaxFileSize = 256ULL << 20;

constexpr EFI_GUID kLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
constexpr EFI_GUID kDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
constexpr EFI_GUID kSimpleFileSystemGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
constexpr EFI_GUID kFileInfoGuid = EFI_FILE_INFO_ID;
constexpr EFI_GUID kDxeServicesGuid = DXE_SERVICES_TABLE_GUID;
constexpr EFI_GUID kPostManagerGuid = {
    0x8a91b1e1, 0x56c7, 0x4adc, {0xab, 0xeb, 0x1c, 0x2c, 0xa1, 0x72, 0x9e, 0xff}};
// Marks a launcher in progress, so one started again by a boot attempt steps aside.
constexpr EFI_GUID kLauncherVariableGuid = {
    0x6a4d2c1b, 0x93e7, 0x4f0a, {0x8b, 0x5c, 0x2e, 0x71, 0xd0, 0x9f, 0x44, 0x3a}};

// Only slot 0 is called here.
struct PostManagerSlots {
    EFI_STATUS(EFIAPI* RunPostAndBoot)();
};

// A file read whole into page memory, aligned within the pages allocated for it.
struct PageBuffer {
    EFI_PHYSICAL_ADDRESS memory;
    UINTN pages;
    VOID* data;
    UINTN size;
};

struct Config {
    CHAR16 volumes[kMaxEntries][kMaxPath];
    UINTN volumeCount;
    CHAR16 apps[kMaxEntries][kMaxPath];
    UINTN appCount;
    bool callPostManager;
    bool waitKey;
    bool clearBootOptions;
    bool connectAll;
    int quietBoot;  // -1: leave "VXAKVLSetup" as it is
    CHAR16 variables[kMaxPath];  // empty: no variables file
    UINT32 bootTimingRounds;  // 0: no boot timing
};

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
    EFI_STATUS status = file->GetInfo(file, &kFileInfoGuid, &infoSize, infoBuffer);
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

// ---- Configuration ---------------------------------------------------------------------

bool StartsWith(const char* line, UINTN length, const char* word) {
    UINTN i = 0;
    for (; word[i]; i++)
        if (i >= length || line[i] != word[i])
            return false;
    return i == length || line[i] == ' ' || line[i] == '\t';
}

// Copies the argument after a directive word; false when it is missing or too long.
bool TakeArgument(const char* line, UINTN length, UINTN skip, CHAR16* out) {
    while (skip < length && (line[skip] == ' ' || line[skip] == '\t'))
        skip++;
    if (skip >= length || length - skip >= kMaxPath)
        return false;
    UINTN n = 0;
    for (; skip < length; skip++)
        out[n++] = line[skip] == '/' ? u'\\' : CHAR16(UINT8(line[skip]));
    out[n] = 0;
    return true;
}

void ParseLine(const char* line, UINTN length, UINTN number) {
    while (length && (line[length - 1] == ' ' || line[length - 1] == '\t' || line[length - 1] == '\r'))
        length--;
    while (length && (*line == ' ' || *line == '\t')) {
        line++;
        length--;
    }
    if (length == 0 || line[0] == '#')
        return;
    bool ok = false;
    if (StartsWith(line, length, "volume")) {
        ok = gConfig.volumeCount < kMaxEntries && TakeArgument(line, length, 6, gConfig.volumes[gConfig.volumeCount]);
        gConfig.volumeCount += ok;
    } else if (StartsWith(line, length, "app")) {
        ok = gConfig.appCount < kMaxEntries && TakeArgument(line, length, 3, gConfig.apps[gConfig.appCount]);
        gConfig.appCount += ok;
    } else if (length == 16 && CompareBytes(line, "post-manager off", 16) == 0) {
        gConfig.callPostManager = false;
        ok = true;
    } else if (length == 8 && CompareBytes(line, "wait-key", 8) == 0) {
        gConfig.waitKey = true;
        ok = true;
    } else if (length == 18 && CompareBytes(line, "clear-boot-options", 18) == 0) {
        gConfig.clearBootOptions = true;
        ok = true;
    } else if (length == 11 && CompareBytes(line, "connect-all", 11) == 0) {
        gConfig.connectAll = true;
        ok = true;
    } else if (StartsWith(line, length, "variables")) {
        ok = TakeArgument(line, length, 9, gConfig.variables);
    } else if (length == 12 && CompareBytes(line, "quiet-boot ", 11) == 0 && line[11] >= '0' && line[11] <= '9') {
        gConfig.quietBoot = line[11] - '0';
        ok = true;
    } else if (StartsWith(line, length, "boot-timing") && length > 12 && length <= 15) {
        UINT32 rounds = 0;
        ok = true;
        for (UINTN i = 12; i < length; i++) {
            ok &= line[i] >= '0' && line[i] <= '9';
            rounds = rounds * 10 + UINT32(line[i] - '0');
        }
        ok &= rounds > 0;
        if (ok)
            gConfig.bootTimingRounds = rounds;
    }
    if (!ok)
        PrintLineStatus("launcher.cfg line not understood: ", nullptr, "", number);
}

// The password variable's quiet-boot byte, written before our driver loads.
void SeedQuietBoot() {
    if (gConfig.quietBoot < 0)
        return;
    const EFI_GUID guid = PASSWORD_VARIABLE_GUID;
    UINT8 value[kPasswordVariableSize] = {};
    value[kPasswordQuietBootOffset] = UINT8(gConfig.quietBoot);
    EFI_STATUS status = gRT->SetVariable(PASSWORD_VARIABLE_NAME, &guid,
                                         EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                             EFI_VARIABLE_RUNTIME_ACCESS,
                                         sizeof(value), value);
    PrintLineStatus("quiet boot set: ", nullptr, "", status);
}

constexpr EFI_GUID kGlobalVariableGuid = EFI_GLOBAL_VARIABLE_GUID;
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

bool IsHexDigit(CHAR16 c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

// Every Boot#### and "BootOrder". The names are gathered first: a variable deleted during
// the walk would end it.
void ClearBootOptions() {
    if (!gConfig.clearBootOptions)
        return;
    constexpr UINTN kMaxOptions = 64;
    CHAR16 names[kMaxOptions][9];
    UINTN count = 0;
    CHAR16 name[kMaxPath] = {};
    EFI_GUID vendor = {};
    for (;;) {
        UINTN size = sizeof(name);
        if (IsError(gRT->GetNextVariableName(&size, name, &vendor)))
            break;
        if (count < kMaxOptions && vendor == kGlobalVariableGuid && Length16(name) == 8 && name[0] == u'B' &&
            name[1] == u'o' && name[2] == u'o' && name[3] == u't' && IsHexDigit(name[4]) && IsHexDigit(name[5]) &&
            IsHexDigit(name[6]) && IsHexDigit(name[7]))
            MoveBytes(names[count++], name, sizeof(names[0]));
    }
    for (UINTN i = 0; i < count; i++)
        (void)gRT->SetVariable(names[i], &kGlobalVariableGuid, kNvBsRt, 0, nullptr);
    (void)gRT->SetVariable(const_cast<CHAR16*>(u"BootOrder"), &kGlobalVariableGuid, kNvBsRt, 0, nullptr);
    PrintLineStatus("boot options cleared: ", nullptr, "", count);
}

// The records of the variables file, each checked against the file's end before it is used.
void WriteVariables() {
    if (!gConfig.variables[0])
        return;
    PageBuffer buffer;
    EFI_STATUS status = ReadFileToPages(gConfig.variables, kPageSize, &buffer);
    if (IsError(status)) {
        PrintLineStatus("cannot read variables ", gConfig.variables, ": ", status);
        return;
    }
    constexpr UINTN kHeaderSize = 12 + sizeof(EFI_GUID);
    const UINT8* bytes = static_cast<const UINT8*>(buffer.data);
    UINTN at = 0, written = 0;
    while (at < buffer.size) {
        if (buffer.size - at < kHeaderSize) {
            status = EFI_VOLUME_CORRUPTED;
            break;
        }
        const UINT64 nameSize = ReadLittleEndian32(bytes + at);
        const UINT64 dataSize = ReadLittleEndian32(bytes + at + 4);
        const UINT32 attributes = ReadLittleEndian32(bytes + at + 8);
        if (nameSize < 4 || nameSize % 2 || nameSize > kMaxPath * sizeof(CHAR16) ||
            nameSize + dataSize > buffer.size - at - kHeaderSize) {
            status = EFI_VOLUME_CORRUPTED;
            break;
        }
        EFI_GUID guid;
        MoveBytes(&guid, bytes + at + 12, sizeof(guid));
        CHAR16 name[kMaxPath];
        MoveBytes(name, bytes + at + kHeaderSize, UINTN(nameSize));
        name[nameSize / 2 - 1] = 0;
        const VOID* data = bytes + at + kHeaderSize + nameSize;
        status = gRT->SetVariable(name, &guid, attributes, UINTN(dataSize), dataSize ? const_cast<VOID*>(data) : nullptr);
        if (IsError(status) && !(dataSize == 0 && status == EFI_NOT_FOUND)) {
            PrintLineStatus("cannot write variable ", name, ": ", status);
            break;
        }
        status = EFI_SUCCESS;
        written++;
        at += UINTN(kHeaderSize + nameSize + dataSize);
    }
    FreePageBuffer(buffer);
    PrintLineStatus("variables written: ", nullptr, "", written);
    if (IsError(status))
        PrintLineStatus("variables file ", gConfig.variables, " broken: ", status);
}

UINT32 gReadyToBootSignals = 0;

VOID EFIAPI CountReadyToBoot(EFI_EVENT, VOID*) {
    gReadyToBootSignals++;
    (void)gRT->SetVariable(const_cast<CHAR16*>(kReadyToBootCountName), &kBootScenarioGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof(gReadyToBootSignals), &gReadyToBootSignals);
}

void ReadConfig() {
    gConfig.callPostManager = true;
    gConfig.quietBoot = -1;
    PageBuffer buffer;
    if (!IsError(ReadFileToPages(u"\\launcher.cfg", kPageSize, &buffer))) {
        const char* text = static_cast<const char*>(buffer.data);
        UINTN start = 0, number = 1;
        for (UINTN i = 0; i <= buffer.size; i++) {
            if (i == buffer.size || text[i] == '\n') {
                ParseLine(text + start, i - start, number++);
                start = i + 1;
            }
        }
        FreePageBuffer(buffer);
    }
    if (gConfig.volumeCount == 0) {
        MoveBytes(gConfig.volumes[0], u"\\setup.fv", sizeof(u"\\setup.fv"));
        gConfig.volumeCount = 1;
    }
}

// ---- Steps -----------------------------------------------------------------------------

DXE_SERVICES* FindDxeServices() {
    for (UINTN i = 0; i < gST->NumberOfTableEntries; i++)
        if (gST->ConfigurationTable[i].VendorGuid == kDxeServicesGuid)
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
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, &kLoadedImageGuid, nullptr, &count, &handles)))
        return false;
    bool found = false;
    for (UINTN i = 0; i < count && !found; i++) {
        EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
        if (!IsError(gBS->HandleProtocol(handles[i], &kLoadedImageGuid, reinterpret_cast<VOID**>(&image))))
            found = PathEndsWithFvFile(image->FilePath, kSetupDriverFileGuid);
    }
    (void)gBS->FreePool(handles);
    return found;
}

// The disk's device path followed by a file-path node for `path`; pool memory.
EFI_DEVICE_PATH_PROTOCOL* FileDevicePath(const CHAR16* path) {
    EFI_DEVICE_PATH_PROTOCOL* device = nullptr;
    if (IsError(gBS->HandleProtocol(gDeviceHandle, &kDevicePathGuid, reinterpret_cast<VOID**>(&device))))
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
    PrintLineStatus("dispatch returned ", nullptr, "", dxe->Dispatch());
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

constexpr EFI_GUID kTimingGuid = BOOT_TIMING_VARIABLE_GUID;

UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL* path) {
    UINTN size = 0;
    for (const EFI_DEVICE_PATH_PROTOCOL* node = path; node->Type != END_DEVICE_PATH_TYPE;) {
        size += NodeLength(node);
        node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<const UINT8*>(path) + size);
    }
    return size + sizeof(EFI_DEVICE_PATH_PROTOCOL);
}

// An active Boot#### for a file on this disk, without optional data.
EFI_STATUS WriteFileOption(UINT16 number, const CHAR16* description, const CHAR16* file) {
    EFI_DEVICE_PATH_PROTOCOL* path = FileDevicePath(file);
    if (!path)
        return EFI_OUT_OF_RESOURCES;
    const UINTN descriptionSize = (Length16(description) + 1) * sizeof(CHAR16);
    const UINTN pathSize = DevicePathSize(path);
    UINT8 option[512] = {};
    EFI_STATUS status = EFI_BUFFER_TOO_SMALL;
    if (kLoadOptionDescriptionOffset + descriptionSize + pathSize <= sizeof(option)) {
        WriteLittleEndian32(option, LOAD_OPTION_ACTIVE);
        WriteLittleEndian16(option + kLoadOptionPathLengthOffset, UINT16(pathSize));
        MoveBytes(option + kLoadOptionDescriptionOffset, description, descriptionSize);
        MoveBytes(option + kLoadOptionDescriptionOffset + descriptionSize, path, pathSize);
        CHAR16 name[9] = u"Boot0000";
        for (UINTN i = 0; i < 4; i++)
            name[4 + i] = u"0123456789ABCDEF"[(number >> (12 - 4 * i)) & 15];
        status = gRT->SetVariable(name, &kGlobalVariableGuid, kNvBsRt,
                                  kLoadOptionDescriptionOffset + descriptionSize + pathSize, option);
    }
    FreeBuffer(path);
    return status;
}

// Boot0B70 for the timing app and Boot0B71 for this launcher, "BootOrder" = { 0B71, 0B70 },
// a zero time-out for both boot managers, and the next round counted; which path it takes.
TimingPath PrepareBootTiming() {
    UINT32 round = 0;
    UINTN size = sizeof(round);
    if (IsError(gRT->GetVariable(const_cast<CHAR16*>(kBootTimingRoundName), &kTimingGuid, nullptr, &size, &round)) ||
        size != sizeof(round))
        round = 0;
    if (round >= 2 * gConfig.bootTimingRounds) {
        (void)gRT->SetVariable(const_cast<CHAR16*>(kBootTimingRoundName), &kTimingGuid, kNvBsRt, 0, nullptr);
        return TimingPath::kDone;
    }
    // Both options name their files on this disk, so the firmware's boot manager keeps them
    // in this order when it sorts its options by QEMU's boot order.
    if (IsError(WriteFileOption(kBootTimingLauncherOption, u"Boot timing launcher", u"\\EFI\\BOOT\\BOOTX64.EFI")) ||
        IsError(WriteFileOption(kBootTimingOption, u"Boot timing app", kBootTimingAppPath)))
        return TimingPath::kDone;
    const UINT16 order[2] = {kBootTimingLauncherOption, kBootTimingOption};
    (void)gRT->SetVariable(const_cast<CHAR16*>(u"BootOrder"), &kGlobalVariableGuid, kNvBsRt, sizeof(order), order);
    UINT16 timeout = 0;
    (void)gRT->SetVariable(const_cast<CHAR16*>(u"Timeout"), &kGlobalVariableGuid, kNvBsRt, sizeof(timeout), &timeout);
    round++;
    (void)gRT->SetVariable(const_cast<CHAR16*>(kBootTimingRoundName), &kTimingGuid, kNvBsRt, sizeof(round), &round);
    PrintLineStatus("boot timing round ", nullptr, "", round);
    return round % 2 ? TimingPath::kOurs : TimingPath::kFirmware;
}

// The path's number and, last, the cycle counter, so the stamp's own writes come first.
void StampBootTiming(TimingPath path) {
    UINT8 number = path == TimingPath::kOurs ? 0 : 1;
    (void)gRT->SetVariable(const_cast<CHAR16*>(kBootTimingPathName), &kTimingGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof(number), &number);
    UINT64 start = ReadCycleCounter();
    (void)gRT->SetVariable(const_cast<CHAR16*>(kBootTimingStartName), &kTimingGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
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

// The boot phase: our volumes dispatched, slot 0 of the POST manager called, the apps run.
void DispatchAndBoot(DXE_SERVICES* dxe) {
    SeedQuietBoot();
    ClearBootOptions();
    WriteVariables();
    LoadVolumes(dxe);
    PrintLine(DriverResident() ? "driver loaded from firmware volume" : "driver entry failed or driver not dispatched");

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
        EFI_EVENT readyToBoot = nullptr;
        (void)gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountReadyToBoot, nullptr, &kReadyToBootGroup,
                                 &readyToBoot);
        PrintLine("calling POST manager slot 0");
        if (gConfig.bootTimingRounds) {
            UINT16 next = kBootTimingOption;
            (void)gRT->SetVariable(const_cast<CHAR16*>(u"BootNext"), &kGlobalVariableGuid, kNvBsRt, sizeof(next), &next);
            StampBootTiming(TimingPath::kOurs);
        }
        PrintLineStatus("POST manager slot 0 returned ", nullptr, "", postManager->RunPostAndBoot());
    }
    RunApps();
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
    if (!IsError(gRT->GetVariable(u"SetupLauncherActive", &kLauncherVariableGuid, nullptr, &activeSize, &active))) {
        PrintLine("already running, returning to the boot manager");
        return EFI_ABORTED;
    }
    (void)gRT->SetVariable(u"SetupLauncherActive", &kLauncherVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof(active), &active);

    EFI_LOADED_IMAGE_PROTOCOL* self = nullptr;
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fileSystem = nullptr;
    EFI_STATUS status = gBS->HandleProtocol(imageHandle, &kLoadedImageGuid, reinterpret_cast<VOID**>(&self));
    if (!IsError(status)) {
        gDeviceHandle = self->DeviceHandle;
        status = gBS->HandleProtocol(gDeviceHandle, &kSimpleFileSystemGuid, reinterpret_cast<VOID**>(&fileSystem));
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
            (void)gRT->SetVariable(u"SetupLauncherActive", &kLauncherVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, 0,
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
    (void)gRT->SetVariable(u"SetupLauncherActive", &kLauncherVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, 0, nullptr);
    gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    return EFI_SUCCESS;
}
