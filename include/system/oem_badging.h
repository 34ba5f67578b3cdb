// OEM badging: pictures that other drivers offer for the POST logo screen, one instance at a
// time.
#pragma once

#include "uefi/base.h"

#define EFI_OEM_BADGING_PROTOCOL_GUID \
    { 0x170e13c0, 0xbf1b, 0x4218, { 0x87, 0x1d, 0x2a, 0xbd, 0xc6, 0xf8, 0x87, 0xbc } }
inline constexpr EFI_GUID kOemBadgingProtocolGuid = EFI_OEM_BADGING_PROTOCOL_GUID;

enum EFI_BADGING_FORMAT : UINT32 { EfiBadgingFormatBMP, EfiBadgingFormatJPEG, EfiBadgingFormatTIFF,
                                   EfiBadgingFormatGIF, EfiBadgingFormatUnknown };

// Where a picture goes: the placement codes of the POST screen.
enum EFI_BADGING_DISPLAY_ATTRIBUTE : UINT32 {
    EfiBadgingDisplayAttributeLeftTop,
    EfiBadgingDisplayAttributeCenterTop,
    EfiBadgingDisplayAttributeRightTop,
    EfiBadgingDisplayAttributeCenterRight,
    EfiBadgingDisplayAttributeRightBottom,
    EfiBadgingDisplayAttributeCenterBottom,
    EfiBadgingDisplayAttributeLeftBottom,
    EfiBadgingDisplayAttributeCenterLeft,
    EfiBadgingDisplayAttributeCenter,
    EfiBadgingDisplayAttributeCustomized,
};

struct EFI_OEM_BADGING_PROTOCOL {
    // Gives the picture of *Instance and advances it; an error when there is no more. The
    // picture is a pool buffer the caller frees.
    EFI_STATUS(EFIAPI* GetImage)
    (EFI_OEM_BADGING_PROTOCOL* This, UINT32* Instance, EFI_BADGING_FORMAT* Format, UINT8** ImageData,
     UINTN* ImageSize, EFI_BADGING_DISPLAY_ATTRIBUTE* Attribute, UINTN* CoordinateX, UINTN* CoordinateY);
};
