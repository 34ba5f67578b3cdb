/*
 * Turns one form package into page and control records of the build tables. ParseFormPackage steps
 * through the opcodes; OpenFormSet must accept a form set before variable stores and forms count,
 * as it sets the GUID, the default store and the page numbers. ParseForm then builds a page, whose
 * statements WalkStatements finds and MakeControl stores, walking a question's scope again for its
 * checks. A WALK carries the handle, the form-set condition and the number of pushed scopes
 * through these calls, while a FORM_WALK holds the page being built. Every push must be counted,
 * because leftovers are popped by that count.
 */
#include "core/ifr_walk.h"

#include "core/form_set_entries.h"
#include "core/ifr_expression.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/ifr_walk_state.h"
#include "core/limit_messages.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "system/setup_page_parent.h"
#include "uefi/hii_ifr.h"

const EFI_GUID kPlatformSetupClassGuid = {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};
const EFI_GUID kDriverHealthClassGuid = {0xF22FC20C, 0x8CF4, 0x45EB, {0x8E, 0x06, 0xAD, 0x4E, 0x50, 0xB9, 0x5D, 0xD3}};
const EFI_GUID kUserCredentialClassGuid = {0x337F4407, 0x5AEE, 0x4B83, {0xB2, 0xA7, 0x4E, 0xAD, 0xCA, 0x30, 0x88, 0xCD}};

// While true, ParseForm does not hang run-time pages under the default parent, and it clears the
// top-level flag on parentless pages of the form set to be shown.
BOOLEAN gSendFormIntake = false;

namespace ifr_walk {

// The byte after the scope the opcode at `p` opens (after `p` itself when it opens none);
// null when the scope runs off the package. `outSkipped` counts the opcodes inside.
const UINT8* SkipScope(const UINT8* p, const UINT8* end, UINTN* outSkipped) {
    // The caller has already checked that the opcode at `p` fits: without a scope its length is
    // used directly.
    UINTN skipped = 0;
    if (!(p[1] & 0x80)) {
        if (outSkipped)
            *outSkipped = 0;
        return p + IfrLength(p);
    }
    UINTN depth = 0;
    // The first pass handles the opener itself and raises the depth to 1, so the loop ends just
    // after the matching END.
    do {
        if (!Fits(p, end))
            return nullptr;
        if (p[0] == EFI_IFR_END_OP)
            depth--;
        else if (p[1] & 0x80)
            depth++;
        p += IfrLength(p);
        skipped++;
    } while (depth > 0);
    // Only the opener is taken off, the closing END stays in: an opener, one plain opcode and END
    // report 2.
    if (outSkipped)
        *outSkipped = skipped - 1;
    return p;
}

}  // namespace ifr_walk

using namespace ifr_walk;

namespace {

constexpr EFI_GUID kStandardFormMethodGuid = {0x3BD2F4EC, 0xE524, 0x46E4, {0xA9, 0xD8, 0x51, 0x01, 0x17, 0x42, 0x55, 0x62}};
// Size of the page header that starts each page buffer; the 4-byte control offsets are appended
// behind it.
constexpr UINTN kPageTemplateSize = 40;

struct FORM_WALK {
    // Pool buffer with the page header and its control offsets. Appending may replace it, so the
    // header is reached through this field each time and no pointer into it is kept.
    UINT8* Page;
    UINTN Capacity;
    UINTN Used;
    UINT16 PageIndex;
    // Set by a LOCKED opcode and not cleared again within the form, so it marks that control and
    // those after it.
    bool ReadOnly;
    // Running total of opcodes stepped over inside statement scopes; each control stores the total
    // reached before it.
    UINT16 Skipped;
    const UINT8* Condition;  // the outermost open statement-level condition
    UINTN ConditionDepth;
    bool FormMap;
};

// Declared ahead because this function and WalkStatements call each other.
EFI_STATUS MakeControl(WALK* walk, FORM_WALK* form, const UINT8* q);

// Walks the statements in [p, until) of one form; `until` is the END of the form (or of the
// question scope walked a second time). Returns where the walk stopped.
EFI_STATUS WalkStatements(WALK* walk, FORM_WALK* form, const UINT8* p, const UINT8* until, bool checksOnly) {
    UINTN depth = 0;  // scopes opened inside this walk
    while (p < until) {
        if (!Fits(p, walk->End))
            return EFI_COMPROMISED_DATA;
        const UINT8 op = p[0];
        const UINTN length = IfrLength(p);
        if (op == EFI_IFR_END_OP) {
            // An END with nothing open here closes the scope the walk was started in, so it is
            // left unpopped.
            if (depth == 0)
                return EFI_SUCCESS;
            // The local depth, the shared scope stack and ScopesPushed have to fall together, just
            // as they rise together at each push.
            depth--;
            UINT8 closed = 0;
            (void)PopScopeOpcode(&closed);
            walk->ScopesPushed--;
            if ((closed == EFI_IFR_SUPPRESS_IF_OP || closed == EFI_IFR_GRAY_OUT_IF_OP || closed == EFI_IFR_DISABLE_IF_OP) &&
                form->ConditionDepth && --form->ConditionDepth == 0)
                form->Condition = nullptr;
            p += length;
            continue;
        }
        // These scopes hold an expression, not statements. The normal walk steps over them whole;
        // the checks walk first makes a control that points at the condition.
        if (op == EFI_IFR_INCONSISTENT_IF_OP || op == EFI_IFR_NO_SUBMIT_IF_OP) {
            if (checksOnly)
                RETURN_IF_ERROR(MakeControl(walk, form, p));
            const UINT8* next = SkipScope(p, walk->End, nullptr);
            if (!next)
                return EFI_COMPROMISED_DATA;
            p = next;
            continue;
        }
        if (checksOnly) {
            // Only the check conditions of the question's scope make controls here.
            if (p[1] & 0x80) {
                RETURN_IF_ERROR(PushScopeOpcode(op));
                walk->ScopesPushed++;
                depth++;
            }
            p += length;
            continue;
        }
        if (op == EFI_IFR_SUPPRESS_IF_OP || op == EFI_IFR_GRAY_OUT_IF_OP || op == EFI_IFR_DISABLE_IF_OP) {
            // Only the outermost condition is recorded: for statements in a GRAY_OUT_IF inside a
            // SUPPRESS_IF it is the SUPPRESS_IF. Under a form-set condition nothing is recorded,
            // as MakeControl would prefer that one anyway.
            if (form->ConditionDepth == 0 && !walk->FormSetCondition)
                form->Condition = p;
            if (p[1] & 0x80) {
                form->ConditionDepth++;
                RETURN_IF_ERROR(PushScopeOpcode(op));
                walk->ScopesPushed++;
                depth++;
            }
            p += length;
            continue;
        }
        if (op == EFI_IFR_VARSTORE_OP || op == EFI_IFR_VARSTORE_NAME_VALUE_OP || op == EFI_IFR_VARSTORE_EFI_OP) {
            RETURN_IF_ERROR(AddVarStore(walk, p));
            p += length;
            continue;
        }
        if (op == EFI_IFR_MODAL_TAG_OP) {
            reinterpret_cast<SETUP_PAGE*>(form->Page)->Flags |= kPageModal;
            p += length;
            continue;
        }
        // 0xFFFF marks an opcode that makes no control.
        if (ControlTypeOf(op) != 0xFFFF) {
            // Set before the control is made, so that the LOCKED control itself is read-only too.
            if (op == EFI_IFR_LOCKED_OP)
                form->ReadOnly = true;
            RETURN_IF_ERROR(MakeControl(walk, form, p));
            // A SUBTITLE's scope holds statements of the same form.
            const bool subtitleScope = op == EFI_IFR_SUBTITLE_OP && (p[1] & 0x80) && Fits(p + length, walk->End) &&
                                       p[length] != EFI_IFR_END_OP;
            if (subtitleScope) {
                RETURN_IF_ERROR(PushScopeOpcode(op));
                walk->ScopesPushed++;
                depth++;
                p += length;
                continue;
            }
            // What lies inside other statements, such as options and defaults, makes no controls
            // in this walk. It is counted only after MakeControl, so a question with one option
            // and its END adds 2 to the controls that follow, not to its own.
            UINTN skipped = 0;
            const UINT8* next = SkipScope(p, walk->End, &skipped);
            if (!next)
                return EFI_COMPROMISED_DATA;
            form->Skipped = UINT16(form->Skipped + skipped);
            p = next;
            continue;
        }
        // Anything else: its scope is walked for statements.
        if (p[1] & 0x80) {
            RETURN_IF_ERROR(PushScopeOpcode(op));
            walk->ScopesPushed++;
            depth++;
        }
        p += length;
    }
    // Reaching `until` with a scope still open means that the ENDs do not balance.
    return depth == 0 ? EFI_SUCCESS : EFI_COMPROMISED_DATA;
}

EFI_STATUS MakeControl(WALK* walk, FORM_WALK* form, const UINT8* q) {
    const UINT8 op = q[0];
    const UINTN length = IfrLength(q);
    SETUP_CONTROL header = {};
    header.HiiHandle = walk->HiiHandle;
    header.ControlType = ControlTypeOf(op);
    header.PageIndex = form->PageIndex;
    header.DestinationPageIndex = kNoDestinationPage;
    header.SkippedOpcodeCount = form->Skipped;
    // Points into the package, not at a copy, so the package has to stay in place as long as the
    // control is used.
    header.Opcode = reinterpret_cast<UINT64>(q);
    // A condition around the whole form set outranks one among the form's statements.
    header.ConditionScope = reinterpret_cast<UINT64>(walk->FormSetCondition ? walk->FormSetCondition : form->Condition);
    if (op == EFI_IFR_INCONSISTENT_IF_OP || op == EFI_IFR_NO_SUBMIT_IF_OP) {
        // A check has no opcode of its own; the zero also keeps ReadQuestionInfo from running on
        // it below.
        header.Opcode = 0;
        header.ConditionScope = reinterpret_cast<UINT64>(q);
    }
    if (op == EFI_IFR_RULE_OP) {
        if (length < 3)
            return EFI_SUCCESS;
        header.QuestionId = q[2];
        // A rule keeps its id in the question id field and its expression, which begins right
        // after the header, in the condition scope.
        header.ConditionScope = reinterpret_cast<UINT64>(q + length);
    }
    // Each field is read only when the opcode is long enough to hold it, otherwise it stays 0. The
    // question id takes bytes 6 and 7, hence a length of 8.
    if (IsQuestionOpcode(q) && length >= 8)
        header.QuestionId = U16(q + 6);
    if ((IsQuestionOpcode(q) || op == EFI_IFR_TEXT_OP) && length >= 6)
        header.HelpStringId = U16(q + 4);
    if ((IsQuestionOpcode(q) || op == EFI_IFR_SUBTITLE_OP || op == EFI_IFR_TEXT_OP) && length >= 4)
        header.PromptStringId = U16(q + 2);
    if (op == EFI_IFR_REF_OP) {
        // The form id takes bytes 13 and 14. A question id after it exists only in longer REF
        // opcodes, which the next test detects.
        if (length >= 15)
            header.DestinationPageIndex = GetPageForFormId(walk, U16(q + 13));
        if (length > 16)
            header.TargetQuestionId = U16(q + 15);
    }

    // The question's information is large; it lives in pool for the call.
    auto* info = static_cast<QUESTION_INFO*>(AllocateZeroedBuffer(sizeof(QUESTION_INFO)));
    if (!info)
        return EFI_OUT_OF_RESOURCES;
    // Skipped for checks, whose information stays zeroed: no width, no defaults and no further
    // checks.
    if (header.Opcode)
        ReadQuestionInfo(walk, q, &header, info);
    header.VariableIndex = info->VariableIndex;
    header.DevicePathStringId = info->DevicePath;
    header.Flags = ControlFlagsOf(*info, form->ReadOnly);
    if (form->FormMap && IsFormMapExpressionScope(q, walk->End))
        header.Flags |= kControlFormMapExpression;
    // Asked last, because it is handed the header with the variable index and flags already filled
    // in.
    if (op == EFI_IFR_CHECKBOX_OP)
        header.ControlType = GetCheckboxControlType(&header);
    const UINTN w = info->Width;
    const UINTN n = info->DefaultCount;
    header.ValueWidth = header.DefaultWidth = UINT16(w);
    header.DefaultOpcodeCount = UINT8(n);

    EFI_STATUS status = EFI_SUCCESS;
    // Registered before the record is stored, so a failure here leaves no control behind.
    if (header.Flags & kControlRefreshId)
        status = RegisterRefreshEvent(&header, &info->RefreshId);
    // Behind the control come the manufacturing and the standard value, then one 2-byte id and
    // value per default. A width of 1 with 2 defaults adds 2 * 1 + 2 * (1 + 2) = 8 bytes.
    const UINTN size = sizeof(SETUP_CONTROL) + 2 * w + n * (w + 2);
    UINT8* record = IsError(status) ? nullptr : static_cast<UINT8*>(AllocateZeroedBuffer(size));
    if (!IsError(status) && !record)
        status = EFI_OUT_OF_RESOURCES;
    if (record) {
        MoveBytes(record, &header, sizeof(header));
        // The literal 64 must equal sizeof(SETUP_CONTROL), which sized the record; a change of
        // that structure has to change these offsets too.
        MoveBytes(record + 64, info->Manufacturing, w);
        MoveBytes(record + 64 + w, info->Standard, w);
        UINT8* entry = record + 64 + 2 * w;
        for (UINTN i = 0; i < n; i++, entry += 2 + w) {
            MoveBytes(entry, &info->DefaultIds[i], 2);
            MoveBytes(entry + 2, info->DefaultValues[i], w);
        }
        UINT32 offset = 0;
        status = AddControlRecord(reinterpret_cast<SETUP_CONTROL*>(record), size, &offset);
        // The page lists the control by its offset in the control table, as ReclaimRootEntry reads
        // it back, and not by address.
        if (!IsError(status))
            status = AppendToBuffer(&form->Page, &form->Capacity, &form->Used, &offset, 4);
    }
    FreePoolAndClear(&record);
    // Saved because the information is freed before the scope is walked again.
    const bool checks = info->CheckConditions;
    FreePoolAndClear(&info);
    RETURN_IF_ERROR(status);
    if (checks && (q[1] & 0x80)) {
        // The question's INCONSISTENT_IF and NO_SUBMIT_IF become controls right after it.
        const UINT8* scopeEnd = SkipScope(q, walk->End, nullptr);
        if (!scopeEnd)
            return EFI_COMPROMISED_DATA;
        const UINT8* savedCondition = walk->FormSetCondition;
        walk->FormSetCondition = nullptr;
        // An END opcode is 2 bytes, so `scopeEnd - 2` stops the walk before the question's own
        // END. The recursion goes one level deep, since the control of a check reports no checks
        // itself.
        status = WalkStatements(walk, form, q + length, scopeEnd - 2, /*checksOnly=*/true);
        walk->FormSetCondition = savedCondition;
    }
    return status;
}

// A FORM or FORM_MAP at `p`: its page. `outNext` is the byte after the form.
EFI_STATUS ParseForm(WALK* walk, const UINT8* p, const UINT8** outNext) {
    const UINT8 op = p[0];
    const UINTN length = IfrLength(p);
    UINT16 title = 0;
    bool standardMethod = false;
    if (op == EFI_IFR_FORM_MAP_OP) {
        if (length < 22)
            return EFI_INVALID_PARAMETER;
        title = U16(p + 4);
        // Each method entry is a 2-byte title and a 16-byte GUID, so a length of 40 holds entries
        // at 4 and 22. Without the standard method the title of the first entry stands.
        for (UINTN at = 4; at + 18 <= length; at += 18) {
            EFI_GUID method;
            MoveBytes(&method, p + at + 2, sizeof(method));
            if (method == kStandardFormMethodGuid) {
                title = U16(p + at);
                standardMethod = true;
                break;
            }
        }
    } else {
        if (length < 6)
            return EFI_COMPROMISED_DATA;
        title = U16(p + 4);
    }
    const UINT16 formId = U16(p + 2);
    // The map numbered the forms (a returning form keeps its removed page's index).
    UINT16 pageIndex = GetPageForFormId(walk, formId);
    // Page 0 from the lookup means that the map has no page for this form, which then takes the
    // next free index.
    if (pageIndex == 0)
        pageIndex = UINT16(CurrentPageCount());
    // Aligned because the bytes are accessed as a SETUP_PAGE, which has a 64-bit handle.
    alignas(8) UINT8 templateBytes[kPageTemplateSize] = {};
    auto* page = reinterpret_cast<SETUP_PAGE*>(templateBytes);
    page->HiiHandle = walk->HiiHandle;
    page->FormSetIndex = FindOrAddFormSetId(&walk->FormSetGuid, walk->Class, walk->SubClass);
    page->FormId = formId;
    page->TitleStringId = title;
    page->PageIndex = pageIndex;
    for (UINTN i = 0; i < walk->FormMapCount; i++)
        if (walk->FormMap[i].PageIndex == pageIndex) {
            page->ParentPageIndex = walk->FormMap[i].ParentPage;
            break;
        }
    if (standardMethod)
        page->Flags |= kPageFormMapStandard;
    bool buildTime = false;
    for (UINTN i = 0; i < gIntakeBuild.BuildTimeGuidCount && !buildTime; i++)
        buildTime = gIntakeBuild.BuildTimeGuids[i] == walk->FormSetGuid;
    // Only a run-time form set's page without a parent gets here: it shows the form set's title
    // instead of the form's.
    if (!buildTime && page->ParentPageIndex == 0) {
        page->TitleStringId = walk->FormSetTitle;
        page->Flags |= kPageTopLevel;
        if (!gSendFormIntake && !walk->SpecialFormSet) {
            page->Flags |= kPageRunTimeTopLevel;
            page->ParentPageIndex = gDefaultParentPage;
        }
        // SendForm opens on the form set it asked for (or on every ordinary one).
        if (gSendFormIntake && (gSendFormRequestedFormSet ? *gSendFormRequestedFormSet == walk->FormSetGuid
                                                          : !walk->SpecialFormSet))
            page->Flags &= ~kPageTopLevel;
        // Does not stop the walk: the pages are still stored, and ParseFormPackage returns this
        // status at the end if nothing else failed.
        if (walk->DriverHealth)
            walk->Status = EFI_ABORTED;
    }

    FORM_WALK form = {};
    form.PageIndex = pageIndex;
    form.FormMap = standardMethod;
    EFI_STATUS status = AppendToBuffer(&form.Page, &form.Capacity, &form.Used, templateBytes, sizeof(templateBytes));
    // Found before the statements are walked, which gives both the limit for that walk and the
    // place where the caller goes on.
    const UINT8* formEnd = (p[1] & 0x80) ? SkipScope(p, walk->End, nullptr) : p + length;
    if (!formEnd)
        status = IsError(status) ? status : EFI_COMPROMISED_DATA;
    if (!IsError(status) && (p[1] & 0x80)) {
        // A walk that fails midway leaves its scopes pushed. Popping back to this count restores
        // the stack for the caller's own scopes.
        const UINTN scopesBefore = walk->ScopesPushed;
        status = WalkStatements(walk, &form, p + length, formEnd - 2, /*checksOnly=*/false);
        while (walk->ScopesPushed > scopesBefore) {
            (void)PopScopeOpcode(nullptr);
            walk->ScopesPushed--;
        }
    }
    // The page is stored with what it got, also when its walk failed.
    if (form.Page) {
        const EFI_STATUS stored = AddPageRecord(reinterpret_cast<SETUP_PAGE*>(form.Page), form.Used);
        if (!IsError(stored) && reinterpret_cast<SETUP_PAGE*>(form.Page)->ControlCount >= kPageControlSoftLimit + 1)
            ShowControlLimitMessage();
        // An error from the walk takes precedence over one from storing the page.
        if (!IsError(status))
            status = stored;
    }
    FreePoolAndClear(&form.Page);
    *outNext = formEnd;
    return status;
}

bool IsConditionOp(UINT8 op) {
    return op == EFI_IFR_SUPPRESS_IF_OP || op == EFI_IFR_GRAY_OUT_IF_OP || op == EFI_IFR_DISABLE_IF_OP;
}

// The root page's REF entry that a removed form set left behind (no handle now) leading to
// `destination`: it becomes this form set's entry again, so that updates of one form set do
// not add an entry each.
bool ReclaimRootEntry(UINT64 handle, UINT16 destination, UINT16 title) {
    const auto* root = reinterpret_cast<const SETUP_PAGE*>(gIntakeBuild.RootPage);
    if (!root || gIntakeBuild.RootUsed < sizeof(SETUP_PAGE))
        return false;
    // Entries are 4-byte offsets behind the header. The loop is held to both this figure and the
    // page's own control count, so neither can lead past the bytes in use.
    const UINTN entries = (gIntakeBuild.RootUsed - sizeof(SETUP_PAGE)) / 4;
    const GROWABLE_BLOCK& controls = gSetupTableBuild.Controls;
    for (UINTN i = 0; i < entries && i < root->ControlCount; i++) {
        const UINT32 offset = root->ControlOffsets[i];
        // Offset 0 is a separator, and a record that would end past the used part of the table is
        // passed over.
        if (offset == 0 || UINTN(offset) + sizeof(SETUP_CONTROL) > controls.Used)
            continue;
        auto* control = reinterpret_cast<SETUP_CONTROL*>(controls.Buffer + offset);
        if (control->HiiHandle != 0 || control->ControlType != kControlRef || !(control->Flags & kControlRootEntry) ||
            control->DestinationPageIndex != destination)
            continue;
        // Only the handle and title change; the entry keeps its place on the root page.
        control->HiiHandle = handle;
        control->PromptStringId = title;
        return true;
    }
    return false;
}

EFI_STATUS OpenFormSet(WALK* walk, const UINT8* p, bool* outSkip) {
    const UINTN length = IfrLength(p);
    *outSkip = true;
    // The header takes 23 bytes and is followed by class GUIDs, whose number is in the low two
    // bits of byte 22. At least one must be declared and present, so the shortest length accepted
    // is 39.
    if (length < 23 + 16 || (p[22] & 3) == 0) {
        // A form set that is not wanted returns success with the skip flag set: the caller's loop
        // ends quietly and EFI_ABORTED becomes the result.
        walk->Status = EFI_ABORTED;
        return EFI_SUCCESS;
    }
    EFI_GUID classGuid;
    MoveBytes(&classGuid, p + 23, sizeof(classGuid));
    const bool driverHealth = classGuid == kDriverHealthClassGuid;
    // Only the first class GUID decides whether the form set is taken.
    if (!(classGuid == kPlatformSetupClassGuid) && !driverHealth) {
        walk->Status = EFI_ABORTED;
        return EFI_SUCCESS;
    }
    *outSkip = false;
    walk->FormSet = p;
    MoveBytes(&walk->FormSetGuid, p + 2, sizeof(EFI_GUID));
    walk->FormSetTitle = U16(p + 18);
    walk->DriverHealth = driverHealth;
    // Goes over the declared class GUIDs that really lie in the opcode: with 2 declared and a
    // length of 39, only the first is read, as the second needs 55.
    for (UINTN i = 0; i + 1 < (p[22] & 3) + 1 && 23 + 16 * (i + 1) <= length; i++) {
        MoveBytes(&classGuid, p + 23 + 16 * i, sizeof(classGuid));
        if (classGuid == kUserCredentialClassGuid || classGuid == kDriverHealthClassGuid)
            walk->SpecialFormSet = true;
    }
    RETURN_IF_ERROR(PushScopeOpcode(EFI_IFR_FORM_SET_OP));
    walk->ScopesPushed++;
    UINT32 defaultStore = 0;
    // A form set without a setup variable of its own gets one, appended last, so its index is the
    // count less one.
    if (!FindSetupVariableByName(&walk->FormSetGuid, &defaultStore)) {
        SETUP_VARIABLE setup = {};
        setup.Guid = walk->FormSetGuid;
        (void)CopyString(setup.Name, 40, u"Setup");  // fits
        setup.Attributes = 7;
        RETURN_IF_ERROR(AddSetupVariable(&setup));
        defaultStore = GetBuildVariableCount() - 1;
    }
    // Store id 0 is tied to that variable in the walk's list.
    RETURN_IF_ERROR(AppendVarStore(walk, 0, defaultStore));
    const UINT32 firstPage = CurrentPageCount();
    // Numbers the forms before any is parsed, so that a REF can lead to a form further on.
    RETURN_IF_ERROR(BuildFormPageMap(walk, p, UINT16(firstPage)));
    // The root page's entry for this form set: a separator, and a REF control to its first
    // page (a second separator keeps the eighth REF entry on a row of its own). A form set
    // updated in place finds its entry again.
    const UINT16 destination = walk->FirstFormPage ? walk->FirstFormPage : UINT16(firstPage);
    if (gIntakeBuild.RootPage && ReclaimRootEntry(walk->HiiHandle, destination, walk->FormSetTitle))
        return EFI_SUCCESS;
    if (gIntakeBuild.RootPage) {
        const UINT32 zero = 0;
        // A zero offset is the separator that ReclaimRootEntry steps over.
        RETURN_IF_ERROR(AppendToBuffer(&gIntakeBuild.RootPage, &gIntakeBuild.RootCapacity, &gIntakeBuild.RootUsed, &zero, 4));
        if (gIntakeBuild.RootRefCount == 7)
            RETURN_IF_ERROR(AppendToBuffer(&gIntakeBuild.RootPage, &gIntakeBuild.RootCapacity, &gIntakeBuild.RootUsed, &zero, 4));
        SETUP_CONTROL ref = {};
        ref.HiiHandle = walk->HiiHandle;
        ref.ControlType = kControlRef;
        ref.DestinationPageIndex = destination;
        ref.Flags = kControlMadeByWalk | kControlRootEntry;
        ref.PromptStringId = walk->FormSetTitle;
        UINT32 offset = 0;
        RETURN_IF_ERROR(AddControlRecord(&ref, sizeof(ref), &offset));
        RETURN_IF_ERROR(AppendToBuffer(&gIntakeBuild.RootPage, &gIntakeBuild.RootCapacity, &gIntakeBuild.RootUsed, &offset, 4));
        gIntakeBuild.RootRefCount++;
    }
    return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS ParseFormPackage(FORM_SET_ENTRY* entry) {
    if (!entry || !entry->Package)
        return EFI_INVALID_PARAMETER;
    const UINT8* package = entry->Package;
    // The length is 24 bits, low byte first: 0x34, 0x12, 0x00 is 0x1234. It includes the 4-byte
    // header, whose last byte is the type.
    const UINT32 packageLength = UINT32(package[0] | package[1] << 8 | package[2] << 16);
    if (packageLength < 4 || package[3] != EFI_HII_PACKAGE_FORMS)
        return EFI_UNSUPPORTED;
    WALK walk = {};
    walk.HiiHandle = entry->HiiHandle;
    walk.Package = package;
    walk.End = package + packageLength;
    walk.Status = EFI_SUCCESS;
    // Compared with the number of pushed scopes to tell the condition's own END from those nested
    // in it.
    UINTN formSetConditionLevel = 0;  // the scope depth the form-set-level condition opened
    EFI_STATUS status = EFI_SUCCESS;
    bool skipRest = false;
    for (const UINT8* p = package + 4; p < walk.End && !skipRest && !IsError(status);) {
        if (!Fits(p, walk.End)) {
            status = EFI_COMPROMISED_DATA;
            break;
        }
        const UINT8 op = p[0];
        const UINTN length = IfrLength(p);
        switch (op) {
        case EFI_IFR_FORM_SET_OP:
            status = OpenFormSet(&walk, p, &skipRest);
            break;
        case EFI_IFR_VARSTORE_OP:
        case EFI_IFR_VARSTORE_NAME_VALUE_OP:
        case EFI_IFR_VARSTORE_EFI_OP:
            // A variable store ahead of an accepted form set is ignored, as it has no form set to
            // belong to.
            if (walk.FormSet)
                status = AddVarStore(&walk, p);
            break;
        case EFI_IFR_GUID_OP:
            // A length of 21 covers the 2-byte value at offset 19. ParseForm hands both numbers on
            // with each page, so they count only for forms that come later.
            if (walk.FormSet && length >= 21 && (p[18] == 3 || p[18] == 4)) {
                if (p[18] == 3)
                    walk.Class = U16(p + 19);
                else
                    walk.SubClass = U16(p + 19);
            }
            break;
        case EFI_IFR_FORM_OP:
        case EFI_IFR_FORM_MAP_OP: {
            if (!walk.FormSet)
                break;
            const UINT8* next = nullptr;
            status = ParseForm(&walk, p, &next);
            if (!IsError(status) && next) {
                p = next;
                // Goes on without the step at the loop's end, as `p` is already past the whole
                // form.
                continue;
            }
            break;
        }
        case EFI_IFR_END_OP: {
            UINT8 closed = 0;
            // Pops only what this walk pushed, so a stray END cannot remove a scope that was there
            // before.
            if (walk.ScopesPushed && !IsError(PopScopeOpcode(&closed))) {
                walk.ScopesPushed--;
                // The END of the form-set-level condition's own scope closes it.
                if (walk.FormSetCondition && walk.ScopesPushed < formSetConditionLevel)
                    walk.FormSetCondition = nullptr;
                // The form set's END finishes the parse; whatever follows in the package is not
                // read.
                if (closed == EFI_IFR_FORM_SET_OP)
                    skipRest = true;
            }
            break;
        }
        case EFI_IFR_DEFAULTSTORE_OP: break;
        default:
            // The scope of an opcode with no case of its own is pushed as well, or its END would
            // be taken for the END of an outer scope.
            if (p[1] & 0x80) {
                status = PushScopeOpcode(op);
                if (!IsError(status))
                    walk.ScopesPushed++;
            }
            if (IsConditionOp(op) && walk.FormSet && !walk.FormSetCondition && (p[1] & 0x80)) {
                walk.FormSetCondition = p;
                // Taken after the push: with the form set at 1 the condition gets level 2. A
                // nested END going from 3 to 2 keeps it, and its own END, going to 1, closes it.
                formSetConditionLevel = walk.ScopesPushed;
            }
            break;
        }
        p += length;
    }
    // An early stop or an error leaves scopes open; they must go before another package uses the
    // shared stack.
    while (walk.ScopesPushed) {
        (void)PopScopeOpcode(nullptr);
        walk.ScopesPushed--;
    }
    FreePoolAndClear(&walk.VarStores);
    FreePoolAndClear(&walk.FormMap);
    // Set after a failed parse too, so the mark means that the package was tried, not that it
    // succeeded.
    entry->Parsed = 1;
    if (IsError(status))
        return status;
    // Parsing went through, but the form set may have been turned down or belong to driver health,
    // which this status reports.
    return walk.Status;
}

