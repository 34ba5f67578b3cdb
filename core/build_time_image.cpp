// The setup-data image's build-time pages taken into an intake: each page and its controls
// copied into the build tables (with the run-time form set it stands for, when one came),
// the root page's REF entries and the synthetic form-set entry that holds them.
#include "core/build_time_image.h"

#include "core/form_set_entries.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/ifr_walk.h"
#include "core/setup_data.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "system/setup_guids.h"
#include "uefi/hii_ifr.h"

namespace {

// The built-in root-page table: build-time pages of these forms get a REF entry of their
// own in the root page. Handle 0 matches any handle.
struct ROOT_PAGE_ROW {
    EFI_GUID FormSet;
    UINT16 FormId;
    UINT64 HiiHandle;
};
const ROOT_PAGE_ROW kRootPageRows[] = {
    {kMainSetupFormSetGuid, 0x2713, 0}, {kMainSetupFormSetGuid, 0x2714, 0}, {kMainSetupFormSetGuid, 0x2719, 0}, {kMainSetupFormSetGuid, 0x271A, 0},
    {kMainSetupFormSetGuid, 0x271D, 0}, {kMainSetupFormSetGuid, 0x271F, 0}, {kMainSetupFormSetGuid, 0x2721, 0}, {kMainSetupFormSetGuid, 0x2722, 0},
    {{}, 0, 0},
};

UINT16 U16(const UINT8* p) { return UINT16(p[0] | p[1] << 8); }
UINT32 PackageLength(const UINT8* package) { return UINT32(package[0] | package[1] << 8 | package[2] << 16); }

// The build-time tables of the setup-data image.
UINT32 BuildTimePageCount() { return gBuildTimePageTable ? gBuildTimePageTable[0] : 0; }
const SETUP_PAGE* BuildTimePage(UINT32 index) {
    return reinterpret_cast<const SETUP_PAGE*>(gBuildTimeSetupData + gBuildTimePageTable[1 + index]);
}

const FORM_SET_ID_ENTRY* BuildTimeFormSetId(UINT16 index) {
    if (!gBuildTimeFormSetIdTable || index >= gBuildTimeFormSetIdTable[0])
        return nullptr;
    return reinterpret_cast<const FORM_SET_ID_ENTRY*>(reinterpret_cast<const UINT8*>(gBuildTimeFormSetIdTable) +
                                                      gBuildTimeFormSetIdTable[1 + index]);
}

VOID FormSetStrings(const FORM_SET_ENTRY& entry, UINT16* outTitle, UINT16* outHelp) {
    *outTitle = *outHelp = 0;
    const UINT8* package = entry.Package;
    if (!package || PackageLength(package) < 4 + 22)
        return;
    const UINT8* formSet = package + 4;
    if (formSet[0] == EFI_IFR_FORM_SET_OP && IfrLength(formSet) >= 22) {
        *outTitle = U16(formSet + 18);
        *outHelp = U16(formSet + 20);
    }
}

// The GUID of the first REFRESH_ID in the question's scope.
bool FindRefreshIdGuid(const UINT8* opcode, const UINT8* end, EFI_GUID* outGuid) {
    if (!IfrOpcodeFits(opcode, end) || !(opcode[1] & 0x80))
        return false;
    UINTN depth = 0;
    for (const UINT8* p = opcode; IfrOpcodeFits(p, end); p += IfrLength(p)) {
        if (p[0] == EFI_IFR_END_OP) {
            if (--depth == 0)
                return false;
            continue;
        }
        if (p[0] == EFI_IFR_REFRESH_ID_OP && IfrLength(p) >= 18) {
            MoveBytes(outGuid, p + 2, sizeof(EFI_GUID));
            return true;
        }
        if (p[1] & 0x80)
            depth++;
    }
    return false;
}

// Appends a control copy and its offset to a page buffer.
EFI_STATUS AppendControl(const SETUP_CONTROL* record, UINTN size, UINT8** page, UINTN* capacity, UINTN* used) {
    UINT32 offset = 0;
    RETURN_IF_ERROR(AddControlRecord(record, size, &offset));
    return AppendToBuffer(page, capacity, used, &offset, 4);
}

// A blank control at offset 0 of the control block: the root page's separators (0
// entries) refer to it. It belongs to no form driver and is never reused.
EFI_STATUS AddSeparatorControl() {
    if (gSetupTableBuild.Controls.Used)
        return EFI_SUCCESS;
    SETUP_CONTROL blank = {};
    if (gBuildTimeControlBlock) {
        MoveBytes(&blank, gBuildTimeControlBlock, sizeof(blank));
        blank.DefaultWidth = blank.ValueWidth = 0;
        blank.DefaultOpcodeCount = 0;
    } else {
        blank.ControlType = kControlSubtitle;
    }
    blank.HiiHandle = UINT64(-1);
    blank.Opcode = 0;
    blank.ConditionScope = 0;
    UINT32 offset = 0;
    return AddControlRecord(&blank, sizeof(blank), &offset);
}

EFI_STATUS AddRootRefEntry(const SETUP_PAGE* page, UINT16 pageIndex) {
    if (gIntakeBuild.RefAreaUsed + kRefSize > kRefAreaSlots * kRefSize)
        return EFI_SUCCESS;  // the nine REF slots are full: no more built-in entries
    const UINT32 zero = 0;
    RETURN_IF_ERROR(AppendToBuffer(&gIntakeBuild.RootPage, &gIntakeBuild.RootCapacity, &gIntakeBuild.RootUsed, &zero, 4));
    if (gIntakeBuild.RootRefCount == 7)
        RETURN_IF_ERROR(AppendToBuffer(&gIntakeBuild.RootPage, &gIntakeBuild.RootCapacity, &gIntakeBuild.RootUsed, &zero, 4));
    UINT8* ref = gIntakeBuild.RefArea + gIntakeBuild.RefAreaUsed;
    gIntakeBuild.RefAreaUsed += kRefSize;
    ref[0] = EFI_IFR_REF_OP;
    ref[1] = kRefSize;
    ref[2] = UINT8(page->TitleStringId);
    ref[3] = UINT8(page->TitleStringId >> 8);
    ref[13] = UINT8(page->FormId);
    ref[14] = UINT8(page->FormId >> 8);
    SETUP_CONTROL control = {};
    control.HiiHandle = page->HiiHandle;
    control.ControlType = kControlRef;
    control.DestinationPageIndex = pageIndex;
    control.Flags = kControlMadeByWalk | kControlRootEntry;
    control.Opcode = reinterpret_cast<UINT64>(ref);
    control.PromptStringId = page->TitleStringId;
    RETURN_IF_ERROR(AppendControl(&control, sizeof(control), &gIntakeBuild.RootPage, &gIntakeBuild.RootCapacity,
                                  &gIntakeBuild.RootUsed));
    gIntakeBuild.RootRefCount++;
    return EFI_SUCCESS;
}

// The recorded 24-bit forms-package length of the entry's form set, when the build-time
// form-set table names it; false when none matches.
bool RecordedLength(const FORM_SET_ENTRY& entry, UINT32* outLength) {
    if (!gBuildTimeFormSetIdTable || !entry.Package || PackageLength(entry.Package) < 4 + 18)
        return false;
    EFI_GUID guid;
    MoveBytes(&guid, entry.Package + 6, sizeof(guid));
    for (UINT32 k = 1; k < gBuildTimeFormSetIdTable[0]; k++) {
        const FORM_SET_ID_ENTRY* record = BuildTimeFormSetId(UINT16(k));
        if (!record || record->Class != entry.Class || record->SubClass != entry.SubClass || !(record->Guid == guid))
            continue;
        if (8 * k > gFormsLengthListSize)
            return false;
        UINT32 length;
        MoveBytes(&length, gFormsLengthList + 8 * (k - 1), 4);
        *outLength = length & 0xFFFFFF;
        return true;
    }
    return false;
}

// Copies one build-time page and its controls; `entry` is the run-time form set, or null.
// `outBound` is set when the page took the run-time form set's HII handle.
EFI_STATUS TakeBuildTimePage(UINT32 j, FORM_SET_ENTRY* entry, UINTN entryIndex, bool* outBound) {
    *outBound = false;
    const SETUP_PAGE* source = BuildTimePage(j);
    UINT64 handle = 0;
    if (entry && entryIndex + 1 < gFormSetCount) {
        UINT32 recorded = 0;
        if (RecordedLength(*entry, &recorded) && recorded != PackageLength(entry->Package)) {
            // The form set changed since the image was built: its pages come from the walk.
            if (!entry->Parsed && !IsError(ParseFormPackage(entry)))
                gDynamicPageCount++;
            return EFI_SUCCESS;
        }
        entry->Parsed = 1;
        handle = entry->HiiHandle;
        *outBound = handle != 0;
    } else if (entry) {
        handle = entry->HiiHandle;  // the synthetic entry of the root page
    }
    alignas(8) UINT8 header[40] = {};
    MoveBytes(header, source, sizeof(SETUP_PAGE));
    auto* copy = reinterpret_cast<SETUP_PAGE*>(header);
    copy->HiiHandle = handle;
    copy->ControlCount = 0;
    UINT8* page = nullptr;
    UINTN capacity = 0, used = 0;
    RETURN_IF_ERROR(AppendToBuffer(&page, &capacity, &used, header, sizeof(header)));
    const UINT8* package = entry ? entry->Package : nullptr;
    const UINT32 packageLength = package ? PackageLength(package) : 0;
    EFI_STATUS status = EFI_SUCCESS;
    for (UINT32 c = 0; c < source->ControlCount && !IsError(status); c++) {
        UINT32 offset;
        MoveBytes(&offset, reinterpret_cast<const UINT8*>(source) + sizeof(SETUP_PAGE) + 4 * c, 4);
        const auto* control = reinterpret_cast<const SETUP_CONTROL*>(gBuildTimeControlBlock + offset);
        const UINTN size = ControlRecordSize(control);
        auto* record = static_cast<SETUP_CONTROL*>(AllocateCopyBuffer(size, control));
        if (!record) {
            status = EFI_OUT_OF_RESOURCES;
            break;
        }
        if (handle && package) {
            record->HiiHandle = handle;
            const UINT64 opcodeOffset = control->Opcode;
            const UINT8* opcode = opcodeOffset && opcodeOffset + 2 <= packageLength ? package + opcodeOffset : nullptr;
            record->Opcode = reinterpret_cast<UINT64>(opcode);
            if (control->ConditionScope) {
                const UINT8* base = opcode ? opcode : package;
                const UINT64 at = UINT64(base - package) + control->ConditionScope;
                record->ConditionScope = at + 2 <= packageLength ? reinterpret_cast<UINT64>(package + at) : 0;
            }
            if (opcode && opcode[0] == EFI_IFR_CHECKBOX_OP)
                record->ControlType = GetCheckboxControlType(record);
            if (SETUP_VARIABLE* variable = GetBuildVariable(record->VariableIndex); variable && variable->HiiHandle == 0)
                variable->HiiHandle = handle;
            EFI_GUID group;
            if ((record->Flags & kControlRefreshId) && FindRefreshIdGuid(opcode, package + packageLength, &group))
                status = RegisterRefreshEvent(record, &group);
        } else {
            record->Opcode = 0;
            record->ConditionScope = 0;
        }
        if (!IsError(status))
            status = AppendControl(record, size, &page, &capacity, &used);
        FreePoolAndClear(&record);
    }
    if (!IsError(status)) {
        if (j == 0) {
            gIntakeBuild.RootPage = page;
            gIntakeBuild.RootCapacity = capacity;
            gIntakeBuild.RootUsed = used;
            page = nullptr;
        } else {
            const UINT16 pageIndex = UINT16(GetOffsetTableCount(&gSetupTableBuild.PageOffsets) ? GetOffsetTableCount(&gSetupTableBuild.PageOffsets) : 1);
            status = AddPageRecord(reinterpret_cast<SETUP_PAGE*>(page), used);
            for (const ROOT_PAGE_ROW& row : kRootPageRows) {
                if (IsError(status) || row.FormId == 0)
                    break;
                const FORM_SET_ID_ENTRY* formSet = BuildTimeFormSetId(copy->FormSetIndex);
                if (formSet && formSet->Guid == row.FormSet && copy->FormId == row.FormId &&
                    (row.HiiHandle == 0 || row.HiiHandle == handle)) {
                    status = AddRootRefEntry(reinterpret_cast<SETUP_PAGE*>(page), pageIndex);
                    break;
                }
            }
        }
    }
    FreePoolAndClear(&page);
    return status;
}

}  // namespace

EFI_STATUS TakeBuildTimeImage() {
    const UINT32 pageCount = BuildTimePageCount();
    // The synthetic entry: a forms package whose FORM_SET GUID is the image's root form set
    // and which holds the REF opcodes of the root page.
    FORM_SET_ENTRY& synthetic = gFormSetEntries[gFormSetCount - 1];
    const UINTN syntheticSize = kSyntheticHeader + kRefSize * pageCount;
    synthetic.Package = static_cast<UINT8*>(AllocateZeroedBuffer(syntheticSize));
    if (!synthetic.Package)
        return EFI_OUT_OF_RESOURCES;
    synthetic.ExportSize = syntheticSize;
    synthetic.HiiHandle = gFormSetCount > 1 ? gFormSetEntries[0].HiiHandle : 0;
    synthetic.Package[0] = UINT8(syntheticSize);
    synthetic.Package[1] = UINT8(syntheticSize >> 8);
    synthetic.Package[2] = UINT8(syntheticSize >> 16);
    synthetic.Package[3] = EFI_HII_PACKAGE_FORMS;
    if (gBuildTimeSetupData)
        MoveBytes(synthetic.Package + 6, gBuildTimeSetupData + 20, sizeof(EFI_GUID));
    RETURN_IF_ERROR(RegisterIfrRange(synthetic.Package, syntheticSize));
    UINTN refAt = kSyntheticHeader;
    UINT32 rootRefs = 0;
    for (UINT32 j = 1; j < pageCount; j++) {
        const SETUP_PAGE* page = BuildTimePage(j);
        if (page->ParentPageIndex != 0)
            continue;
        rootRefs++;
        const FORM_SET_ID_ENTRY* record = BuildTimeFormSetId(page->FormSetIndex);
        if (!record)
            continue;
        const UINTN found = FindFormSetEntry(record, record->Class, record->SubClass, page->FormId);
        if (found + 1 >= gFormSetCount)
            continue;
        UINT8* ref = synthetic.Package + refAt;
        UINT16 title = 0, help = 0;
        FormSetStrings(gFormSetEntries[found], &title, &help);
        ref[0] = EFI_IFR_REF_OP;
        ref[1] = kRefSize;
        ref[2] = UINT8(title);
        ref[3] = UINT8(title >> 8);
        ref[4] = UINT8(help);
        ref[5] = UINT8(help >> 8);
        refAt += kRefSize;
    }
    gIntakeBuild.RootRefCount = rootRefs;
    const UINT32 variableCount = gBuildTimeVariableTable ? gBuildTimeVariableTable[0] : 0;
    for (UINT32 i = 0; i < variableCount; i++)
        RETURN_IF_ERROR(AddSetupVariable(reinterpret_cast<const SETUP_VARIABLE*>(
            reinterpret_cast<const UINT8*>(gBuildTimeVariableTable) + gBuildTimeVariableTable[1 + i])));
    const UINT32 formSetCount = gBuildTimeFormSetIdTable ? gBuildTimeFormSetIdTable[0] : 0;
    for (UINT32 i = 0; i < formSetCount; i++)
        RETURN_IF_ERROR(AddFormSetIdRecord(BuildTimeFormSetId(UINT16(i))));
    if (pageCount) {
        auto* guids = static_cast<EFI_GUID*>(ReallocatePoolCopy(gIntakeBuild.BuildTimeGuids,
                                                                gIntakeBuild.BuildTimeGuidCount * sizeof(EFI_GUID),
                                                                (gIntakeBuild.BuildTimeGuidCount + pageCount) * sizeof(EFI_GUID)));
        if (!guids)
            return EFI_OUT_OF_RESOURCES;
        gIntakeBuild.BuildTimeGuids = guids;
        for (UINT32 j = 0; j < pageCount; j++) {
            const FORM_SET_ID_ENTRY* record = BuildTimeFormSetId(BuildTimePage(j)->FormSetIndex);
            guids[gIntakeBuild.BuildTimeGuidCount++] = record ? record->Guid : EFI_GUID{};
        }
    }
    RETURN_IF_ERROR(AddSeparatorControl());
    UINT32 bound = 0;
    for (UINT32 j = 0; j < pageCount; j++) {
        FORM_SET_ENTRY* entry = nullptr;
        UINTN entryIndex = gFormSetCount - 1;
        if (j == 0) {
            entry = &synthetic;
        } else {
            const SETUP_PAGE* page = BuildTimePage(j);
            const FORM_SET_ID_ENTRY* record = BuildTimeFormSetId(page->FormSetIndex);
            if (record)
                entryIndex = FindFormSetEntry(record, record->Class, record->SubClass, page->FormId);
            if (entryIndex + 1 < gFormSetCount)
                entry = &gFormSetEntries[entryIndex];
        }
        bool pageBound = false;
        RETURN_IF_ERROR(TakeBuildTimePage(j, entry, entryIndex, &pageBound));
        bound += pageBound;
    }
    // Whether the image still fits the published form sets shows on the log: a page that did
    // not bind costs a parse of its form set at every setup entry.
    if (pageCount > 1)
        DebugPrint(DEBUG_INFO, "form-set intake: %u of %u build-time pages bound to their published form set\n", bound,
                   pageCount - 1);
    return EFI_SUCCESS;
}

// A page whose device path text equals string `pathId` of `handle`; false when none.
