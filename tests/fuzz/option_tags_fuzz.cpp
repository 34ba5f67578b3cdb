// Option texts from other drivers' strings: any UTF-16 run, cut into up to four options, read
// as colour tags and hidden tags, then shown by an option list and a drop-down bound to any
// index and driven by every key. Nothing may read past a text's terminator.
#include <vector>

#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "toolkit/gui_state.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/drop_down.h"
#include "toolkit/widgets/option_tags.h"

namespace {

// A pool string of exactly the characters given and its terminator, so that a read past
// it leaves the allocation.
CHAR16* PoolText(const std::vector<CHAR16>& characters) {
    auto* text = static_cast<CHAR16*>(AllocateZeroedBuffer((characters.size() + 1) * sizeof(CHAR16)));
    if (text != nullptr && !characters.empty())
        MoveBytes(text, characters.data(), characters.size() * sizeof(CHAR16));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware firmware;
    if (size < 2)
        return 0;
    const UINT16 index = data[0] & 0x07;
    const UINT8 useFixed = data[1] & 1;
    // Options are separated by a 0xFFFF unit, at most four.
    std::vector<std::vector<CHAR16>> texts(1);
    for (size_t at = 2; at + 1 < size; at += 2) {
        const CHAR16 unit = static_cast<CHAR16>(data[at] | data[at + 1] << 8);
        if (unit == 0xFFFF && texts.size() < 4)
            texts.emplace_back();
        else if (unit != 0)
            texts.back().push_back(unit);
    }
    for (const std::vector<CHAR16>& characters : texts) {
        CHAR16* text = PoolText(characters);
        OPTION_COLOUR_TAG colour;
        OPTION_HIDDEN_TAG hidden;
        if (ParseColourTag(text, &colour) && colour.Length != 0 && colour.Text[colour.Length - 1] == 0)
            __builtin_trap();  // the visible text never takes the terminator
        (void)IsTaggedOptionText(text);
        ParseHiddenTag(text, &hidden);
        if (hidden.Length > hidden.TextLength)
            __builtin_trap();
        FreeBuffer(text);
    }

    ResetToolkit();
    auto* root = new CDrawNode(nullptr);
    root->SetWidth(640);
    root->SetHeight(480);
    for (int widget = 0; widget < 2; widget++) {
        auto* record = static_cast<OPTION_LIST_RECORD*>(AllocateZeroedBuffer(sizeof(OPTION_LIST_RECORD)));
        auto* entries = static_cast<OPTION_ENTRY_RECORD*>(AllocateZeroedBuffer(texts.size() * sizeof(OPTION_ENTRY_RECORD)));
        for (size_t i = 0; i < texts.size(); i++) {
            entries[i] = {OPTION_DATA_OPTION_ENTRY, static_cast<UINT8>(i), VALUE_TYPE_STRING, PoolText(texts[i])};
        }
        record->Type = OPTION_DATA_OPTION_LIST;
        record->Count = static_cast<UINT8>(texts.size());
        record->Entries = entries;
        record->FixedDisplayText = useFixed ? PoolText(texts[0]) : nullptr;
        CWidget* target = widget == 0 ? static_cast<CWidget*>(new COptionList(root)) : new CDropDown(root);
        target->Release();
        target->SetOptionDataType(OPTION_DATA_OPTION_LIST);
        target->SetOptionData(record);
        target->SetValueType(106);
        target->BindData(AllocateCopyBuffer(sizeof(index), &index), sizeof(index));
        target->SetFocusable(1);
        target->SetState(WIDGET_STATE_NORMAL);
        static const UINT32 kActions[] = {3, 4, 5, 6, 18, 19, 10, 11, 9, 13, 7, 1, 2, 9, 4, 9};
        for (UINT32 action : kActions)
            (void)target->OnKey(action);
    }
    root->Release();
    ResetToolkit();
    return 0;
}
