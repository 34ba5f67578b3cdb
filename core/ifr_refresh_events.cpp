// Refresh events of the questions with a REFRESH_ID (core/ifr_walk.h).
#include "core/ifr_walk.h"

#include "core/form_callbacks.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"

REFRESH_EVENT_ENTRY* gRefreshEvents = nullptr;
UINT64 gRefreshEventCount = 0;

EFI_STATUS RegisterRefreshEvent(const SETUP_CONTROL* control, const EFI_GUID* group) {
    if (!control || !group)
        return EFI_INVALID_PARAMETER;
    // The event outlives the caller's record, which MakeControl keeps on its stack, so the handler
    // gets a pool copy as its context.
    auto* context = static_cast<SETUP_CONTROL*>(AllocateCopyBuffer(sizeof(SETUP_CONTROL), control));
    auto* grown = static_cast<REFRESH_EVENT_ENTRY*>(
        ReallocatePoolCopy(gRefreshEvents, UINTN(gRefreshEventCount) * sizeof(REFRESH_EVENT_ENTRY),
                           UINTN(gRefreshEventCount + 1) * sizeof(REFRESH_EVENT_ENTRY)));
    // Either allocation can fail alone. A grown array is kept even then; the count has not moved,
    // so its new slot stays unread until a later registration fills it.
    if (!context || !grown) {
        FreePoolAndClear(&context);
        if (grown)
            gRefreshEvents = grown;
        return EFI_OUT_OF_RESOURCES;
    }
    gRefreshEvents = grown;
    EFI_EVENT event = nullptr;
    const EFI_STATUS status =
        gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RefreshEventHandler, context, group, &event);
    if (IsError(status) || !event) {
        FreePoolAndClear(&context);
        return EFI_UNSUPPORTED;
    }
    gRefreshEvents[gRefreshEventCount++] = {event, context};
    return EFI_SUCCESS;
}

VOID CloseRefreshEvents(UINT64 hiiHandle) {
    // Compacts the list in place: `kept` never passes `i`, so a write lands only on an entry
    // already handled. With handles A, B, A and B closed, the third entry moves to slot 1. A
    // handle of 0 asks to close every entry.
    UINT64 kept = 0;
    for (UINT64 i = 0; i < gRefreshEventCount; i++) {
        REFRESH_EVENT_ENTRY& entry = gRefreshEvents[i];
        if (hiiHandle && entry.Context && entry.Context->HiiHandle != hiiHandle) {
            gRefreshEvents[kept++] = entry;
            continue;
        }
        // An event that could not be closed may still fire with its context: both stay.
        if (entry.Event && IsError(gBS->CloseEvent(entry.Event))) {
            gRefreshEvents[kept++] = entry;
            continue;
        }
        entry.Event = nullptr;
        FreePoolAndClear(&entry.Context);
    }
    gRefreshEventCount = kept;
    if (kept == 0)
        FreePoolAndClear(&gRefreshEvents);
}
