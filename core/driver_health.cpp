/*
 * Turns what health-publishing drivers report into menu lines and acts on the line that is picked.
 * WriteDriverHealthControllerCount has to come first: it picks driver n, which sets
 * gHealthDriverHandle and gHealthDriverProtocol, and fills gControllerHealthList with that
 * driver's controllers and children. The controller texts and RunDriverHealthRepair then work on
 * this list, where the status kept in an entry decides which repair step runs.
 * GetDriverHealthEntryText stands apart: it finds its driver anew and leaves the shared state
 * alone.
 */
#include "core/driver_health.h"

#include "core/hii_access.h"
#include "core/upcalls.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "strings/string_ids.h"
#include "system/post_manager_protocol.h"
#include "uefi/protocol/component_name.h"

// Indexed by the health status value, so the order has to follow EFI_DRIVER_HEALTH_STATUS from 0
// (healthy) to 5 (reboot required). "Configuration Required" has 22 characters and with its
// terminator fills a row of 23.
const CHAR16 DRIVER_HEALTH_STATUS_TEXT[6][kDriverHealthStatusTextLength] = {
    u"Healthy", u"Repair Required", u"Configuration Required", u"Failed", u"Reconnect Required", u"Reboot Required",
};
// Entries stand in the order they were found, and that position is the index RunDriverHealthRepair
// takes. The list owns its entries, but not the handles in them.
CONTROLLER_HEALTH_ENTRY* gControllerHealthList = nullptr;
// This handle and the protocol below belong to the driver the list was built for. Queries on an
// entry go through them, so they have to change together with the list.
EFI_HANDLE gHealthDriverHandle = nullptr;
EFI_DRIVER_HEALTH_PROTOCOL* gHealthDriverProtocol = nullptr;

namespace {

// Without the non-volatile attribute the count is gone after a reset, and without run-time access
// the operating system does not see it.
constexpr UINT32 kCountAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINTN kLanguageCapacity = 32;
constexpr UINT8 kButtonsOk = 1, kButtonsOkCancel = 2;

// Found on first use by PostManager and kept until ResetDriverHealth.
POST_MANAGER_PROTOCOL* gHealthPostManager = nullptr;

// The status is another driver's answer, so a value past the table, such as 6, gives an empty text
// instead of reading beyond the last row.
const CHAR16* StatusText(UINT32 status) {
    return status < 6 ? DRIVER_HEALTH_STATUS_TEXT[status] : u"";
}

// The n-th driver-health handle and its protocol.
EFI_STATUS FindHealthDriver(UINTN n, EFI_HANDLE* outHandle, EFI_DRIVER_HEALTH_PROTOCOL** outProtocol) {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    // The handles are a snapshot in the firmware's order, so n means the same driver just as long
    // as no driver-health handle comes or goes between two calls.
    RETURN_IF_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&kDriverHealthProtocolGuid), nullptr, &count, &handles));
    // Stands when n is past the end: with 3 handles, n = 2 still finds a driver and n = 3 gives
    // EFI_NOT_FOUND.
    EFI_STATUS status = EFI_NOT_FOUND;
    if (n < count) {
        *outHandle = handles[n];
        status = gBS->HandleProtocol(handles[n], const_cast<EFI_GUID*>(&kDriverHealthProtocolGuid), reinterpret_cast<VOID**>(outProtocol));
        // Callers use the protocol without a null test of their own, so success with a null
        // interface is turned into an error here.
        if (!IsError(status) && !*outProtocol)
            status = EFI_NOT_FOUND;
    }
    (void)gBS->FreePool(handles);
    return status;
}

// The first code of a supported-languages list ("en-US;fr-FR" gives "en-US"), bounded.
VOID FirstLanguage(const CHAR8* languages, CHAR8 (&out)[kLanguageCapacity]) {
    UINTN i = 0;
    // The i + 1 keeps room for the terminator: at most 31 characters are copied and a longer code
    // is cut. A null list gives an empty string.
    for (; languages && languages[i] && languages[i] != ';' && i + 1 < kLanguageCapacity; i++)
        out[i] = languages[i];
    out[i] = 0;
}

// Null when the handle carries no Component Name 2 protocol; the callers then build a text from
// something else.
EFI_COMPONENT_NAME2_PROTOCOL* ComponentName(EFI_HANDLE handle) {
    EFI_COMPONENT_NAME2_PROTOCOL* name = nullptr;
    if (IsError(gBS->HandleProtocol(handle, const_cast<EFI_GUID*>(&kComponentName2ProtocolGuid), reinterpret_cast<VOID**>(&name))))
        return nullptr;
    return name;
}

POST_MANAGER_PROTOCOL* PostManager() {
    // A failed lookup leaves the pointer null, so the next call tries again; the POST manager may
    // be installed later.
    if (!gHealthPostManager)
        (void)gBS->LocateProtocol(const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), nullptr,
                                  reinterpret_cast<VOID**>(&gHealthPostManager));
    // A protocol without a MessageBox function counts as none, which lets callers call it after a
    // single null test.
    return gHealthPostManager && gHealthPostManager->MessageBox ? gHealthPostManager : nullptr;
}

// Asks with Ok and Cancel; true only for Ok.
bool Confirmed(UINT16 textId) {
    // Without a message box nobody can agree, so the answer is no and the caller leaves the
    // controller or the system alone.
    POST_MANAGER_PROTOCOL* postManager = PostManager();
    if (!postManager)
        return false;
    PoolPtr<CHAR16> title = GetHiiString(HII_HANDLE_SYSTEM, STR_DRIVER_HEALTH);
    PoolPtr<CHAR16> text = GetHiiString(HII_HANDLE_SYSTEM, textId);
    // Starts at a value that is no button, so a box that returns without writing its answer is not
    // taken for Ok, which is 0.
    UINT8 button = 0xFF;
    const EFI_STATUS status = postManager->MessageBox(title ? title.Get() : const_cast<CHAR16*>(u""),
                                                      text ? text.Get() : const_cast<CHAR16*>(u""), kButtonsOkCancel,
                                                      &button);
    return !IsError(status) && button == 0;
}

// One query of the entry: its status stored, its messages shown and the list freed; the
// form package it names, when asked.
EFI_STATUS QueryEntry(CONTROLLER_HEALTH_ENTRY* entry, EFI_HII_HANDLE* outForm) {
    EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
    VOID* messages = nullptr;
    EFI_HII_HANDLE form = nullptr;
    // Entry and protocol have to come from the same driver: the controller and child handles were
    // collected for gHealthDriverProtocol.
    const EFI_STATUS result = gHealthDriverProtocol->GetHealthStatus(gHealthDriverProtocol, entry->Controller, entry->Child,
                                                                     &status, &messages, &form);
    // A failed query leaves the old status in the entry, so a later repair still goes by the last
    // answer that was had.
    if (!IsError(result)) {
        entry->Status = status;
        if (messages)
            ShowDriverHealthMessages(static_cast<const EFI_DRIVER_HEALTH_HII_MESSAGE*>(messages));
    }
    // Freed after a failed query too, since the driver may have set the list before it gave up.
    // This comes after the messages are shown, because showing them reads the list.
    if (messages)
        (void)gBS->FreePool(messages);
    if (outForm)
        *outForm = IsError(result) ? nullptr : form;
    return result;
}

// Points the control's REF at the first page of the driver's form package.
VOID LeadToConfigurationForm(SETUP_CONTROL* control, EFI_HII_HANDLE form) {
    if (!control || !form)
        return;
    // Looks for the first page whose HII handle is the driver's form package. When no page has it,
    // the control keeps its old destination.
    const UINT32 count = GetPageCount();
    for (UINT32 p = 0; p < count; p++) {
        SETUP_PAGE* page = GetSetupPage(p);
        if (!page || page->HiiHandle != UINT64(UINTN(form)))
            continue;
        control->DestinationPageIndex = UINT16(p);
        page->Flags &= ~UINT32(1);
        // Makes the page a child of the one the control sits on, so that its parent is the page
        // the user came from.
        page->ParentPageIndex = control->PageIndex;
        return;
    }
}

// Walks index links from the head and gives null when the list is shorter, so an index from an
// outdated menu ends in no action rather than a bad pointer.
CONTROLLER_HEALTH_ENTRY* EntryAt(UINTN index) {
    CONTROLLER_HEALTH_ENTRY* entry = gControllerHealthList;
    for (UINTN i = 0; entry && i < index; i++)
        entry = entry->Next;
    return entry;
}

// Whether `agent` opened a protocol on `handle` with any of `attributes`; with `outChildren`
// the children it opened for (by child controller) are added to the list as well.
bool OpenedBy(EFI_HANDLE handle, EFI_HANDLE agent, UINT32 attributes) {
    EFI_GUID** guids = nullptr;
    UINTN guidCount = 0;
    if (IsError(gBS->ProtocolsPerHandle(handle, &guids, &guidCount)))
        return false;
    bool opened = false;
    for (UINTN g = 0; g < guidCount && !opened; g++) {
        EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* info = nullptr;
        UINTN infoCount = 0;
        // A protocol whose open information cannot be had is passed over; the agent may still show
        // up under another protocol of the handle.
        if (IsError(gBS->OpenProtocolInformation(handle, guids[g], &info, &infoCount)))
            continue;
        // Both loops stop at the first match, but the buffers are freed on the way out in either
        // case.
        for (UINTN i = 0; i < infoCount && !opened; i++)
            opened = info[i].AgentHandle == agent && (info[i].Attributes & attributes);
        (void)gBS->FreePool(info);
    }
    (void)gBS->FreePool(guids);
    return opened;
}

// The children the driver opened the controller for.
VOID AddChildren(EFI_HANDLE controller) {
    EFI_GUID** guids = nullptr;
    UINTN guidCount = 0;
    if (IsError(gBS->ProtocolsPerHandle(controller, &guids, &guidCount)))
        return;
    for (UINTN g = 0; g < guidCount; g++) {
        EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* info = nullptr;
        UINTN infoCount = 0;
        if (IsError(gBS->OpenProtocolInformation(controller, guids[g], &info, &infoCount)))
            continue;
        for (UINTN i = 0; i < infoCount; i++) {
            // An open record counts when this driver made it on behalf of a child; records of
            // other agents on the same controller are left out.
            if (info[i].AgentHandle != gHealthDriverHandle || !(info[i].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER))
                continue;
            EFI_HANDLE child = info[i].ControllerHandle;
            bool listed = false;
            // A driver may open several protocols of the controller for the same child. The pair
            // of controller and child is looked up first, so that the child gets one line and is
            // not queried again.
            for (CONTROLLER_HEALTH_ENTRY* e = gControllerHealthList; e && !listed; e = e->Next)
                listed = e->Controller == controller && e->Child == child;
            EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
            VOID* messages = nullptr;
            EFI_HII_HANDLE form = nullptr;
            // A child whose status cannot be had is not listed, the same rule
            // BuildControllerHealthList applies to controllers.
            if (!listed && !IsError(gHealthDriverProtocol->GetHealthStatus(gHealthDriverProtocol, controller, child,
                                                                           &status, &messages, &form)))
                (void)AddControllerHealthEntry(controller, child, status);  // without memory it is only not listed
            if (messages)
                (void)gBS->FreePool(messages);
        }
        (void)gBS->FreePool(info);
    }
    (void)gBS->FreePool(guids);
}

}  // namespace

CHAR16* GetDriverHealthEntryText(UINTN n) {
    EFI_HANDLE handle = nullptr;
    EFI_DRIVER_HEALTH_PROTOCOL* health = nullptr;
    if (IsError(FindHealthDriver(n, &handle, &health)))
        return nullptr;
    EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
    VOID* messages = nullptr;
    EFI_HII_HANDLE form = nullptr;
    // Null controller and child ask for the health of the driver as a whole. The messages are
    // dropped here, since this text is for a menu line; QueryEntry is what shows them.
    const EFI_STATUS queried = health->GetHealthStatus(health, nullptr, nullptr, &status, &messages, &form);
    if (messages)
        (void)gBS->FreePool(messages);
    CHAR16* name = nullptr;
    // Set just when the text was made by the device path upcall. A name from GetDriverName stays
    // the driver's and must not be freed.
    CHAR16* owned = nullptr;
    EFI_COMPONENT_NAME2_PROTOCOL* component = ComponentName(handle);
    if (component && component->GetDriverName) {
        // The driver is asked in the first language it lists itself, not in the one setup runs in,
        // so the request names a language it supports.
        CHAR8 language[kLanguageCapacity];
        FirstLanguage(component->SupportedLanguages, language);
        if (IsError(component->GetDriverName(component, language, &name)))
            name = nullptr;
    }
    if (!name) {
        EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
        if (gCoreUpcalls.DevicePathToDisplayText &&
            !IsError(gBS->HandleProtocol(handle, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), reinterpret_cast<VOID**>(&path))) &&
            path)
            name = owned = gCoreUpcalls.DevicePathToDisplayText(path);
    }
    if (!name)
        return FormatPoolString(u"Driver At Handle %lx", UINT64(UINTN(handle)));
    // Both branches make a new string, so the caller can free the result whatever the name came
    // from, and the device path text can go right after.
    CHAR16* line = IsError(queried) ? DuplicateString(name) : FormatPoolString(u"%s     %s", name, StatusText(status));
    FreePoolAndClear(&owned);
    return line;
}

CONTROLLER_HEALTH_ENTRY* AddControllerHealthEntry(EFI_HANDLE controller, EFI_HANDLE child, UINT32 status) {
    auto* entry = static_cast<CONTROLLER_HEALTH_ENTRY*>(AllocateZeroedBuffer(sizeof(CONTROLLER_HEALTH_ENTRY)));
    if (!entry)
        return nullptr;
    *entry = {controller, child, status, nullptr};
    // Walks pointers to links instead of entries, so an empty list needs no case of its own: tail
    // then points at the head itself. Appending keeps the indexes of earlier entries unchanged.
    CONTROLLER_HEALTH_ENTRY** tail = &gControllerHealthList;
    while (*tail)
        tail = &(*tail)->Next;
    *tail = entry;
    return entry;
}

// Appends to the list as it stands, so the caller empties it first, as
// WriteDriverHealthControllerCount does; otherwise the old entries would be counted again.
UINTN BuildControllerHealthList(UINTN n) {
    // Cleared before the search, so that after a failure the text and repair functions find no
    // protocol and do nothing.
    gHealthDriverHandle = nullptr;
    gHealthDriverProtocol = nullptr;
    if (IsError(FindHealthDriver(n, &gHealthDriverHandle, &gHealthDriverProtocol)))
        return 0;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    // Asks for all handles, because the protocol has no list of its controllers: they are
    // recognised by what the driver has opened.
    if (IsError(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles)))
        return 0;
    for (UINTN h = 0; h < count; h++) {
        if (!OpenedBy(handles[h], gHealthDriverHandle, EFI_OPEN_PROTOCOL_BY_DRIVER))
            continue;
        EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
        VOID* messages = nullptr;
        EFI_HII_HANDLE form = nullptr;
        if (!IsError(gHealthDriverProtocol->GetHealthStatus(gHealthDriverProtocol, handles[h], nullptr, &status, &messages,
                                                            &form)))
            (void)AddControllerHealthEntry(handles[h], nullptr, status);  // as above
        if (messages)
            (void)gBS->FreePool(messages);
        // Runs even when the controller's own query failed, so its children can be listed without
        // it.
        AddChildren(handles[h]);
    }
    (void)gBS->FreePool(handles);
    UINTN entries = 0;
    for (CONTROLLER_HEALTH_ENTRY* e = gControllerHealthList; e; e = e->Next)
        entries++;
    // Keeps the low 16 bits: 3 entries give 3, while 65537 would give 1.
    return entries & 0xFFFF;
}

EFI_STATUS WriteDriverHealthControllerCount(UINTN n) {
    FreeControllerHealthList();
    // A driver that cannot be found gives 0, and that is written as well, so the variable does not
    // keep the count of the driver shown before. The value is stored as 8 bytes.
    UINT64 count = BuildControllerHealthList(n);
    return gRT->SetVariable(u"DrvHealthCtrlCnt", &kDriverHealthCountGuid, kCountAttributes, sizeof(count), &count);
}

CHAR16* GetControllerHealthEntryText(CONTROLLER_HEALTH_ENTRY* entry) {
    if (!entry || !gHealthDriverProtocol)
        return nullptr;
    EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
    VOID* messages = nullptr;
    EFI_HII_HANDLE form = nullptr;
    const EFI_STATUS queried = gHealthDriverProtocol->GetHealthStatus(gHealthDriverProtocol, entry->Controller, entry->Child,
                                                                      &status, &messages, &form);
    if (messages)
        (void)gBS->FreePool(messages);
    if (IsError(queried))
        return nullptr;
    // Kept in the entry, so RunDriverHealthRepair acts on the status the user last saw in the
    // line.
    entry->Status = status;
    CHAR16* name = nullptr;
    EFI_COMPONENT_NAME2_PROTOCOL* component = ComponentName(gHealthDriverHandle);
    if (component && component->GetControllerName) {
        CHAR8 language[kLanguageCapacity];
        FirstLanguage(component->SupportedLanguages, language);
        if (IsError(component->GetControllerName(component, entry->Controller, entry->Child, language, &name)))
            name = nullptr;
    }
    // Without a name the handles identify the line; a controller's own entry prints its null child
    // as 0.
    if (!name)
        return FormatPoolString(u"Controller %lx Child %lx     %s", UINT64(UINTN(entry->Controller)),
                                UINT64(UINTN(entry->Child)), StatusText(status));
    return FormatPoolString(u"%s     %s", name, StatusText(status));
}

VOID ShowDriverHealthMessages(const EFI_DRIVER_HEALTH_HII_MESSAGE* list) {
    POST_MANAGER_PROTOCOL* postManager = PostManager();
    if (!list || !postManager)
        return;
    CHAR16* joined = DuplicateString(u"");
    // The list ends at a null HII handle, and the limit of 15 bounds the walk if that end is
    // missing. Entries skipped below still count towards the 15.
    for (UINTN i = 0; joined && i < kMaxHealthMessages && list[i].HiiHandle; i++) {
        if (list[i].StringId == 0xFFFF)
            continue;
        PoolPtr<CHAR16> text = GetHiiString(list[i].HiiHandle, list[i].StringId);
        // The longer string is built before the old one is freed, as it is made from it. If memory
        // runs out, joined becomes null, the loop ends and no box is shown.
        CHAR16* next = FormatPoolString(u"%s%s\n", joined, text ? text.Get() : u"");
        FreePoolAndClear(&joined);
        joined = next;
    }
    if (!joined)
        return;
    PoolPtr<CHAR16> title = GetHiiString(HII_HANDLE_SYSTEM, STR_DRIVER_HEALTH);
    UINT8 button = 0;
    (void)postManager->MessageBox(title ? title.Get() : const_cast<CHAR16*>(u""), joined, kButtonsOk, &button);
    FreePoolAndClear(&joined);
}

VOID RunDriverHealthRepair(SETUP_CONTROL* control, UINTN index) {
    CONTROLLER_HEALTH_ENTRY* entry = EntryAt(index);
    // Checked before any step, since without a POST manager neither the questions nor the driver's
    // messages could be shown.
    if (!entry || !gHealthDriverProtocol || !PostManager())
        return;
    EFI_HII_HANDLE form = nullptr;
    switch (entry->Status) {
    case EfiDriverHealthStatusRepairRequired:
        if (IsError(gHealthDriverProtocol->Repair(gHealthDriverProtocol, entry->Controller, entry->Child, nullptr)))
            return;
        // Repair may change the status, so the driver is asked again. The control is led to a form
        // just when the driver now wants configuration; any other outcome ends here with the new
        // status stored.
        if (IsError(QueryEntry(entry, &form)) || entry->Status != EfiDriverHealthStatusConfigurationRequired)
            return;
        LeadToConfigurationForm(control, form);
        return;
    case EfiDriverHealthStatusConfigurationRequired:
        // A successful query may still bring no form; LeadToConfigurationForm then leaves the
        // control as it is.
        if (!IsError(QueryEntry(entry, &form)))
            LeadToConfigurationForm(control, form);
        return;
    case EfiDriverHealthStatusReconnectRequired:
        // The null arguments of the disconnect below release every driver from the controller, and
        // the connect after it is recursive, so its children come back as well. The entry keeps
        // its old status until its text is asked for again.
        if (!Confirmed(STR_RECONNECT_CONTROLLER))
            return;
        (void)gBS->DisconnectController(entry->Controller, nullptr, nullptr);
        (void)gBS->ConnectController(entry->Controller, nullptr, nullptr, TRUE);
        return;
    case EfiDriverHealthStatusRebootRequired:
        if (!Confirmed(STR_REBOOT_SYSTEM))
            return;
        // Repairs that are still due are run for the whole list before the restart, going by the
        // stored statuses, and their results do not hold it up.
        for (CONTROLLER_HEALTH_ENTRY* e = gControllerHealthList; e; e = e->Next)
            if (e->Status == EfiDriverHealthStatusRepairRequired)
                (void)gHealthDriverProtocol->Repair(gHealthDriverProtocol, e->Controller, e->Child, nullptr);
        FreeControllerHealthList();
        gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
        return;
    default:  // healthy, failed: the status and its messages again
        (void)QueryEntry(entry, nullptr);
        return;
    }
}

VOID FreeControllerHealthList() {
    while (gControllerHealthList) {
        // The link is read before the entry is freed.
        CONTROLLER_HEALTH_ENTRY* next = gControllerHealthList->Next;
        FreeBuffer(gControllerHealthList);
        gControllerHealthList = next;
    }
}

// Drops the cached protocol pointers along with the list, so the next use looks them up afresh.
VOID ResetDriverHealth() {
    FreeControllerHealthList();
    gHealthDriverHandle = nullptr;
    gHealthDriverProtocol = nullptr;
    gHealthPostManager = nullptr;
}
