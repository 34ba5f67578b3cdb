// The IFR walk's form-to-page map: the page of every form of a form set and the parent
// page a REF gives it.
#include "core/ifr_walk_state.h"

#include "platform/lib/memory.h"
#include "uefi/hii_ifr.h"

namespace ifr_walk {

namespace {

constexpr UINTN kFormMapStep = 50;
constexpr UINTN kFormMapFirst = 100;

// The capacity goes from 0 to 100, then 150, 200 and so on. Growth can move the map, so a pointer
// from FindFormEntry must not be used after an append.
EFI_STATUS AppendFormEntry(WALK* walk, FORM_MAP_ENTRY entry) {
    if (walk->FormMapCount == walk->FormMapCapacity) {
        const UINTN capacity = walk->FormMapCapacity ? walk->FormMapCapacity + kFormMapStep : kFormMapFirst;
        auto* grown = static_cast<FORM_MAP_ENTRY*>(ReallocatePoolCopy(
            walk->FormMap, walk->FormMapCapacity * sizeof(FORM_MAP_ENTRY), capacity * sizeof(FORM_MAP_ENTRY)));
        if (!grown)
            return EFI_OUT_OF_RESOURCES;
        walk->FormMap = grown;
        walk->FormMapCapacity = capacity;
    }
    walk->FormMap[walk->FormMapCount++] = entry;
    return EFI_SUCCESS;
}

// While a dynamic update runs, a form of a removed page comes back under that page's index.
UINT16 FindRemovedPageSlot(const EFI_GUID& formSet, UINT16 formId) {
    // 0 stands for no slot, which is unambiguous because the search below starts at page 1.
    if (!gSetupTableBuild.DynamicUpdate || !gSetupTableBuild.PageOffsets.Buffer)
        return 0;
    const auto* offsets = reinterpret_cast<const UINT32*>(gSetupTableBuild.PageOffsets.Buffer);
    for (UINT32 p = 1; p < offsets[0]; p++) {
        // The first number of the offset table is the page count, so the offset of page p sits at
        // index 1 + p.
        const auto* page = reinterpret_cast<const SETUP_PAGE*>(gSetupTableBuild.Pages.Buffer + offsets[1 + p]);
        if (page->HiiHandle != kPagePlaceholderHandle || page->FormId != formId)
            continue;
        const UINT32 formSets = gSetupTableBuild.FormSetIdOffsets.Buffer ? reinterpret_cast<const UINT32*>(gSetupTableBuild.FormSetIdOffsets.Buffer)[0] : 0;
        // Without a form set table the count is 0, so every candidate is skipped before the table
        // is read.
        if (page->FormSetIndex >= formSets)
            continue;
        UINT32 at;
        MoveBytes(&at, gSetupTableBuild.FormSetIdOffsets.Buffer + 4 + 4 * page->FormSetIndex, 4);
        const auto* record = reinterpret_cast<const FORM_SET_ID_ENTRY*>(gSetupTableBuild.FormSetIds.Buffer + at);
        // The form id alone is not enough, since another form set can use the same one.
        if (record->Guid == formSet)
            return UINT16(p);
    }
    return 0;
}

}  // namespace

FORM_MAP_ENTRY* FindFormEntry(WALK* walk, UINT16 formId) {
    for (UINTN i = 0; i < walk->FormMapCount; i++)
        if (walk->FormMap[i].FormId == formId)
            return &walk->FormMap[i];
    return nullptr;
}

// 0 means either an unknown form or one that so far has been seen just as the target of a REF.
UINT16 GetPageForFormId(WALK* walk, UINT16 formId) {
    const FORM_MAP_ENTRY* entry = FindFormEntry(walk, formId);
    return entry ? entry->PageIndex : 0;
}

// One pass gives pages to forms and parents to REF targets, then a second breaks parent loops.
// Pages count up from `firstPage`.
EFI_STATUS BuildFormPageMap(WALK* walk, const UINT8* formSet, UINT16 firstPage) {
    const UINT8* scopeEnd = SkipScope(formSet, walk->End, nullptr);
    if (!scopeEnd)
        scopeEnd = walk->End;
    UINT16 nextPage = firstPage;
    UINT16 firstFormPage = 0;
    bool haveFirst = false;
    UINT16 holderPage = 0;
    UINT16 holderForm = 0;
    for (const UINT8* p = formSet + IfrLength(formSet); p < scopeEnd && Fits(p, walk->End); p += IfrLength(p)) {
        const UINT8 op = p[0];
        if ((op == EFI_IFR_FORM_OP || op == EFI_IFR_FORM_MAP_OP) && IfrLength(p) >= 4) {
            const UINT16 formId = U16(p + 2);
            const UINT16 slot = FindRemovedPageSlot(walk->FormSetGuid, formId);
            // A reused slot does not advance the counter: with firstPage 5 and a slot 3 for the
            // second of three forms, the pages are 5, 3 and 6.
            const UINT16 page = slot ? slot : nextPage++;
            if (!haveFirst) {
                haveFirst = true;
                firstFormPage = page;
                walk->FirstFormPage = page;
            }
            // An earlier REF may have created the entry with page 0. Filling in the page keeps the
            // parent that REF set.
            if (FORM_MAP_ENTRY* entry = FindFormEntry(walk, formId))
                entry->PageIndex = page;
            else
                RETURN_IF_ERROR(AppendFormEntry(walk, {formId, UINT16(page == firstFormPage ? 0 : firstFormPage), page}));
            holderPage = page;
            holderForm = formId;
        } else if (op == EFI_IFR_REF_OP && IfrLength(p) >= 15 && haveFirst) {
            const UINT16 target = U16(p + 13);
            // The first form stays without a parent and a form's REF to itself is ignored;
            // otherwise the last REF to a form decides its parent.
            FORM_MAP_ENTRY* entry = FindFormEntry(walk, target);
            if (!entry)
                RETURN_IF_ERROR(AppendFormEntry(walk, {target, holderPage, 0}));
            else if (entry->PageIndex != firstFormPage && target != holderForm)
                entry->ParentPage = holderPage;
        }
    }
    // A chain of parents that comes back on itself hangs under the first form.
    for (UINTN i = 0; i < walk->FormMapCount; i++) {
        UINT16 page = walk->FormMap[i].ParentPage;
        for (UINTN steps = 0; page != 0 && page != firstFormPage; steps++) {
            // A chain without a loop cannot take more steps than there are entries. If pages 6 and
            // 7 name each other and 5 is first, 6 is moved under 5; then 7 reaches 5 through 6 and
            // keeps its parent.
            if (steps > walk->FormMapCount) {
                walk->FormMap[i].ParentPage = firstFormPage;
                break;
            }
            const FORM_MAP_ENTRY* parent = nullptr;
            for (UINTN j = 0; j < walk->FormMapCount && !parent; j++)
                if (walk->FormMap[j].PageIndex == page)
                    parent = &walk->FormMap[j];
            // The parent page is not in this map, so the chain ends here and stays unchanged.
            if (!parent)
                break;
            page = parent->ParentPage;
        }
    }
    return EFI_SUCCESS;
}

}  // namespace ifr_walk
