// The edit box's value <-> text conversions and its keys, from any bytes: a number of any
// numeric type shown in any format must read back as itself, the longest in-range text
// must fit the lengths the range gives, a step or a snap never leaves the range, any text
// either parses or is refused, and an edit box bound to the value and range takes any run
// of keys. Nothing may read or write outside a buffer.
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_state.h"
#include "toolkit/widgets/edit_box.h"
#include "toolkit/widgets/typed_value.h"

namespace {

constexpr UINT32 kNumericTypes[8] = {VALUE_TYPE_U8, VALUE_TYPE_U16, VALUE_TYPE_U32, VALUE_TYPE_U64,
                                     VALUE_TYPE_I8, VALUE_TYPE_I16, VALUE_TYPE_I32, VALUE_TYPE_I64};
constexpr UINT8 kFormats[3] = {NUMBER_DISPLAY_SIGNED, NUMBER_DISPLAY_UNSIGNED, NUMBER_DISPLAY_HEX};

// The value's text must read back as the widened value.
UINT64 CheckRoundTrip(const UINT8* bytes, UINT32 type, UINT8 format) {
    UINT64 widened = 0;
    ReadTypedNumber(bytes, type, &widened);
    PoolPtr<CHAR16> text = ValueToText(bytes, type, format, 8);
    if (!text)
        return widened;
    UINT64 back = 0;
    if (!ParseEditNumber(text.Get(), type, format, &back) || back != widened)
        abort();
    return widened;
}

UINTN TextLength(UINT64 value, UINT32 type, UINT8 format) {
    PoolPtr<CHAR16> text = ValueToText(&value, type, format, sizeof(value));
    return text ? StringLength(text.Get()) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware firmware;
    if (size < 2 + 32)
        return 0;
    const UINT32 type = kNumericTypes[data[0] % 8];
    const UINT8 format = kFormats[data[1] % 3];
    UINT8 record[32];
    memcpy(record, data + 2, sizeof(record));
    record[ValueTypeSize(type) == 8 ? 28 : ValueTypeSize(type) == 4 ? 14 : ValueTypeSize(type) == 2 ? 9 : 7] = format;
    const UINT8* rest = data + 34;
    const size_t restSize = size - 34;

    EDIT_NUMERIC_RANGE range;
    if (!ReadEditNumericRange(record, type, &range))
        abort();
    UINT16 shortest = 0, longest = 0;
    EditLengthsOfRange(type, format, range, &shortest, &longest);
    const UINT64 lowEnd = CheckRoundTrip(record + (ValueTypeSize(type) == 8 ? 8 : 4), type, format);
    const BOOLEAN ordered = IsEditValueInRange(lowEnd, type, range);
    // Both ends' texts fit the box; so does every value between them (its text is never
    // longer than the longer end's in a decimal or hexadecimal form of the same sign).
    if (ordered && (TextLength(range.Minimum, type, format) > longest || TextLength(range.Maximum, type, format) > longest))
        abort();

    if (restSize >= 8) {
        UINT8 value[8];
        memcpy(value, rest, sizeof(value));
        const UINT64 widened = CheckRoundTrip(value, type, format);
        if (IsEditValueInRange(widened, type, range)) {
            if (TextLength(widened, type, format) > longest)
                abort();
            for (BOOLEAN up : {TRUE, FALSE})
                if (!IsEditValueInRange(StepEditValue(widened, type, range, up), type, range))
                    abort();
            if (!IsEditValueInRange(SnapEditValueToStep(widened, type, range), type, range))
                abort();
        }
    }

    // Any text: parsed or refused; what parses shows and reads back the same.
    const size_t characters = restSize / 2 < 64 ? restSize / 2 : 64;
    CHAR16 text[65] = {};
    memcpy(text, rest, characters * 2);
    UINT64 parsed = 0;
    if (ParseEditNumber(text, type, format, &parsed)) {
        PoolPtr<CHAR16> shown = ValueToText(&parsed, VALUE_TYPE_U64, format == NUMBER_DISPLAY_SIGNED ? 0 : format, 8);
        UINT64 again = 0;
        if (shown && format != NUMBER_DISPLAY_SIGNED && (!ParseEditNumber(shown.Get(), VALUE_TYPE_U64, format, &again) || again != parsed))
            abort();
    }
    VOID* converted = nullptr;
    TextToValue(text, type, format, &converted);
    FreeBuffer(converted);

    // An edit box with this range, bound to the rest's first bytes, typed the rest at.
    CDrawNode* root = new CDrawNode(nullptr);
    auto* box = new CEditBox(root);
    box->Release();
    box->SetOptionDataType(204);
    box->SetOptionData(AllocateCopyBuffer(sizeof(record), record));
    box->SetValueType(type);
    UINT64 bound = 0;
    memcpy(&bound, rest, restSize < 8 ? restSize : 8);
    box->BindData(AllocateCopyBuffer(8, &bound), 8);
    GUI_STATE* state = GetGuiState();
    for (size_t i = 8; i + 1 < restSize && i < 8 + 2 * 200; i += 2) {
        state->Key.ScanCode = 0;
        state->Key.UnicodeChar = static_cast<CHAR16>(rest[i] < 0x80 ? rest[i] : '0' + rest[i] % 10);
        (void)box->OnKey(rest[i + 1] % 26);
        if (box->mLength > box->mMaximumLength)
            abort();
    }
    root->Release();
    ResetToolkit();
    return 0;
}
