// The demo board's display EDID: OVMF's video driver publishes no EDID protocols, so this
// driver gives each graphics output of QEMU's standard VGA the EDID that QEMU's display
// itself reports (the 128-byte base block at the start of the adapter's MMIO BAR) as
// EFI_EDID_DISCOVERED_PROTOCOL and EFI_EDID_ACTIVE_PROTOCOL on the output's handle. An
// output that already has an active EDID, or an adapter whose block is not a valid EDID,
// is left alone.
#pragma once

#include "uefi/base.h"
#include "uefi/system_table.h"

// Whether the bytes are an EDID base block: the fixed header and a zero byte sum.
BOOLEAN IsValidEdidBlock(const UINT8* block, UINTN size);

// Publishes the EDIDs of the outputs present now and of those that come later (a protocol
// notification on the graphics output).
EFI_STATUS InstallBoardDisplayEdid();
// Withdraws what was published and the notification (host tests).
VOID UnloadBoardDisplayEdid();
