// The system's entry, called by the driver image's entry (or a host test) once the
// platform globals are set.
#pragma once

#include "uefi/system_table.h"

EFI_STATUS SystemEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
