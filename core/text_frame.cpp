// A frame of a text page: a rectangle of the layout table holding control objects one under
// the other. It lays them out by their heights, scrolls to keep the focused one in view with a
// scroll bar at its right, and moves the focus with up, down, page up, page down, Home and End.
#include "core/condition_state.h"
#include "core/text_app.h"
#include "core/text_controls.h"
#include "core/text_hot_keys.h"
#include "platform/lib/memory.h"

// Manages one rectangle of a text page: it creates the controls in it, places and draws them, and
// passes keys and timer ticks on to them. Initialize copies the layout row, and the controls are
// then added one at a time. FirstVisible, LastVisible and CurrentControl link the parts: key
// handling moves the focus and the first visible control, and the next draw works out the places
// and the last visible control again. Main frames scroll and hold a focus that their keys move,
// while other frames keep fixed places and offer a key to their controls in turn. PageIndex has to
// be set before Initialize, which decides by it whether the frame gets a line for clearing itself.
UINT32 gScrollThumbFirstRow = 0;
// Both thumb rows are inclusive screen rows. Drawing a scroll bar sets them, and erasing the bar
// leaves the last values in place.
UINT32 gScrollThumbLastRow = 0;

namespace {

constexpr UINT8 kScrollBarAttribute = 0x71;

UI_FRAME* AsFrame(UI_OBJECT* object) { return reinterpret_cast<UI_FRAME*>(object); }
// An index past the end gives null, and so does a negative one cast to UINTN, so callers test the
// result and not the index.
UI_CONTROL* ControlAt(UI_FRAME* frame, UINTN index) {
    return index < frame->ControlCount ? reinterpret_cast<UI_CONTROL*>(frame->Controls[index]) : nullptr;
}
// The two halves are simply ORed, so the layout row must hold the background already shifted to
// its place in the attribute.
UINT8 FrameAttribute(const UI_FRAME* frame) { return UINT8(frame->Layout.Foreground | frame->Layout.Background); }
// A border takes one row at the top and one at the bottom. A bordered frame of height 2 or less
// has 0 usable rows; a plain subtraction would wrap to a huge number.
UINTN UsableRows(const UI_FRAME* frame) {
    return frame->Layout.Border ? (frame->Layout.Height > 2 ? frame->Layout.Height - 2 : 0) : frame->Layout.Height;
}
UINTN FirstRow(const UI_FRAME* frame) { return frame->Layout.Top + (frame->Layout.Border ? 1 : 0); }

// Grayed-out controls count as shown: they take up rows and are drawn, though AcceptsFocus turns
// them down.
bool Shown(UI_CONTROL* control) {
    const UINTN state = ControlDrawState(control);
    return state == kConditionNormal || state == kConditionGrayedOut;
}

// The height is 1 when the control has no height method, or when the method fails or reports 0. A
// control taller than the frame is cut to the usable rows, since LayOut could never fit it
// otherwise: 30 rows in a frame of 18 count as 18.
UINTN HeightOf(UI_FRAME* frame, UI_CONTROL* control) {
    UINT16 height = 1;
    if (control->Object.Methods->GetControlHeight &&
        IsError(control->Object.Methods->GetControlHeight(&control->Object, &frame->Object, &height)))
        height = 1;
    const UINTN rows = UsableRows(frame);
    if (height == 0)
        height = 1;
    return height > rows && rows ? rows : height;
}

EFI_STATUS FrameCreate(VOID** inOutObject) {
    EFI_STATUS status = AllocateUiObject(inOutObject, sizeof(UI_FRAME));
    if (IsError(status))
        return status;
    status = gUiObjectMethods.Create(inOutObject);
    if (IsError(status))
        return status;
    auto* frame = static_cast<UI_FRAME*>(*inOutObject);
    // Set after the base Create, so that the frame's own table is the one that stays.
    frame->Object.Methods = reinterpret_cast<CONTROL_METHODS*>(&gUiFrameMethods);
    // -1 means that no control has the focus; 0 would name the first control.
    frame->CurrentControl = -1;
    return EFI_SUCCESS;
}

// The controls go before the array that lists them. The base Destroy comes last because it is
// given the free flag, so the frame must not be touched after it.
EFI_STATUS FrameDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (!object)
        return EFI_SUCCESS;
    UI_FRAME* frame = AsFrame(object);
    for (UINT32 i = 0; frame->Controls && i < frame->ControlCount; i++)
        (void)UiDestroy(frame->Controls[i], TRUE);  // a control's Destroy cannot fail
    FreePoolAndClear(&frame->Controls);
    FreePoolAndClear(&frame->BlankLine);
    FreePoolAndClear(&frame->Positions);
    frame->ControlCount = 0;
    return gUiObjectMethods.Destroy(object, free);
}

EFI_STATUS FrameInitialize(UI_OBJECT* object, const VOID* record) {
    if (!record)
        return EFI_INVALID_PARAMETER;
    UI_FRAME* frame = AsFrame(object);
    MoveBytes(&frame->Layout, record, sizeof(FRAME_LAYOUT_ROW));
    // Frames of page 0 get no blank line, and FrameDraw then skips clearing their rectangle.
    if (frame->PageIndex != 0) {
        const UINTN width = frame->Layout.Width;
        // One character more than the width: the buffer is zeroed and the loop fills just the
        // width, so the last character stays as the terminator. A width of 80 takes 81 characters.
        frame->BlankLine = static_cast<CHAR16*>(AllocateZeroedBuffer((width + 1) * sizeof(CHAR16)));
        if (!frame->BlankLine)
            return EFI_OUT_OF_RESOURCES;
        for (UINTN i = 0; i < width; i++)
            frame->BlankLine[i] = u' ';
    }
    return EFI_SUCCESS;
}

// Grows the control and position arrays by one entry.
EFI_STATUS GrowControls(UI_FRAME* frame) {
    // ControlCount is left alone here; FrameAddControl raises it once the new entry is filled. If
    // either allocation fails, the count still describes the valid entries.
    const UINTN count = frame->ControlCount;
    auto* controls = static_cast<UI_OBJECT**>(
        ReallocatePoolCopy(frame->Controls, count * sizeof(UI_OBJECT*), (count + 1) * sizeof(UI_OBJECT*)));
    if (!controls)
        return EFI_OUT_OF_RESOURCES;
    // Stored before the second allocation, so that a failure there leaves the frame holding the
    // current array.
    frame->Controls = controls;
    auto* positions = static_cast<UINT16(*)[2]>(
        ReallocatePoolCopy(frame->Positions, count * sizeof(UINT16[2]), (count + 1) * sizeof(UINT16[2])));
    if (!positions)
        return EFI_OUT_OF_RESOURCES;
    frame->Positions = positions;
    frame->Controls[count] = nullptr;
    return EFI_SUCCESS;
}

EFI_STATUS FrameAddControl(UI_OBJECT* object, const VOID* record) {
    UI_FRAME* frame = AsFrame(object);
    const auto* control = static_cast<const SETUP_CONTROL*>(record);
    if (!control)
        return EFI_INVALID_PARAMETER;
    const CONTROL_TYPE_ENTRY* entry = FindControlTypeEntry(control->ControlType);
    // A type without an entry adds nothing to the frame. Locked controls are counted, so the frame
    // still knows how many were left out.
    if (!entry) {
        if (control->ControlType == kControlLocked)
            frame->SkippedCount++;
        return EFI_UNSUPPORTED;
    }
    // The arrays grow before the control is made, so a finished control always has a slot and
    // running out of memory here leaves nothing to undo.
    EFI_STATUS status = GrowControls(frame);
    if (IsError(status))
        return status;
    VOID* memory = nullptr;
    status = entry->Methods->Create(&memory);
    if (IsError(status))
        return status;
    UI_OBJECT* created = static_cast<UI_OBJECT*>(memory);
    // The callback goes in before Initialize, so it is already in place while the control reads
    // its record.
    if (entry->InstallCallback)
        (void)created->Methods->SetCallback(created, frame, entry->FrameCallback, entry->Record);  // always succeeds
    status = created->Methods->Initialize(created, control);
    // The control is not in the array yet, so FrameDestroy would not find it; it has to be
    // destroyed here.
    if (IsError(status)) {
        (void)UiDestroy(created, TRUE);
        return status;
    }
    auto* base = reinterpret_cast<UI_CONTROL*>(created);
    const UINTN margin = gTextAppLayout.ControlMargin;
    const bool menuBar = control->ControlType == kControlMenuBar;
    // Outside the menu bar the margin is kept free at the left and two columns at the right. A
    // frame 80 wide with a margin of 2 gives 76 columns; one too narrow gives 1 instead of
    // wrapping below zero.
    const UINTN width = menuBar ? frame->Layout.Width
                                : (frame->Layout.Width > margin + 2 ? frame->Layout.Width - margin - 2 : 1);
    (void)created->Methods->SetDimensions(created, UINT16(width), 1);  // a text block without memory keeps no blank line
    base->FrameKind = frame->Layout.FrameType;
    const UINT32 index = frame->ControlCount;
    const UINT16 left = UINT16(frame->Layout.Left + (menuBar ? 0 : margin));
    // A first guess of one row per control, hidden ones included. In a main frame LayOut replaces
    // it at the next draw by the real heights.
    const UINT16 top = UINT16(FirstRow(frame) + index);
    (void)created->Methods->SetPosition(created, left, top);  // stores the two
    frame->Positions[index][0] = left;
    frame->Positions[index][1] = top;
    frame->Controls[index] = created;
    frame->ControlCount++;
    // The last control that fits, by the heights known so far.
    UINTN rows = 0;
    // Hidden controls are counted here too, unlike in LayOut; FrameDraw sets LastVisible anew.
    frame->LastVisible = frame->FirstVisible;
    for (UINT32 i = frame->FirstVisible; i < frame->ControlCount; i++) {
        rows += HeightOf(frame, ControlAt(frame, i));
        if (rows > UsableRows(frame))
            break;
        frame->LastVisible = i;
    }
    return EFI_SUCCESS;
}

// Lays the shown controls out from the first visible one; the index of the last that fits.
UINTN LayOut(UI_FRAME* frame, UINTN* outContentRows) {
    const UINTN margin = frame->Layout.FrameType == kFrameMenuBar ? 0 : gTextAppLayout.ControlMargin;
    // Starting at FirstVisible gives the caller a usable index even when no control fits.
    UINTN row = 0, last = frame->FirstVisible, content = 0;
    bool full = false;
    for (UINT32 i = 0; i < frame->ControlCount; i++) {
        UI_CONTROL* control = ControlAt(frame, i);
        if (!control || !Shown(control))
            continue;
        const UINTN height = HeightOf(frame, control);
        // Added before the tests below, so the total covers the shown controls above and below the
        // view as well; the scroll bar needs it.
        content += height;
        if (i < frame->FirstVisible || full)
            continue;
        // Once a control does not fit, later ones are not placed even if they are shorter, which
        // keeps the order without gaps. With 10 usable rows and heights 4, 4, 3 and 1, the first
        // two are placed, the third would end at row 11, and the fourth is left out too: the
        // result is index 1 with 12 content rows.
        if (row + height > UsableRows(frame)) {
            full = true;
            continue;
        }
        const UINTN width = frame->Layout.FrameType == kFrameMenuBar
                                ? frame->Layout.Width
                                : (frame->Layout.Width > margin + 2 ? frame->Layout.Width - margin - 2 : 1);
        (void)control->Object.Methods->SetDimensions(&control->Object, UINT16(width), UINT16(height));  // keeps the old line without memory
        (void)control->Object.Methods->SetPosition(&control->Object, UINT16(frame->Layout.Left + margin),
                                                   UINT16(FirstRow(frame) + row));
        frame->Positions[i][0] = control->Left;
        frame->Positions[i][1] = control->Top;
        row += height;
        last = i;
    }
    *outContentRows = content;
    return last;
}

// Whether a control takes the focus is found by trying: it is given the focus and, if it agrees,
// loses it again at once. Callers then set it for good through MoveFocusTo.
bool AcceptsFocus(UI_CONTROL* control) {
    if (!control || !Shown(control) || ControlDrawState(control) != kConditionNormal)
        return false;
    // A control that has the focus already is not tried, since the trial would end by taking the
    // focus away.
    if (control->Focus)
        return true;
    if (IsError(control->Object.Methods->SetFocus(&control->Object, TRUE)))
        return false;
    (void)control->Object.Methods->SetFocus(&control->Object, FALSE);  // losing it cannot be refused
    return true;
}

// The old control loses the focus before the new one gets it, so two never hold it together. An
// index of -1 leaves the frame without a focused control.
VOID MoveFocusTo(UI_FRAME* frame, INT32 index) {
    UI_CONTROL* current = frame->CurrentControl >= 0 ? ControlAt(frame, UINTN(frame->CurrentControl)) : nullptr;
    if (current && frame->CurrentControl != index)
        (void)current->Object.Methods->SetFocus(&current->Object, FALSE);  // losing it cannot be refused
    frame->CurrentControl = index;
    if (UI_CONTROL* next = index >= 0 ? ControlAt(frame, UINTN(index)) : nullptr)
        (void)next->Object.Methods->SetFocus(&next->Object, TRUE);  // it accepted just before
}

// The next control from `from` in `step` direction that takes the focus, wrapping; -1 none.
INT32 FindFocusable(UI_FRAME* frame, INT32 from, INT32 step) {
    // The loop runs up to count steps, so `from` itself is tried last and a lone focusable control
    // is found again. Adding count corrects C++'s negative remainder: with 5 controls, from 0 and
    // step -1, the first index tried is 4. Starting at -1 with step 1 begins at control 0, and an
    // empty frame never reaches the division.
    const INT32 count = INT32(frame->ControlCount);
    for (INT32 n = 1; n <= count; n++) {
        const INT32 i = ((from + step * n) % count + count) % count;
        if (AcceptsFocus(ControlAt(frame, UINTN(i))))
            return i;
    }
    return -1;
}

// Scrolls so that the current control is in view.
VOID KeepCurrentInView(UI_FRAME* frame) {
    if (frame->CurrentControl < 0)
        return;
    const UINT32 current = UINT32(frame->CurrentControl);
    // A control above the view becomes its first one.
    if (current < frame->FirstVisible) {
        frame->FirstVisible = current;
        return;
    }
    // For a control below the view, the first visible one moves down by one until the layout
    // reaches it. With 10 usable rows, heights of 4 and control 3 focused, the view starting at 0
    // ends at control 1, then at 2 when starting at 1, and starting at 2 it reaches 3.
    for (UINTN guard = 0; guard < frame->ControlCount; guard++) {
        UINTN rows = 0;
        UINTN last = LayOut(frame, &rows);
        if (current <= last || frame->FirstVisible >= current)
            return;
        frame->FirstVisible++;
    }
}

VOID DrawScrollBar(UI_FRAME* frame, UINTN contentRows) {
    // The bar stands in the column just right of the frame, so a frame that reaches the screen's
    // edge gets none.
    const UINTN column = frame->Layout.Left + frame->Layout.Width;
    const UINTN top = FirstRow(frame), rows = UsableRows(frame);
    if (rows < 2 || column >= TextUiColumns())
        return;
    // Rows before the first visible control and rows shown.
    UINTN before = 0, shown = 0;
    for (UINT32 i = 0; i < frame->ControlCount; i++) {
        UI_CONTROL* control = ControlAt(frame, i);
        if (!control || !Shown(control))
            continue;
        const UINTN height = HeightOf(frame, control);
        if (i < frame->FirstVisible)
            before += height;
        else if (i <= frame->LastVisible)
            shown += height;
    }
    // The first and last rows hold the arrows; the thumb moves in the rows between.
    const UINTN track = rows - 2;
    // The thumb is scaled from content rows to track rows. With 20 usable rows the track is 18;
    // for 40 content rows, 10 before the view and 20 in it, the thumb starts 4 rows into the track
    // and ends before row 13 of it.
    UINTN first = top + 1 + (contentRows ? track * before / contentRows : 0);
    UINTN last = top + 1 + (contentRows ? track * (before + shown) / contentRows : track);
    // Long content can round the thumb down to nothing, so it gets at least one row; the next test
    // keeps its end off the bottom arrow.
    if (last <= first)
        last = first + 1;
    if (last > top + 1 + track)
        last = top + 1 + track;
    gScrollThumbFirstRow = UINT32(first);
    gScrollThumbLastRow = UINT32(last - 1);
    for (UINTN r = 0; r < rows; r++) {
        const UINTN row = top + r;
        CHAR16 cell[2] = {u'\u2591', 0};
        if (r == 0)
            cell[0] = u'\u25B2';
        else if (r == rows - 1)
            cell[0] = u'\u25BC';
        else if (row >= first && row < last)
            cell[0] = u'\u2588';
        UiDrawTextAt(column, row, cell, kScrollBarAttribute);
    }
    frame->ScrollBarShown = 1;
}

// The order matters: the rectangle is cleared, the focus settled, the view scrolled to it, and
// then the controls are drawn at the places that result.
EFI_STATUS FrameDraw(UI_OBJECT* object) {
    UI_FRAME* frame = AsFrame(object);
    const UINT8 attribute = FrameAttribute(frame);
    if (frame->BlankLine)
        for (UINTN r = 0; r < frame->Layout.Height; r++)
            UiDrawTextAt(frame->Layout.Left, frame->Layout.Top + r, frame->BlankLine, attribute);
    // A control that became hidden gives the focus to the next one that takes it.
    UI_CONTROL* current = frame->CurrentControl >= 0 ? ControlAt(frame, UINTN(frame->CurrentControl)) : nullptr;
    // This covers a control that turned gray as well as a hidden one. If no other control takes
    // the focus, the frame is left with none.
    if (current && ControlDrawState(current) != kConditionNormal)
        MoveFocusTo(frame, FindFocusable(frame, frame->CurrentControl, 1));
    else if (!current && frame->Layout.FrameType == kFrameMain)
        MoveFocusTo(frame, FindFocusable(frame, -1, 1));
    UINTN contentRows = 0;
    if (frame->Layout.FrameType == kFrameMain) {
        KeepCurrentInView(frame);
        // Laid out again after scrolling, because FirstVisible may just have changed; this pass
        // also gives the content rows for the scroll bar.
        frame->LastVisible = UINT32(LayOut(frame, &contentRows));
    } else {
        // The other frames keep the places their page gave their controls.
        frame->FirstVisible = 0;
        frame->LastVisible = frame->ControlCount ? frame->ControlCount - 1 : 0;
    }
    // A control with its list or editor open draws it over the rows of the others: last.
    current = frame->CurrentControl >= 0 ? ControlAt(frame, UINTN(frame->CurrentControl)) : nullptr;
    UI_CONTROL* open = current && current->State == kControlActive ? current : nullptr;
    // The test against ControlCount is what stops an empty frame, where LastVisible is 0 and not
    // below FirstVisible.
    for (UINT32 i = frame->FirstVisible; i <= frame->LastVisible && i < frame->ControlCount; i++) {
        UI_CONTROL* control = ControlAt(frame, i);
        if (control && control != open && Shown(control))
            (void)control->Object.Methods->Draw(&control->Object);  // a control that cannot draw leaves its rows blank
    }
    if (open)
        (void)open->Object.Methods->Draw(&open->Object);  // as above
    // Other frames leave contentRows at 0 and so never get a scroll bar.
    if (contentRows > UsableRows(frame)) {
        DrawScrollBar(frame, contentRows);
    } else if (frame->ScrollBarShown) {
        // The bar lies outside the width that the blank line clears, so its column has to be wiped
        // separately when the content fits again.
        for (UINTN r = 0; r < UsableRows(frame); r++)
            UiDrawTextAt(frame->Layout.Left + frame->Layout.Width, FirstRow(frame) + r, u" ", attribute);
        frame->ScrollBarShown = 0;
    }
    UiMarkRowsDirty(frame->Layout.Top, frame->Layout.Top + (frame->Layout.Height ? frame->Layout.Height - 1 : 0));
    return EFI_SUCCESS;
}

// Moves the focus by whole frames: down (or up) until the one past the last (first) visible.
EFI_STATUS PageMove(UI_FRAME* frame, bool down, bool toEnd) {
    // Checked first, so that a frame without a focusable control reports the key as not handled.
    if (frame->ControlCount == 0 || FindFocusable(frame, -1, 1) < 0)
        return EFI_UNSUPPORTED;
    // Each pass moves the focus strictly further in one direction, so one pass more than there are
    // controls is enough to reach the end.
    for (UINTN guard = 0; guard <= frame->ControlCount; guard++) {
        INT32 target = -1;
        if (down) {
            // The first press goes to the bottom of the view, the next one past it. With controls
            // 0 to 4 in view and the focus on 1, it goes to 4 and then to 5. LastVisible is not
            // updated in this loop, so further passes for End go on from the current control to
            // the next focusable one.
            for (INT32 i = INT32(frame->LastVisible) + (frame->CurrentControl == INT32(frame->LastVisible) ? 1 : 0);
                 i < INT32(frame->ControlCount) && target < 0; i++)
                if (i > frame->CurrentControl && AcceptsFocus(ControlAt(frame, UINTN(i))))
                    target = i;
            // Nothing from the bottom of the view onwards takes the focus, so the last focusable
            // control after the current one is used.
            if (target < 0)
                for (INT32 i = INT32(frame->ControlCount) - 1; i > frame->CurrentControl && target < 0; i--)
                    if (AcceptsFocus(ControlAt(frame, UINTN(i))))
                        target = i;
        } else {
            // The same upwards: to the top of the view first, then past it. A control above the
            // view becomes FirstVisible through KeepCurrentInView.
            for (INT32 i = INT32(frame->FirstVisible) - (frame->CurrentControl == INT32(frame->FirstVisible) ? 1 : 0);
                 i >= 0 && target < 0; i--)
                if (i < frame->CurrentControl && AcceptsFocus(ControlAt(frame, UINTN(i))))
                    target = i;
            if (target < 0)
                for (INT32 i = 0; i < frame->CurrentControl && target < 0; i++)
                    if (AcceptsFocus(ControlAt(frame, UINTN(i))))
                        target = i;
        }
        // Already at the end in this direction: the key counts as handled, and the focus stays.
        if (target < 0)
            return EFI_SUCCESS;
        MoveFocusTo(frame, target);
        KeepCurrentInView(frame);
        if (!toEnd)
            return EFI_SUCCESS;
    }
    return EFI_SUCCESS;
}

EFI_STATUS FrameHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_FRAME* frame = AsFrame(object);
    // A tick goes to every control, without stopping at the first that uses it, since several may
    // have something to update.
    if (source->Kind == kUiActionKindTick) {
        EFI_STATUS result = EFI_UNSUPPORTED;
        for (UINT32 i = 0; i < frame->ControlCount; i++)
            if (UI_CONTROL* control = ControlAt(frame, i))
                if (!IsError(control->Object.Methods->HandleAction(&control->Object, source)))
                    result = EFI_SUCCESS;  // something to redraw
        return result;
    }
    if (source->Kind == kUiActionKindNone)
        return EFI_UNSUPPORTED;
    UI_CONTROL* current = frame->CurrentControl >= 0 ? ControlAt(frame, UINTN(frame->CurrentControl)) : nullptr;
    if (frame->Layout.FrameType != kFrameMain) {
        // The other frames' controls see keys (help scrolling, the menu bar's tabs) but hold no focus.
        for (UINT32 i = 0; i < frame->ControlCount; i++)
            if (UI_CONTROL* control = ControlAt(frame, i))
                if (!IsError(control->Object.Methods->HandleAction(&control->Object, source)))
                    return EFI_SUCCESS;
        return EFI_UNSUPPORTED;
    }
    // The focused control sees the action before the frame does. Any status other than
    // EFI_UNSUPPORTED, errors included, ends the handling here, so an arrow key it uses does not
    // also move the focus.
    if (current) {
        EFI_STATUS status = current->Object.Methods->HandleAction(&current->Object, source);
        if (status != EFI_UNSUPPORTED)
            return status;
    }
    const UINT32 code = GetPendingActionCode(source);
    const bool hotKey = source->Kind == kUiActionKindKey && gSetupHotKeys &&
                        IsHotKeyOf(gSetupHotKeys, kSetupHotKeyCount, &source->Data.Key);
    // The page's check runs just for an action or a hot key, so other keys do not bring up its
    // message.
    if ((code != UiActionNone || hotKey) && CheckInconsistentIf(frame->PageIndex)) {
        (void)source->Methods->ClearAction(source);  // the page's message was shown: it stays
        return EFI_SUCCESS;
    }
    switch (code) {
    case UiActionUp:
    case UiActionDown: {
        // Without a focus, down starts at -1 and tries control 0 first, while up starts at 0 and
        // wraps to the last control.
        const INT32 next = FindFocusable(frame, frame->CurrentControl < 0 ? (code == UiActionDown ? -1 : 0)
                                                                         : frame->CurrentControl,
                                         code == UiActionDown ? 1 : -1);
        if (next < 0)
            return EFI_UNSUPPORTED;
        // Wrapping round to the other end starts the view there.
        if ((code == UiActionDown && next <= frame->CurrentControl) || (code == UiActionUp && next >= frame->CurrentControl))
            frame->FirstVisible = code == UiActionDown ? 0 : frame->FirstVisible;
        MoveFocusTo(frame, next);
        // After wrapping upwards FirstVisible is still the old one, and this call scrolls down to
        // the control reached.
        KeepCurrentInView(frame);
        return EFI_SUCCESS;
    }
    case UiActionPageUp: return PageMove(frame, false, false);
    case UiActionPageDown: return PageMove(frame, true, false);
    case UiActionFirst: return PageMove(frame, false, true);
    case UiActionLast: return PageMove(frame, true, true);
    default: return EFI_UNSUPPORTED;
    }
}

}  // namespace

// The entries are positional and must follow the slot order of UI_CONTAINER_METHODS. SetCallback
// is the base object's own.
UI_CONTAINER_METHODS gUiFrameMethods = {
    FrameCreate, FrameDestroy, FrameInitialize, FrameDraw, FrameHandleAction, ParentSlots<&gUiObjectMethods>::SetCallback,
    FrameAddControl,
};

// Focuses the frame's first control that takes the focus; FALSE when none does.
BOOLEAN FocusFirstControl(UI_FRAME* frame) {
    const INT32 first = FindFocusable(frame, -1, 1);
    // The view goes back to the top even when no control takes the focus. If the focused one lies
    // further down, the next draw of a main frame scrolls to it.
    frame->FirstVisible = 0;
    MoveFocusTo(frame, first);
    return first >= 0;
}
