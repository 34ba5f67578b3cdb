// Vendor GUIDs of the form set, variables and events that several subsystems (and the demo
// board) name: declared once here, each beside its macro.
#pragma once

#include "uefi/base.h"

// The board's main setup form set: its pages are the frame's tabs and the save lists its
// changes; the boot manager and the board find their questions in it.
#define MAIN_SETUP_FORM_SET_GUID \
    { 0x7b59104a, 0xc00d, 0x4158, { 0x87, 0xff, 0xf0, 0x4d, 0x63, 0x96, 0xa9, 0x15 } }
inline constexpr EFI_GUID kMainSetupFormSetGuid = MAIN_SETUP_FORM_SET_GUID;

// The board's "Setup" store (and its companions "VgaNotFoundFlag", "ForceCsmEnable").
#define BOARD_SETUP_VARIABLE_GUID \
    { 0xec87d643, 0xeba4, 0x4bb5, { 0xa1, 0xe5, 0x3f, 0x3e, 0x36, 0xb2, 0x0d, 0xa9 } }
inline constexpr EFI_GUID kBoardSetupVariableGuid = BOARD_SETUP_VARIABLE_GUID;

// "SIBoardItemControl": the board's switches for what the POST screen and the setup show.
#define BOARD_ITEM_CONTROL_VARIABLE_GUID \
    { 0x0024fd50, 0x3bc1, 0x436c, { 0xbd, 0xdd, 0x2c, 0x92, 0x51, 0x5c, 0x12, 0x85 } }
inline constexpr EFI_GUID kBoardItemControlGuid = BOARD_ITEM_CONTROL_VARIABLE_GUID;

// The boot manager's own variables: "BootManager" (the option count) and "DisabledDevs".
#define BOOT_MANAGER_VARIABLE_GUID \
    { 0xb4909cf3, 0x7b93, 0x4751, { 0x9b, 0xd8, 0x5b, 0xa8, 0x22, 0x0b, 0x9b, 0xb2 } }
inline constexpr EFI_GUID kBootManagerVariableGuid = BOOT_MANAGER_VARIABLE_GUID;

// "DynamicPageCount": how many pages the taken-in form sets added.
#define DYNAMIC_PAGE_COUNT_VARIABLE_GUID \
    { 0xb63bf800, 0xf267, 0x4f55, { 0x92, 0x17, 0xe9, 0x7f, 0xb3, 0xb6, 0x98, 0x46 } }
inline constexpr EFI_GUID kDynamicPageCountVariableGuid = DYNAMIC_PAGE_COUNT_VARIABLE_GUID;

// "LegacyDevOrder": the legacy device groups' order.
#define LEGACY_DEV_ORDER_VARIABLE_GUID \
    { 0xa56074db, 0x65fe, 0x45f7, { 0xbd, 0x21, 0x2d, 0x2b, 0xdd, 0x8e, 0x96, 0x52 } }
inline constexpr EFI_GUID kLegacyDevOrderVariableGuid = LEGACY_DEV_ORDER_VARIABLE_GUID;
