#include "gsetup/question_items.h"

#include "core/condition_state.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/question_values.h"
#include "core/text_popups.h"
#include "core/variable_cache.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/dialogs.h"
#include "gsetup/question_item_fields.h"
#include "gsetup/setup_item_event.h"
#include "gsetup/setup_pages.h"
#include "gsetup/system_info/board_info.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/widgets/typed_value.h"
#include "uefi/hii_ifr.h"

using namespace question_item_fields;

namespace {

// Variable indexes with a meaning of their own to one-of questions.
constexpr UINT32 kBootOrderVariable = 7;
constexpr UINT32 kDriverOrderVariable = 23;
constexpr UINT32 kDeleteBootOptionVariable = 9;
constexpr UINT32 kDeleteDriverOptionVariable = 25;

// The offset of a TEXT's second text inside its opcode (after the 2-byte header).
constexpr UINTN kTextTwoOffset = 6;

// A string of the control's form set as the item's value (its size counts the terminator).
VOID TakeString(EFI_HII_HANDLE handle, UINT16 id, VOID** outBuffer, UINT32* outSize) {
    if (id == 0 || id == 0xFFFF)
        return;
    PoolPtr<CHAR16> text = GetHiiString(handle, id);
    if (!text)
        return;
    *outSize = UINT32(StringSize(text.Get()));
    *outBuffer = text.Release();
}

VOID TakeCopy(const CHAR16* text, VOID** outBuffer, UINT32* outSize) {
    const UINTN size = StringSize(text);
    *outBuffer = AllocateCopyBuffer(size, text);
    *outSize = *outBuffer ? UINT32(size) : 0;
}

bool IsValueWidth(UINTN width) { return width == 1 || width == 2 || width == 4 || width == 8; }

// The index of the first option of that value, or -1.
INTN FindOption(const ONE_OF_OPTION_LIST* list, UINT64 value, UINTN width) {
    const UINT64 mask = width >= 8 ? ~UINT64(0) : (UINT64(1) << (8 * width)) - 1;
    for (UINT16 i = 0; i < list->Count; i++)
        if ((list->Entries[i].Value & mask) == (value & mask))
            return INTN(i);
    return -1;
}

// The one-of's shown index; -1 for none. A stored value that is no option is repaired in
// the cache (the default when it is an option, else the smallest option).
INTN OneOfIndex(ITEM_RECORD* record, const SETUP_CONTROL* control) {
    const UINTN state = GetControlConditionState(control);
    if (state != 0 && state != 3)
        return -1;  // hidden
    const UINT8* opcode = OpcodeOf(control);
    const UINTN width = GetQuestionStorageWidth(opcode);
    if (!IsValueWidth(width))
        return -1;
    const UINT16 offset = GetControlStorageOffset(control);
    UINT8 stored[8] = {};
    if (IsError(ReadCachedValue(control->VariableIndex, offset, width, stored, FALSE)))
        return -1;
    BuildOneOfOptionList(record);
    const ONE_OF_OPTION_LIST* list = record->OptionList;
    // Without options nothing can be chosen, and nothing is written.
    if (!list || list->Count == 0 || !list->Entries)
        return -1;
    INTN index = FindOption(list, ReadUnsigned(stored, width), width);
    if (index < 0) {
        if (control->VariableIndex == kBootOrderVariable || control->VariableIndex == kDriverOrderVariable) {
            index = 0;
        } else {
            if (control->DefaultWidth != 0) {
                UINT8 fallback[8] = {};
                if (!IsError(ReadCachedValue(control->VariableIndex, offset, width, fallback, TRUE)))
                    index = FindOption(list, ReadUnsigned(fallback, width), width);
                if (index >= 0) {
                    UINT8 bytes[8] = {};
                    WriteUnsigned(bytes, width, list->Entries[index].Value);
                    if (IsError(WriteCachedValue(control->VariableIndex, offset, width, bytes)))
                        index = -1;
                }
            }
            if (index < 0) {
                // The smallest option (the first of equal ones), written once; shown even
                // when the write fails.
                index = 0;
                for (UINT16 i = 1; i < list->Count; i++)
                    if (list->Entries[i].Value < list->Entries[index].Value)
                        index = i;
                UINT8 bytes[8] = {};
                WriteUnsigned(bytes, width, list->Entries[index].Value);
                (void)WriteCachedValue(control->VariableIndex, offset, width, bytes);
            }
        }
    }
    if (control->VariableIndex == kDeleteBootOptionVariable || control->VariableIndex == kDeleteDriverOptionVariable)
        index = 0;
    return index;
}

VOID ControlValue(ITEM_RECORD* record, const SETUP_CONTROL* control, VOID** outBuffer, UINT32* outSize) {
    const UINT8* opcode = OpcodeOf(control);
    if (!opcode)
        return;
    switch (control->ControlType) {
    case kControlText:
        if (IfrOpcode(opcode) == EFI_IFR_TEXT_OP)
            TakeString(HandleOf(control), OpcodeWord(opcode, kTextTwoOffset), outBuffer, outSize);
        return;
    case kControlDate:
    case kControlTime: {
        // The question's own storage: the clock for a clock-bound question, else the value
        // its variable store holds.
        EFI_TIME time = {};
        if (IsError(GetDateTimeValue(control, &time)))
            return;
        *outBuffer = AllocateCopyBuffer(sizeof(time), &time);
        *outSize = *outBuffer ? UINT32(sizeof(time)) : 0;
        return;
    }
    case kControlCheckbox:
    case kControlNumeric:
    case kControlString: {
        const UINTN width = GetQuestionStorageWidth(opcode);
        if (width == 0 || width > 0xFFFF)
            return;
        // A string gets a terminator after its stored characters, which need not end in one.
        const UINTN size = width + (control->ControlType == kControlString ? 2 : 0);
        auto* bytes = static_cast<UINT8*>(AllocateZeroedBuffer(size));
        if (!bytes)
            return;
        if (IsError(ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, bytes, FALSE))) {
            FreeBuffer(bytes);
            return;
        }
        *outBuffer = bytes;
        *outSize = UINT32(size);
        return;
    }
    case kControlPassword: {
        // A stored password is never shown.
        const UINTN width = GetQuestionStorageWidth(opcode);
        if (width == 0 || width > 0xFFFF)
            return;
        *outBuffer = AllocateZeroedBuffer(width + 2);
        *outSize = *outBuffer ? UINT32(width + 2) : 0;
        return;
    }
    case kControlOneOf: {
        const INTN index = OneOfIndex(record, control);
        if (index < 0)
            return;
        const UINT64 value = UINT64(index);
        *outBuffer = AllocateCopyBuffer(sizeof(value), &value);
        *outSize = *outBuffer ? UINT32(sizeof(value)) : 0;
        return;
    }
    default:
        return;
    }
}

// A badge's text: the live value of its question for the badge's index ("N/A" when the
// board gives none).
VOID LiveValueText(const LIVE_VALUE_BADGE* badge, VOID** outBuffer, UINT32* outSize) {
    if (badge == nullptr)
        return;
    CHAR16* text = nullptr;
    if (gBoardInfoHooks.FormatLiveSettingValue != nullptr)
        gBoardInfoHooks.FormatLiveSettingValue(badge->PromptStringId, badge->Index, &text);
    if (text == nullptr) {
        TakeCopy(u"N/A", outBuffer, outSize);
        return;
    }
    *outBuffer = text;
    *outSize = UINT32(StringSize(text));
}

VOID ControlItemValue(ITEM_RECORD* record, VOID** outBuffer, UINT32* outSize) {
    // A badge's payload is its own record, with the control inside: never read as a control.
    if (record->Role == ITEM_ROLE_LIVE_VALUE) {
        LiveValueText(static_cast<const LIVE_VALUE_BADGE*>(record->Payload), outBuffer, outSize);
        return;
    }
    const auto* control = static_cast<const SETUP_CONTROL*>(record->Payload);
    const UINT8* opcode = OpcodeOf(control);
    switch (record->Role) {
    case ITEM_ROLE_PROMPT:
    case ITEM_ROLE_BOUND_PROMPT:
        if (!opcode)
            return;
        if (control->ControlType == kControlSubtitle)
            TakeString(HandleOf(control), GetTitleStringId(opcode), outBuffer, outSize);
        else if (control->ControlType == kControlText)
            TakeString(HandleOf(control), IfrOpcode(opcode) == EFI_IFR_TEXT_OP ? OpcodeWord(opcode, kTextPromptOffset) : 0,
                       outBuffer, outSize);
        else
            TakeString(HandleOf(control), GetQuestionPromptId(opcode), outBuffer, outSize);
        return;
    case ITEM_ROLE_HELP:
        if (opcode)
            TakeString(HandleOf(control), GetQuestionHelpId(opcode), outBuffer, outSize);
        return;
    case ITEM_ROLE_VALUE:
        ControlValue(record, control, outBuffer, outSize);
        return;
    default:
        return;
    }
}

VOID GuiItemValue(ITEM_RECORD* record, VOID** outBuffer, UINT32* outSize) {
    const auto* payload = static_cast<const ITEM_GUI_PAYLOAD*>(record->Payload);
    const ITEM_ROLE role = record->Role;
    switch (role) {
    case ITEM_ROLE_FAN_POINT:
    case 0x10084:
        return;
    case ITEM_ROLE_BACK_BUTTON:
        if (payload) {
            CHAR16* path = BuildPageTitlePath(static_cast<const PARENT_PAGE_LINK*>(record->Payload)->PageIndex);
            if (path) {
                *outBuffer = path;
                *outSize = UINT32(StringSize(path));
            }
        }
        return;
    case ITEM_ROLE_TEXT_LIST:
    case ITEM_ROLE_CALLBACK_LIST:
        TakeCopy(u"", outBuffer, outSize);
        return;
    case 0x10080:
        TakeCopy(u"Setup", outBuffer, outSize);
        return;
    case 0x10081:
        TakeCopy(u"Boot ", outBuffer, outSize);
        return;
    case 0x10082:
        TakeCopy(u"Boot Order", outBuffer, outSize);
        return;
    case 0x10083:
        TakeCopy(u"BBS Priorities", outBuffer, outSize);
        return;
    case ITEM_ROLE_BOOT_ORDER_LIST: {
        UINTN size = 0;
        UINT8* order = CopyCachedVariable(kBootOrderVariable, &size);
        auto* list = static_cast<OPTION_LIST_RECORD*>(AllocateZeroedBuffer(sizeof(OPTION_LIST_RECORD)));
        if (!order || !list || size < 2) {
            FreeBuffer(order);
            FreeBuffer(list);
            return;
        }
        const UINTN count = size / 2;
        // The record counts options in a byte: a longer order keeps every entry in the copy
        // (and its size), and the cut of the count is said on the debug console.
        if (count > 0xFF)
            DebugPrint(DEBUG_WARN, "setup: a boot order of %d options lists its first 255\n", INT32(count));
        list->Type = OPTION_DATA_OPTION_LIST;
        list->Count = UINT8(count > 0xFF ? 0xFF : count);
        list->Entries = order;
        *outBuffer = list;
        *outSize = UINT32(size);
        return;
    }
    case ITEM_ROLE_OUTPUT_VARIANT:
    case 0x41004:
        if (payload) {
            *outBuffer = AllocateCopyBuffer(1, payload);
            *outSize = *outBuffer ? 1 : 0;
        }
        return;
    case ITEM_ROLE_PAGE_TAB:
        // A tab shows its own page's title.
        if (record->Payload) {
            const SETUP_PAGE* page = GetSetupPage(static_cast<const PAGE_TAB_LINK*>(record->Payload)->PageIndex);
            if (page && page->HiiHandle != 0 && page->HiiHandle != kPagePlaceholderHandle)
                TakeString(reinterpret_cast<EFI_HII_HANDLE>(page->HiiHandle), page->TitleStringId, outBuffer, outSize);
        }
        return;
    case ITEM_ROLE_EDIT_BOX_TEXT:
        CopyEditBoxText(outBuffer, outSize);
        return;
    case ITEM_ROLE_PROGRESS_BAR:
        // The box's newest buffer, handed over once: a second read before the next update
        // keeps what the bar shows.
        if (gProgressValue != nullptr) {
            // No size: the bar reads a size as its scale, and this value is a percentage.
            *outBuffer = gProgressValue;
            *outSize = 0;
            gProgressValue = nullptr;
        }
        return;
    case ITEM_ROLE_LANGUAGE_LIST:
    case ITEM_ROLE_LAYOUT_ORDER_LIST:
    case ITEM_ROLE_PPPOE_ACCOUNT:
    case ITEM_ROLE_PPPOE_PASSWORD:
    case ITEM_ROLE_SEARCH_QUERY:
    case ITEM_ROLE_BOOT_OPTION:
    case ITEM_ROLE_FAVOURITE:
    case ITEM_ROLE_MEMORY_PROFILE:
        // STUB: these items' values live in the records of screens that are not built yet
        // (the language list, the front and
        // boot pages, the network settings, search, favourites and the memory profile):
        // until those land the items show nothing.
        return;
    default:
        if (role >= ITEM_ROLE_YEAR && role <= ITEM_ROLE_SECOND)
            return;  // STUB: the date and time dialog is not built yet
        if (role >= ITEM_ROLE_FIRST_OCTET && role <= ITEM_ROLE_LAST_OCTET)
            return;  // STUB: the network address fields are not built yet
        if (payload)
            TakeString(HII_HANDLE_SYSTEM, payload->StringId, outBuffer, outSize);
        return;
    }
}

}  // namespace

// Whether the question of that prompt shows live values, and how many (the hook's answer).
BOOLEAN question_item_fields::AskLiveSettingValue(UINT16 promptId, UINT8* outAnswer) {
    *outAnswer = 0;
    return gBoardInfoHooks.HasLiveSettingValue != nullptr && gBoardInfoHooks.HasLiveSettingValue(promptId, outAnswer);
}

VOID GetItemValue(ITEM_RECORD* record, VOID** outBuffer, UINT32* outSize) {
    if (!outBuffer || !outSize)
        return;
    *outBuffer = nullptr;
    *outSize = 0;
    if (!IsItemRecord(record))
        return;
    switch (record->Class) {
    case ITEM_CLASS_CONTROL:
        if (record->Payload)
            ControlItemValue(record, outBuffer, outSize);
        return;
    case ITEM_CLASS_GUI:
        GuiItemValue(record, outBuffer, outSize);
        return;
    case ITEM_CLASS_MESSAGE:
        if (record->Payload) {
            const auto* message = static_cast<const MESSAGE_BOX_TEXT*>(record->Payload);
            TakeString(HII_HANDLE_SYSTEM, message->TextId != 0 ? message->TextId : message->TitleId, outBuffer, outSize);
        }
        return;
    default:
        return;
    }
}

VOID GetItemAccessState(UINT8* outState, ITEM_RECORD* record) {
    if (!outState || !IsItemRecord(record) || !record->Payload)
        return;
    const SETUP_CONTROL* control = nullptr;
    bool controlRecord = false;
    if (record->Class == ITEM_CLASS_CONTROL) {
        switch (record->Role) {
        case ITEM_ROLE_PROMPT:
        case ITEM_ROLE_HELP:
        case ITEM_ROLE_VALUE:
        case ITEM_ROLE_QUESTION_ROW:
        case ITEM_ROLE_BOUND_PROMPT:
            control = static_cast<const SETUP_CONTROL*>(record->Payload);
            controlRecord = true;
            break;
        case ITEM_ROLE_LIVE_VALUE:
            control = static_cast<SETUP_CONTROL* const*>(record->Payload)[1];
            break;
        default:
            return;
        }
    } else if (record->Class == ITEM_CLASS_GUI && record->Role == ITEM_ROLE_FAVOURITE) {
        control = static_cast<SETUP_CONTROL* const*>(record->Payload)[1];
    }
    if (!control)
        return;
    switch (GetControlConditionState(control)) {
    case 1:
    case 2:
        *outState = ITEM_ACCESS_HIDDEN;
        return;
    case 3:
        *outState = ITEM_ACCESS_GREYED;
        return;
    case 0:
        *outState = controlRecord && (control->Flags & kControlReadOnly) ? ITEM_ACCESS_GREYED : ITEM_ACCESS_NORMAL;
        return;
    default:
        return;  // inconsistent and no-submit checks leave the state
    }
}
