// What an item shows and how it may be used, asked by the binding of the item trees: its
// value, its option data and its access state, each from the item's record.
#pragma once

#include "gsetup/item_tree.h"

// The value the item shows, as a new pool buffer owned by the caller (a UCS-2 text or a
// typed value); null and 0 when it shows none.
VOID GetItemValue(ITEM_RECORD* record, VOID** outBuffer, UINT32* outSize);
// The option data record of the node's option type (owned by the caller, which hands it to
// the widget); null when there is none.
VOID* BuildItemOptionData(ITEM_NODE* node);
// 0 normal, 1 greyed out, 2 hidden; *outState is left as the caller set it when the record
// has no condition to evaluate.
VOID GetItemAccessState(UINT8* outState, ITEM_RECORD* record);
