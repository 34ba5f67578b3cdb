// The short text of a device path that setup shows where a driver or controller has no name.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/device_path.h"

// At most this many characters; a longer text is cut.
constexpr UINTN kDisplayTextMaxLength = 511;

// One text per node, by its type and sub-type: PCI(dev|fn)\, USB(port,if)\, HD(...) and so
// on; ACPI nodes add nothing, an instance end adds "|". The walk ends at the end node, at a
// node shorter than its header, or after kMaxDevicePathSize bytes (a path from another
// driver may have no end). A new pool string (the caller frees it); null for a null path or
// without memory.
CHAR16* DevicePathToDisplayText(const EFI_DEVICE_PATH_PROTOCOL* path);
