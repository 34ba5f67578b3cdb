#include "boot/previous_values.h"

#include "boot/options/legacy_groups.h"
#include "boot/setup_messages.h"
#include "core/config_string.h"
#include "core/defaults_images.h"
#include "core/form_callbacks.h"
#include "core/hooks.h"
#include "core/ifr_question.h"
#include "core/setup_tables.h"
#include "core/text_popups.h"
#include "platform/lib/events.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

UINT8 gSetupSavedOnce = 0;

namespace {

// The variables defaults never change: the language, the user defaults, the disk-security
// record and the image's bookkeeping (layout, states, counters, the shown legacy group).
constexpr UINT32 kKeptByDefaults[] = {1, 3, 6, 9, 10, 13, 15, 24, 25};
constexpr UINTN kVariableIndexShownLegacyGroup = 15;
constexpr UINT16 kNoStorageOffset = 0xFFFF;

bool KeptByDefaults(UINT32 index) {
    for (UINT32 kept : kKeptByDefaults)
        if (index == kept)
            return true;
    return false;
}

// The number of the option the BBS-priority pages show, when the remembered entry still lies
// inside gBootOptions; otherwise the entry is forgotten and the number is 0.
UINT16 RememberShownLegacyGroup() {
    if (gCurrentLegacyGroup && gBootOptions && gCurrentLegacyGroup >= gBootOptions &&
        gCurrentLegacyGroup < gBootOptions + gBootOptionCount)
        return gCurrentLegacyGroup->Number;
    gCurrentLegacyGroup = nullptr;
    return 0;
}

VOID ReselectShownLegacyGroup(UINT16 number) {
    BOOT_OPTION_ENTRY* option = number ? FindBootOption(number) : nullptr;
    if (!option)
        return;
    gCurrentLegacyGroup = option;
    // A cache write within the variable; the page shows the group either way.
    (void)WriteCachedValue(kVariableIndexShownLegacyGroup, 0, sizeof(number), &number);
}

// One control's default into the cache, by the rules of its variable. A default that does
// not fit its question is skipped (success); a cache that cannot take it is the failure.
EFI_STATUS ApplyControlDefault(const SETUP_CONTROL* control, const VARIABLE_CACHE_ENTRY& value) {
    const UINT32 index = control->VariableIndex;
    const VOID* opcode = reinterpret_cast<const VOID*>(control->Opcode);
    const UINTN width = control->ControlType == kControlOrderedList ? control->DefaultWidth
                                                                    : GetQuestionStorageWidth(opcode);
    // The question's place in its variable: 0 in a question's own value, whatever its IFR
    // says (a question without a store has the offset 0xFFFF there).
    const UINT16 offset = IsQuestionValueVariable(index) ? 0 : GetQuestionStorageOffset(opcode);
    // Without a default of its own it keeps its value: it has no stored value to go back to.
    if (IsQuestionValueVariable(index) && control->DefaultWidth == 0)
        return EFI_SUCCESS;
    if (!value.Buffer || value.Size == 0 || width == 0 || offset == kNoStorageOffset ||
        value.Size < UINT64(offset) + width || KeptByDefaults(index))
        return EFI_SUCCESS;
    if (index >= gVariableCache.Count)
        return EFI_SUCCESS;
    if (index == kVariableIndexBootOrder || index == kVariableIndexDriverOrder) {
        // The whole default order, at its own size: a longer one than cached gets its own
        // buffer.
        auto* copy = static_cast<UINT8*>(AllocateCopyBuffer(UINTN(value.Size), value.Buffer));
        if (!copy)
            return EFI_OUT_OF_RESOURCES;
        return ReplaceCachedVariable(index, copy, UINTN(value.Size));
    }
    if (index == kVariableIndexLegacyDevOrder) {
        UINT8* reordered = nullptr;
        ReorderLegacyDevOrder(&reordered, value.Buffer, UINTN(value.Size));
        // Nothing reordered (no legacy BIOS, an unsound group): the cached order stays.
        if (!reordered)
            return EFI_SUCCESS;
        return ReplaceCachedVariable(index, reordered, UINTN(value.Size));
    }
    // The copy never runs past the cached value: a question past its end is not the
    // variable's, whatever its form says.
    const VARIABLE_CACHE_ENTRY& cached = gVariableCache[index];
    if (cached.Buffer && cached.Size && cached.Size < UINT64(offset) + width)
        return EFI_SUCCESS;
    return CopyCacheEntryBytes(true, gVariableCache, index, offset, width, value.Buffer + offset);
}

}  // namespace

EFI_STATUS LoadPreviousValues(BOOLEAN ask, UINTN unused) {
    (void)unused;
    if (ask)
        RETURN_IF_ERROR(ConfirmSetupMessageRecord(&gBuiltInMessages[kMessageLoadPreviousValues]));
    const UINT16 shown = RememberShownLegacyGroup();
    FreeNvramVariableCopy();
    RETURN_IF_ERROR(BuildVariableCache(&gVariableCache, nullptr));
    if (gSavedLanguageValue && gSavedLanguageSize)
        // A refused write keeps the stored language, which the cache then shows.
        (void)WriteVariableByIndex(kVariableIndexLanguage, gSavedLanguageValue, gSavedLanguageSize);
    RunHook(HOOK_PREVIOUS_VALUES_LOADED, EmptyHook);
    ReselectShownLegacyGroup(shown);
    if (!gSetupSavedOnce)
        gResetRequired = 0;
    // RETRIEVE only tells the form drivers; each answers for its own questions.
    (void)BroadcastQuestionCallback(kCallbackRetrieve);
    return NotifyProtocolListeners(&kPreviousValuesLoadedGuid);
}

EFI_STATUS LoadDefaults(const CACHE_ARRAY* defaults, const VOID* message) {
    if (!defaults)
        return EFI_INVALID_PARAMETER;
    if (message)
        RETURN_IF_ERROR(ConfirmSetupMessageRecord(message));
    // The form drivers are asked for the kind of defaults being loaded.
    const UINTN request = defaults == &gMfgDefaultsCache ? kCallbackDefaultManufacturing : kCallbackDefaultStandard;
    const UINT64 defaultsCount = defaults->Count;
    const UINT16 shown = RememberShownLegacyGroup();
    const UINT8 wasInProgress = gCallbackInProgress;
    gCallbackInProgress = 1;
    // A question the cache cannot take does not stop the others: the first failure is the
    // result, so that the caller does not report defaults as loaded.
    EFI_STATUS applied = EFI_SUCCESS;
    const UINT32 pageCount = GetPageCount();
    for (UINT32 p = 0; p < pageCount; p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        for (UINT32 c = 0; page && c < page->ControlCount; c++) {
            SETUP_CONTROL* control = GetPageControl(page, c);
            if (!control || !control->Opcode)
                continue;
            if (control->Flags & kControlCallback) {
                const EFI_STATUS answered = InvokeQuestionCallback(control, control->QuestionId, 0, request);
                if (answered != EFI_UNSUPPORTED)
                    continue;
            }
            // A computed default is in the defaults as well: its expression was evaluated for
            // its store when the defaults were loaded.
            if (control->VariableIndex >= defaultsCount)
                continue;
            const EFI_STATUS status = ApplyControlDefault(control, (*defaults)[control->VariableIndex]);
            if (IsError(status) && !IsError(applied))
                applied = status;
        }
    }
    const EFI_STATUS status = NotifyProtocolListeners(&kDefaultsLoadedGuid);
    gCallbackInProgress = wasInProgress;
    ReselectShownLegacyGroup(shown);
    gResetRequired = 1;
    RunHook(HOOK_DEFAULTS_LOADED, EmptyHook);
    return IsError(applied) ? applied : status;
}

VOID ResetPreviousValues() { gSetupSavedOnce = 0; }
