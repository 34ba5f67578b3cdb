// The display modes the graphical setup chooses: a mode 1024 pixels wide for a session, and
// before an operating system starts the monitor's own (EDID) mode.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/edid.h"
#include "uefi/protocol/graphics_output.h"

// Sets the first mode (0, 1, 2, ...) whose width is 1024, whatever its height; stops without
// a change at the first mode that cannot be queried.
VOID SelectGraphicsMode1024(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphicsOutput);

// The preferred size of an EDID: the first detailed timing, when the feature byte says it is
// the preferred one; 0 x 0 otherwise. An EDID shorter than its 128-byte base block, or
// without bytes, is no EDID (0 x 0): the size and the pointer come from the display.
VOID GetEdidPreferredSize(const EFI_EDID_ACTIVE_PROTOCOL* edid, UINT32* outWidth, UINT32* outHeight);

constexpr UINT32 kNoGraphicsMode = 0xFFFFFFFF;
// The mode to set for a preferred size: the last mode of exactly that size, else the last of
// the same aspect ratio, else the last 1024 x 768 mode; for 0 x 0 the 1024 x 768 mode.
// kNoGraphicsMode when none fits.
UINT32 ChooseEdidGraphicsMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* graphicsOutput, UINT32 preferredWidth,
                              UINT32 preferredHeight);

// Before an operating system starts (a member of the before-boot hooks): on the first
// graphics output with a device path, when it has an active EDID and the quiet-boot byte of
// "VXAKVLSetup" asks for the native logo (2), the mode ChooseEdidGraphicsMode picks; with an
// EDID but without that setting it only clears the screen; without an EDID the 1024 x 768
// mode. A mode that is set is cleared to black.
EFI_STATUS SelectGraphicsModeFromEdid();
