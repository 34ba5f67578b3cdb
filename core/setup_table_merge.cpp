/*
 * Turns the growing build buffers of an intake into the compact tables that the lookups read, one
 * allocation per table with its offsets rebased. Each merge publishes its result through the table
 * globals and then releases the build buffers it copied. The form-set ids have to be merged before
 * the pages, because the page merge ends by resolving the REF controls, and that search compares
 * form-set GUIDs through gFormSetIdTable. Control records are not copied: gControlTable points
 * straight into the build block, which therefore has to outlive the merge.
 */
#include "core/setup_table_merge.h"

#include "core/form_set_entries.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/package_list_paths.h"
#include "core/variable_cache.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "uefi/hii_ifr.h"

namespace {

// The merged tables the intake made; freed by the next intake.
UINT8* gMergedPages = nullptr;
UINT8* gMergedVariables = nullptr;
UINT8* gMergedFormSetIds = nullptr;

// Reads byte by byte, low byte first, since IFR operands can sit at odd addresses such as offset
// 13 of a REF.
UINT16 U16(const UINT8* p) { return UINT16(p[0] | p[1] << 8); }

// One merged buffer: the offset table as used, then the records; offsets raised by the
// table's size (and by `extra` for entries after the first `skipFirst` ones).
UINT8* MergeBlock(const GROWABLE_BLOCK& offsets, const GROWABLE_BLOCK& records, const UINT8* head, UINTN headSize) {
    // The records keep their 8-byte alignment behind the table.
    const UINTN tableSize = (offsets.Used + 7) & ~UINTN(7);
    const UINTN headRoom = (headSize + 7) & ~UINTN(7);
    // The result is laid out as padded offset table, padded head, then records, so one free
    // releases all three.
    auto* merged = static_cast<UINT8*>(AllocateZeroedBuffer(tableSize + headRoom + records.Used + 8));
    if (!merged)
        return nullptr;
    MoveBytes(merged, offsets.Buffer, offsets.Used);
    if (head)
        MoveBytes(merged + tableSize, head, headSize);
    if (records.Used)
        MoveBytes(merged + tableSize + headRoom, records.Buffer, records.Used);
    const UINT32 count = GetOffsetTableCount(&offsets);
    for (UINT32 i = 0; i < count; i++) {
        UINT32 offset;
        MoveBytes(&offset, merged + 4 + 4 * i, 4);
        // Build offsets count from the start of the records; merged ones count from the start of
        // the buffer. With three entries the table takes 16 bytes, and a 40-byte head makes the
        // records start at 56: build offsets 0, 0, 40 become 16, 56, 96. Entry 0 is a placeholder
        // when there is a head, so it is overwritten and not raised.
        offset = head && i == 0 ? UINT32(tableSize) : UINT32(offset + tableSize + headRoom);
        MoveBytes(merged + 4 + 4 * i, &offset, 4);
    }
    return merged;
}

// An array not built yet stays empty; a built one gains empty entries up to `wanted`.
bool GrowCache(CACHE_ARRAY* array, UINT32 wanted) {
    if (array->IsEmpty() || array->Count >= wanted)
        return true;
    return !IsError(array->Resize(wanted));
}

// The entry's offset counts from the start of the id table, with the count in slot 0 and the
// offsets from slot 1. Gives null when there is no table or the page's index lies outside it, so
// callers must test the result.
const EFI_GUID* PageFormSetGuid(const SETUP_PAGE* page) {
    if (!gFormSetIdTable || page->FormSetIndex >= gFormSetIdTable[0])
        return nullptr;
    return &reinterpret_cast<const FORM_SET_ID_ENTRY*>(reinterpret_cast<const UINT8*>(gFormSetIdTable) +
                                                       gFormSetIdTable[1 + page->FormSetIndex])->Guid;
}

// The page a REF names by the device path of its package list (a string of the REF's own
// list): among the pages of the package lists with that device path, the REF's form (of its
// form set, when the REF names one); a form found nowhere there gives the first top-level
// page of such a list. False when no package list has that device path.
bool FindPageByDevicePath(EFI_HII_HANDLE handle, UINT16 pathId, UINT16 formId, const EFI_GUID* formSet,
                          UINT16* outPage) {
    if (CountTopLevelPagesWithDevicePath(handle, pathId, outPage) == 0)
        return false;
    PoolPtr<CHAR16> wanted = GetHiiString(handle, pathId);
    const EFI_GUID zero = {};
    const UINT32 count = GetPageCount();
    bool found = false;
    // Starts at 1 because entry 0 is the root page. The first match in page order ends the walk.
    for (UINT32 p = 1; wanted && p < count && !found; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        // The cheap checks come first, so that a device path is fetched and turned into text just
        // for pages with the right form. Pages with handle 0 or the placeholder handle have no
        // package list to ask.
        if (!page || page->FormId != formId || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle)
            continue;
        const EFI_GUID* guid = PageFormSetGuid(page);
        // A null or all-zero form set accepts the form from whichever form set holds it.
        if (formSet && !(*formSet == zero) && (!guid || !(*guid == *formSet)))
            continue;
        EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
        CHAR16* text = nullptr;
        if (IsError(GetPackageListDevicePath(reinterpret_cast<EFI_HII_HANDLE>(page->HiiHandle), &path)) ||
            IsError(DevicePathToTextOnce(path, &text)))
            continue;
        if (StringsEqual(text, wanted.Get())) {
            *outPage = UINT16(p);
            found = true;
        }
        // The text is a fresh pool buffer for each page that gets this far, so it is released
        // whether or not it matched.
        gBS->FreePool(text);
    }
    // Still true without an exact form match: *outPage then keeps the page that the count at the
    // top put there.
    return true;
}

}  // namespace

// An intake without form sets leaves the table null, and the lookups here treat that as no match.
EFI_STATUS MergeFormSetIdTable() {
    FreePoolAndClear(&gMergedFormSetIds);
    if (GetOffsetTableCount(&gSetupTableBuild.FormSetIdOffsets)) {
        gMergedFormSetIds = MergeBlock(gSetupTableBuild.FormSetIdOffsets, gSetupTableBuild.FormSetIds, nullptr, 0);
        if (!gMergedFormSetIds)
            return EFI_OUT_OF_RESOURCES;
    }
    gFormSetIdTable = reinterpret_cast<UINT32*>(gMergedFormSetIds);
    FreePoolAndClear(&gSetupTableBuild.FormSetIdOffsets.Buffer);
    FreePoolAndClear(&gSetupTableBuild.FormSetIds.Buffer);
    gSetupTableBuild.FormSetIdOffsets = {};
    gSetupTableBuild.FormSetIds = {};
    return EFI_SUCCESS;
}

// The caches grow and the new table is built before anything in use is released, so running out of
// memory leaves the old table and the build buffers in place. A cache that had already grown
// passes the count test on the next try.
EFI_STATUS MergeVariableTable() {
    const UINT32 count = GetOffsetTableCount(&gSetupTableBuild.VariableOffsets);
    if (!GrowCache(&gVariableCache, count) || !GrowCache(&gMfgDefaultsCache, count) ||
        !GrowCache(&gStdDefaultsCache, count))
        return EFI_OUT_OF_RESOURCES;
    UINT8* merged = nullptr;
    if (count) {
        merged = MergeBlock(gSetupTableBuild.VariableOffsets, gSetupTableBuild.Variables, nullptr, 0);
        if (!merged)
            return EFI_OUT_OF_RESOURCES;
    }
    FreePoolAndClear(&gMergedVariables);
    gMergedVariables = merged;
    gVariableTable = reinterpret_cast<UINT32*>(merged);
    FreePoolAndClear(&gSetupTableBuild.VariableOffsets.Buffer);
    FreePoolAndClear(&gSetupTableBuild.Variables.Buffer);
    gSetupTableBuild.VariableOffsets = {};
    gSetupTableBuild.Variables = {};
    return EFI_SUCCESS;
}

// Needs the root page in gIntakeBuild and the form-set id table already merged. On failure the
// previous pages stay in use.
EFI_STATUS MergePageTable() {
    if (!gSetupTableBuild.PageOffsets.Buffer) {
        // No page besides the root: an offset table of one entry.
        const UINT32 one[2] = {1, 0};
        // The two words take 8 bytes, so the merge puts the root page at offset 8 and writes that
        // 8 into entry 0.
        gSetupTableBuild.PageOffsets.Buffer = static_cast<UINT8*>(AllocateCopyBuffer(sizeof(one), one));
        if (!gSetupTableBuild.PageOffsets.Buffer)
            return EFI_OUT_OF_RESOURCES;
        gSetupTableBuild.PageOffsets.Capacity = gSetupTableBuild.PageOffsets.Used = sizeof(one);
    }
    UINT8* merged = MergeBlock(gSetupTableBuild.PageOffsets, gSetupTableBuild.Pages, gIntakeBuild.RootPage,
                               gIntakeBuild.RootUsed);
    if (!merged)
        return EFI_OUT_OF_RESOURCES;
    FreePoolAndClear(&gMergedPages);
    gMergedPages = merged;
    gPageTable = reinterpret_cast<UINT32*>(merged);
    // GetSetupPage adds the page offsets to gSetupData, so it has to move together with
    // gPageTable.
    gSetupData = merged;
    // Adding controls can move this block, so the pointer is taken afresh at each merge. Ownership
    // stays with gSetupTableBuild.
    gControlTable = gSetupTableBuild.Controls.Buffer;
    FreePoolAndClear(&gSetupTableBuild.PageOffsets.Buffer);
    FreePoolAndClear(&gSetupTableBuild.Pages.Buffer);
    gSetupTableBuild.PageOffsets = {};
    gSetupTableBuild.Pages = {};
    FreePoolAndClear(&gIntakeBuild.RootPage);
    gIntakeBuild.RootCapacity = gIntakeBuild.RootUsed = 0;
    const UINT32 pages = GetPageCount();
    // Waits until the whole table is published, since a REF may lead to a later page. The status
    // can be dropped because every path of ResolveRefDestination returns success.
    for (UINT32 p = 0; p < pages; p++) {
        SETUP_PAGE* page = GetSetupPage(p);
        for (UINT32 c = 0; page && c < page->ControlCount; c++)
            (void)ResolveRefDestination(page, GetPageControl(page, c));
    }
    return EFI_SUCCESS;
}

// When several pages match, the lowest index wins. A miss gives the same EFI_INVALID_PARAMETER as
// a bad argument, and so does a call before the pages are merged.
EFI_STATUS FindPageByFormId(const EFI_GUID* formSetGuid, UINT16 formId, UINT16* outPage) {
    if (!formSetGuid || !outPage || !gFormSetIdTable || !gMergedPages)
        return EFI_INVALID_PARAMETER;
    const UINT32 pages = GetPageCount();
    for (UINT32 p = 0; p < pages; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (!page || page->HiiHandle == 0 || page->FormId != formId || page->FormSetIndex >= gFormSetIdTable[0])
            continue;
        const auto* record = reinterpret_cast<const FORM_SET_ID_ENTRY*>(reinterpret_cast<const UINT8*>(gFormSetIdTable) +
                                                                        gFormSetIdTable[1 + page->FormSetIndex]);
        if (record->Guid == *formSetGuid) {
            *outPage = UINT16(p);
            return EFI_SUCCESS;
        }
    }
    return EFI_INVALID_PARAMETER;
}

// The opcode's length tells which operands a REF carries: form id at 13, question id at 15,
// form-set GUID at 17, device path string at 33. A 15-byte REF names just a form, and its record
// is left as it was.
EFI_STATUS ResolveRefDestination(SETUP_PAGE* page, SETUP_CONTROL* control) {
    if (!page || !control || !control->Opcode || !control->HiiHandle || control->HiiHandle == UINT64(-1))
        return EFI_SUCCESS;
    const auto* ref = reinterpret_cast<const UINT8*>(control->Opcode);
    if (ref[0] != EFI_IFR_REF_OP)
        return EFI_SUCCESS;
    const UINTN length = IfrLength(ref);
    const auto handle = reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle);
    const EFI_GUID zero = {};
    if (length == 13) {
        // The target is the question's value: {question id, form id, form-set GUID, device
        // path}. A target that cannot be resolved leaves the REF on its own page with no
        // target question.
        control->DestinationPageIndex = page->PageIndex;
        // Without a default of exactly this size there is no target to read from Values.
        if (control->DefaultWidth != sizeof(EFI_HII_REF))
            return EFI_SUCCESS;
        EFI_HII_REF target;
        // Takes the second value slot, one DefaultWidth into Values, by copy because the bytes
        // need not be aligned for the structure.
        MoveBytes(&target, control->Values + control->DefaultWidth, sizeof(target));
        UINT16 chosen = 0;
        bool found = false;
        // A device path takes precedence over the form-set GUID; with neither, the REF stays on
        // its own page.
        if (target.DevicePath)
            found = FindPageByDevicePath(handle, target.DevicePath, target.FormId, &target.FormSetGuid, &chosen);
        else if (!(target.FormSetGuid == zero))
            found = !IsError(FindPageByFormId(&target.FormSetGuid, target.FormId, &chosen));
        if (found) {
            const SETUP_PAGE* destination = GetSetupPage(chosen);
            for (UINT32 c = 0; destination && c < destination->ControlCount; c++) {
                const SETUP_CONTROL* other = GetPageControl(destination, c);
                // The page counts as the destination only if it really holds the question;
                // otherwise both fields keep their earlier values.
                if (other && other->Opcode && other->QuestionId == target.QuestionId) {
                    control->DestinationPageIndex = chosen;
                    control->TargetQuestionId = target.QuestionId;
                    break;
                }
            }
        }
        return EFI_SUCCESS;
    }
    if (length > 16)
        control->TargetQuestionId = U16(ref + 15);
    // The GUID fills bytes 17 to 32, so 33 is the shortest length that has it whole.
    if (length > 32) {
        EFI_GUID guid;
        MoveBytes(&guid, ref + 17, sizeof(guid));
        UINT16 chosen = 0;
        // A GUID that resolves settles the matter, even when the REF also has a device path. Only
        // this branch makes the REF's page the parent of its destination.
        if (!(guid == zero) && !IsError(FindPageByFormId(&guid, U16(ref + 13), &chosen))) {
            control->DestinationPageIndex = chosen;
            if (SETUP_PAGE* destination = GetSetupPage(chosen))
                destination->ParentPageIndex = page->PageIndex;
            return EFI_SUCCESS;
        }
        // The device path id takes bytes 33 and 34, so a REF of up to 34 bytes has none. It falls
        // back to the form of that number in the page's own form set, and keeps its destination if
        // that fails too.
        if (length <= 34) {
            const FORM_SET_ID_ENTRY* own =
                gFormSetIdTable && page->FormSetIndex < gFormSetIdTable[0]
                    ? reinterpret_cast<const FORM_SET_ID_ENTRY*>(reinterpret_cast<const UINT8*>(gFormSetIdTable) +
                                                                 gFormSetIdTable[1 + page->FormSetIndex])
                    : nullptr;
            if (own && !IsError(FindPageByFormId(&own->Guid, U16(ref + 13), &chosen)))
                control->DestinationPageIndex = chosen;
            return EFI_SUCCESS;
        }
        UINT16 byPath = page->PageIndex;
        if (!FindPageByDevicePath(handle, U16(ref + 33), U16(ref + 13), &guid, &byPath))
            byPath = page->PageIndex;
        control->DestinationPageIndex = byPath;
    }
    return EFI_SUCCESS;
}

// The page table stands for all three because it has at least the root entry, while the other two
// can be null after an intake.
BOOLEAN HasMergedSetupTables() { return gMergedPages != nullptr; }

// Leaves gPageTable, gSetupData, gVariableTable and gFormSetIdTable untouched, so they must be set
// again before the next lookup. The control block is not released here, as it belongs to
// gSetupTableBuild.
VOID FreeMergedSetupTables() {
    FreePoolAndClear(&gMergedPages);
    FreePoolAndClear(&gMergedVariables);
    FreePoolAndClear(&gMergedFormSetIds);
}
