// What the test launcher's two units share: the configuration \launcher.cfg gives (read by
// launcher_config.cpp, with the boot-variable directives it carries out), and the console,
// file and device-path helpers of launcher.cpp.
#pragma once

#include "pi/dxe_services.h"
#include "pi/firmware_volume.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "boot_scenario_shared.h"
#include "boot_timing.h"
#include "print_ascii.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_file_system.h"
#include "system/driver_file_guids.h"
#include "system/password_variable.h"
#include "uefi/global_variable.h"
#include "uefi/protocol/simple_text.h"

namespace launcher {

constexpr UINTN kMaxEntries = 16;
constexpr UINTN kMaxPath = 128;
// Long enough for a "variable" line of a 451-byte "Setup" store in hex.
constexpr UINTN kMaxLine = 1024;
constexpr UINTN kPageSize = 4096;
// A sanity limit on files the launcher reads whole; volumes are a few MiB.
constexpr UINT64 kMaxFileSize = 256ULL << 20;

// The boot manager announces each image it is about to start with this GUID.
constexpr EFI_GUID kBeforeImageStartGuid = {
    0x3677770f, 0xefb2, 0x43b2, {0xb8, 0xae, 0xb3, 0x02, 0xe9, 0x60, 0x48, 0x82}};
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// The POST manager's GUID, spelt here as the interface gives it (the driver under test defines its own).
constexpr EFI_GUID kPostManagerGuid = {
    0x8a91b1e1, 0x56c7, 0x4adc, {0xab, 0xeb, 0x1c, 0x2c, 0xa1, 0x72, 0x9e, 0xff}};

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
    // The boot-variable directives, kept as written and carried out after the volumes.
    char bootLines[kMaxEntries][kMaxLine];
    UINTN bootLineNumbers[kMaxEntries];
    UINTN bootLineCount;
    bool callPostManager;
    bool waitKey;
    bool clearBootOptions;
    bool connectAll;
    bool otherBootOptionsOff;
    int quietBoot;  // -1: leave "VXAKVLSetup" as it is
    UINT32 bootTimingRounds;  // 0: no boot timing
    bool bootTimingByOrder;   // the road reaches the app through "BootOrder", not "BootNext"
};

extern Config gConfig;
extern EFI_HANDLE gDeviceHandle;  // the launcher's own disk
extern EFI_FILE_PROTOCOL* gRoot;   // its root directory

// ---- launcher.cpp ----

// Console lines, each prefixed "LAUNCHER: " where a line starts.
void Print(const CHAR16* text);
void PrintHex(UINT64 value);
void PrintLine(const char* text);
void PrintLineStatus(const char* text, const CHAR16* name, const char* text2, EFI_STATUS status);
UINTN Length16(const CHAR16* text);
// A file of the launcher's disk read whole into page memory.
EFI_STATUS ReadFileToPages(const CHAR16* path, UINTN alignment, PageBuffer* out);
void FreePageBuffer(const PageBuffer& buffer);
UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL* node);
// The device path of a file on `handle` (the launcher's disk by default), a new pool path.
EFI_DEVICE_PATH_PROTOCOL* FileDevicePath(const CHAR16* path, EFI_HANDLE handle = nullptr);
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL* path);

// ---- launcher_config.cpp ----

// Reads \launcher.cfg into gConfig.
void ReadConfig();
// clear-boot-options: every Boot#### and "BootOrder" deleted.
void ClearBootOptions();
// The boot-variable directives, in order, after the volumes are read.
void WriteBootVariables();
// "Boot" or "Key" and four hex digits.
void OptionName(const CHAR16* prefix, UINT16 number, CHAR16 out[9]);
// An active Boot#### of the file path with the description and optional text.
EFI_STATUS WriteBootOption(UINT16 number, const char* description, UINTN descriptionLength,
                           const EFI_DEVICE_PATH_PROTOCOL* path, const char* text, UINTN textLength);

}  // namespace launcher
