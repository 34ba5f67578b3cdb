/*
 * Builds the form engine's tables from the HII database and the build-time image, and takes them
 * down again. LoadFormSets clears an earlier intake, registers for package changes, collects the
 * form packages, takes the build-time image, parses the packages not yet parsed, and then merges
 * the results into the live tables. The steps share gFormSetEntries and gIntakeBuild, so their
 * order matters. A failed load returns with its partial state in place; FreeFormSetTables, called
 * directly or by the next load, releases it and points the tables back at the build-time image.
 */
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
#include "system/setup_guids.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path_to_text.h"

EFI_HANDLE gPackageNotifyHandles[3] = {};

namespace {

constexpr UINT32 kBootServiceAccess = EFI_VARIABLE_BOOTSERVICE_ACCESS;

EFI_STATUS RegisterNotifications() {
    static const EFI_HII_DATABASE_NOTIFY_TYPE kTypes[3] = {
        EFI_HII_DATABASE_NOTIFY_NEW_PACK, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, EFI_HII_DATABASE_NOTIFY_ADD_PACK};
    for (UINTN i = 0; i < 3; i++) {
        // A handle already held is skipped, so a repeated call, or one after a partial failure,
        // registers only what is missing.
        if (gPackageNotifyHandles[i])
            continue;
        RETURN_IF_ERROR(gHiiDatabase->RegisterPackageNotify(gHiiDatabase, EFI_HII_PACKAGE_FORMS, nullptr,
                                                            PackageNotifyCallback, kTypes[i], &gPackageNotifyHandles[i]));
    }
    return EFI_SUCCESS;
}

// The handles are cleared even when the database is not there, so that the next
// RegisterNotifications starts anew.
VOID UnregisterNotifications() {
    for (EFI_HANDLE& handle : gPackageNotifyHandles) {
        if (handle && gHiiDatabase)
            (void)gHiiDatabase->UnregisterPackageNotify(gHiiDatabase, handle);
        handle = nullptr;
    }
}



}  // namespace




// Fills gFormSetEntries and gFormSetHandles in parallel, leaving out candidates without a usable
// form package. With 5 candidates of which 3 have forms, entries 0 to 2 are filled and
// gFormSetCount is 4, because the zeroed last entry is counted too.
EFI_STATUS ListFormPackageLists() {
    RETURN_IF_ERROR(LocateHiiProtocols());
    UINTN size = 0;
    EFI_HII_HANDLE* handles = nullptr;
    EFI_STATUS status = EFI_SUCCESS;
    if (gSendFormHandles) {
        // SendForm's handles are the only candidates: a copy, as the walk below frees it.
        size = UINTN(gSendFormHandleCount) * sizeof(EFI_HII_HANDLE);
        // An empty list still allocates one byte, so a null result can only mean that memory ran
        // out.
        handles = static_cast<EFI_HII_HANDLE*>(AllocateCopyBuffer(size ? size : 1, gSendFormHandles));
        if (!handles)
            return EFI_OUT_OF_RESOURCES;
    } else {
        // Called without a buffer to learn the size; EFI_BUFFER_TOO_SMALL is the expected answer
        // when there are lists.
        status = gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, nullptr);
    }
    if (status == EFI_BUFFER_TOO_SMALL) {
        handles = static_cast<EFI_HII_HANDLE*>(AllocateZeroedBuffer(size));
        if (!handles)
            return EFI_OUT_OF_RESOURCES;
        status = gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, handles);
    }
    // A database without package lists is no failure: the walk runs over no candidates and only
    // the last entry remains.
    if (status == EFI_NOT_FOUND) {
        status = EFI_SUCCESS;
        size = 0;
    }
    if (IsError(status)) {
        FreePoolAndClear(&handles);
        return status;
    }
    const UINTN candidates = size / sizeof(EFI_HII_HANDLE);
    // One slot more than the candidates, for the last entry that stands for the build-time image.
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
            // The IFR range is registered before the package enters the table. A refusal other
            // than lack of memory only drops this package, and the walk goes on.
            const EFI_STATUS registered = RegisterIfrRange(package, exportSize);
            if (registered == EFI_OUT_OF_RESOURCES)
                failed = registered;
            if (IsError(registered))
                FreePoolAndClear(&package);
        }
        if (IsError(failed)) {
            // The count must cover the entries taken so far, or FreeFormSetTables would not reach
            // their packages and ranges.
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
        // `taken` moves only here, so both tables stay dense and share their indexes.
        gFormSetHandles[taken++] = entry.HiiHandle;
    }
    gFormSetCount = taken + 1;
    FreePoolAndClear(&handles);
    return EFI_SUCCESS;
}







// Copes with a partly built intake: null tables are skipped, and the pointers and counts are
// reset, so a second call finds nothing left to free.
VOID FreeFormSetTables() {
    CloseRefreshEvents(0);
    for (UINT64 i = 0; gFormSetEntries && i < gFormSetCount; i++) {
        FORM_SET_ENTRY& entry = gFormSetEntries[i];
        if (entry.Package) {
            // The range goes first, while the pointer that names it is still set; afterwards it
            // would describe freed memory.
            UnregisterIfrRange(entry.Package);
            // A zero ExportSize marks a package this table does not own, so its memory is left
            // alone.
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
    FreeMergedSetupTables();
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
    // Any one of these shows that an earlier intake, complete or broken off, left something
    // behind; building over it would lose its buffers.
    if (HasMergedSetupTables() || gFormSetEntries || gIntakeBuild.RootPage || gSetupTableBuild.Pages.Buffer)
        FreeFormSetTables();
    // Without the HII database no other driver has published forms: the tables hold the
    // build-time image alone.
    if (!IsError(LocateHiiProtocols())) {
        RETURN_IF_ERROR(RegisterNotifications());
        RETURN_IF_ERROR(ListFormPackageLists());
    } else {
        // A single zeroed entry serves as the last one, so the parse loop below, which stops
        // before the last entry, does nothing.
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
    // Entries marked Parsed were handled while the build-time image was taken; parsing them again
    // would add their pages twice.
    for (UINT64 i = 0; i + 1 < gFormSetCount; i++) {
        FORM_SET_ENTRY& entry = gFormSetEntries[i];
        if (entry.Parsed)
            continue;
        const EFI_STATUS status = ParseFormPackage(&entry);
        // Only lack of memory ends the load. A form set that fails for another reason is left out
        // and not counted.
        if (status == EFI_SUCCESS)
            gDynamicPageCount++;
        else if (status == EFI_OUT_OF_RESOURCES)
            return status;
    }
    // The count is news for other drivers; the pages work without it.
    const EFI_STATUS counted = gRT->SetVariable(const_cast<CHAR16*>(u"DynamicPageCount"),
                                                const_cast<EFI_GUID*>(&kDynamicPageCountVariableGuid), kBootServiceAccess,
                                                sizeof(gDynamicPageCount), &gDynamicPageCount);
    if (IsError(counted))
        (void)LogError(counted, u"form-set intake: writing DynamicPageCount");
    RETURN_IF_ERROR(MergeFormSetIdTable());
    RETURN_IF_ERROR(MergeVariableTable());
    // The page merge's status is held until the cached count is refreshed, so a failed merge does
    // not leave the old count in the cache.
    const EFI_STATUS status = MergePageTable();
    // The index is valid only when the merged variable table is long enough to hold it.
    if (GetVariableCount() > kVariableIndexDynamicPageCount)
        RefreshCachedVariable(kVariableIndexDynamicPageCount);
    return status;
}

// Call this before ResetHiiAccess: freeing the tables unregisters the notifications through
// gHiiDatabase, which that reset sets to null. The SendForm pointers are borrowed, so they are
// dropped and not freed.
VOID ResetFormSetIntake() {
    FreeFormSetTables();
    gDynamicPageCount = 0;
    ResetPackageListPaths();
    gSendFormIntake = false;
    gSendFormHandles = nullptr;
    gSendFormHandleCount = 0;
    gSendFormRequestedFormSet = nullptr;
}

