// Driver health: one line per driver that publishes EFI_DRIVER_HEALTH_PROTOCOL, one per
// controller (and child) of the driver picked, the count variable the driver-health form
// reads, and the repair flow each controller's status asks for.
//
// Everything here comes from other drivers: names, message lists and status queries are
// taken as they answer, message lists are freed, and a driver's controllers are the handles
// it opened a protocol on (by driver, and its children by child controller).
#pragma once

#include "core/setup_tables.h"
#include "uefi/base.h"
#include "uefi/protocol/driver_health.h"

constexpr EFI_GUID kDriverHealthCountGuid = {0x58279C2D, 0xFB19, 0x466E, {0xB4, 0x2E, 0xCD, 0x43, 0x70, 0x16, 0xDC, 0x25}};
constexpr UINTN kDriverHealthStatusTextLength = 23;
constexpr UINTN kMaxHealthMessages = 15;

struct CONTROLLER_HEALTH_ENTRY {
    EFI_HANDLE Controller;
    EFI_HANDLE Child;  // null for the controller itself
    UINT32 Status;
    CONTROLLER_HEALTH_ENTRY* Next;
};

extern const CHAR16 DRIVER_HEALTH_STATUS_TEXT[6][kDriverHealthStatusTextLength];
extern CONTROLLER_HEALTH_ENTRY* gControllerHealthList;
extern EFI_HANDLE gHealthDriverHandle;
extern EFI_DRIVER_HEALTH_PROTOCOL* gHealthDriverProtocol;

// "name     status" of driver n (counted over the driver-health handles), the name alone
// when its status cannot be had, its device path's text without a name, "Driver At
// Handle %lx" without either. A new string, or null when there is no driver n.
CHAR16* GetDriverHealthEntryText(UINTN n);
// Rebuilds the controller list for driver n and writes "DrvHealthCtrlCnt".
EFI_STATUS WriteDriverHealthControllerCount(UINTN n);
// "name     status" of the entry, its status refreshed; null when the query fails.
CHAR16* GetControllerHealthEntryText(CONTROLLER_HEALTH_ENTRY* entry);
// The repair flow of entry i by its stored status.
VOID RunDriverHealthRepair(SETUP_CONTROL* control, UINTN index);
// The entries of driver n (low 16 bits of the count).
UINTN BuildControllerHealthList(UINTN n);
CONTROLLER_HEALTH_ENTRY* AddControllerHealthEntry(EFI_HANDLE controller, EFI_HANDLE child, UINT32 status);
// Up to 15 messages of the list, one per line, in the POST manager's message box.
VOID ShowDriverHealthMessages(const EFI_DRIVER_HEALTH_HII_MESSAGE* list);

VOID FreeControllerHealthList();
VOID ResetDriverHealth();
