// The POST progress bar's state (behind POST-manager slots 8 and 9): one record, allocated
// zeroed when the setup data is bound, drawn by the POST screen.
#pragma once

#include "uefi/base.h"
#include "uefi/protocol/graphics_output.h"

struct POST_PROGRESS_BAR {
    UINT64 X;
    UINT64 Y;
    UINT64 Width;  // Steps x StepWidth: the requested width rounded down to whole steps
    UINT64 Height;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Background;  // pool, black
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Frame;       // pool, grey 0xC0
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Fill;        // pool, grey 0xC0
    UINT64 StepWidth;
    UINT64 CurrentWidth;  // grows by one step per advance
    UINT8 DrawingEnabled;  // the POST screen draws the bar only while set
    UINT8 Active;          // slot 8 has set the bar up
    UINT8 Reserved[6];
};
static_assert(sizeof(POST_PROGRESS_BAR) == 80 && offsetof(POST_PROGRESS_BAR, Background) == 32 &&
              offsetof(POST_PROGRESS_BAR, StepWidth) == 56 && offsetof(POST_PROGRESS_BAR, CurrentWidth) == 64 &&
              offsetof(POST_PROGRESS_BAR, DrawingEnabled) == 72 && offsetof(POST_PROGRESS_BAR, Active) == 73);
