#include "gsetup/repeated_controls.h"

#include "boot/options/load_options.h"
#include "boot/options/setup_option_lists.h"
#include "boot/passwords/hdd_security.h"
#include "core/condition_state.h"
#include "core/driver_health.h"
#include "core/form_callbacks.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/question_values.h"
#include "core/variable_cache.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/question_items.h"
#include "gsetup/setup_pages.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "system/language_entry.h"
#include "system/setup_page_parent.h"
#include "uefi/hii_ifr.h"

UINT8 gDeleteOptionFlag = 0;

namespace {

// How much of the question's own opcode and what follows it a copy takes: the question and
// its options, as far as the package holds them.
constexpr UINTN kCopiedQuestionBytes = 256;
// The most copies one template makes.
constexpr UINTN kMostRepeatedCopies = 1024;
// Offsets inside an IFR question opcode.
constexpr UINTN kPromptOffset = 2;
constexpr UINTN kVarStoreInfoOffset = 10;
// Offsets of the compared value in EQ_ID_VAL and of the first value in EQ_ID_VAL_LIST.
constexpr UINTN kEqIdValValueOffset = 4;
constexpr UINTN kEqIdValListFirstValueOffset = 6;
// One entry of setup variable 4: HII handle, prompt id, second id.
constexpr UINTN kSetupEntrySize = 12;
// A BBS device path node: type 5, subtype 1, the device type at byte 4.
constexpr UINT8 kBbsDevicePathType = 5, kBbsDevicePathSubType = 1;
constexpr UINTN kBbsDeviceTypeOffset = 4;

// One copy made here: the record, its private IFR (registered as IFR the walks may read) and
// the template it was made from.
struct REPEATED_COPY {
    SETUP_CONTROL* Copy;
    UINT8* Ifr;
    const SETUP_CONTROL* Template;
};
REPEATED_COPY* gCopies = nullptr;
UINTN gCopyCount = 0;
UINTN gCopyCapacity = 0;

// What each template's rows were last made from: the bytes of its count variable (as a
// fingerprint), and whether the rows re-pointed after a new intake still match the list.
struct TEMPLATE_STATE {
    const SETUP_CONTROL* Template;
    UINT64 Fingerprint;
    BOOLEAN Stale;
};
TEMPLATE_STATE* gTemplates = nullptr;
UINTN gTemplateCount = 0;
UINTN gTemplateCapacity = 0;

TEMPLATE_STATE* FindTemplateState(const SETUP_CONTROL* templateControl) {
    for (UINTN i = 0; i < gTemplateCount; i++)
        if (gTemplates[i].Template == templateControl)
            return &gTemplates[i];
    return nullptr;
}

// Notes what the template's rows were made from; without memory the template counts as
// outdated, so that its rows are made again the next time its page opens.
VOID RememberTemplateState(const SETUP_CONTROL* templateControl, UINT64 fingerprint, BOOLEAN stale) {
    TEMPLATE_STATE* state = FindTemplateState(templateControl);
    if (!state) {
        if (gTemplateCount == gTemplateCapacity) {
            const UINTN grown = gTemplateCapacity ? gTemplateCapacity * 2 : 16;
            auto* states = static_cast<TEMPLATE_STATE*>(ReallocatePoolCopy(
                gTemplates, gTemplateCapacity * sizeof(TEMPLATE_STATE), grown * sizeof(TEMPLATE_STATE)));
            if (!states)
                return;
            gTemplates = states;
            gTemplateCapacity = grown;
        }
        state = &gTemplates[gTemplateCount++];
        state->Template = templateControl;
    }
    state->Fingerprint = fingerprint;
    state->Stale = stale;
}

bool RememberCopy(SETUP_CONTROL* copy, UINT8* ifr, const SETUP_CONTROL* templateControl) {
    if (gCopyCount == gCopyCapacity) {
        const UINTN grown = gCopyCapacity ? gCopyCapacity * 2 : 64;
        auto* copies = static_cast<REPEATED_COPY*>(
            ReallocatePoolCopy(gCopies, gCopyCapacity * sizeof(REPEATED_COPY), grown * sizeof(REPEATED_COPY)));
        if (!copies)
            return false;
        gCopies = copies;
        gCopyCapacity = grown;
    }
    gCopies[gCopyCount++] = {copy, ifr, templateControl};
    return true;
}

VOID FreeCopyBuffers(REPEATED_COPY* entry) {
    UnregisterIfrRange(entry->Ifr);
    FreePoolAndClear(&entry->Ifr);
    FreePoolAndClear(&entry->Copy);
}

// Frees a copy made here (nothing for any other control).
VOID FreeCopy(const SETUP_CONTROL* control) {
    for (UINTN i = 0; control && i < gCopyCount; i++) {
        if (gCopies[i].Copy != control)
            continue;
        FreeCopyBuffers(&gCopies[i]);
        gCopies[i] = gCopies[--gCopyCount];
        return;
    }
}

UINT16 U16(const UINT8* p) { return UINT16(p[0] | p[1] << 8); }
VOID PutU16(UINT8* p, UINT16 value) {
    p[0] = UINT8(value);
    p[1] = UINT8(value >> 8);
}

// A copy of the template's record and of its IFR from the condition scope to the question,
// with the question and up to 256 bytes after its start, never past the package that holds
// them. Null when the template's IFR lies in no known package or memory runs out.
SETUP_CONTROL* CopyTemplate(const SETUP_CONTROL* templateControl) {
    const auto* opcode = reinterpret_cast<const UINT8*>(templateControl->Opcode);
    const auto* scope = reinterpret_cast<const UINT8*>(templateControl->ConditionScope);
    const UINT8* end = FindIfrEnd(opcode);
    if (!end || !scope || scope > opcode || FindIfrEnd(scope) != end || !IfrOpcodeFits(opcode, end))
        return nullptr;
    const UINTN conditions = UINTN(opcode - scope);
    const UINTN room = UINTN(end - opcode);
    const UINTN question = room < kCopiedQuestionBytes ? room : kCopiedQuestionBytes;
    auto* ifr = static_cast<UINT8*>(AllocateZeroedBuffer(conditions + question));
    const UINTN recordSize = ControlRecordSize(templateControl);
    auto* copy = static_cast<SETUP_CONTROL*>(AllocateZeroedBuffer(recordSize));
    if (!ifr || !copy || IsError(RegisterIfrRange(ifr, conditions + question))) {
        FreeBuffer(ifr);
        FreeBuffer(copy);
        return nullptr;
    }
    MoveBytes(ifr, scope, conditions + question);
    MoveBytes(copy, templateControl, recordSize);
    copy->ConditionScope = reinterpret_cast<UINT64>(ifr);
    copy->Opcode = reinterpret_cast<UINT64>(ifr + conditions);
    if (!RememberCopy(copy, ifr, templateControl)) {
        UnregisterIfrRange(ifr);
        FreeBuffer(ifr);
        FreeBuffer(copy);
        return nullptr;
    }
    return copy;
}

// Sets the copy's deciding comparison to `value`; FALSE when the copy has none.
bool SetComparedValue(SETUP_CONTROL* copy, UINT16 value) {
    UINT32 variable = 0;
    auto* compare = const_cast<UINT8*>(GetControlVariableBuffer(copy, &variable));
    if (!compare)
        return false;
    if (compare[0] == EFI_IFR_EQ_ID_VAL_OP && IfrLength(compare) >= kEqIdValValueOffset + 2) {
        PutU16(compare + kEqIdValValueOffset, value);
        return true;
    }
    if (compare[0] == EFI_IFR_EQ_ID_VAL_LIST_OP && IfrLength(compare) >= kEqIdValListFirstValueOffset + 2) {
        PutU16(compare + kEqIdValListFirstValueOffset, value);
        return true;
    }
    return false;
}

// Bytes of the cached variable (0 when it is not loaded).
UINT64 CachedSize(UINTN index) {
    return index < gVariableCache.Count && gVariableCache[index].Buffer ? gVariableCache[index].Size
                                                                                         : 0;
}

// FNV-1a over the count variable's cached bytes and their size: a count or list that changed
// gives another value.
UINT64 CountFingerprint(UINT32 countVariable) {
    UINT64 hash = 0xCBF29CE484222325ull;
    const UINT64 size = CachedSize(countVariable);
    hash = (hash ^ size) * 0x100000001B3ull;
    for (UINT64 i = 0; i < size; i++)
        hash = (hash ^ gVariableCache[countVariable].Buffer[i]) * 0x100000001B3ull;
    return hash;
}

// The number of copies: the first u16 of the count variable, one for "PlatformLangCodes".
UINTN CopyCount(UINT32 countVariable) {
    const SETUP_VARIABLE* variable = GetSetupVariable(countVariable);
    if (variable && StringsEqual(variable->Name, u"PlatformLangCodes"))
        return 1;
    if (CachedSize(countVariable) < sizeof(UINT16))
        return 0;  // a short variable holds no count
    UINTN count = U16(gVariableCache[countVariable].Buffer);
    if (countVariable == 4) {
        // Every entry counted must lie inside the variable.
        const UINT64 room = (CachedSize(countVariable) - sizeof(UINT16)) / kSetupEntrySize;
        if (count > room)
            count = UINTN(room);
    }
    return count;
}

// A one-of copy edits one u16 of its variable at 2 x its compared value: the copies stop
// where the variable ends.
bool CopyFitsItsVariable(const SETUP_CONTROL* copy, UINTN value) {
    const UINT64 size = CachedSize(copy->VariableIndex);
    return size >= 2 * UINT64(value) + sizeof(UINT16);
}

const BOOT_OPTION_ENTRY* ListEntry(UINT32 countVariable, UINTN i) {
    if (countVariable == 22)
        return gDriverOptions && i < gDriverOptionCount ? &gDriverOptions[i] : nullptr;
    return gBootOptions && i < gBootOptionCount ? &gBootOptions[i] : nullptr;
}

}  // namespace

CHAR16* NumberRepeatedControlPrompt(const CHAR16* prompt, UINTN number) {
    if (!prompt || !prompt[0])
        prompt = u" ";
    for (UINTN i = 0; prompt[i]; i++) {
        if (prompt[i] != u'%' || prompt[i + 1] != u'd')
            continue;
        CHAR16* head = DuplicateString(prompt);
        if (!head)
            return nullptr;
        head[i] = 0;
        CHAR16* text = FormatPoolString(u"%s%u%s", head, UINT32(number), prompt + i + 2);
        FreeBuffer(head);
        return text;
    }
    return DuplicateString(prompt);
}

namespace {

EFI_HII_HANDLE HandleOf(const SETUP_CONTROL* control) {
    return control->HiiHandle == ~UINT64(0) ? gHiiHandle : reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle);
}

// Names the copy's prompt string in its record and its IFR.
VOID SetCopyPromptId(SETUP_CONTROL* copy, UINT16 id) {
    auto* opcode = reinterpret_cast<UINT8*>(copy->Opcode);
    if (opcode && IfrLength(opcode) >= kPromptOffset + 2)
        PutU16(opcode + kPromptOffset, id);
    copy->PromptStringId = id;
}

// Gives the copy a prompt of its own: a new string in its package, in every language.
VOID SetCopyPromptText(SETUP_CONTROL* copy, const CHAR16* text) {
    if (!text)
        return;
    const UINT16 id = AddStringInAllLanguages(HandleOf(copy), text);
    if (id == 0 || id == 0xFFFF)
        return;
    SetCopyPromptId(copy, id);
}

// The i-th legacy group: a boot option that is not hidden whose path starts with a BBS node.
const BOOT_OPTION_ENTRY* LegacyGroup(UINTN n) {
    for (UINT64 i = 0; gBootOptions && i < gBootOptionCount; i++) {
        const BOOT_OPTION_ENTRY& option = gBootOptions[i];
        if ((option.Attributes & LOAD_OPTION_HIDDEN) || !option.DevicePath)
            continue;
        const auto* node = reinterpret_cast<const UINT8*>(option.DevicePath);
        if ((node[0] & 0x7F) != kBbsDevicePathType || node[1] != kBbsDevicePathSubType ||
            U16(node + 2) < kBbsDeviceTypeOffset + 2)
            continue;
        if (n-- == 0)
            return &option;
    }
    return nullptr;
}

// The i-th page of a run-time form set hung under the default parent page.
SETUP_PAGE* RunTimePage(UINTN n) {
    const UINT32 count = GetPageCount();
    for (UINT32 i = 0; i < count; i++) {
        SETUP_PAGE* page = GetSetupPage(i);
        if (!page || page->HiiHandle == 0 || page->HiiHandle == kPagePlaceholderHandle ||
            !(page->Flags & kPageRunTimeTopLevel))
            continue;
        if (n-- == 0)
            return page;
    }
    return nullptr;
}

CONTROLLER_HEALTH_ENTRY* NthController(UINTN n) {
    CONTROLLER_HEALTH_ENTRY* entry = gControllerHealthList;
    while (entry && n--)
        entry = entry->Next;
    return entry;
}

VOID RefreshDiskSecurityRecord(UINTN drive) {
    if (GetVariableCount() <= kVariableIndexHddSecurity)
        return;
    HDD_SECURITY_RECORD record = {};
    if (IsError(ReadCachedValue(kVariableIndexHddSecurity, 0, sizeof(record), &record, FALSE)))
        return;
    FillHddSecurityRecord(&record, drive);
    if (IsError(WriteCachedValue(kVariableIndexHddSecurity, 0, sizeof(record), &record)))
        DebugPrint(DEBUG_WARN, "setup: the disk security record could not be refreshed\n");
}

// The one-of copy's option list by the template's kind.
VOID BuildCopyOptions(SETUP_CONTROL* copy, UINT8 kind, UINTN entry, bool* outBuilt) {
    *outBuilt = false;
    EFI_STATUS status = EFI_UNSUPPORTED;
    switch (kind) {
    case kRepeatBootNowEntries:
        if (copy->VariableIndex != kVariableIndexBootOrder)
            return;
        status = BuildBootOrderOptionList(copy, entry);
        break;
    case kRepeatDriverOptions:
        if (copy->VariableIndex != kVariableIndexDriverOrder)
            return;
        status = BuildDriverOrderOptionList(copy, entry);
        break;
    case kRepeatLanguages:
        if (!gLanguageTable || gLanguageCount == 0)
            return;
        (void)BuildLanguageOptionList(copy);  // without a list the copy keeps its own options
        return;
    case kRepeatLegacyGroups: status = BuildBbsPriorityOptionList(copy, entry); break;
    default: return;
    }
    *outBuilt = !IsError(status);
}

// Whether entry n of the kind's list exists. Rows past a list's end would name nothing; a
// kind that names no list has no entries.
bool ListHasEntry(UINT8 kind, UINTN n) {
    switch (kind) {
    case kRepeatBootNowEntries: return n < CountBootNowEntries();
    case kRepeatLegacyGroups: return LegacyGroup(n) != nullptr;
    case kRepeatHardDisks: return n < BuildHddDriveList();
    case kRepeatRunTimeFormSets: return RunTimePage(n) != nullptr;
    case kRepeatControllerHealth: return NthController(n) != nullptr;
    case kRepeatSetupEntries:  // bounded by its variable
    case kRepeatLanguages:
    case kRepeatDriverHealth:
    case kRepeatDriverOptions: return true;
    default: return false;
    }
}

// Whether the row holds a copy made here.
bool IsCopyRow(const ITEM_NODE* row) {
    if (!row || !IsItemRecord(row->Record))
        return false;
    for (UINTN i = 0; i < gCopyCount; i++)
        if (gCopies[i].Copy == row->Record->Payload)
            return true;
    return false;
}

// Whether the control is one of the page's.
bool PageHoldsControl(const SETUP_PAGE* page, const SETUP_CONTROL* control) {
    for (UINT32 position = 0; control && position < page->ControlCount; position++)
        if (GetPageControl(page, position) == control)
            return true;
    return false;
}

// Whether the row holds a copy of `templateControl`, or a copy whose template is no control of
// the page any more (a form set taken in again left it behind).
bool IsRowOfTemplate(const ITEM_NODE* row, const SETUP_CONTROL* templateControl, const SETUP_PAGE* page) {
    if (!IsCopyRow(row))
        return false;
    const SETUP_CONTROL* made = GetRepeatedControlTemplate(static_cast<const SETUP_CONTROL*>(row->Record->Payload));
    return made == templateControl || !PageHoldsControl(page, made);
}

// The last row of the controls before position `position` of the page (the parent-page row
// or none when they have no rows): where a template without rows puts its first.
ITEM_NODE* RowBeforeTemplate(ITEM_NODE* list, const SETUP_PAGE* page, UINT32 position) {
    ITEM_NODE* before = list->FirstChild && list->FirstChild->ObjectId == kBackRowObjectId ? list->FirstChild : nullptr;
    for (ITEM_NODE* row = list->FirstChild; row; row = row->NextSibling) {
        if (!IsItemRecord(row->Record))
            continue;
        const auto* control = static_cast<const SETUP_CONTROL*>(row->Record->Payload);
        const SETUP_CONTROL* made = GetRepeatedControlTemplate(control);
        const SETUP_CONTROL* owner = made ? made : control;
        for (UINT32 p = 0; p < position; p++)
            if (GetPageControl(page, p) == owner) {
                before = row;
                break;
            }
    }
    return before;
}

}  // namespace

const CHAR16* GetLegacyGroupTitle(UINT16 bbsType, const CHAR16* description) {
    switch (bbsType) {
    case 1: return u"Floppy Drive BBS Priorities";
    case 2:
        return description && StringsEqual(description, u"USB") ? u"USB Device BBS Priorities"
                                                                 : u"Hard Drive BBS Priorities";
    case 3: return u"CD/DVD ROM Drive BBS Priorities";
    case 4: return u"PCMCIA Device BBS Priorities";
    case 5: return u"USB Device BBS Priorities";
    case 6: return u"Network Device BBS Priorities";
    case 0x80: return u"BEV Device BBS Priorities";
    default: return u"Unknown Device BBS Priorities";
    }
}

const SETUP_ACTION_RECORD* GetRepeatedControlAction(const SETUP_CONTROL* control) {
    if (!control || !control->Opcode || !control->ConditionScope)
        return nullptr;
    const EFI_GUID* entry = nullptr;
    if ((GetConditionCompareValue(control, &entry) & 0xFFFF) != kRepeatedControlTemplateValue || !entry)
        return nullptr;
    return reinterpret_cast<const SETUP_ACTION_RECORD*>(entry);
}

const SETUP_CONTROL* GetRepeatedControlTemplate(const SETUP_CONTROL* control) {
    for (UINTN i = 0; control && i < gCopyCount; i++)
        if (gCopies[i].Copy == control)
            return gCopies[i].Template;
    return nullptr;
}

VOID SetRepeatedControlPrompt(ITEM_NODE* node, SETUP_CONTROL* copy, UINT8 kind, UINTN entry, UINT32 mode) {
    if (!copy || copy->ControlType == kControlOneOf)
        return;
    switch (kind) {
    case kRepeatBootNowEntries:
        SetCopyPromptText(copy, GetBootNowEntryName(entry, 1, 0));
        break;
    case kRepeatSetupEntries: {
        const UINT64 offset = sizeof(UINT16) + UINT64(entry) * kSetupEntrySize;
        if (CachedSize(4) < offset + kSetupEntrySize)
            return;
        const UINT8* bytes = gVariableCache[4].Buffer + offset;
        UINT64 handle = 0;
        MoveBytes(&handle, bytes, sizeof(handle));
        copy->HiiHandle = handle;
        copy->HelpStringId = U16(bytes + 10);
        SetCopyPromptId(copy, U16(bytes + 8));
        break;
    }
    case kRepeatLegacyGroups:
        if (const BOOT_OPTION_ENTRY* group = LegacyGroup(entry)) {
            const auto* node = reinterpret_cast<const UINT8*>(group->DevicePath);
            SetCopyPromptText(copy, GetLegacyGroupTitle(U16(node + kBbsDeviceTypeOffset), group->Description));
        }
        break;
    case kRepeatHardDisks: {
        RefreshDiskSecurityRecord(entry);
        const UINT16 id = UpdateIdeSecDevVariable(entry);
        if (id != 0 && id != 0xFFFF)
            SetCopyPromptId(copy, id);
        break;
    }
    case kRepeatRunTimeFormSets:
        if (SETUP_PAGE* page = RunTimePage(entry)) {
            // STUB: the help of a run-time form set's entry (its form set's class string)
            // is not looked up; the entry keeps the template's help.
            SetCopyPromptId(copy, page->TitleStringId);
            copy->HiiHandle = page->HiiHandle;
            copy->DestinationPageIndex = page->PageIndex;
            page->ParentPageIndex = copy->PageIndex;
        }
        break;
    case kRepeatDriverHealth: {
        CHAR16* text = GetDriverHealthEntryText(entry);
        SetCopyPromptText(copy, text);
        FreeBuffer(text);
        break;
    }
    case kRepeatControllerHealth: {
        CHAR16* text = GetControllerHealthEntryText(NthController(entry));
        SetCopyPromptText(copy, text);
        FreeBuffer(text);
        break;
    }
    default: break;
    }
    if (mode == kExpandRepointRows && node)
        for (ITEM_NODE* child = node->FirstChild; child; child = child->NextSibling)
            RaiseDirtyLevel(child, DIRTY_TEXT);
}

EFI_STATUS ExpandRepeatedControl(ITEM_NODE** inOutNode, SETUP_CONTROL* templateControl,
                                 const SETUP_ACTION_RECORD* action, UINT32 mode) {
    if (!inOutNode || !templateControl || !action)
        return EFI_INVALID_PARAMETER;
    if (action->Flags & kActionFlagExpandCallback)
        (void)SendQuestionChangedCallback(templateControl->HiiHandle, UINT16(kRepeatedControlExpandCallbackValue),
                                          UINT64(action));  // the driver reports its own failures
    UINT32 countVariable = 0;
    (void)GetControlVariableBuffer(templateControl, &countVariable);
    if (countVariable == 4)
        RefreshCachedVariable(4);
    UINTN count = templateControl->Opcode && templateControl->ConditionScope ? CopyCount(countVariable) : 0;
    // A count is another writer's word (variables are written at run time): a page never
    // gets more rows from one template than any list of a board holds.
    if (count > kMostRepeatedCopies)
        count = kMostRepeatedCopies;
    const bool orderList = countVariable == 11 || countVariable == 12 || countVariable == 22;
    const UINT32 own = templateControl->VariableIndex;
    const bool ownListVariable = own == 9 || own == 10 || own == 24 || own == 25;
    const bool oneOf = templateControl->ControlType == kControlOneOf;
    EFI_STATUS status = EFI_SUCCESS;
    UINTN skipped = 0;
    bool first = true;
    // Re-pointing takes only rows made as copies: a count that grew since stops at the row
    // of the next control, and one that shrank leaves copies behind; either way the rows no
    // longer match the list and are made again when their page opens.
    bool rowsMatch = true;
    for (UINTN i = 0; i < count; i++) {
        if (mode == kExpandRepointRows && !IsCopyRow(*inOutNode)) {
            rowsMatch = false;
            break;
        }
        if ((countVariable == 11 || countVariable == 12) && !oneOf && IsBootNowEntryDisabled(i, 1, 0, TRUE))
            continue;
        if (orderList && !ownListVariable) {
            const BOOT_OPTION_ENTRY* option = ListEntry(countVariable, i);
            if (option && (option->Attributes & LOAD_OPTION_HIDDEN)) {
                skipped++;
                continue;
            }
        }
        if (!oneOf && !ListHasEntry(action->Kind, i))
            break;  // the list ends before the count does
        const UINTN value = oneOf && (countVariable == 11 || countVariable == 22) ? i - skipped : i;
        if (oneOf && !CopyFitsItsVariable(templateControl, value))
            break;  // every later copy would edit past the variable's end
        SETUP_CONTROL* copy = CopyTemplate(templateControl);
        if (!copy || !SetComparedValue(copy, UINT16(value))) {
            FreeCopy(copy);
            continue;
        }
        if (oneOf) {
            const PoolPtr<CHAR16> prompt =
                GetHiiString(HandleOf(copy), GetQuestionPromptId(reinterpret_cast<VOID*>(copy->Opcode)));
            CHAR16* numbered = NumberRepeatedControlPrompt(prompt.Get(), i - skipped + 1);
            SetCopyPromptText(copy, numbered);
            FreeBuffer(numbered);
            auto* opcode = reinterpret_cast<UINT8*>(copy->Opcode);
            if (IfrLength(opcode) >= kVarStoreInfoOffset + 2)
                PutU16(opcode + kVarStoreInfoOffset, UINT16(2 * value));
            bool built = false;
            BuildCopyOptions(copy, action->Kind, i, &built);
            if (built && !first)
                (void)GetControlConditionState(copy);
        }
        first = false;
        SetRepeatedControlPrompt(*inOutNode, copy, action->Kind, i, mode);
        if (mode == kExpandBuildRows) {
            status = BuildQuestionRow(*inOutNode, copy);
            if (IsError(status)) {
                FreeCopy(copy);
                break;
            }
            continue;
        }
        // The row takes the copy; the copy it had before is freed.
        ITEM_NODE* row = *inOutNode;
        if (IsItemRecord(row->Record)) {
            FreeCopy(static_cast<const SETUP_CONTROL*>(row->Record->Payload));
            row->Record->Payload = copy;
            RaiseDirtyLevel(row, DIRTY_REBUILD);
            for (ITEM_NODE* child = row->FirstChild; child; child = child->NextSibling) {
                if (!IsItemRecord(child->Record) || child->Record->Class != ITEM_CLASS_CONTROL ||
                    child->Record->Role == ITEM_ROLE_LIVE_VALUE)
                    continue;
                child->Record->Payload = copy;
                FreeOneOfOptionList(child->Record->OptionList);
                child->Record->OptionList = nullptr;
                RaiseDirtyLevel(child, DIRTY_REBUILD);
            }
        } else {
            FreeCopy(copy);
        }
        *inOutNode = row->NextSibling;
    }
    if (mode == kExpandRepointRows && IsCopyRow(*inOutNode))
        rowsMatch = false;
    RememberTemplateState(templateControl, CountFingerprint(countVariable), !rowsMatch);
    gSetupValuesChanged = 0;
    return status;
}

VOID RebuildRepeatedControls(ITEM_NODE* pageTree, const SETUP_PAGE* page) {
    ITEM_NODE* list = FindControlListNode(pageTree);
    if (!list || !page)
        return;
    bool rebuilt = false;
    for (UINT32 position = 0; position < page->ControlCount; position++) {
        SETUP_CONTROL* control = GetPageControl(page, position);
        if (!control)
            continue;
        gDeleteOptionFlag = control->VariableIndex == 9 || control->VariableIndex == 25;
        const SETUP_ACTION_RECORD* action = GetRepeatedControlAction(control);
        if (!action)
            continue;
        // The run of rows made from this template, and the row before it. A template that
        // has no rows yet gets them after the row of the control before it.
        ITEM_NODE* before = nullptr;
        ITEM_NODE* row = list->FirstChild;
        while (row && !IsRowOfTemplate(row, control, page)) {
            before = row;
            row = row->NextSibling;
        }
        if (!row)
            before = RowBeforeTemplate(list, page, position);
        // Old rows go; the new ones are built on a list of their own and spliced in.
        ITEM_NODE holder = {};
        holder.Record = NoItemRecord();
        while (row && IsRowOfTemplate(row, control, page)) {
            ITEM_NODE* next = row->NextSibling;
            RemoveChildItem(list, row);
            const auto* copy = static_cast<const SETUP_CONTROL*>(row->Record->Payload);
            row->NextSibling = nullptr;
            row->PreviousSibling = nullptr;
            ITEM_NODE single = {};
            single.Record = NoItemRecord();
            single.FirstChild = row;
            row->Parent = &single;
            DetachItemWidgets(row);
            FreeQuestionRows(&single);
            FreeCopy(copy);
            row = next;
        }
        ITEM_NODE* cursor = &holder;
        if (IsError(ExpandRepeatedControl(&cursor, control, action, kExpandBuildRows)) && !holder.FirstChild)
            continue;
        // Splice the new rows in after `before` (at the front without one).
        ITEM_NODE* after = before ? before->NextSibling : list->FirstChild;
        ITEM_NODE* last = nullptr;
        for (ITEM_NODE* added = holder.FirstChild; added; added = added->NextSibling) {
            added->Parent = list;
            last = added;
        }
        if (holder.FirstChild) {
            if (before)
                before->NextSibling = holder.FirstChild;
            else
                list->FirstChild = holder.FirstChild;
            holder.FirstChild->PreviousSibling = before;
            last->NextSibling = after;
            if (after)
                after->PreviousSibling = last;
        }
        rebuilt = true;
    }
    // The new rows take the page's row properties; the page's widgets are made again and the
    // focus goes back to the question that had it.
    gRestoreFrameFocus = rebuilt ? 1 : 0;
    if (!rebuilt)
        return;
    ApplySetupPageProperties(pageTree);
    RaiseDirtyLevel(pageTree, DIRTY_RECREATE);
}

BOOLEAN RepeatedRowsAreOutdated(const SETUP_PAGE* page) {
    for (UINT32 position = 0; page && position < page->ControlCount; position++) {
        const SETUP_CONTROL* control = GetPageControl(page, position);
        if (!GetRepeatedControlAction(control))
            continue;
        UINT32 countVariable = 0;
        (void)GetControlVariableBuffer(control, &countVariable);
        if (countVariable == 4)
            RefreshCachedVariable(4);  // another driver's list, read again as the expansion does
        const TEMPLATE_STATE* state = FindTemplateState(control);
        if (!state || state->Stale || state->Fingerprint != CountFingerprint(countVariable))
            return TRUE;
    }
    return FALSE;
}

VOID FreeRowCopies(ITEM_NODE* controlList) {
    for (ITEM_NODE* row = controlList ? controlList->FirstChild : nullptr; row; row = row->NextSibling)
        if (IsCopyRow(row))
            FreeCopy(static_cast<const SETUP_CONTROL*>(row->Record->Payload));
}

VOID ReleaseRepeatedControls() {
    for (UINTN i = 0; i < gCopyCount; i++)
        FreeCopyBuffers(&gCopies[i]);
    FreePoolAndClear(&gCopies);
    gCopyCount = gCopyCapacity = 0;
    FreePoolAndClear(&gTemplates);
    gTemplateCount = gTemplateCapacity = 0;
    gDeleteOptionFlag = 0;
}
