// Form sets that appear, disappear or change while setup runs. The HII database's package
// notifications are queued as they come (inside another driver's call), settled and applied
// at the safe points only: the GUI main loop drains the queue once per turn, never inside a
// form-driver callback. Pages removed and added again in one update keep their indexes.
#pragma once

#include "core/setup_tables.h"
#include "uefi/hii.h"
#include "uefi/protocol/hii_database.h"

// One queued notification.
struct PACKAGE_NOTIFY_NODE {
    UINT64 Handle;
    UINT64 Type;  // NEW_PACK 1, REMOVE_PACK 2, ADD_PACK 8
    UINT8* Package;  // NEW_PACK and ADD_PACK: the list's first form package, copied on arrival
    UINT64 ExportSize;
    PACKAGE_NOTIFY_NODE* Next;  // the next older node
    PACKAGE_NOTIFY_NODE* Prev;  // the next newer node
};
static_assert(sizeof(PACKAGE_NOTIFY_NODE) == 48 && offsetof(PACKAGE_NOTIFY_NODE, Next) == 32);

struct PACKAGE_NOTIFY_QUEUE {
    UINT64 Count;
    PACKAGE_NOTIFY_NODE* Oldest;
    PACKAGE_NOTIFY_NODE* Newest;
};
static_assert(sizeof(PACKAGE_NOTIFY_QUEUE) == 24);

extern PACKAGE_NOTIFY_QUEUE* gPackageNotifyQueue;
extern BOOLEAN gPackageNotifyPending;
// A REMOVE_PACK was applied: the pages of the next ADD_PACK take the removed pages' slots.
extern BOOLEAN gDynamicUpdate;
extern UINT64 gRemovedHandle;
// The graphical setup's page objects whose core pages were removed; it skips them.
extern VOID** gRemovedGuiPages;
extern UINT64 gRemovedGuiPageCount;
// The page shown when it was removed, to show it again once its form set is back.
extern BOOLEAN gRemovedCurrentPage;
extern UINT64 gRemovedCurrentPageHandle;
extern UINT16 gRemovedCurrentPageFormId;

EFI_STATUS EFIAPI PackageNotifyCallback(UINT8 packageType, const EFI_GUID* packageGuid,
                                        const EFI_HII_PACKAGE_HEADER* package, EFI_HII_HANDLE handle,
                                        EFI_HII_DATABASE_NOTIFY_TYPE notifyType);
// Settles the queue: duplicates and pairs that cancel are dropped.
EFI_STATUS ProcessPackageNotifications();
// The main loop's safe point: settles the queue and applies every node, oldest first.
EFI_STATUS DrainPackageNotifications();
// Frees every queued node unprocessed (SendForm's end).
VOID DropPackageNotifications();
// Mode 0: the node only; 1: every node of the handle but `node` (all with null); 3: every
// other node with the node's handle and type.
EFI_STATUS RemovePackageNotifyNodes(UINTN mode, UINT64 handle, PACKAGE_NOTIFY_NODE* node);
VOID UnlinkPackageNotifyNode(PACKAGE_NOTIFY_NODE* node);

// A page switch the dynamic-page code asked for while a form set was being taken in:
// TakeInFormSetPages opens that page once the cache has grown.
extern BOOLEAN gPendingPageSwitch;
extern UINT64 gPendingPageSwitchHandle;
extern UINT16 gPendingPageSwitchFormId;

// Takes in the variables an intake added (from `oldCount` on, GrowVariableCache) and builds
// the handle's pages: run-time top-level pages go under gDefaultParentPage, the graphical
// setup renders each, the controls get their defaults, and a pending page switch is opened.
// A failed read or allocation adds no variable and no page, and is returned.
EFI_STATUS TakeInFormSetPages(UINT64 hiiHandle, UINTN oldCount);

EFI_STATUS AddDynamicFormSet(UINT64 handle, UINT8* package, UINTN exportSize);
EFI_STATUS RemoveDynamicFormSet(UINT64 handle);
EFI_STATUS ParseAndMergeFormSet(UINTN entryIndex);
EFI_STATUS ReopenSetupTables();
EFI_STATUS FinishDynamicPageUpdate();

VOID ResetDynamicPages();
