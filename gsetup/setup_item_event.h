// The one handler every item widget reports to: the widget's event context is its item
// record, the event record's first word the event code, the value the event's.
#pragma once

#include "uefi/base.h"

VOID SetupItemEventHandler(VOID* record, UINT32* event, VOID* value);
