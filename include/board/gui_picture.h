// The firmware's GUI picture service: encoded pictures (PNG, JPEG or BMP) by source GUID and
// 16-bit id. Another driver's interface on a real board; on the demo board a stand-in of
// ours publishes it. The setup calls four members, by their byte offsets; the data returned
// stays the service's.
#pragma once

#include "uefi/base.h"

#define GUI_PICTURE_PROTOCOL_GUID \
    { 0xde97c321, 0x8c29, 0x4aa7, { 0x85, 0x43, 0x18, 0xf4, 0xc3, 0x94, 0x9a, 0x18 } }
inline constexpr EFI_GUID kGuiPictureProtocolGuid = GUI_PICTURE_PROTOCOL_GUID;

// The source GUID of the system's own GUI pictures (the cursor arrow 2560, the hand 2561).
#define GUI_RESOURCE_GUID \
    { 0xcc5840d2, 0xd8ea, 0x459e, { 0xba, 0xf4, 0x34, 0x9a, 0xc7, 0x10, 0xeb, 0xbe } }
inline constexpr EFI_GUID kGuiResourceGuid = GUI_RESOURCE_GUID;

// The picture type the setup asks the indexed member for.
constexpr UINT32 kGuiPictureTypeIndexed = 28;

struct GUI_PICTURE_PROTOCOL {
    VOID* Reserved[16];  // not called by the setup
    // 128: before a setup session builds its scene, with GUI_RESOURCE_GUID.
    EFI_STATUS(EFIAPI* OpenSource)(const EFI_GUID* Source);
    // 136: the picture `Id` of a source.
    EFI_STATUS(EFIAPI* GetPicture)(const EFI_GUID* Source, UINT16 Id, VOID** Data, UINTN* Size);
    // 144: after the session's main loop ends, with the same GUID.
    EFI_STATUS(EFIAPI* CloseSource)(const EFI_GUID* Source);
    // 152: the `Index`-th picture of a typed series of a source.
    EFI_STATUS(EFIAPI* GetIndexedPicture)
    (const EFI_GUID* Source, UINT16 Id, UINT32 Type, UINT64 Index, VOID** Data, UINTN* Size);
};
static_assert(sizeof(GUI_PICTURE_PROTOCOL) == 160 && offsetof(GUI_PICTURE_PROTOCOL, OpenSource) == 128 &&
              offsetof(GUI_PICTURE_PROTOCOL, GetPicture) == 136 && offsetof(GUI_PICTURE_PROTOCOL, CloseSource) == 144 &&
              offsetof(GUI_PICTURE_PROTOCOL, GetIndexedPicture) == 152);
