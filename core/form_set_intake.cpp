#include "core/form_set_intake.h"

#include "core/build_time_image.h"
#include "core/dynamic_pages.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/ifr_walk.h"
#include "core/package_list_paths.h"
#include "core/setup_data.h"
#include "core/variable_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "system/language_entry.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path_to_text.h"

FORM_SET_ENTRY* gFormSetEntries = nullptr;
UINT64 gFormSetCount = 0;
UINT64* gFormSetHandles = nullptr;
UINT64 gDynamicPageCount = 0;
EFI_HII_HANDLE* gSendFormHandles = nullptr;
UINT64 gSendFormHandleCount = 0;
const EFI_GUID* gSendFormRequestedFormSet = nullptr;
INTAKE_BUILD gIntakeBuild = {};
EFI_HANDLE gPackageNotifyHandles[3] = {};

namespace {

constexpr EFI_GUID kDynamicPageCountGuid = {0xB63BF800, 0xF267, 0x4F55, {0x92, 0x17, 0xE9, 0x7F, 0xB3, 0xB6, 0x98, 0x46}};
constexpr UINTN kExportFirstSize = 10;
constexpr UINT32 kBootServiceAccess = EFI_VARIABLE_BOOTSERVICE_ACCESS;

// The merged tables the intake made; freed by the next intake.
UINT8* gMergedPages = nullptr;
UINT8* gMergedVariables = nullptr;
UINT8* gMergedFormSetIds = nullptr;

UINT16 U16(const UINT8* p) { return UINT16(p[0] | p[1] << 8); }
UINT32 PackageLength(const UINT8* package) { return UINT32(package[0] | package[1] << 8 | package[2] << 16); }

// One merged buffer: the offset table as used, then the records; offsets raised by the
// table's size (and by `extra` for entries after the first `skipFirst` ones).
UINT8* MergeBlock(const GROWABLE_BLOCK& offsets, const GROWABLE_BLOCK& records, const UINT8* head, UINTN headSize) {
    // The records keep their 8-byte alignment behind the table.
    const UINTN tableSize = (offsets.Used + 7) & ~UINTN(7);
    const UINTN headRoom = (headSize + 7) & ~UINTN(7);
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

EFI_STATUS RegisterNotifications() {
    static const EFI_HII_DATABASE_NOTIFY_TYPE kTypes[3] = {
        EFI_HII_DATABASE_NOTIFY_NEW_PACK, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, EFI_HII_DATABASE_NOTIFY_ADD_PACK};
    for (UINTN i = 0; i < 3; i++) {
        if (gPackageNotifyHandles[i])
            continue;
        RETURN_IF_ERROR(gHiiDatabase->RegisterPackageNotify(gHiiDatabase, EFI_HII_PACKAGE_FORMS, nullptr,
                                                            PackageNotifyCallback, kTypes[i], &gPackageNotifyHandles[i]));
    }
    return EFI_SUCCESS;
}

VOID UnregisterNotifications() {
    for (EFI_HANDLE& handle : gPackageNotifyHandles) {
        if (handle && gHiiDatabase)
            (void)gHiiDatabase->UnregisterPackageNotify(gHiiDatabase, handle);
        handle = nullptr;
    }
}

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
    for (UINT32 p = 1; wanted && p < count && !found; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (!page || page->FormId != formId || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle)
            continue;
        const EFI_GUID* guid = PageFormSetGuid(page);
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
        gBS->FreePool(text);
    }
    return true;
}

}  // namespace

UINT8* ExportFormPackage(EFI_HII_HANDLE handle, UINTN reserved, UINTN* outSize) {
    (void)reserved;
    UINT8* package = nullptr;
    (void)LoadFormPackage(handle, &package, outSize);
    return package;
}

EFI_STATUS LoadFormPackage(EFI_HII_HANDLE handle, UINT8** outPackage, UINTN* outSize) {
    *outPackage = nullptr;
    if (outSize)
        *outSize = 0;
    RETURN_IF_ERROR(LocateHiiProtocols());
    UINTN size = kExportFirstSize;
    auto* list = static_cast<UINT8*>(AllocateZeroedBuffer(size));
    if (!list)
        return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = gHiiDatabase->ExportPackageLists(gHiiDatabase, handle, &size,
                                                         reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list));
    if (status == EFI_BUFFER_TOO_SMALL) {
        FreePoolAndClear(&list);
        list = static_cast<UINT8*>(AllocateZeroedBuffer(size));
        if (!list)
            return EFI_OUT_OF_RESOURCES;
        status = gHiiDatabase->ExportPackageLists(gHiiDatabase, handle, &size,
                                                  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list));
    }
    EFI_STATUS result = IsError(status) ? status : EFI_NOT_FOUND;
    if (!IsError(status) && size >= sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
        UINT32 listLength;
        MoveBytes(&listLength, list + 16, 4);
        // The list's length and each package's are checked against what was exported.
        const UINTN end = listLength < size ? listLength : size;
        for (UINTN at = sizeof(EFI_HII_PACKAGE_LIST_HEADER); at + 4 <= end;) {
            const UINT32 length = PackageLength(list + at);
            const UINT8 type = list[at + 3];
            if (type == EFI_HII_PACKAGE_END || length < 4 || length > end - at)
                break;
            if (type == EFI_HII_PACKAGE_FORMS) {
                if (length >= 6 && list[at + 4] == EFI_IFR_FORM_SET_OP) {
                    *outPackage = static_cast<UINT8*>(AllocateCopyBuffer(length, list + at));
                    result = *outPackage ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
                    if (*outPackage && outSize)
                        *outSize = length;
                }
                break;
            }
            at += length;
        }
    }
    FreePoolAndClear(&list);
    return result;
}

VOID ReadFormSetClass(FORM_SET_ENTRY* entry) {
    if (!entry || !entry->Package)
        return;
    entry->Class = entry->SubClass = 0;
    const UINT8* end = entry->Package + PackageLength(entry->Package);
    const UINT8* p = entry->Package + 4;
    if (!IfrOpcodeFits(p, end) || p[0] != EFI_IFR_FORM_SET_OP || !(p[1] & 0x80))
        return;
    UINTN depth = 0;
    for (; IfrOpcodeFits(p, end); p += IfrLength(p)) {
        if (p[0] == EFI_IFR_END_OP) {
            if (--depth == 0)
                return;
            continue;
        }
        if (depth == 1 && p[0] == EFI_IFR_GUID_OP && IfrLength(p) >= 21) {
            if (p[18] == 3)
                entry->Class = U16(p + 19);
            else if (p[18] == 4) {
                entry->SubClass = U16(p + 19);
                return;
            }
        }
        if (p[1] & 0x80)
            depth++;
    }
}

EFI_STATUS ListFormPackageLists() {
    RETURN_IF_ERROR(LocateHiiProtocols());
    UINTN size = 0;
    EFI_HII_HANDLE* handles = nullptr;
    EFI_STATUS status = EFI_SUCCESS;
    if (gSendFormHandles) {
        // SendForm's handles are the only candidates: a copy, as the walk below frees it.
        size = UINTN(gSendFormHandleCount) * sizeof(EFI_HII_HANDLE);
        handles = static_cast<EFI_HII_HANDLE*>(AllocateCopyBuffer(size ? size : 1, gSendFormHandles));
        if (!handles)
            return EFI_OUT_OF_RESOURCES;
    } else {
        status = gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, nullptr);
    }
    if (status == EFI_BUFFER_TOO_SMALL) {
        handles = static_cast<EFI_HII_HANDLE*>(AllocateZeroedBuffer(size));
        if (!handles)
            return EFI_OUT_OF_RESOURCES;
        status = gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, handles);
    }
    if (status == EFI_NOT_FOUND) {
        status = EFI_SUCCESS;
        size = 0;
    }
    if (IsError(status)) {
        FreePoolAndClear(&handles);
        return status;
    }
    const UINTN candidates = size / sizeof(EFI_HII_HANDLE);
    gFormSetHandles = static_cast<UINT64*>(AllocateZeroedBuffer((candidates + 1) * sizeof(UINT64)));
    gFormSetEntries = static_cast<FORM_SET_ENTRY*>(AllocateZeroedBuffer((candidates + 1) * sizeof(FORM_SET_ENTRY)));
    if (!gFormSetHandles || !gFormSetEntries) {
        FreePoolAndClear(&handles);
        return EFI_OUT_OF_RESOURCES;
    }
    UINTN taken = 0;
    for (UINTN i = 0; i < candidates; i++) {
        UINTN exportSize = 0;
        UINT8* package = nullptr;
        const EFI_STATUS exported = LoadFormPackage(handles[i], &package, &exportSize);
        // A list without forms is no form set; one that could not be copied is a lost one,
        // and the load says so instead of going on with fewer pages.
        EFI_STATUS failed = exported == EFI_OUT_OF_RESOURCES ? exported : EFI_SUCCESS;
        if (package) {
            const EFI_STATUS registered = RegisterIfrRange(package, exportSize);
            if (registered == EFI_OUT_OF_RESOURCES)
                failed = registered;
            if (IsError(registered))
                FreePoolAndClear(&package);
        }
        if (IsError(failed)) {
            gFormSetCount = taken + 1;
            FreePoolAndClear(&handles);
            return failed;
        }
        if (!package)
            continue;
        FORM_SET_ENTRY& entry = gFormSetEntries[taken];
        entry.Package = package;
        entry.ExportSize = exportSize;
        entry.HiiHandle = reinterpret_cast<UINT64>(handles[i]);
        ReadFormSetClass(&entry);
        gFormSetHandles[taken++] = entry.HiiHandle;
    }
    gFormSetCount = taken + 1;
    FreePoolAndClear(&handles);
    return EFI_SUCCESS;
}

UINTN FindFormSetEntry(const FORM_SET_ID_ENTRY* record, UINT16 formClass, UINT16 subClass, UINT16 formId) {
    for (UINT64 i = 0; record && i + 1 < gFormSetCount; i++) {
        const FORM_SET_ENTRY& entry = gFormSetEntries[i];
        if (!entry.Package || PackageLength(entry.Package) <= 4 || entry.Class != formClass || entry.SubClass != subClass)
            continue;
        const UINT8* end = entry.Package + PackageLength(entry.Package);
        const UINT8* formSet = entry.Package + 4;
        if (!IfrOpcodeFits(formSet, end) || IfrLength(formSet) < 18)
            continue;
        EFI_GUID guid;
        MoveBytes(&guid, formSet + 2, sizeof(guid));
        if (!(guid == record->Guid))
            continue;
        UINTN depth = 0;
        for (const UINT8* p = formSet; IfrOpcodeFits(p, end); p += IfrLength(p)) {
            if (p[0] == EFI_IFR_END_OP) {
                if (--depth == 0)
                    break;
                continue;
            }
            if ((p[0] == EFI_IFR_FORM_OP || p[0] == EFI_IFR_FORM_MAP_OP) && IfrLength(p) >= 4 && U16(p + 2) == formId)
                return UINTN(i);
            if (p[1] & 0x80)
                depth++;
        }
    }
    return gFormSetCount ? UINTN(gFormSetCount - 1) : 0;
}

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

EFI_STATUS MergePageTable() {
    if (!gSetupTableBuild.PageOffsets.Buffer) {
        // No page besides the root: an offset table of one entry.
        const UINT32 one[2] = {1, 0};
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
    gSetupData = merged;
    gControlTable = gSetupTableBuild.Controls.Buffer;
    FreePoolAndClear(&gSetupTableBuild.PageOffsets.Buffer);
    FreePoolAndClear(&gSetupTableBuild.Pages.Buffer);
    gSetupTableBuild.PageOffsets = {};
    gSetupTableBuild.Pages = {};
    FreePoolAndClear(&gIntakeBuild.RootPage);
    gIntakeBuild.RootCapacity = gIntakeBuild.RootUsed = 0;
    const UINT32 pages = GetPageCount();
    for (UINT32 p = 0; p < pages; p++) {
        SETUP_PAGE* page = GetSetupPage(p);
        for (UINT32 c = 0; page && c < page->ControlCount; c++)
            (void)ResolveRefDestination(page, GetPageControl(page, c));
    }
    return EFI_SUCCESS;
}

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
        if (control->DefaultWidth != sizeof(EFI_HII_REF))
            return EFI_SUCCESS;
        EFI_HII_REF target;
        MoveBytes(&target, control->Values + control->DefaultWidth, sizeof(target));
        UINT16 chosen = 0;
        bool found = false;
        if (target.DevicePath)
            found = FindPageByDevicePath(handle, target.DevicePath, target.FormId, &target.FormSetGuid, &chosen);
        else if (!(target.FormSetGuid == zero))
            found = !IsError(FindPageByFormId(&target.FormSetGuid, target.FormId, &chosen));
        if (found) {
            const SETUP_PAGE* destination = GetSetupPage(chosen);
            for (UINT32 c = 0; destination && c < destination->ControlCount; c++) {
                const SETUP_CONTROL* other = GetPageControl(destination, c);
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
    if (length > 32) {
        EFI_GUID guid;
        MoveBytes(&guid, ref + 17, sizeof(guid));
        UINT16 chosen = 0;
        if (!(guid == zero) && !IsError(FindPageByFormId(&guid, U16(ref + 13), &chosen))) {
            control->DestinationPageIndex = chosen;
            if (SETUP_PAGE* destination = GetSetupPage(chosen))
                destination->ParentPageIndex = page->PageIndex;
            return EFI_SUCCESS;
        }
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

VOID FreeFormSetTables() {
    CloseRefreshEvents(0);
    for (UINT64 i = 0; gFormSetEntries && i < gFormSetCount; i++) {
        FORM_SET_ENTRY& entry = gFormSetEntries[i];
        if (entry.Package) {
            UnregisterIfrRange(entry.Package);
            if (entry.ExportSize)
                FreePoolAndClear(&entry.Package);
        }
    }
    FreePoolAndClear(&gFormSetEntries);
    FreePoolAndClear(&gFormSetHandles);
    gFormSetCount = 0;
    if (gIntakeBuild.RefArea)
        UnregisterIfrRange(gIntakeBuild.RefArea);
    FreePoolAndClear(&gIntakeBuild.RefArea);
    FreePoolAndClear(&gIntakeBuild.RootPage);
    FreePoolAndClear(&gIntakeBuild.BuildTimeGuids);
    gIntakeBuild = {};
    FreePoolAndClear(&gMergedPages);
    FreePoolAndClear(&gMergedVariables);
    FreePoolAndClear(&gMergedFormSetIds);
    FreeSetupTableBuild();
    // Back to the setup-data image's tables.
    gSetupData = gBuildTimeSetupData;
    gPageTable = gBuildTimePageTable;
    gVariableTable = gBuildTimeVariableTable;
    gFormSetIdTable = gBuildTimeFormSetIdTable;
    gControlTable = gBuildTimeControlBlock;
    UnregisterNotifications();
}

EFI_STATUS LoadFormSets() {
    if (gMergedPages || gFormSetEntries || gIntakeBuild.RootPage || gSetupTableBuild.Pages.Buffer)
        FreeFormSetTables();
    // Without the HII database no other driver has published forms: the tables hold the
    // build-time image alone.
    if (!IsError(LocateHiiProtocols())) {
        RETURN_IF_ERROR(RegisterNotifications());
        RETURN_IF_ERROR(ListFormPackageLists());
    } else {
        gFormSetEntries = static_cast<FORM_SET_ENTRY*>(AllocateZeroedBuffer(sizeof(FORM_SET_ENTRY)));
        gFormSetHandles = static_cast<UINT64*>(AllocateZeroedBuffer(sizeof(UINT64)));
        if (!gFormSetEntries || !gFormSetHandles)
            return EFI_OUT_OF_RESOURCES;
        gFormSetCount = 1;
    }
    gIntakeBuild.RefArea = static_cast<UINT8*>(AllocateZeroedBuffer(kRefAreaSlots * kRefSize));
    if (!gIntakeBuild.RefArea)
        return EFI_OUT_OF_RESOURCES;
    RETURN_IF_ERROR(RegisterIfrRange(gIntakeBuild.RefArea, kRefAreaSlots * kRefSize));
    // Counted from here: a build-time form set that changed since the image was built is
    // parsed (and counted) while the build-time pages are taken.
    gDynamicPageCount = 0;
    RETURN_IF_ERROR(TakeBuildTimeImage());
    if (!gIntakeBuild.RootPage) {
        // No build-time image: an empty root page.
        alignas(8) UINT8 header[40] = {};
        RETURN_IF_ERROR(AppendToBuffer(&gIntakeBuild.RootPage, &gIntakeBuild.RootCapacity, &gIntakeBuild.RootUsed, header,
                                       sizeof(header)));
    }
    for (UINT64 i = 0; i + 1 < gFormSetCount; i++) {
        FORM_SET_ENTRY& entry = gFormSetEntries[i];
        if (entry.Parsed)
            continue;
        const EFI_STATUS status = ParseFormPackage(&entry);
        if (status == EFI_SUCCESS)
            gDynamicPageCount++;
        else if (status == EFI_OUT_OF_RESOURCES)
            return status;
    }
    // The count is news for other drivers; the pages work without it.
    const EFI_STATUS counted = gRT->SetVariable(const_cast<CHAR16*>(u"DynamicPageCount"),
                                                const_cast<EFI_GUID*>(&kDynamicPageCountGuid), kBootServiceAccess,
                                                sizeof(gDynamicPageCount), &gDynamicPageCount);
    if (IsError(counted))
        (void)LogError(counted, u"form-set intake: writing DynamicPageCount");
    RETURN_IF_ERROR(MergeFormSetIdTable());
    RETURN_IF_ERROR(MergeVariableTable());
    const EFI_STATUS status = MergePageTable();
    if (GetVariableCount() > kVariableIndexDynamicPageCount)
        RefreshCachedVariable(kVariableIndexDynamicPageCount);
    return status;
}

VOID ResetFormSetIntake() {
    FreeFormSetTables();
    gDynamicPageCount = 0;
    ResetPackageListPaths();
    gSendFormIntake = false;
    gSendFormHandles = nullptr;
    gSendFormHandleCount = 0;
    gSendFormRequestedFormSet = nullptr;
}

