// Disk I/O protocol: the boot launch only follows who opened it.
#pragma once

#define EFI_DISK_IO_PROTOCOL_GUID \
    { 0xce345171, 0xba0b, 0x11d2, { 0x8e, 0x4f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } }
inline constexpr EFI_GUID kDiskIoProtocolGuid = EFI_DISK_IO_PROTOCOL_GUID;
