/*
 * Wraps boot-services calls that come in pairs, so that a failed second step leaves no event
 * behind and closed events leave no stale pointer.
 */
#include "platform/lib/events.h"

#include "platform/lib/globals.h"

EFI_STATUS NotifyProtocolListeners(const EFI_GUID* protocol) {
    if (!protocol)
        return EFI_INVALID_PARAMETER;
    EFI_HANDLE handle = nullptr;
    // The null handle makes the firmware create a new one; removing its only protocol below makes
    // it vanish again.
    RETURN_IF_ERROR(gBS->InstallProtocolInterface(&handle, protocol, EFI_NATIVE_INTERFACE, nullptr));
    return gBS->UninstallProtocolInterface(handle, protocol, nullptr);
}

EFI_STATUS CreateTimerEvent(EFI_EVENT* outEvent, EFI_EVENT_NOTIFY notify, VOID* context, EFI_TIMER_DELAY type,
                            UINT64 trigger, EFI_TPL tpl) {
    // A notify type needs a function, so without one this is a plain timer to wait on or poll.
    UINT32 eventType = EVT_TIMER | (notify ? EVT_NOTIFY_SIGNAL : 0);
    EFI_STATUS status = gBS->CreateEvent(eventType, notify ? tpl : 0, notify, context, outEvent);
    if (IsError(status))
        return status;
    status = gBS->SetTimer(*outEvent, type, trigger);
    if (IsError(status)) {
        gBS->CloseEvent(*outEvent);
        *outEvent = nullptr;
    }
    return status;
}

VOID CloseEventAndClear(EFI_EVENT* event) {
    if (!event || !*event)
        return;
    gBS->CloseEvent(*event);
    *event = nullptr;
}
