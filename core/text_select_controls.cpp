// The choice controls: a one-of or check box (UI_POPUP_SEL) shows its option and opens a
// list to pick another; an ordered list shows its entries one per row and reorders them in
// its list with '+' and '-'.
#include "core/form_callbacks.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/question_options.h"
#include "core/text_controls.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "uefi/hii_ifr.h"

namespace {

// These casts rely on the object being at the very start of the control. StoreOption and
// StoreOrder depend on the same layout when they turn a UI_CONTROL pointer back into the larger
// type.
UI_POPUP_SEL* AsSelect(UI_OBJECT* object) { return reinterpret_cast<UI_POPUP_SEL*>(object); }
UI_ORDERED_LIST* AsOrdered(UI_OBJECT* object) { return reinterpret_cast<UI_ORDERED_LIST*>(object); }
UI_OBJECT* ObjectOf(UI_POPUP_LIST* list) { return &list->Popup.Base.Object; }

// Reads the visible options into the control's own list.
EFI_STATUS ReadOptions(UI_POPUP_SEL* select) {
    UI_CONTROL& base = select->Prompt.Base;
    // Passed by address, so the call may replace it. The result is kept with the options at the
    // end, because their string ids belong to that package list.
    EFI_HII_HANDLE handle = UiHiiHandle(base.Control().HiiHandle);
    UINT16* ids = nullptr;
    UINT64* values = nullptr;
    UINTN count = 0;
    UINT8 callback = 0;
    UINT16 questionId = 0;
    EFI_STATUS status = GetOneOfOptions(&base.Control(), &handle, &ids, &values, &count, &callback, &questionId);
    if (IsError(status)) {
        FreePoolAndClear(&ids);
        FreePoolAndClear(&values);
        return status;
    }
    if (count > 0xFFFF)
        count = 0xFFFF;
    // At least one entry is allocated, so that a question without visible options still gets a
    // buffer and null can only mean that memory ran out.
    auto* options = static_cast<UI_OPTION_ENTRY*>(AllocateZeroedBuffer((count ? count : 1) * sizeof(UI_OPTION_ENTRY)));
    if (options)
        for (UINTN i = 0; i < count; i++)
            options[i] = {ids[i], values[i]};
    FreePoolAndClear(&ids);
    FreePoolAndClear(&values);
    if (!options)
        return EFI_OUT_OF_RESOURCES;
    // The old options are released only once the new array is complete; a failure above leaves the
    // control with what it had.
    FreePoolAndClear(&select->Options);
    select->Options = options;
    select->OptionCount = UINT16(count);
    select->StringHandle = reinterpret_cast<UINT64>(handle);
    // A question without a callback leaves both fields as they were.
    if (callback) {
        select->HasCallback = 1;
        select->QuestionId = questionId;
    }
    return EFI_SUCCESS;
}

// Option values are held in 8 bytes, and FindCurrentOption reads the question into a UINT64. A
// wider storage would run past that variable, hence the cut.
UINTN StorageWidth(const UI_POPUP_SEL* select) {
    const UINTN width = GetQuestionStorageWidth(ControlOpcode(&select->Prompt.Base));
    return width > 8 ? 8 : width;
}

// The option whose value the question holds; 0 when none matches.
VOID FindCurrentOption(UI_POPUP_SEL* select) {
    const SETUP_CONTROL& record = select->Prompt.Base.Control();
    // Starts at zero because a narrow question fills only its low bytes; a 1-byte value of 2 must
    // compare equal to the 64-bit option value 2.
    UINT64 value = 0;
    // Set before the read, so a failed read also leaves the first option as the current one.
    select->Current = 0;
    if (IsError(ReadCachedValue(record.VariableIndex, GetControlStorageOffset(&record), StorageWidth(select), &value, FALSE)))
        return;
    for (UINT16 i = 0; i < select->OptionCount; i++)
        if (select->Options[i].Value == value) {
            // The first match wins when two options carry the same value.
            select->Current = i;
            return;
        }
}

// The caller owns the returned text and frees it; an index past the options gives null.
CHAR16* OptionText(const UI_POPUP_SEL* select, UINTN index) {
    if (index >= select->OptionCount)
        return nullptr;
    return GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(select->StringHandle), select->Options[index].StringId)
        .Release();
}

EFI_STATUS SelectDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (!object)
        return EFI_SUCCESS;
    UI_POPUP_SEL* select = AsSelect(object);
    // The open list goes first, since its own Destroy puts the saved screen back. The base Destroy
    // has to come last: with `free` set it may take the memory the fields above live in.
    if (select->List)
        (void)UiDestroy(ObjectOf(select->List), TRUE);  // puts the screen back; cannot fail
    select->List = nullptr;
    FreePoolAndClear(&select->Options);
    return gUiControlMethods.Destroy(object, free);
}

EFI_STATUS SelectInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    UI_POPUP_SEL* select = AsSelect(object);
    EFI_STATUS status = InitializePromptControl(&select->Prompt, record);
    if (IsError(status))
        return status;
    // The options are found through the control record that the prompt's initialization sets up,
    // and the current option can be looked up only after they are there.
    status = ReadOptions(select);
    if (IsError(status))
        return status;
    FindCurrentOption(select);
    return EFI_SUCCESS;
}

EFI_STATUS SelectDraw(UI_OBJECT* object) {
    UI_POPUP_SEL* select = AsSelect(object);
    // While the list is open it alone is drawn; the control's own row waits until the list is
    // closed.
    if (select->List)
        return ObjectOf(select->List)->Methods->Draw(ObjectOf(select->List));
    UI_CONTROL& base = select->Prompt.Base;
    UINTN state = 0;
    EFI_STATUS status = BeginControlDraw(&base, &state);
    // Only this status ends the draw. Any other one is kept and returned after the row has been
    // drawn.
    if (status == EFI_UNSUPPORTED)
        return status;
    const UINT8 attribute = ControlAttribute(&select->Prompt, state);
    // Limited to the control's width, because Width - valueColumn below is unsigned and would wrap
    // to a huge column count.
    const UINTN valueColumn = select->Prompt.ValueColumn < base.Width ? select->Prompt.ValueColumn : base.Width;
    DrawControlPrompt(&select->Prompt, valueColumn, attribute);
    CHAR16* text = OptionText(select, select->Current);
    CHAR16* value = FormatPoolString(u"[%s]", text ? text : u"");
    FreePoolAndClear(&text);
    DrawTextCut(base.Left + valueColumn, base.Top, base.Width - valueColumn, value, attribute, TRUE);
    FreePoolAndClear(&value);
    return status;
}

// Runs inside the list's HandleAction, so it only takes notes: SelectHandleAction and
// OrderedHandleAction close the list after that call has returned. The index is copied at once
// because `data` may point into the list, which is destroyed soon after. Null means cancel and
// leaves Chosen alone.
VOID ListReported(VOID* context, UI_OBJECT*, VOID* data) {
    UI_POPUP_SEL* select = static_cast<UI_POPUP_SEL*>(context);
    select->ListReported = 1;
    select->ListCancelled = data ? 0 : 1;
    if (data)
        select->Chosen = *static_cast<UINT16*>(data);
}

EFI_STATUS OpenList(UI_POPUP_SEL* select, UINT16 selection) {
    VOID* memory = nullptr;
    EFI_STATUS status = gUiPopupListMethods.Base.Create(&memory);
    if (IsError(status))
        return status;
    auto* list = static_cast<UI_POPUP_LIST*>(memory);
    UI_OBJECT* object = ObjectOf(list);
    // The list reads the question's options itself from the same record, in option mode, and saves
    // the screen as part of this call.
    status = object->Methods->Initialize(object, &select->Prompt.Base.Control());
    if (IsError(status)) {
        (void)UiDestroy(object, TRUE);
        return status;
    }
    // No wider than the value area, less the frame and the margins.
    const UINTN area = select->Prompt.Base.Width > select->Prompt.ValueColumn
                           ? select->Prompt.Base.Width - select->Prompt.ValueColumn
                           : 0;
    // With a width of 60 and the value column at 30 the area is 30, so the list gets at most 25
    // columns. An area under 15 would leave fewer than 10, and then the list keeps its own width.
    if (area > 5 && list->Popup.Base.Width > area - 5 && area - 5 >= 10)
        list->Popup.Base.Width = UINT16(area - 5);
    // Has to follow Initialize, which resets the selection to 0. An index beyond the list, such as
    // one remembered from a longer list, falls back to the first entry.
    list->Selection = selection < list->ItemCount ? selection : 0;
    (void)object->Methods->SetCallback(object, select, ListReported, nullptr);  // always succeeds
    // The control takes the list over only now that nothing can fail any more, so a non-null List
    // always means a list that is ready for Draw and HandleAction.
    select->List = list;
    select->ListReported = 0;
    select->ListCancelled = 0;
    select->Prompt.Base.State = kControlActive;
    return EFI_SUCCESS;
}

// Undoes what OpenList set: the list and the active state. It may be called with no list open.
VOID CloseList(UI_POPUP_SEL* select) {
    if (select->List)
        (void)UiDestroy(ObjectOf(select->List), TRUE);  // puts the screen back; cannot fail
    select->List = nullptr;
    select->Prompt.Base.State = 0;
}

// Stores option `index`; the control may be gone afterwards (null in *inOutControl).
EFI_STATUS StoreOption(UI_POPUP_SEL** inOutSelect, UINT16 index) {
    UI_POPUP_SEL* select = *inOutSelect;
    if (index >= select->OptionCount)
        return EFI_INVALID_PARAMETER;
    // Copied to a local before the report, because the control and its options may be gone by the
    // time ReportControlValue returns.
    UINT64 value = select->Options[index].Value;
    UI_CONTROL* control = &select->Prompt.Base;
    EFI_STATUS status = ReportControlValue(&control, &value, UINT32(StorageWidth(select)));
    *inOutSelect = reinterpret_cast<UI_POPUP_SEL*>(control);
    // The current option is read again from the cached value instead of being set to `index`, so
    // the row shows what the question holds after the report.
    if (control && !IsError(status))
        FindCurrentOption(*inOutSelect);
    return status;
}

// '+' and '-' on a boot-priority row: the value of the neighbouring entry of the cached order.
EFI_STATUS ReportNeighbour(UI_POPUP_SEL** inOutSelect, UINT16 value) {
    UI_CONTROL* control = &(*inOutSelect)->Prompt.Base;
    // The entries of these orders are 16-bit numbers, so exactly the two bytes of `value` are
    // reported.
    const EFI_STATUS status = ReportControlValue(&control, &value, 2);
    *inOutSelect = reinterpret_cast<UI_POPUP_SEL*>(control);
    if (control && !IsError(status))
        FindCurrentOption(*inOutSelect);
    return status;
}

EFI_STATUS StoreNeighbourPriority(UI_POPUP_SEL** inOutSelect, bool previous) {
    UI_POPUP_SEL* select = *inOutSelect;
    const SETUP_CONTROL& record = select->Prompt.Base.Control();
    UINTN size = 0;
    UINT8* order = CopyCachedVariable(record.VariableIndex, &size);
    if (!order)
        return EFI_NOT_FOUND;
    const UINTN offset = GetControlStorageOffset(&record);
    // The order is an array of 16-bit entries and the control stands for the one at its storage
    // offset. With offset 4 and a size of 8 bytes the slot is 2 of 4.
    const UINTN slot = offset / 2, count = size / 2;
    UINT16 value = 0;
    EFI_STATUS status = EFI_NOT_FOUND;
    // An offset beyond the cached variable, for instance after the order has become shorter, ends
    // as not found and nothing is stored.
    if (slot < count) {
        // From slot 2 of 4, '+' takes slot 1 at byte 2 and '-' slot 3 at byte 6. At either end the
        // neighbour is the slot itself, so its own value is reported.
        const UINTN neighbour = previous ? (slot ? slot - 1 : slot) : (slot + 1 < count ? slot + 1 : slot);
        MoveBytes(&value, order + 2 * neighbour, 2);
        status = EFI_SUCCESS;
    }
    FreePoolAndClear(&order);
    if (IsError(status))
        return status;
    return ReportNeighbour(inOutSelect, value);
}

// A slot of the legacy device order: the boot manager names the neighbour within the group
// the page shows.
EFI_STATUS StoreAdjacentBbsPriority(UI_POPUP_SEL** inOutSelect, bool previous) {
    UINT16 value = 0;
    // The byte offset is passed on as it is, not a slot number. SelectHandleAction checks that the
    // upcall exists before it comes here.
    RETURN_IF_ERROR(gCoreUpcalls.GetAdjacentBbsPriority(GetControlStorageOffset(&(*inOutSelect)->Prompt.Base.Control()),
                                                        previous ? TRUE : FALSE, &value));
    return ReportNeighbour(inOutSelect, value);
}

EFI_STATUS SelectHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_POPUP_SEL* select = AsSelect(object);
    if (select->List) {
        // No refresh happens while the list is open, so Current, which the choice is compared with
        // below, stays put.
        if (source->Kind == kUiActionKindTick)
            return EFI_UNSUPPORTED;
        EFI_STATUS status = ObjectOf(select->List)->Methods->HandleAction(ObjectOf(select->List), source);
        // An unsupported answer from the list, as it gives for a click, becomes success. The open
        // list is modal, and the event must not pass on to something else.
        if (!select->ListReported)
            return IsError(status) && status != EFI_UNSUPPORTED ? status : EFI_SUCCESS;
        // Choosing the option that is already current stores nothing and so reports no change.
        const bool chose = !select->ListCancelled && select->Chosen != select->Current;
        const UINT16 chosen = select->Chosen;
        // The choice has been copied out above, so nothing is read from the list after this line.
        CloseList(select);  // the list is destroyed here, never inside its own callback
        if (gTextApplication)
            gTextApplication->Redraw = 1;
        return chose ? StoreOption(&select, chosen) : EFI_SUCCESS;
    }
    const SETUP_CONTROL& record = select->Prompt.Base.Control();
    if (source->Kind == kUiActionKindTick) {
        EFI_STATUS status = CountRefresh(&select->Prompt.Base, &select->Prompt.RefreshCountdown, source);
        // A failed or unfinished countdown leaves Current as it is; after a refresh the value may
        // have changed, so the option is looked up again.
        if (!IsError(status))
            FindCurrentOption(select);
        return status;
    }
    // A control without focus or with a read-only question leaves keys and clicks to others.
    if (!select->Prompt.Base.Focus || (record.Flags & kControlReadOnly))
        return EFI_UNSUPPORTED;
    if (ActionActivates(&select->Prompt.Base, source, FALSE))
        return OpenList(select, select->Current);
    if (source->Kind != kUiActionKindKey)
        return EFI_UNSUPPORTED;
    const UINT32 code = GetPendingActionCode(source);
    if (code != UiActionIncrease && code != UiActionDecrease)
        return EFI_UNSUPPORTED;
    // In an order, '+' means a higher place, so it asks for the previous entry and '-' for the
    // following one.
    if (record.VariableIndex == kVariableIndexBootOrder || record.VariableIndex == kVariableIndexDriverOrder)
        return StoreNeighbourPriority(&select, code == UiActionIncrease);
    if (record.VariableIndex == kVariableIndexLegacyDevOrder && gCoreUpcalls.GetAdjacentBbsPriority)
        return StoreAdjacentBbsPriority(&select, code == UiActionIncrease);
    // Keeps the remainder below from dividing by zero. The steps wrap: with 4 options '+' goes
    // from 3 to 0, and '-' from 0 to (0 + 4 - 1) % 4 = 3. OptionCount is added first so that the
    // result cannot become negative.
    if (select->OptionCount == 0)
        return EFI_UNSUPPORTED;
    // Any other question (and the legacy order of a core without its boot manager) steps
    // through its options.
    const UINT16 next = code == UiActionIncrease ? UINT16((select->Current + 1) % select->OptionCount)
                                                 : UINT16((select->Current + select->OptionCount - 1) % select->OptionCount);
    return StoreOption(&select, next);
}

EFI_STATUS SelectGetControlHeight(UI_OBJECT* object, UI_OBJECT*, UINT16* outHeight) {
    UI_POPUP_SEL* select = AsSelect(object);
    // The prompt is wrapped one column short of the value column, which keeps a blank between the
    // two; the width never falls below 1.
    const UINTN column = select->Prompt.ValueColumn;
    *outHeight = PromptLineCount(&select->Prompt.Base, column > 1 ? column - 1 : 1);
    return EFI_SUCCESS;
}

// ---- Ordered list ----

// The bytes one entry takes in the stored order.
UINTN EntryWidth(const UI_POPUP_SEL* select) {
    const UINT32 variable = select->Prompt.Base.Control().VariableIndex;
    // Both orders hold 16-bit numbers whatever the question's options say. For other questions the
    // first option's type decides, and a width of 0 counts as 1 so that the sizes computed from it
    // stay usable.
    if (variable == kVariableIndexBootOrder || variable == kVariableIndexLegacyDevOrder)
        return 2;
    UINT8 type = 0, width = 1;
    GetFirstOptionValueType(&select->Prompt.Base.Control(), &type, &width);
    return width ? width : 1;
}

// MaxContainers exists only in the ordered-list opcode, so the opcode is checked before the cast
// pointer is read that way. For another opcode the number of options takes its place.
UINTN MaxContainers(const UI_POPUP_SEL* select) {
    const auto* opcode = reinterpret_cast<const EFI_IFR_ORDERED_LIST*>(ControlOpcode(&select->Prompt.Base));
    return opcode->Header.OpCode == EFI_IFR_ORDERED_LIST_OP ? opcode->MaxContainers : select->OptionCount;
}

// Puts the options in the order the question holds; options it does not name follow.
VOID OrderOptionsByStoredValue(UI_POPUP_SEL* select) {
    const UINTN width = EntryWidth(select), containers = MaxContainers(select);
    const SETUP_CONTROL& record = select->Prompt.Base.Control();
    // Nothing to order, and it avoids an allocation of zero bytes. On this path, without memory or
    // after a failed read, the options keep the order they have.
    if (containers == 0 || select->OptionCount == 0)
        return;
    auto* stored = static_cast<UINT8*>(AllocateZeroedBuffer(containers * width));
    if (!stored)
        return;
    if (!IsError(ReadCachedValue(record.VariableIndex, GetControlStorageOffset(&record), containers * width, stored, FALSE))) {
        UINT16 placed = 0;
        // Each stored value pulls its option forward to the next free place, and the options in
        // between move back by one in their old order. Options 1, 2, 3 with 3, 1, 0 stored become
        // 3, 1, 2: the 3 moves to the front, the 1 is already next, and the 0 matches nothing and
        // takes no place.
        for (UINTN c = 0; c < containers && placed < select->OptionCount; c++) {
            UINT64 value = 0;
            MoveBytes(&value, stored + c * width, width);
            // The search starts behind the options already placed, so a value stored twice does
            // not move the same option again.
            for (UINT16 i = placed; i < select->OptionCount; i++) {
                if (select->Options[i].Value != value)
                    continue;
                const UI_OPTION_ENTRY moved = select->Options[i];
                for (UINT16 k = i; k > placed; k--)
                    select->Options[k] = select->Options[k - 1];
                select->Options[placed++] = moved;
                break;
            }
        }
    }
    FreeBuffer(stored);
}

EFI_STATUS OrderedInitialize(UI_OBJECT* object, const SETUP_CONTROL* record) {
    UI_POPUP_SEL* select = AsSelect(object);
    EFI_STATUS status = InitializePromptControl(&select->Prompt, record);
    if (IsError(status))
        return status;
    status = ReadOptions(select);
    if (IsError(status))
        return status;
    // Works on the options just read, so it has to follow ReadOptions. The order of Options is the
    // state of this control; '+', '-' and dragging change it later.
    OrderOptionsByStoredValue(select);
    return EFI_SUCCESS;
}

EFI_STATUS OrderedDraw(UI_OBJECT* object) {
    UI_POPUP_SEL* select = AsSelect(object);
    if (select->List)
        return ObjectOf(select->List)->Methods->Draw(ObjectOf(select->List));
    UI_CONTROL& base = select->Prompt.Base;
    UINTN state = 0;
    EFI_STATUS status = BeginControlDraw(&base, &state);
    if (status == EFI_UNSUPPORTED)
        return status;
    const UINT8 attribute = ControlAttribute(&select->Prompt, state);
    const UINTN valueColumn = select->Prompt.ValueColumn < base.Width ? select->Prompt.ValueColumn : base.Width;
    // The whole area is cleared first, because with fewer entries than rows the remaining rows
    // would keep old text.
    UiFillTextRect(base.Left, base.Top, base.Width, base.Height ? base.Height : 1, attribute);
    CHAR16* prompt = ReadControlPrompt(&base);
    DrawTextCut(base.Left, base.Top, valueColumn, prompt ? prompt : u" ", attribute, FALSE);
    FreePoolAndClear(&prompt);
    const UINTN rows = base.Height ? base.Height : 1;
    // Entries beyond the control's height are left out; the open list can scroll to them.
    for (UINTN i = 0; i < select->OptionCount && i < rows; i++) {
        CHAR16* text = OptionText(select, i);
        CHAR16* entry = FormatPoolString(u"[%s]", text ? text : u"");
        FreePoolAndClear(&text);
        DrawTextCut(base.Left + valueColumn, base.Top + i, base.Width - valueColumn, entry, attribute, TRUE);
        FreePoolAndClear(&entry);
    }
    UiMarkRowsDirty(base.Top, base.Top + rows - 1);
    return status;
}

// The list shows the entries in the control's order.
EFI_STATUS ShowEntriesInOrder(UI_POPUP_SEL* select) {
    UI_POPUP_LIST* list = select->List;
    // The list's Initialize read the options in the question's own order. They are replaced with
    // the control's order, so that a list row and an Options index mean the same entry, as
    // SwapEntries and StoreOrder need. The new array is complete before the old one is freed.
    auto* ids = static_cast<UINT16*>(AllocateZeroedBuffer((select->OptionCount ? select->OptionCount : 1) * sizeof(UINT16)));
    if (!ids)
        return EFI_OUT_OF_RESOURCES;
    for (UINT16 i = 0; i < select->OptionCount; i++)
        ids[i] = select->Options[i].StringId;
    FreePoolAndClear(&list->OptionIds);
    list->OptionIds = ids;
    list->ItemCount = select->OptionCount;
    list->StringHandle = select->StringHandle;
    return EFI_SUCCESS;
}

// The stored form of the order: the entries' values, MaxContainers of them (the rest zero).
EFI_STATUS StoreOrder(UI_ORDERED_LIST** inOutList) {
    UI_POPUP_SEL* select = &(*inOutList)->Select;
    const UINTN width = EntryWidth(select);
    const UINTN containers = MaxContainers(select);
    const UINTN size = containers * width;
    if (size == 0)
        return EFI_SUCCESS;
    auto* bytes = static_cast<UINT8*>(AllocateZeroedBuffer(size));
    if (!bytes)
        return EFI_OUT_OF_RESOURCES;
    // With 4 containers of 2 bytes and 3 entries, 6 bytes are filled and the last 2 stay zero.
    // Entries beyond the containers are not stored. Copying the first `width` bytes of the 64-bit
    // value takes its low part, given little-endian storage.
    for (UINTN i = 0; i < containers && i < select->OptionCount; i++)
        MoveBytes(bytes + i * width, &select->Options[i].Value, width);
    UI_CONTROL* control = &select->Prompt.Base;
    EFI_STATUS status = ReportControlValue(&control, bytes, UINT32(size));
    // Freed only after the report, which reads from it. The control may be gone by now, so the
    // caller's pointer is set from what the report left.
    FreeBuffer(bytes);
    *inOutList = reinterpret_cast<UI_ORDERED_LIST*>(control);
    return status;
}

// Options and the open list's OptionIds are two copies of one order and have to change together;
// otherwise the list would show one order and StoreOrder would save another.
VOID SwapEntries(UI_POPUP_SEL* select, UINT16 a, UINT16 b) {
    const UI_OPTION_ENTRY entry = select->Options[a];
    select->Options[a] = select->Options[b];
    select->Options[b] = entry;
    if (select->List && select->List->OptionIds) {
        const UINT16 id = select->List->OptionIds[a];
        select->List->OptionIds[a] = select->List->OptionIds[b];
        select->List->OptionIds[b] = id;
    }
}

// '+' moves the selected entry of the open list up, '-' down, the selection with it;
// nothing moves past either end. FALSE when it could not move.
bool MoveSelectedEntry(UI_POPUP_SEL* select, bool up) {
    UI_POPUP_LIST* list = select->List;
    const UINT16 at = list->Selection;
    // Moving up fails at the first entry, moving down at the last. This also makes the loop in
    // DragEntry end.
    if (up ? at == 0 : at + 1 >= select->OptionCount)
        return false;
    const UINT16 to = up ? UINT16(at - 1) : UINT16(at + 1);
    // Changes the order in memory alone. It is stored when the list reports a choice, and a cancel
    // reads the stored order back.
    SwapEntries(select, at, to);
    list->Selection = to;
    return true;
}

// The entry of the open list drawn on a screen row (entries run from the row below the top
// border); the nearest end entry for a row above or below them.
UINT16 EntryAtRow(const UI_POPUP_LIST* list, UINT32 row, UINT16 count) {
    // Signed arithmetic, since a row above the list gives a negative distance. With Top 5 and
    // FirstVisible 3, row 6 is entry 3 and row 8 entry 5. Row 5, on the border, gives entry 2,
    // which is scrolled out of view, and row 2 gives -1, which becomes 0.
    const INT64 first = INT64(list->Popup.Base.Top) + 1;
    INT64 entry = INT64(list->FirstVisible) + (INT64(row) - first);
    if (entry < 0)
        entry = 0;
    if (entry >= count)
        entry = count ? count - 1 : 0;
    return UINT16(entry);
}

// The strict comparisons leave the frame out: with Left 10 and Width 20 the columns 11 to 28 count
// as inside, while 10 and 29 are the frame.
bool InsideList(const UI_POPUP_LIST* list, const UI_CLICK_DATA& click) {
    const UI_CONTROL& base = list->Popup.Base;
    return click.Column > base.Left && click.Column + 1 < UINT32(base.Left) + base.Width && click.Row > base.Top &&
           click.Row + 1 < UINT32(base.Top) + base.Height;
}

// The pointer over the open list. A press (20) on the selected entry takes hold of it; while
// it is held, the pointer moving (21) above or below it moves it there, one place at a time
// as '+' and '-' do; the release (22) lets go. A press on another entry selects it. Other
// clicks are taken and do nothing: the list is modal.
EFI_STATUS DragEntry(UI_ORDERED_LIST* ordered, const UI_ACTION_SOURCE* source) {
    UI_POPUP_SEL* select = &ordered->Select;
    UI_POPUP_LIST* list = select->List;
    const UI_CLICK_DATA& click = source->Data.Click;
    switch (GetPendingActionCode(source)) {
    case UiActionClick:
        // Cleared before the tests, so a press outside the entries also ends an earlier hold whose
        // release never arrived.
        ordered->Pressed = 0;
        if (!InsideList(list, click) || select->OptionCount == 0)
            break;
        if (EntryAtRow(list, click.Row, select->OptionCount) == list->Selection) {
            ordered->Pressed = 1;
            ordered->PressRow = click.Row;
        } else {
            list->Selection = EntryAtRow(list, click.Row, select->OptionCount);
        }
        break;
    case UiActionMouse21: {
        // Movement along the same row is ignored; only a change of row since the press or the last
        // move can shift the entry.
        if (!ordered->Pressed || click.Row == ordered->PressRow)
            break;
        const UINT16 target = EntryAtRow(list, click.Row, select->OptionCount);
        // Each pass brings the selection one place nearer to the target. From 1 to 4 it swaps 1
        // with 2, 2 with 3 and 3 with 4, so the entries passed over each move up one place and
        // keep their order among themselves.
        while (list->Selection != target && MoveSelectedEntry(select, target < list->Selection)) {
        }
        // The new row becomes the reference for the next movement, so a pointer resting there does
        // not move the entry again.
        ordered->PressRow = click.Row;
        break;
    }
    case UiActionMouse22: ordered->Pressed = 0; break;
    default: break;
    }
    return EFI_SUCCESS;
}

EFI_STATUS OrderedHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_ORDERED_LIST* ordered = AsOrdered(object);
    UI_POPUP_SEL* select = &ordered->Select;
    if (select->List) {
        if (source->Kind == kUiActionKindTick)
            return EFI_UNSUPPORTED;
        // The list itself would refuse a click, so clicks are handled here and become dragging or
        // selecting.
        if (source->Kind == kUiActionKindClick)
            return DragEntry(ordered, source);
        UI_POPUP_LIST* list = select->List;
        const UINT32 code = source->Kind == kUiActionKindKey ? GetPendingActionCode(source) : 0;
        // Taken before the list sees the key, because reordering has to change the control's
        // options as well as the list's rows.
        if (code == UiActionIncrease || code == UiActionDecrease) {
            (void)MoveSelectedEntry(select, code == UiActionIncrease);  // at an end nothing moves
            return EFI_SUCCESS;
        }
        EFI_STATUS status = ObjectOf(list)->Methods->HandleAction(ObjectOf(list), source);
        if (!select->ListReported)
            return IsError(status) && status != EFI_UNSUPPORTED ? status : EFI_SUCCESS;
        // Read before CloseList destroys the list. The next opening starts at this entry, and
        // OpenList checks it against the number of items.
        ordered->Remembered = list->Selection;
        ordered->Pressed = 0;
        const bool cancelled = select->ListCancelled;
        CloseList(select);
        if (gTextApplication)
            gTextApplication->Redraw = 1;
        if (cancelled) {
            // Needed because moves have already changed Options in memory although nothing was
            // stored.
            OrderOptionsByStoredValue(select);  // Esc puts the stored order back
            return EFI_SUCCESS;
        }
        return StoreOrder(&ordered);
    }
    if (source->Kind == kUiActionKindTick) {
        EFI_STATUS status = CountRefresh(&select->Prompt.Base, &select->Prompt.RefreshCountdown, source);
        if (!IsError(status))
            OrderOptionsByStoredValue(select);
        return status;
    }
    if (!select->Prompt.Base.Focus || (select->Prompt.Base.Control().Flags & kControlReadOnly) ||
        !ActionActivates(&select->Prompt.Base, source, FALSE))
        return EFI_UNSUPPORTED;
    // OpenList saves the screen and takes the list over, so a failure in the next step has to go
    // through CloseList to put everything back.
    EFI_STATUS status = OpenList(select, ordered->Remembered);
    if (IsError(status))
        return status;
    status = ShowEntriesInOrder(select);
    if (IsError(status)) {
        CloseList(select);
        return status;
    }
    // As wide as the widest entry and the frame around it.
    UINTN widest = 0;
    for (UINT16 i = 0; i < select->OptionCount; i++) {
        CHAR16* text = OptionText(select, i);
        const UINTN width = UiTextWidth(text);
        widest = width > widest ? width : widest;
        FreePoolAndClear(&text);
    }
    // OpenList may have narrowed the list to the value area. Here it is widened again: a widest
    // entry of 20 asks for 25 columns. If that would not be less than the screen width, the list
    // keeps the width it has.
    if (select->List->Popup.Base.Width < widest + 5 && widest + 5 < TextUiColumns())
        select->List->Popup.Base.Width = UINT16(widest + 5);
    gOrderedListEntryCount = select->OptionCount;
    return EFI_SUCCESS;
}

EFI_STATUS OrderedGetControlHeight(UI_OBJECT* object, UI_OBJECT*, UINT16* outHeight) {
    // One row per entry, and one row even for an empty list, to match what OrderedDraw fills.
    const UINT16 count = AsSelect(object)->OptionCount;
    *outHeight = count ? count : 1;
    return EFI_SUCCESS;
}

// The ordered list's slots 5 to 9 go to UI_POPUP_SEL's, whatever its table holds then.
EFI_STATUS ForwardSetCallback(UI_OBJECT* object, VOID* context, UI_CALLBACK callback, VOID* data) {
    // The table is read at each call and not copied at start-up, so a slot replaced in
    // gUiPopupSelMethods takes effect for ordered lists too.
    return gUiPopupSelMethods.SetCallback(object, context, callback, data);
}
EFI_STATUS ForwardSetFocus(UI_OBJECT* object, BOOLEAN focus) { return gUiPopupSelMethods.SetFocus(object, focus); }
EFI_STATUS ForwardSetPosition(UI_OBJECT* object, UINT16 column, UINT16 row) {
    return gUiPopupSelMethods.SetPosition(object, column, row);
}
EFI_STATUS ForwardSetDimensions(UI_OBJECT* object, UINT16 width, UINT16 height) {
    return gUiPopupSelMethods.SetDimensions(object, width, height);
}
EFI_STATUS ForwardSetAttributes(UI_OBJECT* object, UINT8 normal, UINT8 selected) {
    return gUiPopupSelMethods.SetAttributes(object, normal, selected);
}

}  // namespace

// The slots are matched by position, so their order must follow CONTROL_METHODS.
CONTROL_METHODS gUiPopupSelMethods = {
    CreateControlOf<sizeof(UI_POPUP_SEL), &gUiPopupSelMethods>, SelectDestroy, SelectInitialize, SelectDraw,
    SelectHandleAction, ParentSlots<&gUiControlMethods>::SetCallback, ControlSetFocus,
    ParentSlots<&gUiControlMethods>::SetPosition, ParentSlots<&gUiControlMethods>::SetDimensions,
    ParentSlots<&gUiControlMethods>::SetAttributes, SelectGetControlHeight,
};

// SelectDestroy serves this table too, because List and Options sit in the UI_POPUP_SEL at the
// start of an ordered list.
CONTROL_METHODS gUiOrderedListMethods = {
    CreateControlOf<sizeof(UI_ORDERED_LIST), &gUiOrderedListMethods>, SelectDestroy, OrderedInitialize, OrderedDraw,
    OrderedHandleAction, ForwardSetCallback, ForwardSetFocus, ForwardSetPosition, ForwardSetDimensions,
    ForwardSetAttributes, OrderedGetControlHeight,
};
