// Helpers of the graphical setup's tests that read a question row or drive its value widget.
#pragma once

#include <string>

#include "core/setup_tables.h"
#include "gsetup/item_tree.h"
#include "gsetup/question_items.h"
#include "gsetup/setup_item_event.h"
#include "platform/lib/memory.h"

// The prompt a row shows (its prompt item's text), empty for a row without one or none.
inline std::u16string PromptOf(ITEM_NODE* row) {
    for (ITEM_NODE* child = row ? row->FirstChild : nullptr; child; child = child->NextSibling)
        if (IsItemRecord(child->Record) && child->Record->Role == ITEM_ROLE_PROMPT) {
            VOID* value = nullptr;
            UINT32 size = 0;
            GetItemValue(child->Record, &value, &size);
            std::u16string prompt = value ? std::u16string(static_cast<const char16_t*>(value)) : u"";
            FreeBuffer(value);
            return prompt;
        }
    return u"";
}

// Event 9 of the question's value widget, as the widget sends it (a one-of's value is its
// option's index).
inline void SendValueEvent(SETUP_CONTROL* control, VOID* value) {
    ITEM_RECORD record = {ITEM_CLASS_CONTROL, ITEM_ROLE_VALUE, nullptr, control, 0, nullptr, 0, 0, 0, nullptr};
    if (control->ControlType == kControlOneOf)
        BuildOneOfOptionList(&record);
    UINT32 event = kItemEventActivate;
    SetupItemEventHandler(&record, &event, value);
    FreeOneOfOptionList(record.OptionList);
}
