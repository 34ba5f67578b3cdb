// The in-memory copies of the UEFI load options (Boot#### and Driver####) and the spare
// option numbers that mark a disabled place in the cached orders. The boot manager builds
// them; the core's variable cache and the setup pages read them.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/device_path.h"

constexpr UINT32 LOAD_OPTION_ACTIVE = 0x00000001;
constexpr UINT32 LOAD_OPTION_FORCE_RECONNECT = 0x00000002;
constexpr UINT32 LOAD_OPTION_HIDDEN = 0x00000008;
// The option's category: only boot options are booted from "BootOrder"; applications (and
// every other category) are started only when chosen ("BootNext", a menu, a hot key).
constexpr UINT32 LOAD_OPTION_CATEGORY = 0x00001F00;
constexpr UINT32 LOAD_OPTION_CATEGORY_BOOT = 0x00000000;
constexpr UINT32 LOAD_OPTION_CATEGORY_APP = 0x00000100;

struct LEGACY_DEVICE_ENTRY;

struct BOOT_OPTION_ENTRY {
    UINT16 Number;
    UINT32 Attributes;
    CHAR16* Description;                // pool
    EFI_DEVICE_PATH_PROTOCOL* DevicePath;  // pool
    VOID* OptionalData;                 // pool or null
    UINT64 OptionalDataSize;
    UINT16 GroupOffset;
    UINT16 DeviceCount;
    LEGACY_DEVICE_ENTRY* Devices;  // pool
};

extern BOOT_OPTION_ENTRY* gBootOptions;
extern UINT64 gBootOptionCount;
extern BOOT_OPTION_ENTRY* gDriverOptions;
extern UINT64 gDriverOptionCount;
// The option the BBS-priority page shows (the boot manager keeps it).
extern BOOT_OPTION_ENTRY* gCurrentLegacyGroup;
// The largest option number not in use, counting down from 0xFFFF.
extern UINT16 gSpareBootOptionNumber;
extern UINT16 gSpareDriverOptionNumber;

// The first entry with that number among `count` options, or null.
inline BOOT_OPTION_ENTRY* FindLoadOption(BOOT_OPTION_ENTRY* options, UINT64 count, UINT16 number) {
    for (UINT64 i = 0; options && i < count; i++)
        if (options[i].Number == number)
            return &options[i];
    return nullptr;
}
inline BOOT_OPTION_ENTRY* FindBootOption(UINT16 number) { return FindLoadOption(gBootOptions, gBootOptionCount, number); }
inline BOOT_OPTION_ENTRY* FindDriverOption(UINT16 number) {
    return FindLoadOption(gDriverOptions, gDriverOptionCount, number);
}
