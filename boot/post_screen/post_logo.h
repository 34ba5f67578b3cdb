// Pictures of the POST screen: decode, optional mode change or scaling, placement and
// clipping, the logo's bounding box and its capture as a BMP; the members of the logo hook
// and the reader of raw sections from the firmware volumes.
#pragma once

#include "platform/lib/firmware_files.h"
#include "platform/lib/pool_ptr.h"
#include "uefi/base.h"
#include "uefi/protocol/graphics_output.h"

#define EFI_DEFAULT_BMP_LOGO_GUID \
    { 0x7bb28b99, 0x61bb, 0x11d5, { 0x9a, 0x5d, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d } }
inline constexpr EFI_GUID kDefaultBmpLogoGuid = EFI_DEFAULT_BMP_LOGO_GUID;
#define SETUP_PROMPT_4K_FILE_GUID \
    { 0x88eab212, 0xc54f, 0x4de0, { 0xb8, 0x3c, 0x0d, 0xbe, 0x61, 0x4e, 0xea, 0xcc } }
inline constexpr EFI_GUID kSetupPrompt4kFileGuid = SETUP_PROMPT_4K_FILE_GUID;
#define IMAGE_SOURCE_PROTOCOL_GUID \
    { 0x8fe545e5, 0xdca9, 0x4d52, { 0xbf, 0xcd, 0x8f, 0x13, 0xe7, 0x17, 0x01, 0x5f } }
inline constexpr EFI_GUID kImageSourceProtocolGuid = IMAGE_SOURCE_PROTOCOL_GUID;

// Another driver's picture source of the boot flow (code 0xB): only these two are used.
struct IMAGE_SOURCE_PROTOCOL {
    EFI_STATUS(EFIAPI* Done)(IMAGE_SOURCE_PROTOCOL* This);  // 0x00: the picture has been shown
    // 0x08: a BMP (the source's; no size given) and where it goes.
    EFI_STATUS(EFIAPI* GetImage)(IMAGE_SOURCE_PROTOCOL* This, UINT8** outPicture, UINTN* outX, UINTN* outY);
};
static_assert(offsetof(IMAGE_SOURCE_PROTOCOL, GetImage) == 8);

// Placement codes (EFI_BADGING_DISPLAY_ATTRIBUTE).
constexpr UINT32 kPlaceLeftTop = 0;
constexpr UINT32 kPlaceCenterTop = 1;
constexpr UINT32 kPlaceCenterBottom = 5;
constexpr UINT32 kPlaceCenter = 8;
constexpr UINT32 kPlaceCustom = 9;

extern UINT8 gLogoScaleToFit;
extern UINT8 gLogoBoxCount;  // 0: tracking off; else 1 + pictures in the box
extern UINT64 gLogoBox[4];   // left, top, right, bottom (exclusive)
// The resolution when the last picture was drawn; the boot launch restores this mode.
extern UINT64 gLogoScreenWidth;
extern UINT64 gLogoScreenHeight;

// The graphical setup's mode choice, which the logo uses, set at start-up (null: the mode
// stays).
typedef EFI_STATUS (*SELECT_GRAPHICS_MODE_FUNCTION)();
extern SELECT_GRAPHICS_MODE_FUNCTION gSelectNativeGraphicsMode;

// Decodes a BMP or baseline JPEG (borrowed) and draws it at the placement. outWidth and
// outHeight get the picture's own size.
EFI_STATUS DrawImage(const VOID* picture, UINTN size, UINT32 placement, UINTN x, UINTN y, BOOLEAN allowModeChange,
                     UINTN* outWidth, UINTN* outHeight);
// Draws 32-bit pixels (borrowed; rowLength pixels per row) at the placement, clipped to
// the screen.
VOID DrawImageAtPlacement(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, UINT32 placement, UINTN width, UINTN height,
                          UINTN x, UINTN y, UINTN rowLength);
VOID GetLogoBoundingBox(UINTN* outX, UINTN* outY, UINTN* outWidth, UINTN* outHeight);
// The logo box read from the screen as a BMP file image in a new pool buffer, or null.
PoolPtr<UINT8> CaptureLogoAsBmp();
// ReadRawSectionFromAnyFv and ReadRawSectionFromAllFvs: platform/lib/firmware_files.h.

// Members of HOOK_POST_SCREEN_DRAW, in list order (DrawPostLogoHook is also its default).
UINTN DrawPostLogoHook();
UINTN HideSetupPromptHook();
UINTN Draw4kSetupPromptHook();
UINTN Hide4kSetupPromptHook();
// The row callback of boot-flow code 0xB.
EFI_STATUS ShowFlowImageCallback();

VOID ResetPostLogo();
