#include "gsetup/question_items.h"

#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/question_options.h"
#include "gsetup/change_log/save_reset_dialog.h"
#include "gsetup/dialogs.h"
#include "gsetup/question_item_fields.h"
#include "gsetup/setup_item_event.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/widgets/typed_value.h"
#include "uefi/hii_ifr.h"

using namespace question_item_fields;

namespace {

// The offset of a NUMERIC's flags inside its opcode (after the 2-byte header and its
// question header).
constexpr UINTN kNumericFlagsOffset = 13;
constexpr UINT8 kNumericDisplayMask = 0x30;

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

}  // namespace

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
