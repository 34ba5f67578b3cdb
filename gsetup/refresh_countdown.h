// The periodic refresh of questions with a refresh interval: once a second the advanced-mode
// frame's tick counts each question's countdown down and reads a question that is due again
// (through its form driver's callback, or from its store), marking what changed.
#pragma once

#include "core/setup_tables.h"
#include "gsetup/item_tree.h"
#include "uefi/base.h"

// Seconds between two reads of the question; 0 when it is not refreshed. The setup-data
// image stores the refresh byte as seconds x 10 (x 5 for dates and times); the intake stores
// other drivers' REFRESH intervals as seconds x 5. A non-zero byte never gives less than a
// second.
UINT8 GetControlRefreshSeconds(const SETUP_CONTROL* control);

// One second of every countdown of the tree; *outChanged is set when a value was read again
// or an item needs its text again.
VOID TickRefreshCountdowns(ITEM_NODE* node, BOOLEAN* outChanged);

// The page of this form id holds a pointer-driven chart: its questions wait while a button
// is held.
constexpr UINT16 kPointerHeldFormId = 10013;
