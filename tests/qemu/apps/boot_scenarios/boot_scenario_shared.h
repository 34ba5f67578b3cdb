// What the boot scenario apps, the bootee, the launcher and the harness agree on: the variable
// that counts ready-to-boot signals, the GPT test disk's partition (harness.py writes the
// same), and the connection of every controller.
#pragma once

#include "platform/lib/globals.h"
#include "uefi/base.h"

constexpr EFI_GUID kBootScenarioGuid = {0x2B7E5C11, 0x94D3, 0x4A6F, {0x8E, 0x05, 0x6C, 0x3A, 0xD1, 0x72, 0xB9, 0x40}};
constexpr const CHAR16* kReadyToBootCountName = u"ReadyToBootCount";
// UEFI's ready-to-boot event group, whose signals they count.
constexpr EFI_GUID kReadyToBootGroup = {0x7CE88FB3, 0x4BD7, 0x4679, {0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B}};

// Partition 1 of the GPT disk: unique GUID 6A1F3B2C-5D4E-4F80-9A1B-2C3D4E5F6071, from LBA
// 2048 for kGptPartitionSectors sectors of 512 bytes.
constexpr EFI_GUID kGptPartitionGuid = {0x6A1F3B2C, 0x5D4E, 0x4F80, {0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71}};
constexpr UINT64 kGptPartitionStart = 2048;
constexpr UINT64 kGptPartitionSectors = 126976;  // 62 MiB

// What a board's boot-device selection does before the boot manager runs: every controller
// connected, so every disk and partition has its file system (OVMF connects only the devices
// QEMU's boot order names, and its Secure Boot build not even the second disk).
inline VOID ConnectAllControllers() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles)))
        return;
    for (UINTN i = 0; i < count; i++)
        (void)gBS->ConnectController(handles[i], nullptr, nullptr, TRUE);
    (void)gBS->FreePool(handles);
}
