#include "gsetup/question_items.h"

#include "core/condition_state.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/question_options.h"
#include "core/question_values.h"
#include "core/text_popups.h"
#include "core/variable_cache.h"
#include "gsetup/advanced_frame.h"
#include "gsetup/change_log/save_reset_dialog.h"
#include "gsetup/dialogs.h"
#include "gsetup/setup_item_event.h"
#include "gsetup/setup_pages.h"
#include "gsetup/system_info/board_info.h"
#include "gsetup/widget_factory.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "toolkit/draw_node.h"
#include "toolkit/widgets/typed_value.h"
#include "toolkit/widgets/widget.h"
#include "uefi/hii_ifr.h"

ITEM_NODE* gReturnScreen = nullptr;
ITEM_RECORD* gReturnFocusRecord = nullptr;
ITEM_NODE* gPageTrees[kMostPageTrees] = {};
UINTN gPageTreeCount = 0;
BOOLEAN gPageTreeRemoved[kMostPageTrees] = {};

namespace {

// Variable indexes with a meaning of their own to one-of questions.
constexpr UINT32 kBootOrderVariable = 7;
constexpr UINT32 kDriverOrderVariable = 23;
constexpr UINT32 kDeleteBootOptionVariable = 9;
constexpr UINT32 kDeleteDriverOptionVariable = 25;

constexpr INT32 kPageTreeTabBarObjectId = 4099;

// A parent chain longer than this is a cycle in the page table.
constexpr UINT8 kMostTitleDepth = 32;

// Offsets inside IFR opcodes (after the 2-byte header): a TEXT's prompt and second text, a
// NUMERIC's flags after its question header.
constexpr UINTN kTextPromptOffset = 2;
constexpr UINTN kTextTwoOffset = 6;
constexpr UINTN kNumericFlagsOffset = 13;
constexpr UINT8 kNumericDisplayMask = 0x30;

const UINT8* OpcodeOf(const SETUP_CONTROL* control) { return reinterpret_cast<const UINT8*>(control->Opcode); }

// A 16-bit field of the opcode, or 0 when the opcode is too short to hold it.
UINT16 OpcodeWord(const UINT8* opcode, UINTN offset) {
    if (!opcode || IfrLength(opcode) < offset + 2)
        return 0;
    return UINT16(opcode[offset] | opcode[offset + 1] << 8);
}

EFI_HII_HANDLE HandleOf(const SETUP_CONTROL* control) { return reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle); }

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

UINT64 ReadUnsigned(const UINT8* bytes, UINTN width) {
    UINT64 value = 0;
    for (UINTN i = 0; i < width && i < 8; i++)
        value |= UINT64(bytes[i]) << (8 * i);
    return value;
}

VOID WriteUnsigned(UINT8* bytes, UINTN width, UINT64 value) {
    for (UINTN i = 0; i < width && i < 8; i++)
        bytes[i] = UINT8(value >> (8 * i));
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

// Whether the question of that prompt shows live values, and how many (the hook's answer).
BOOLEAN AskLiveSettingValue(UINT16 promptId, UINT8* outAnswer) {
    *outAnswer = 0;
    return gBoardInfoHooks.HasLiveSettingValue != nullptr && gBoardInfoHooks.HasLiveSettingValue(promptId, outAnswer);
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

// Option data records.

// The option type of the date, time and network address fields' nodes.
constexpr INT32 kOptionTypeField = 111;

struct TEXT_LENGTH_RANGE {
    UINT32 Type;  // 201
    UINT16 Minimum;
    UINT16 Maximum;
};

VOID* NewTextLengthRange(UINT64 minimum, UINT64 maximum) {
    auto* range = static_cast<TEXT_LENGTH_RANGE*>(AllocateZeroedBuffer(sizeof(TEXT_LENGTH_RANGE)));
    if (!range)
        return nullptr;
    range->Type = OPTION_DATA_TEXT_LENGTH;
    range->Minimum = UINT16(minimum > 0xFFFF ? 0xFFFF : minimum);
    range->Maximum = UINT16(maximum > 0xFFFF ? 0xFFFF : maximum);
    return range;
}

// A numeric range record: the type code, then minimum, maximum and step of the value's width
// (the step narrower) and the display mode byte.
VOID* NewNumericRange(INT32 optionType, UINTN width, UINT64 minimum, UINT64 maximum, UINT64 step, UINT8 mode) {
    UINTN minimumAt = 4, stepWidth = 1;
    switch (width) {
    case 1:
        stepWidth = 1;
        break;
    case 2:
        stepWidth = 1;
        break;
    case 4:
        stepWidth = 2;
        break;
    case 8:
        minimumAt = 8;
        stepWidth = 4;
        break;
    default:
        return nullptr;
    }
    const UINTN maximumAt = minimumAt + width, stepAt = maximumAt + width, modeAt = stepAt + stepWidth;
    auto* record = static_cast<UINT8*>(AllocateZeroedBuffer(modeAt + 4));
    if (!record)
        return nullptr;
    WriteUnsigned(record, 4, UINT32(optionType));
    WriteUnsigned(record + minimumAt, width, minimum);
    WriteUnsigned(record + maximumAt, width, maximum);
    WriteUnsigned(record + stepAt, stepWidth, step);
    record[modeAt] = mode;
    return record;
}

// An option list record (202) whose entries (203) carry copies of the texts.
VOID* NewOptionListRecord(EFI_HII_HANDLE handle, const ONE_OF_OPTION_LIST* options) {
    auto* list = static_cast<OPTION_LIST_RECORD*>(AllocateZeroedBuffer(sizeof(OPTION_LIST_RECORD)));
    if (!list)
        return nullptr;
    list->Type = OPTION_DATA_OPTION_LIST;
    // The record counts its options in a byte: a list of more options shows the first 255.
    const UINTN count = options->Count > 0xFF ? 0xFF : options->Count;
    if (options->Count > 0xFF)
        DebugPrint(DEBUG_WARN, "setup: a question of %d options lists its first 255\n", INT32(options->Count));
    auto* entries = static_cast<OPTION_ENTRY_RECORD*>(AllocateZeroedBuffer(count * sizeof(OPTION_ENTRY_RECORD) + 1));
    if (!entries) {
        FreeBuffer(list);
        return nullptr;
    }
    for (UINTN i = 0; i < count; i++) {
        entries[i].Type = OPTION_DATA_OPTION_ENTRY;
        entries[i].Index = UINT16(i);
        entries[i].ValueType = VALUE_TYPE_STRING;
        const UINT16 id = options->Entries[i].StringId;
        entries[i].Text = id != 0 && id != 0xFFFF ? GetHiiString(handle, id).Release() : nullptr;
    }
    list->Count = UINT8(count);
    list->Entries = entries;
    return list;
}

// A provider's list: the provider fills the payload's texts, and the record copies them (at
// most 32767: the option list counts its rows in 16 signed bits).
VOID* TextListOptionData(ITEM_RECORD* record) {
    auto* payload = static_cast<TEXT_LIST_PAYLOAD*>(record->Payload);
    if (!payload)
        return nullptr;
    INT32 fill = kTextListFill;
    if (payload->Provider)
        payload->Provider(record, &fill);
    constexpr UINTN kMostRows = 0x7FFF;
    const UINTN count = payload->Texts ? (payload->Count > kMostRows ? kMostRows : payload->Count) : 0;
    auto* list = static_cast<OPTION_LIST_RECORD*>(AllocateZeroedBuffer(sizeof(OPTION_LIST_RECORD)));
    auto* entries = static_cast<OPTION_ENTRY_RECORD*>(AllocateZeroedBuffer(count * sizeof(OPTION_ENTRY_RECORD) + 1));
    if (!list || !entries) {
        FreeBuffer(list);
        FreeBuffer(entries);
        return nullptr;
    }
    list->Type = OPTION_DATA_OPTION_LIST;
    for (UINTN i = 0; i < count; i++) {
        entries[i].Type = OPTION_DATA_OPTION_ENTRY;
        entries[i].Index = UINT16(i);
        entries[i].ValueType = VALUE_TYPE_STRING;
        entries[i].Text = payload->Texts[i] ? DuplicateString(payload->Texts[i]) : nullptr;
    }
    list->Count = UINT16(count);
    list->Entries = entries;
    return list;
}

VOID* ControlOptionData(ITEM_NODE* node, ITEM_RECORD* record) {
    const auto* control = static_cast<const SETUP_CONTROL*>(record->Payload);
    const UINT8* opcode = OpcodeOf(control);
    if (!opcode)
        return nullptr;
    if (record->Role == ITEM_ROLE_PROMPT)
        return control->ControlType == kControlPassword
                   ? NewTextLengthRange(GetQuestionMinimum(opcode), GetQuestionMaximum(opcode))
                   : nullptr;
    if (record->Role != ITEM_ROLE_VALUE)
        return nullptr;
    switch (control->ControlType) {
    case kControlOneOf:
        BuildOneOfOptionList(record);
        return record->OptionList ? NewOptionListRecord(record->OptionList->HiiHandle, record->OptionList) : nullptr;
    case kControlNumeric: {
        INT32 valueType = 0, optionType = 0;
        UINT8 mode = 0;
        if (!GetNumericTypes(control, &valueType, &optionType, &mode))
            return nullptr;
        return NewNumericRange(optionType, GetQuestionStorageWidth(opcode), GetQuestionMinimum(opcode),
                               GetQuestionMaximum(opcode), GetQuestionStep(opcode), mode);
    }
    case kControlPassword:
    case kControlString:
        return NewTextLengthRange(GetQuestionMinimum(opcode), GetQuestionMaximum(opcode));
    default:
        (void)node;
        return nullptr;
    }
}

// Appends a new node with a new record of class control to `parent`; null when memory runs
// out (nothing is left behind).
ITEM_NODE* NewControlNode(ITEM_NODE* parent, SETUP_CONTROL* control, ITEM_ROLE role) {
    auto* node = static_cast<ITEM_NODE*>(AllocateZeroedBuffer(sizeof(ITEM_NODE)));
    auto* record = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
    if (!node || !record) {
        FreeBuffer(node);
        FreeBuffer(record);
        return nullptr;
    }
    record->Class = ITEM_CLASS_CONTROL;
    record->Role = role;
    record->Payload = control;
    node->Record = record;
    node->DirtyLevel = DIRTY_REBUILD;
    if (parent)
        (void)AppendChildItem(parent, node);
    return node;
}

// The nodes of one question row, children first; its records through FreeItemTree.
VOID FreeRowNodes(ITEM_NODE* row) {
    FreeItemTree(row);
    ITEM_NODE* child = row->FirstChild;
    while (child) {
        ITEM_NODE* next = child->NextSibling;
        FreeBuffer(child);
        child = next;
    }
    FreeBuffer(row);
}

// The path of the page's parents and itself; `depth` counts the parent levels entered.
CHAR16* TitlePath(UINTN pageIndex, UINT8* depth) {
    if (pageIndex == 0)
        return nullptr;
    const SETUP_PAGE* page = GetSetupPage(pageIndex);
    if (!page)
        return nullptr;
    CHAR16* parentPath = nullptr;
    const UINTN parent = page->ParentPageIndex;
    if (parent != 0 && parent != 1 && parent != pageIndex && parent != gTabRootPageIndex && *depth < kMostTitleDepth) {
        (*depth)++;
        parentPath = TitlePath(parent, depth);
    }
    // STUB: the favourites mode of the advanced-mode frame is not built yet: a page without a
    // parent takes its own title, never the favourites page's.
    PoolPtr<CHAR16> title = page->HiiHandle != 0
                                ? GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(page->HiiHandle), page->TitleStringId)
                                : PoolPtr<CHAR16>();
    if (!parentPath)
        return title.Release();
    if (!title)
        return parentPath;
    CHAR16* joined = FormatPoolString(u"%s\\%s", parentPath, title.Get());
    FreeBuffer(parentPath);
    return joined;
}

bool SameBytes(const VOID* a, UINT32 aSize, const VOID* b, UINT32 bSize) {
    return aSize == bSize && (aSize == 0 || CompareBytes(a, b, aSize) == 0);
}

}  // namespace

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

// The range record (205) of a date, time or network address field (option type 111 on the
// node); null for any other role. The year takes the range the event handler clamps to, so
// that a year the box accepts is one the clock is set to (the design gave the box 1970 to
// 2999 and the clamp 1998 to 2097). The day ends with the edited record's month, 31 while
// there is none.
VOID* FieldRangeOptionData(ITEM_ROLE role) {
    UINT16 minimum = 0, maximum = 0;
    if (role >= ITEM_ROLE_YEAR && role <= ITEM_ROLE_SECOND) {
        const EFI_TIME* time = gDateTimeFieldRecord;
        switch (role - ITEM_ROLE_YEAR) {
        case 0: minimum = kSetupFirstYear, maximum = kSetupLastYear; break;
        case 1: minimum = 1, maximum = 12; break;
        case 2: minimum = 1, maximum = time ? DaysInMonth(time->Year, time->Month) : 31; break;
        case 3: maximum = 23; break;
        default: maximum = 59; break;
        }
    } else {
        maximum = FixedIpFieldMaximum(role);
        if (maximum == 0)
            return nullptr;
    }
    return NewNumericRange(OPTION_DATA_RANGE_I16, 2, minimum, maximum, 1, 0);
}

VOID* BuildItemOptionData(ITEM_NODE* node) {
    if (!node || !IsItemRecord(node->Record))
        return nullptr;
    ITEM_RECORD* record = node->Record;
    // The list popup's list, also while it stands for a question.
    if (node->OptionType == OPTION_DATA_OPTION_LIST && IsListPopupListNode(node))
        return BuildListPopupOptionData();
    if (record->Class == ITEM_CLASS_CONTROL)
        return record->Payload ? ControlOptionData(node, record) : nullptr;
    if (record->Class != ITEM_CLASS_GUI)
        return nullptr;
    if (node->OptionType == kOptionTypeField)
        return FieldRangeOptionData(record->Role);
    if (record->Role == ITEM_ROLE_SEARCH_QUERY)
        return NewTextLengthRange(0, 31);
    if (record->Role == ITEM_ROLE_EDIT_BOX_TEXT)
        return NewTextLengthRange(0, gEditBoxMaxLength);
    if (record->Role == ITEM_ROLE_TEXT_LIST && node->OptionType == OPTION_DATA_OPTION_LIST && node != gListPopup &&
        node->LayoutId != kListPopupListLayoutId)
        return TextListOptionData(record);
    // STUB: the option data of the memory-profile selector comes from a screen that is not
    // built yet.
    return nullptr;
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

BOOLEAN GetNumericTypes(const SETUP_CONTROL* control, INT32* outValueType, INT32* outOptionType, UINT8* outDisplayMode) {
    const UINT8* opcode = OpcodeOf(control);
    const UINTN width = opcode ? GetQuestionStorageWidth(opcode) : 0;
    UINT8 display = NUMBER_DISPLAY_HEX;  // a statement that is not NUMERIC counts as hexadecimal
    if (opcode && IfrOpcode(opcode) == EFI_IFR_NUMERIC_OP && IfrLength(opcode) > kNumericFlagsOffset) {
        const UINT8 flags = opcode[kNumericFlagsOffset] & kNumericDisplayMask;
        display = flags == 0x20 ? NUMBER_DISPLAY_HEX : flags == 0x10 ? NUMBER_DISPLAY_UNSIGNED : NUMBER_DISPLAY_SIGNED;
    }
    INT32 step = 0;
    switch (width) {
    case 1:
        step = 0;
        break;
    case 2:
        step = 1;
        break;
    case 4:
        step = 2;
        break;
    case 8:
        step = 3;
        break;
    default:
        return FALSE;
    }
    const bool signedDecimal = display == NUMBER_DISPLAY_SIGNED;
    *outValueType = (signedDecimal ? 110 : 101) + step;
    *outOptionType = (signedDecimal ? 204 : 208) + step;
    *outDisplayMode = display;
    return TRUE;
}

VOID SetQuestionValueNode(ITEM_NODE* node, const SETUP_CONTROL* control) {
    if (!node || !control)
        return;
    node->HasHandler = 0;
    auto set = [&](INT32 valueType, INT32 optionType, INT32 kind, INT32 objectId, BOOLEAN handler) {
        node->ValueType = valueType;
        node->OptionType = optionType;
        node->WidgetKind = kind;
        node->ObjectId = objectId;
        node->HasHandler = handler ? 1 : 0;
    };
    switch (control->ControlType) {
    case kControlRef:
    case kControlAction:
        set(VALUE_TYPE_STRING, OPTION_DATA_TEXT_LENGTH, WIDGET_KIND_STATIC_TEXT, 0x10002, TRUE);
        return;
    case kControlPromptLine:
        set(VALUE_TYPE_STRING, OPTION_DATA_TEXT_LENGTH, WIDGET_KIND_STATIC_TEXT, 0x10001, FALSE);
        return;
    case kControlText:
        set(VALUE_TYPE_STRING, 0, WIDGET_KIND_STATIC_TEXT, 0x10007, FALSE);
        return;
    // Date and time editors report their "Set" to the item handler, which sets the clock:
    // without a handler the row's editor would open and change nothing.
    case kControlDate:
        set(VALUE_TYPE_DATE, OPTION_DATA_TEXT_LENGTH, WIDGET_KIND_DATE_EDITOR, 0x1000F, TRUE);
        return;
    case kControlTime:
        set(VALUE_TYPE_TIME, OPTION_DATA_TEXT_LENGTH, WIDGET_KIND_TIME_EDITOR, 0x10010, TRUE);
        return;
    case kControlOneOf:
        set(VALUE_TYPE_STRING2, OPTION_DATA_OPTION_LIST, WIDGET_KIND_DROP_DOWN, kOneOfValueObjectId, TRUE);
        node->DirtyLevel = DIRTY_REBUILD;
        if (IsItemRecord(node->Record))
            BuildOneOfOptionList(node->Record);
        return;
    case kControlCheckbox:
        set(VALUE_TYPE_BOOLEAN, 0, WIDGET_KIND_TOGGLE_SWITCH, 0x10004, TRUE);
        node->DirtyLevel = DIRTY_REBUILD;
        return;
    case kControlNumeric: {
        INT32 valueType = 0, optionType = 0;
        UINT8 mode = 0;
        if (!GetNumericTypes(control, &valueType, &optionType, &mode))
            valueType = optionType = 0;
        set(valueType, optionType, WIDGET_KIND_EDIT_BOX, kEditValueObjectId, TRUE);
        return;
    }
    case kControlPassword:
        set(VALUE_TYPE_STRING3, OPTION_DATA_TEXT_LENGTH, WIDGET_KIND_EDIT_BOX, 0x1000C, TRUE);
        return;
    case kControlString:
        set(VALUE_TYPE_STRING, OPTION_DATA_TEXT_LENGTH, WIDGET_KIND_EDIT_BOX, kEditValueObjectId, TRUE);
        return;
    default:
        return;
    }
}

EFI_STATUS BuildQuestionRow(ITEM_NODE* controlList, SETUP_CONTROL* control) {
    if (!controlList || !control)
        return EFI_INVALID_PARAMETER;
    const SETUP_PAGE* page = GetSetupPage(control->PageIndex);
    const UINT16 formId = page ? page->FormId : 0;
    const UINT8 access = InitialAccessState(control);
    ITEM_NODE* row = NewControlNode(nullptr, control, ITEM_ROLE_QUESTION_ROW);
    if (!row)
        return EFI_OUT_OF_RESOURCES;
    row->WidgetKind = WIDGET_KIND_ROW_CONTAINER;
    row->ObjectId = RowObjectIdOf(control);
    row->HasHandler = 1;
    row->Record->AccessState = access;
    row->Record->RowCallback = ShowControlHelp;

    const UINT8* opcode = OpcodeOf(control);
    const bool subtitleStatement =
        control->ControlType == kControlSubtitle || (opcode && IfrOpcode(opcode) == EFI_IFR_SUBTITLE_OP);
    const bool reference = control->ControlType == kControlRef;
    if (reference) {
        ITEM_NODE* arrow = NewControlNode(row, control, 0);
        if (!arrow) {
            FreeRowNodes(row);
            return EFI_OUT_OF_RESOURCES;
        }
        arrow->WidgetKind = WIDGET_KIND_IMAGE_BOX;
        arrow->ObjectId = kRefArrowObjectId;
    }
    ITEM_NODE* prompt = NewControlNode(row, control, ITEM_ROLE_PROMPT);
    if (!prompt) {
        FreeRowNodes(row);
        return EFI_OUT_OF_RESOURCES;
    }
    BOOLEAN button = FALSE;
    prompt->ObjectId = PromptObjectIdOf(control, formId, &button);
    prompt->WidgetKind = button ? WIDGET_KIND_BUTTON : WIDGET_KIND_STATIC_TEXT;
    prompt->ValueType = VALUE_TYPE_STRING;
    prompt->OptionType = OPTION_DATA_TEXT_LENGTH;
    prompt->HasHandler = button ? 1 : 0;
    prompt->Record->AccessState = access;
    // A TEXT whose prompt reads exactly ":--:" is a separator line.
    bool separator = false;
    if (control->ControlType == kControlText && opcode && IfrOpcode(opcode) == EFI_IFR_TEXT_OP) {
        const PoolPtr<CHAR16> text = GetHiiString(HandleOf(control), OpcodeWord(opcode, kTextPromptOffset));
        separator = text && CompareStrings(text.Get(), u":--:") == 0;
    }
    if (separator) {
        prompt->ObjectId = kSeparatorObjectId;
        prompt->WidgetKind = WIDGET_KIND_SEPARATOR;
        prompt->ValueType = 0;
        prompt->OptionType = 0;
    }
    // Live values beside the overclocking pages' settings.
    if ((formId == kOverclockingFormId || formId == kDramTimingFormId) &&
        (control->ControlType == kControlOneOf || control->ControlType == kControlString) && opcode) {
        UINT8 answer = 0;
        if (AskLiveSettingValue(GetQuestionPromptId(opcode), &answer)) {
            TagOptionCountPrompt(prompt, answer);
            const UINT32 badges = answer < 4 ? UINT32(answer) + 1 : 1;
            for (UINT32 b = 0; b < badges; b++) {
                ITEM_NODE* badge = NewControlNode(row, control, ITEM_ROLE_LIVE_VALUE);
                auto* payload = static_cast<LIVE_VALUE_BADGE*>(AllocateZeroedBuffer(sizeof(LIVE_VALUE_BADGE)));
                if (!badge || !payload) {
                    FreeBuffer(payload);
                    if (badge)
                        badge->Record->Payload = nullptr;
                    FreeRowNodes(row);
                    return EFI_OUT_OF_RESOURCES;
                }
                *payload = {GetQuestionPromptId(opcode), formId, UINT8(answer < 4 ? b : answer), control};
                badge->Record->Payload = payload;
                badge->Record->AccessState = access;
                badge->Record->DisplayParameters[0] = badge->Record->DisplayParameters[1] = 3;
                badge->WidgetKind = WIDGET_KIND_LABELED_IMAGE;
                badge->ValueType = VALUE_TYPE_STRING;
                badge->ObjectId = answer < 4 ? kFirstBadgeObjectId + INT32(b)
                                             : (answer == 255 ? kVoltageBadgeObjectId : kCountBadgeObjectId);
            }
        }
    }
    if (!subtitleStatement && !separator && !reference && control->ControlType != kControlPassword) {
        ITEM_NODE* value = NewControlNode(row, control, ITEM_ROLE_VALUE);
        if (!value) {
            FreeRowNodes(row);
            return EFI_OUT_OF_RESOURCES;
        }
        value->Record->AccessState = access;
        value->Record->Digits = ValueDigitsOf(control);
        if (value->Record->Digits == 0 && control->ControlType == kControlOneOf && (control->Flags & kControlCallback) &&
            formId == kCallbackDigitsFormId)
            value->Record->DisplayParameters[0] = value->Record->DisplayParameters[1] = 3;
        SetQuestionValueNode(value, control);
        if (formId == kInformationFormId && control->ControlType == kControlText)
            value->ObjectId = 0x1001F;
    }
    (void)AppendChildItem(controlList, row);
    return EFI_SUCCESS;
}

VOID BuildOneOfOptionList(ITEM_RECORD* record) {
    if (!IsItemRecord(record) || record->Class != ITEM_CLASS_CONTROL || !record->Payload)
        return;
    const auto* control = static_cast<const SETUP_CONTROL*>(record->Payload);
    FreeOneOfOptionList(record->OptionList);
    record->OptionList = nullptr;
    auto* list = static_cast<ONE_OF_OPTION_LIST*>(AllocateZeroedBuffer(sizeof(ONE_OF_OPTION_LIST)));
    if (!list)
        return;
    list->HiiHandle = HandleOf(control);
    UINT16* ids = nullptr;
    UINT64* values = nullptr;
    UINTN count = 0;
    if (IsError(GetOneOfOptions(control, &list->HiiHandle, &ids, &values, &count)) || !ids || !values) {
        count = 0;
    }
    if (count > 0xFFFF)
        count = 0xFFFF;
    if (count) {
        list->Entries = static_cast<ONE_OF_OPTION_ENTRY*>(AllocateZeroedBuffer(count * sizeof(ONE_OF_OPTION_ENTRY)));
        if (list->Entries) {
            for (UINTN i = 0; i < count; i++)
                list->Entries[i] = {ids[i], values[i]};
            list->Count = UINT16(count);
        }
    }
    FreeBuffer(ids);
    FreeBuffer(values);
    record->OptionList = list;
}

CHAR16* BuildPageTitlePath(UINTN pageIndex) {
    UINT8 depth = 0;
    return TitlePath(pageIndex, &depth);
}

VOID MarkOptionListsForRebuild(ITEM_NODE* node) {
    for (; node; node = node->NextSibling) {
        if (node->OptionType != 0 && node->ObjectId == kOneOfValueObjectId)
            RaiseDirtyLevel(node, DIRTY_REBUILD);
        MarkOptionListsForRebuild(node->FirstChild);
    }
}

VOID MarkEditValuesForRebuild(ITEM_NODE* node) {
    for (; node; node = node->NextSibling) {
        if (node->OptionType != 0 && node->ObjectId == kEditValueObjectId) {
            RaiseDirtyLevel(node, DIRTY_REBUILD);
            RaiseDirtyLevel(node->Parent, DIRTY_TEXT);
        }
        MarkEditValuesForRebuild(node->FirstChild);
    }
}

VOID RefreshQuestionRow(ITEM_NODE* row, BOOLEAN withPrompts) {
    if (!row || !IsItemRecord(row->Record) || row->Record->Role != ITEM_ROLE_QUESTION_ROW)
        return;
    UINT8 state = row->Record->AccessState;
    GetItemAccessState(&state, row->Record);
    if (state != row->Record->AccessState) {
        row->Record->AccessState = state;
        RaiseDirtyLevel(row, DIRTY_REPAINT);
    }
    for (ITEM_NODE* child = row->FirstChild; child; child = child->NextSibling) {
        ITEM_RECORD* record = child->Record;
        if (!IsItemRecord(record))
            continue;
        if (record->AccessState != state) {
            record->AccessState = state;
            RaiseDirtyLevel(child, DIRTY_REPAINT);
        }
        if (record->Role != ITEM_ROLE_VALUE && !(withPrompts && record->Role == ITEM_ROLE_PROMPT))
            continue;
        VOID* value = nullptr;
        UINT32 size = 0;
        GetItemValue(record, &value, &size);
        if (!value)
            continue;  // no value: the node keeps the one it had
        if (!SameBytes(value, size, record->Value, record->ValueSize)) {
            FreePoolAndClear(&record->Value);
            record->Value = value;
            record->ValueSize = size;
            RaiseDirtyLevel(child, DIRTY_TEXT);
        } else {
            FreeBuffer(value);
            // The options may have changed under the same index.
            if (record->Role == ITEM_ROLE_VALUE && child->ObjectId == kOneOfValueObjectId)
                child->DirtyLevel = DIRTY_REBUILD;
        }
    }
}

ITEM_NODE* FindControlListNode(ITEM_NODE* node) {
    if (!node)
        return nullptr;
    if (IsItemRecord(node->Record) && node->Record->Role == ITEM_ROLE_CONTROL_LIST)
        return node;
    for (ITEM_NODE* child = node->FirstChild; child; child = child->NextSibling) {
        ITEM_NODE* found = FindControlListNode(child);
        if (!found)
            continue;
        CDrawNode* drawn = ItemDrawNode(found);
        if (!drawn || drawn->IsVisible())
            return found;
    }
    return nullptr;
}

VOID RefreshPageRows(ITEM_NODE* node) {
    if (node && IsItemRecord(node->Record) && node->Record->Role == ITEM_ROLE_PAGE)
        node = FindControlListNode(node);
    if (!node || !IsItemRecord(node->Record) || node->Record->Class != ITEM_CLASS_CONTROL)
        return;
    for (ITEM_NODE* row = node->FirstChild; row; row = row->NextSibling)
        RefreshQuestionRow(row, TRUE);
}

VOID RefreshAllScreens() {
    // STUB: the front page, the Boot Order page, the BBS menu and the tool screens are not
    // built yet: there is nothing to refresh but the current page, which its own event
    // handling refreshes.
}

VOID ShowPageNode(ITEM_NODE* pageTree, const SETUP_PAGE* page) {
    if (!pageTree || !page)
        return;
    gReturnScreen = pageTree;
    gCurrentPage = page->PageIndex;
    gReturnFocusRecord = IsItemRecord(pageTree->Record) ? pageTree->Record : nullptr;
    RefreshPageRows(pageTree->FirstChild);
    // STUB: repeated controls are rebuilt by the setup screens' page helpers, which are not
    // built yet.
    if (ITEM_NODE* tabs = FindItemById(pageTree->FirstChild, kPageTreeTabBarObjectId)) {
        for (ITEM_NODE* tab = tabs->FirstChild; tab; tab = tab->NextSibling) {
            const ITEM_RECORD* record = tab->Record;
            if (IsItemRecord(record) && record->Payload &&
                *static_cast<const UINT64*>(record->Payload) == UINT64(page->FormId)) {
                gReturnFocusRecord = tab->Record;
                break;
            }
        }
    }
    ShowItemTree(pageTree, gReturnFocusRecord);
}

EFI_STATUS ShowPageById(UINTN pageIndex) {
    // Pages of the advanced-mode frame open inside it.
    if (gAdvancedFrame != nullptr) {
        if (FindGuiPageByPageId(pageIndex) == nullptr)
            RenderSetupPages(pageIndex, pageIndex + 1);
        if (FindGuiPageByPageId(pageIndex) == nullptr)
            return EFI_NOT_FOUND;
        ShowSetupPage(pageIndex);
        return EFI_SUCCESS;
    }
    for (UINTN i = 0; i < gPageTreeCount && i < kMostPageTrees; i++) {
        if (gPageTreeRemoved[i] || !gPageTrees[i])
            continue;
        const ITEM_RECORD* record = gPageTrees[i]->Record;
        if (!IsItemRecord(record) || !record->Payload)
            continue;
        const auto* page = static_cast<const SETUP_PAGE*>(record->Payload);
        if (page->PageIndex == pageIndex && page->HiiHandle != kPagePlaceholderHandle) {
            ShowPageNode(gPageTrees[i], page);
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

VOID FreeQuestionRows(ITEM_NODE* controlList) {
    if (!controlList)
        return;
    ITEM_NODE* row = controlList->FirstChild;
    controlList->FirstChild = nullptr;
    while (row) {
        ITEM_NODE* next = row->NextSibling;
        FreeRowNodes(row);
        row = next;
    }
}
