/*
 * Keeps the setup pages in step with HII package lists that come, go or change while setup runs.
 * PackageNotifyCallback records each event in a queue; DrainPackageNotifications later thins that
 * queue and applies the rest from the oldest on. An intake reopens the merged tables as growable
 * blocks, parses the form package into them, merges them again and then takes in the pages. A
 * removal keeps the page slots as placeholders, and gDynamicUpdate with gRemovedHandle marks it as
 * open until the same list returns or FinishDynamicPageUpdate closes it. The build-time image
 * holds the last form set entry, so searches by handle stop before it.
 */
#include "core/dynamic_pages.h"

#include "core/defaults_images.h"
#include "core/form_set_entries.h"
#include "core/setup_table_merge.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/ifr_walk.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "system/setup_guids.h"
#include "system/setup_page_parent.h"
#include "uefi/hii_ifr.h"

// Made by the first notification. Newest and Oldest are its two ends; Next leads to older nodes
// and Prev to newer ones.
PACKAGE_NOTIFY_QUEUE* gPackageNotifyQueue = nullptr;
BOOLEAN gPackageNotifyPending = false;
// While this is set, gRemovedHandle names a form set whose pages are placeholders waiting for a
// new copy. The state can outlast a drain, when the removal is the last event in it.
BOOLEAN gDynamicUpdate = false;
UINT64 gRemovedHandle = 0;
VOID** gRemovedGuiPages = nullptr;
UINT64 gRemovedGuiPageCount = 0;
BOOLEAN gRemovedCurrentPage = false;
UINT64 gRemovedCurrentPageHandle = 0;
UINT16 gRemovedCurrentPageFormId = 0;
// A request to show the page with the handle and form id below once it is in the table;
// TakeInFormSetPages answers and clears it.
BOOLEAN gPendingPageSwitch = false;
UINT64 gPendingPageSwitchHandle = 0;
UINT16 gPendingPageSwitchFormId = 0;

namespace {

// Widened to 64 bits to compare directly with the type a queue node keeps.
constexpr UINT64 kNewPack = EFI_HII_DATABASE_NOTIFY_NEW_PACK;
constexpr UINT64 kRemovePack = EFI_HII_DATABASE_NOTIFY_REMOVE_PACK;
constexpr UINT64 kAddPack = EFI_HII_DATABASE_NOTIFY_ADD_PACK;

// Stays true after RemoveDynamicFormSet, which empties the entry but keeps its handle. That is how
// a later ADD_PACK finds its old place. The i + 1 leaves out the build-time entry and also works
// for a count of 0.
bool IsEntered(UINT64 handle) {
    for (UINT64 i = 0; gFormSetHandles && i + 1 < gFormSetCount; i++)
        if (gFormSetHandles[i] == handle)
            return true;
    return false;
}

// The entry of a handle among the run-time form sets; gFormSetCount - 1 when none.
UINT64 EntryOf(UINT64 handle) {
    // With 4 entries the indexes 0 to 2 are searched, and 3 means not found. Callers therefore
    // test index + 1 against gFormSetCount or ask IsEntered first.
    for (UINT64 i = 0; gFormSetHandles && i + 1 < gFormSetCount; i++)
        if (gFormSetHandles[i] == handle)
            return i;
    return gFormSetCount ? gFormSetCount - 1 : 0;
}

// Looks at nodes queued before this one, as Next leads towards the oldest.
bool HasOlder(const PACKAGE_NOTIFY_NODE* node, UINT64 type) {
    for (const PACKAGE_NOTIFY_NODE* older = node->Next; older; older = older->Next)
        if (older->Handle == node->Handle && older->Type == type)
            return true;
    return false;
}

VOID WriteDynamicPageCount() {
    // The count is news for other drivers; the pages work without it.
    const EFI_STATUS counted = gRT->SetVariable(const_cast<CHAR16*>(u"DynamicPageCount"),
                                                const_cast<EFI_GUID*>(&kDynamicPageCountVariableGuid),
                                                EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(gDynamicPageCount), &gDynamicPageCount);
    if (IsError(counted))
        (void)LogError(counted, u"dynamic pages: writing DynamicPageCount");
    // The cached copy is read again after the write, provided the setup data has this variable at
    // all.
    if (GetVariableCount() > kVariableIndexDynamicPageCount)
        RefreshCachedVariable(kVariableIndexDynamicPageCount);
}

// Copies one merged table back into an offset table and a record block of the build.
EFI_STATUS ReopenTable(const UINT32* merged, GROWABLE_BLOCK* offsets, GROWABLE_BLOCK* records, UINTN recordBytes) {
    *offsets = {};
    *records = {};
    // No table yet: both blocks stay empty and the parser starts from nothing.
    if (!merged)
        return EFI_SUCCESS;
    const UINT32 count = merged[0];
    // Offsets in a merged table count from its start, so the first one is also the size of the
    // table with its padding. An empty table is just its 4-byte count.
    const UINTN tableSize = count ? merged[1] : 4;  // the first record follows the (padded) table
    offsets->Buffer = static_cast<UINT8*>(AllocateZeroedBuffer(tableSize + 4));
    records->Buffer = static_cast<UINT8*>(AllocateZeroedBuffer(recordBytes + 8));
    if (!offsets->Buffer || !records->Buffer)
        return EFI_OUT_OF_RESOURCES;
    MoveBytes(offsets->Buffer, merged, 4 + 4 * UINTN(count));
    for (UINT32 i = 0; i < count; i++) {
        UINT32 offset;
        MoveBytes(&offset, offsets->Buffer + 4 + 4 * i, 4);
        // Rebases the offset to the record block: in a table of 16 bytes with 3 entries, the
        // offsets 16, 40 and 64 become 0, 24 and 48.
        offset -= UINT32(tableSize);
        MoveBytes(offsets->Buffer + 4 + 4 * i, &offset, 4);
    }
    // Used leaves out the table's padding, so that the next offset appended lands right behind the
    // last one.
    offsets->Used = 4 + 4 * UINTN(count);
    offsets->Capacity = offsets->Used + 4;
    // Works for records of one fixed size lying in a single run after the table; pages vary in
    // size and are reopened separately.
    MoveBytes(records->Buffer, reinterpret_cast<const UINT8*>(merged) + tableSize, recordBytes);
    records->Used = recordBytes;
    records->Capacity = recordBytes + 8;
    return EFI_SUCCESS;
}

// The size of all records of a fixed-size table, without the offset table: 5 records of 12 bytes
// give 60.
UINTN MergedRecordBytes(const UINT32* merged, UINTN recordSize) {
    return merged ? UINTN(merged[0]) * recordSize : 0;
}

}  // namespace

EFI_STATUS EFIAPI PackageNotifyCallback(UINT8 packageType, const EFI_GUID* packageGuid,
                                        const EFI_HII_PACKAGE_HEADER* package, EFI_HII_HANDLE handle,
                                        EFI_HII_DATABASE_NOTIFY_TYPE notifyType) {
    (void)packageType;
    (void)packageGuid;
    (void)package;
    // The callback changes no page or table. It runs in the middle of another driver's HII call,
    // so the work is left to the drain.
    if (!gPackageNotifyQueue) {
        gPackageNotifyQueue = static_cast<PACKAGE_NOTIFY_QUEUE*>(AllocateZeroedBuffer(sizeof(PACKAGE_NOTIFY_QUEUE)));
        if (!gPackageNotifyQueue)
            return EFI_OUT_OF_RESOURCES;
    }
    auto* node = static_cast<PACKAGE_NOTIFY_NODE*>(AllocateZeroedBuffer(sizeof(PACKAGE_NOTIFY_NODE)));
    if (!node)
        return EFI_OUT_OF_RESOURCES;
    node->Handle = reinterpret_cast<UINT64>(handle);
    node->Type = notifyType;
    if (notifyType == kNewPack || notifyType == kAddPack) {
        UINTN size = 0;
        // The forms are exported now, as the list may be gone by the time of the drain. A null
        // result is kept as such, and the drain tries the export once more.
        node->Package = ExportFormPackage(handle, 0, &size);
        node->ExportSize = size;
    }
    node->Next = gPackageNotifyQueue->Newest;
    // The new node goes in at the newest end; when the queue was empty it becomes the oldest as
    // well.
    if (gPackageNotifyQueue->Newest)
        gPackageNotifyQueue->Newest->Prev = node;
    else
        gPackageNotifyQueue->Oldest = node;
    gPackageNotifyQueue->Newest = node;
    gPackageNotifyQueue->Count++;
    gPackageNotifyPending = true;
    return EFI_SUCCESS;
}

VOID UnlinkPackageNotifyNode(PACKAGE_NOTIFY_NODE* node) {
    if (!node || !gPackageNotifyQueue)
        return;
    // A missing neighbour means the node is at that end of the queue, so the end pointer moves
    // instead of a link.
    if (node->Prev)
        node->Prev->Next = node->Next;
    else
        gPackageNotifyQueue->Newest = node->Next;
    if (node->Next)
        node->Next->Prev = node->Prev;
    else
        gPackageNotifyQueue->Oldest = node->Prev;
    // The node owns its package copy. Whoever hands the copy on must clear node->Package first, or
    // the new owner is left with freed memory.
    FreePoolAndClear(&node->Package);
    FreePoolAndClear(&node);
    gPackageNotifyQueue->Count--;
}

// Mode 0 removes the node itself. Mode 1 removes the nodes of a handle except the given one, or
// all of them when that is null. Mode 3 removes the other nodes with the handle and type of the
// given one. Another mode matches nothing and gives EFI_NOT_FOUND.
EFI_STATUS RemovePackageNotifyNodes(UINTN mode, UINT64 handle, PACKAGE_NOTIFY_NODE* node) {
    if (!gPackageNotifyQueue)
        return EFI_INVALID_PARAMETER;
    bool removed = false;
    if (mode == 0) {
        if (!node)
            return EFI_NOT_FOUND;
        UnlinkPackageNotifyNode(node);
        return EFI_SUCCESS;
    }
    for (PACKAGE_NOTIFY_NODE* at = gPackageNotifyQueue->Newest; at;) {
        // Read before the node may be freed below.
        PACKAGE_NOTIFY_NODE* next = at->Next;
        bool match = false;
        if (mode == 1)
            match = at != node && at->Handle == handle;
        else if (mode == 3)
            match = node && at != node && at->Handle == node->Handle && at->Type == node->Type;
        if (match) {
            UnlinkPackageNotifyNode(at);
            removed = true;
        }
        at = next;
    }
    return removed ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS ProcessPackageNotifications() {
    if (!gPackageNotifyQueue || gPackageNotifyQueue->Count == 0)
        return EFI_SUCCESS;
    // The newest REMOVE_PACK and ADD_PACK of each handle stand for their duplicates. Removing
    // nodes fails only when there are none to remove.
    for (PACKAGE_NOTIFY_NODE* at = gPackageNotifyQueue->Newest; at; at = at->Next)
        if (at->Type == kRemovePack || at->Type == kAddPack)
            (void)RemovePackageNotifyNodes(3, 0, at);
    for (PACKAGE_NOTIFY_NODE* at = gPackageNotifyQueue->Newest; at;) {
        PACKAGE_NOTIFY_NODE* next = at->Next;
        // Tells whether the handle has a place among the run-time form sets, apart from anything
        // still waiting in the queue.
        const bool entered = IsEntered(at->Handle);
        if (at->Type == kRemovePack) {
            if (HasOlder(at, kNewPack)) {
                // A list that came and went before the drain: nothing of it is applied,
                // whether or not an intake took it in (its handle is dead).
                (void)RemovePackageNotifyNodes(1, at->Handle, nullptr);
                // The saved next node may have been among those removed, so the walk starts again.
                // It still ends, because the current node is gone after every restart.
                next = gPackageNotifyQueue->Newest;
            } else if (entered) {
                (void)RemovePackageNotifyNodes(1, at->Handle, at);
                next = at->Next;
            } else {
                // There is no entry to empty and no addition to cancel. The saved next node is
                // another one and stays valid.
                UnlinkPackageNotifyNode(at);
            }
        } else if (at->Type == kAddPack) {
            if (!entered) {
                // A list the intake never took in is added whole by its NEW_PACK.
                if (!HasOlder(at, kNewPack))
                    UnlinkPackageNotifyNode(at);
            } else if (gDynamicUpdate && gRemovedHandle) {
                (void)RemovePackageNotifyNodes(1, gRemovedHandle, at);
                next = at->Next;
            } else {
                // An update (REMOVE_PACK, then ADD_PACK): the pair stays for the drain.
                for (PACKAGE_NOTIFY_NODE* older = at->Next; older; older = older->Next)
                    if (older->Handle == at->Handle && older->Type == kRemovePack) {
                        // Steps past the REMOVE_PACK. If the walk reached it, the branch above
                        // would drop every other node of the handle, this ADD_PACK with it. For
                        // ADD A, REMOVE A, NEW B from the newest on, the walk goes on at NEW B.
                        next = older->Next;
                        break;
                    }
            }
        }
        at = next;
    }
    return EFI_SUCCESS;
}

// Frees the nodes without applying them, then the queue itself; the next notification makes a new
// one.
VOID DropPackageNotifications() {
    while (gPackageNotifyQueue && gPackageNotifyQueue->Oldest)
        UnlinkPackageNotifyNode(gPackageNotifyQueue->Oldest);
    FreePoolAndClear(&gPackageNotifyQueue);
    gPackageNotifyPending = false;
}

EFI_STATUS DrainPackageNotifications() {
    if (!gPackageNotifyQueue || gPackageNotifyQueue->Count == 0) {
        gPackageNotifyPending = false;
        return EFI_SUCCESS;
    }
    // The result holds the first failed intake. The loop goes on after a failure, so one bad form
    // set does not hold up the rest of the queue.
    EFI_STATUS result = ProcessPackageNotifications();
    // The oldest node is looked up anew in each pass, so a notification that comes in during an
    // intake is handled in the same run.
    while (gPackageNotifyQueue->Oldest) {
        PACKAGE_NOTIFY_NODE* node = gPackageNotifyQueue->Oldest;
        EFI_STATUS status = EFI_SUCCESS;
        // Finishing an update fails only without setup tables, and removing a form set not at
        // all: the statuses that count are the intakes'.
        if (node->Type == kNewPack) {
            // The placeholder slots are meant for the list that was removed. An open update is
            // closed first, so this other form set is not parsed as its replacement.
            if (gDynamicUpdate && gRemovedHandle)
                (void)FinishDynamicPageUpdate();
            status = AddDynamicFormSet(node->Handle, node->Package, UINTN(node->ExportSize));
            node->Package = nullptr;  // taken by the entry (or freed)
        } else if (node->Type == kRemovePack) {
            if (gDynamicUpdate && gRemovedHandle)
                (void)FinishDynamicPageUpdate();
            status = RemoveDynamicFormSet(node->Handle);
            // Left open on purpose: an ADD_PACK for the same handle may follow, in this drain or a
            // later one, and put its pages back into the slots.
            gDynamicUpdate = true;
            gRemovedHandle = node->Handle;
        } else if (node->Type == kAddPack) {
            UINTN size = UINTN(node->ExportSize);
            UINT8* package = node->Package;
            node->Package = nullptr;
            if (!package)
                package = ExportFormPackage(reinterpret_cast<EFI_HII_HANDLE>(node->Handle), 0, &size);
            if (!package) {
                // With the flag down, FinishDynamicPageUpdate skips its take-in and just turns the
                // placeholders into empty pages: there are no new forms to fill them.
                gDynamicUpdate = false;
                (void)FinishDynamicPageUpdate();
            } else if (!IsEntered(node->Handle)) {
                status = AddDynamicFormSet(node->Handle, package, size);
            } else {
                // The pages of the old copy go first, so that nothing points into it once it
                // is freed; the new pages take their slots.
                if (!(gDynamicUpdate && gRemovedHandle == node->Handle)) {
                    if (gDynamicUpdate && gRemovedHandle)
                        (void)FinishDynamicPageUpdate();
                    (void)RemoveDynamicFormSet(node->Handle);
                    gDynamicUpdate = true;
                    gRemovedHandle = node->Handle;
                }
                // IsEntered has just found the handle, so this is its own entry and not the
                // build-time one.
                const UINT64 index = EntryOf(node->Handle);
                FORM_SET_ENTRY& entry = gFormSetEntries[index];
                if (entry.Package) {
                    // The range is withdrawn while the copy still exists, so no registered range
                    // covers freed memory.
                    UnregisterIfrRange(entry.Package);
                    FreePoolAndClear(&entry.Package);
                }
                status = RegisterIfrRange(package, size);
                if (IsError(status)) {
                    // The entry stays without a package but keeps its handle, so a later ADD_PACK
                    // can still fill it.
                    FreePoolAndClear(&package);
                } else {
                    entry.Package = package;
                    entry.ExportSize = size;
                    entry.Parsed = 0;
                    ReadFormSetClass(&entry);
                    // Taken before the parse, which may add variables; the difference tells
                    // TakeInFormSetPages which ones are new.
                    const UINTN variablesBefore = GetVariableCount();
                    status = ParseAndMergeFormSet(UINTN(index));
                    TakeInFormSetPages(node->Handle, variablesBefore);
                    // A removal took one off the count and a successful parse puts it back, so an
                    // update goes from 5 to 4 and back to 5. After a failed parse it stays at 4.
                    if (status == EFI_SUCCESS)
                        gDynamicPageCount++;
                    WriteDynamicPageCount();
                }
                // The pages were taken in above, so the flag is lowered to keep
                // FinishDynamicPageUpdate from doing it a second time. Placeholders the new copy
                // did not fill become empty pages.
                gDynamicUpdate = false;
                (void)FinishDynamicPageUpdate();
            }
        }
        if (IsError(status) && !IsError(result))
            result = status;
        // Also frees a package that no branch took over.
        UnlinkPackageNotifyNode(node);
    }
    gPackageNotifyPending = false;
    return result;
}

// Owns the package from the call on: it ends up in the new entry or is freed on every way out. The
// caller must not use it afterwards.
EFI_STATUS AddDynamicFormSet(UINT64 handle, UINT8* package, UINTN exportSize) {
    // Without a build-time entry there is nothing to put the new form set in front of.
    if (gFormSetCount == 0) {
        FreePoolAndClear(&package);
        return EFI_SUCCESS;
    }
    if (!package)
        package = ExportFormPackage(reinterpret_cast<EFI_HII_HANDLE>(handle), 0, &exportSize);
    // A package list without forms is no error; there is just nothing to show.
    if (!package)
        return EFI_SUCCESS;
    const UINTN count = UINTN(gFormSetCount);
    auto* entries = static_cast<FORM_SET_ENTRY*>(
        ReallocatePoolCopy(gFormSetEntries, count * sizeof(FORM_SET_ENTRY), (count + 1) * sizeof(FORM_SET_ENTRY)));
    if (!entries) {
        FreePoolAndClear(&package);
        return EFI_OUT_OF_RESOURCES;
    }
    // Stored at once, because the old array is given up by the reallocation. If a later step
    // fails, the larger array serves the unchanged count.
    gFormSetEntries = entries;
    auto* handles = static_cast<UINT64*>(ReallocatePoolCopy(gFormSetHandles, count * sizeof(UINT64), (count + 1) * sizeof(UINT64)));
    if (!handles || IsError(RegisterIfrRange(package, exportSize))) {
        // For the same reason the grown handle array is kept even when the range cannot be
        // registered.
        if (handles)
            gFormSetHandles = handles;
        FreePoolAndClear(&package);
        return EFI_OUT_OF_RESOURCES;
    }
    gFormSetHandles = handles;
    // The build-time image's entry stays last; the new form set takes the place before it.
    entries[count] = entries[count - 1];
    // With a count of 4, the build-time entry moves from index 3 to 4, the new form set gets index
    // 3 and the count becomes 5. The last handle slot is not filled here; the searches by handle
    // stop before it.
    FORM_SET_ENTRY& entry = entries[count - 1];
    entry = {};
    entry.Package = package;
    entry.ExportSize = exportSize;
    entry.HiiHandle = handle;
    handles[count - 1] = handle;
    gFormSetCount = count + 1;
    ReadFormSetClass(&entry);
    const UINTN variablesBefore = GetVariableCount();
    const EFI_STATUS status = ParseAndMergeFormSet(count - 1);
    // Runs after a failed parse as well, since whatever was merged has already replaced the old
    // page records.
    TakeInFormSetPages(handle, variablesBefore);
    if (status == EFI_SUCCESS)
        gDynamicPageCount++;
    WriteDynamicPageCount();
    return status;
}

EFI_STATUS RemoveDynamicFormSet(UINT64 handle) {
    if (gFormSetCount == 0)
        return EFI_SUCCESS;
    // Done while the pages and controls still carry the handle, before they are cleared below.
    CloseRefreshEvents(handle);
    const UINT32 pages = GetPageCount();
    // Starts at 1, as the root page belongs to no single form set; its entries are handled
    // separately below.
    for (UINT32 p = 1; p < pages; p++) {
        SETUP_PAGE* page = GetSetupPage(p);
        if (!page || page->HiiHandle != handle)
            continue;
        for (UINT32 c = 0; c < page->ControlCount; c++) {
            SETUP_CONTROL* control = GetPageControl(page, c);
            if (!control)
                continue;
            // The control's IFR goes with the package copy: nothing may point into it.
            control->HiiHandle = 0;
            control->Opcode = 0;
            control->ConditionScope = 0;
        }
        // The page keeps its index, so references to other pages stay right. The placeholder value
        // marks the slot as free for the new copy while the update is open.
        page->HiiHandle = kPagePlaceholderHandle;
    }
    // The root page's REF entries to the removed form set lead nowhere now.
    if (SETUP_PAGE* root = GetSetupPage(0)) {
        for (UINT32 c = 0; c < root->ControlCount; c++) {
            SETUP_CONTROL* control = GetPageControl(root, c);
            if (control && control->HiiHandle == handle)
                control->HiiHandle = 0;
        }
    }
    // Stops at 0, so that a removal without a counted intake does not wrap the count.
    if (gDynamicPageCount > 0)
        gDynamicPageCount--;
    WriteDynamicPageCount();
    const UINT64 index = EntryOf(handle);
    // False for a handle that was not found, which keeps the build-time entry from being emptied.
    // The package is freed last, after the controls have let go of it.
    if (index + 1 < gFormSetCount) {
        FORM_SET_ENTRY& entry = gFormSetEntries[index];
        if (entry.Package) {
            UnregisterIfrRange(entry.Package);
            FreePoolAndClear(&entry.Package);
        }
        entry.Class = entry.SubClass = 0;
        entry.ExportSize = 0;
        entry.Parsed = 0;
    }
    return EFI_SUCCESS;
}

EFI_STATUS FinishDynamicPageUpdate() {
    if (gDynamicUpdate && gRemovedHandle) {
        // Passing the current count marks no variable as new. Once RemoveDynamicFormSet has put
        // the placeholder on the pages, none matches the handle, and what remains is the GUI
        // rebind and a pending page switch.
        TakeInFormSetPages(gRemovedHandle, GetVariableCount());
        gDynamicUpdate = false;
        gRemovedHandle = 0;
    }
    if (!gSetupData || gFormSetCount == 0 || !gPageTable)
        return EFI_UNSUPPORTED;
    // Runs whether or not an update was open. It ends the reservation, so a later form set does
    // not find these slots marked as placeholders.
    const UINT32 pages = GetPageCount();
    for (UINT32 p = 0; p < pages; p++) {
        SETUP_PAGE* page = GetSetupPage(p);
        if (page && page->HiiHandle == kPagePlaceholderHandle)
            page->HiiHandle = 0;  // stays in the table as an empty page
    }
    return EFI_SUCCESS;
}

// Undoes the merge: the finished tables become growable blocks again, with offsets counted from
// each block, so that a parse can append to them. The merged tables are read but not changed.
EFI_STATUS ReopenSetupTables() {
    if (!gPageTable || !gSetupData)
        return EFI_UNSUPPORTED;
    FreeSetupTableBuild();
    RETURN_IF_ERROR(ReopenTable(gFormSetIdTable, &gSetupTableBuild.FormSetIdOffsets, &gSetupTableBuild.FormSetIds,
                                MergedRecordBytes(gFormSetIdTable, sizeof(FORM_SET_ID_ENTRY))));
    RETURN_IF_ERROR(ReopenTable(gVariableTable, &gSetupTableBuild.VariableOffsets, &gSetupTableBuild.Variables,
                                MergedRecordBytes(gVariableTable, sizeof(SETUP_VARIABLE))));
    // The index of the last variable, not the count: 5 variables give 4, and an empty table gives
    // 0.
    gSetupTableBuild.LastVariableIndex = gVariableTable && gVariableTable[0] ? gVariableTable[0] - 1 : 0;
    // Pages: the offset table, the root page, the page block.
    const UINT32 count = gPageTable[0];
    const UINTN tableSize = gPageTable[1];  // the root page follows the (padded) table
    // The root's room is its own record, padded to 8 bytes as the merge lays it out; page 1
    // need not follow it (a page updated in place moves to the end of the block).
    const UINTN rootSize = (sizeof(SETUP_PAGE) + 4 * UINTN(GetSetupPage(0)->ControlCount) + 7) & ~UINTN(7);
    // The block has to reach to the end of the furthest page, which need not be the last in the
    // table, so the largest end is searched for.
    UINTN blockSize = 0;
    for (UINT32 p = 1; p < count; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        // Each page keeps its padding, so that a page appended after the last starts at a
        // multiple of 8 as well.
        const UINTN record = AlignPageSize(sizeof(SETUP_PAGE) + 4 * UINTN(page->ControlCount));
        // Turns the page's end into a position in the block. With a table of 32 bytes and a root
        // of 104, a page at offset 200 that takes 64 bytes ends at 128.
        const UINTN end = gPageTable[1 + p] + record - tableSize - rootSize;
        if (end > blockSize)
            blockSize = end;
    }
    // The root page gets a buffer of its own, apart from the other pages, so it can grow without
    // moving them.
    gIntakeBuild.RootPage = static_cast<UINT8*>(AllocateCopyBuffer(rootSize, gSetupData + tableSize));
    gSetupTableBuild.PageOffsets.Buffer = static_cast<UINT8*>(AllocateZeroedBuffer(tableSize + 4));
    gSetupTableBuild.Pages.Buffer = static_cast<UINT8*>(AllocateZeroedBuffer(blockSize + 8));
    if (!gIntakeBuild.RootPage || !gSetupTableBuild.PageOffsets.Buffer || !gSetupTableBuild.Pages.Buffer)
        return EFI_OUT_OF_RESOURCES;
    gIntakeBuild.RootCapacity = rootSize;
    // The size without the padding that RootCapacity includes, which is where the last control
    // offset of the root ends.
    gIntakeBuild.RootUsed = sizeof(SETUP_PAGE) + 4 * UINTN(GetSetupPage(0)->ControlCount);
    MoveBytes(gSetupTableBuild.PageOffsets.Buffer, gPageTable, 4 + 4 * UINTN(count));
    auto* offsets = reinterpret_cast<UINT32*>(gSetupTableBuild.PageOffsets.Buffer);
    // The root starts its own buffer, hence 0. The other offsets lose the table and the root: with
    // 32 and 104 bytes, a page at 200 moves to 64.
    offsets[1] = 0;
    for (UINT32 p = 1; p < count; p++)
        offsets[1 + p] = UINT32(offsets[1 + p] - tableSize - rootSize);
    gSetupTableBuild.PageOffsets.Used = 4 + 4 * UINTN(count);
    gSetupTableBuild.PageOffsets.Capacity = gSetupTableBuild.PageOffsets.Used + 4;
    MoveBytes(gSetupTableBuild.Pages.Buffer, gSetupData + tableSize + rootSize, blockSize);
    gSetupTableBuild.Pages.Used = blockSize;
    gSetupTableBuild.Pages.Capacity = blockSize + 8;
    return EFI_SUCCESS;
}

EFI_STATUS ParseAndMergeFormSet(UINTN entryIndex) {
    if (entryIndex >= gFormSetCount)
        return EFI_INVALID_PARAMETER;
    // The control block stays the build's across merges; only the other tables are reopened.
    GROWABLE_BLOCK controls = gSetupTableBuild.Controls;
    // Blanked so that the reset inside ReopenSetupTables does not touch the control block. It is
    // put back before the error check, so that it is not lost when the reopening fails.
    gSetupTableBuild.Controls = {};
    const EFI_STATUS reopened = ReopenSetupTables();
    gSetupTableBuild.Controls = controls;
    RETURN_IF_ERROR(reopened);
    // Tells the parser whether it fills the slots of a removed form set. It is set for this one
    // parse.
    gSetupTableBuild.DynamicUpdate = gDynamicUpdate;
    const EFI_STATUS status = ParseFormPackage(&gFormSetEntries[entryIndex]);
    gSetupTableBuild.DynamicUpdate = false;
    // The merges run even when the parse failed, and its status is returned after them; an error
    // in a merge comes first.
    RETURN_IF_ERROR(MergeFormSetIdTable());
    RETURN_IF_ERROR(MergeVariableTable());
    RETURN_IF_ERROR(MergePageTable());
    return status;
}

EFI_STATUS TakeInFormSetPages(UINT64 hiiHandle, UINTN oldCount) {
    // The cache has to cover the new variables before the defaults of the pages are applied to
    // them.
    RETURN_IF_ERROR(GrowVariableCache(oldCount));
    for (UINT32 p = 1; p < GetPageCount(); p++) {
        SETUP_PAGE* page = GetSetupPage(p);
        // The second test keeps slots that merely wait for a form set from being taken in, even if
        // the placeholder value itself were passed as the handle.
        if (!page || page->HiiHandle != hiiHandle || page->HiiHandle == kPagePlaceholderHandle)
            continue;
        // A top-level page that names no parent is placed under the default one; a parent that was
        // already set is kept.
        if ((page->Flags & kPageRunTimeTopLevel) && page->ParentPageIndex == 0)
            page->ParentPageIndex = gDefaultParentPage;
        if (gCoreUpcalls.RenderSetupPages)
            gCoreUpcalls.RenderSetupPages(p, p + 1);
        gQuestionCurrentPage = p;  // name/value questions are placed by their page's package list
        // Defaults the arrays cannot take leave those questions without one; the page still
        // shows what its driver stores.
        (void)ApplyControlDefaults(page, oldCount);
    }
    // The intake replaced the page and control records: what the GUI built from the old
    // ones is pointed at the new ones before anything reads it.
    if (gCoreUpcalls.RebindGuiPages)
        gCoreUpcalls.RebindGuiPages();
    if (gPendingPageSwitch) {
        // The page is searched by handle and form id, since its index may differ after the update.
        // If it did not come back, the default parent page is shown instead.
        UINTN target = gDefaultParentPage;
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            const SETUP_PAGE* page = GetSetupPage(p);
            if (page && page->HiiHandle == gPendingPageSwitchHandle && page->FormId == gPendingPageSwitchFormId) {
                target = p;
                break;
            }
        }
        // Cleared before the upcall, so an intake started from there would not switch pages again.
        gPendingPageSwitch = false;
        if (gCoreUpcalls.ShowSetupPage)
            gCoreUpcalls.ShowSetupPage(target);
    }
    return EFI_SUCCESS;
}

// Gives up waiting events and the update state without finishing an open update. Page tables, form
// set entries and gDynamicPageCount are left as they are.
VOID ResetDynamicPages() {
    DropPackageNotifications();
    // Frees the array alone, not what its elements point to.
    FreePoolAndClear(&gRemovedGuiPages);
    gRemovedGuiPageCount = 0;
    gDynamicUpdate = false;
    gRemovedHandle = 0;
    gRemovedCurrentPage = false;
    gRemovedCurrentPageHandle = 0;
    gRemovedCurrentPageFormId = 0;
    gPendingPageSwitch = false;
    gPendingPageSwitchHandle = 0;
    gPendingPageSwitchFormId = 0;
}
