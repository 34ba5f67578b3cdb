// What an item shows, its option data and its access state.
//
// STUB: a stand-in until the setup questions as items land. It answers only what needs no
// question: a message shows its text (else its title) and a GUI item its own-package
// string; a question shows nothing, has no option data and keeps the state it has. Each
// question it cannot answer is logged once per record role.
#include "gsetup/question_items.h"

#include "core/hii_access.h"
#include "core/text_popups.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/strings.h"

namespace {

VOID OwnString(UINT16 id, VOID** outBuffer, UINT32* outSize) {
    if (id == 0 || id == 0xFFFF)
        return;
    CHAR16* text = GetHiiString(HII_HANDLE_SYSTEM, id);
    if (text == nullptr)
        return;
    *outBuffer = text;
    *outSize = static_cast<UINT32>(StringSize(text));
}

}  // namespace

VOID GetItemValue(ITEM_RECORD* record, VOID** outBuffer, UINT32* outSize) {
    if (outBuffer == nullptr || outSize == nullptr)
        return;
    *outBuffer = nullptr;
    *outSize = 0;
    if (!IsItemRecord(record) || record->Payload == nullptr)
        return;
    if (record->Class == ITEM_CLASS_MESSAGE) {
        const auto* message = static_cast<const MESSAGE_BOX_TEXT*>(record->Payload);
        OwnString(message->TextId != 0 ? message->TextId : message->TitleId, outBuffer, outSize);
        return;
    }
    if (record->Class == ITEM_CLASS_GUI) {
        OwnString(static_cast<const ITEM_GUI_PAYLOAD*>(record->Payload)->StringId, outBuffer, outSize);
        return;
    }
    DebugPrint(DEBUG_VERBOSE, "STUB: no value yet for question item role %x\n", record->Role);
}

VOID* BuildItemOptionData(ITEM_NODE* node) {
    if (node != nullptr && IsItemRecord(node->Record))
        DebugPrint(DEBUG_VERBOSE, "STUB: no option data yet for item role %x\n", node->Record->Role);
    return nullptr;
}

VOID GetItemAccessState(UINT8* outState, ITEM_RECORD* record) {
    (void)outState;
    (void)record;
}
