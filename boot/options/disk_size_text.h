// The " (NNNMB) " size text the boot manager appends to the names of disk boot options.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/device_path.h"

// At the first ATAPI, USB, SATA or NVMe messaging node, or a BBS-type node of sub-type 9,
// the disk's size text when it has one; null otherwise. A pool string.
CHAR16* GetDevicePathSizeText(const EFI_DEVICE_PATH_PROTOCOL* path);
// The size of the whole disk under the path (a partition climbs to its disk); null without
// block I/O, without media or with the block size 0xFFFF. A pool string.
CHAR16* GetDiskSizeText(const EFI_DEVICE_PATH_PROTOCOL* path);
