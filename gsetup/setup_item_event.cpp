// The item event handler.
//
// STUB: a stand-in until the setup item event handler lands: it logs each event and runs
// only a question row's row callback (event 3), which the rows rely on to show their help.
#include "gsetup/setup_item_event.h"

#include "gsetup/item_tree.h"
#include "platform/lib/debug_print.h"

namespace {
constexpr UINT32 kRowEvent = 3;
}  // namespace

VOID SetupItemEventHandler(VOID* context, UINT32* event, VOID* value) {
    auto* record = static_cast<ITEM_RECORD*>(context);
    if (event == nullptr || !IsItemRecord(record))
        return;
    DebugPrint(DEBUG_VERBOSE, "STUB: item event %u of role %x not handled yet\n", *event, record->Role);
    if (*event == kRowEvent && record->Role == ITEM_ROLE_QUESTION_ROW && record->RowCallback != nullptr)
        record->RowCallback(record, value);
}
