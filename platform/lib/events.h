// Events and protocol notifications over boot services.
#pragma once

#include "uefi/system_table.h"

// Installs the GUID with a null interface on a new handle and at once uninstalls it, which
// tells every RegisterProtocolNotify listener of that GUID.
EFI_STATUS NotifyProtocolListeners(const EFI_GUID* protocol);
// A timer event set to `trigger` in 100 ns units; with a notify function the event signals
// it at `tpl`. When the timer cannot be set the event is closed again.
EFI_STATUS CreateTimerEvent(EFI_EVENT* outEvent, EFI_EVENT_NOTIFY notify, VOID* context, EFI_TIMER_DELAY type,
                            UINT64 trigger, EFI_TPL tpl);
// Closes the event a variable holds and clears the variable; nothing for null.
VOID CloseEventAndClear(EFI_EVENT* event);
