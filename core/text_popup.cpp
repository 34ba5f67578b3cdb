// UI_POPUP, UI_MESSAGE_BOX and the modal run of a message box.
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "core/ifr_question.h"
#include "core/text_popups.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "strings/string_ids.h"
#include "system/post_status.h"
#include "uefi/hii_ifr.h"

namespace {

constexpr UINT64 kOwnPackageList = UINT64(-1);
// A record of this control type has the escape sequences stripped from its title in
// DrawPopupTitle, whatever its opcode is.
constexpr UINT16 kStripEscapesControlType = 6;
// Widest a standard button label may be drawn; custom buttons are cut to their share of the row
// instead.
constexpr UINTN kButtonLabelColumns = 10;
constexpr CHAR16 kBarCell = 0x2588;

UI_POPUP* AsPopup(UI_OBJECT* object) { return reinterpret_cast<UI_POPUP*>(object); }
UI_MESSAGE_BOX* AsBox(UI_OBJECT* object) { return reinterpret_cast<UI_MESSAGE_BOX*>(object); }

// Gives 0 for a record without an opcode. A message box keeps the address of its MESSAGE_BOX_TEXT
// in the same field, so there the value comes from that struct and not from an IFR opcode.
UINT8 OpcodeOf(const UI_CONTROL& control) {
    const VOID* opcode = reinterpret_cast<const VOID*>(control.Control().Opcode);
    return opcode ? IfrOpcode(opcode) : 0;
}

// ---- UI_POPUP ----

EFI_STATUS PopupCreate(VOID** inOutObject) {
    // The block is allocated at the popup's size before the control's Create runs on it, and the
    // method table is set last so that the popup's own methods are the ones that stay.
    EFI_STATUS status = AllocateUiObject(inOutObject, sizeof(UI_POPUP));
    if (IsError(status))
        return status;
    status = gUiControlMethods.Create(inOutObject);
    if (IsError(status))
        return status;
    static_cast<UI_OBJECT*>(*inOutObject)->Methods = &gUiPopupMethods;
    return EFI_SUCCESS;
}

// With `free` FALSE only the control part is torn down; the strings and the block stay.
// MessageBoxDestroy relies on this: it calls once with FALSE and, when freeing, again with TRUE,
// so the control's Destroy then runs twice on the same object.
EFI_STATUS PopupDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (!object)
        return EFI_SUCCESS;
    EFI_STATUS status = gUiControlMethods.Destroy(object, FALSE);
    if (free) {
        UI_POPUP* popup = AsPopup(object);
        FreePoolAndClear(&popup->Title);
        FreePoolAndClear(&popup->Text);
        FreePoolAndClear(&popup->OtherStrings[0]);
        FreePoolAndClear(&popup->OtherStrings[1]);
        FreeBuffer(object);
    }
    return status;
}

EFI_STATUS PopupInitialize(UI_OBJECT* object, const SETUP_CONTROL* control) {
    return gUiControlMethods.Initialize(object, control);
}

// Lines of the text area: a line ends at LF, at CR LF or at the end; a lone CR is skipped.
UINTN CountTextLines(const CHAR16* text) {
    if (!text || !text[0])
        return 0;
    UINTN lines = 1;
    // An LF opens a new line only when something follows it: "a\nb\n" counts 2, because the last
    // LF is followed by the terminator.
    for (const CHAR16* p = text; *p; p++)
        if (*p == u'\n' && p[1])
            lines++;
    return lines;
}

// Copies line `index` of the text area (lone CRs dropped) into a new pool string.
CHAR16* CopyTextLine(const CHAR16* text, UINTN index) {
    // Walks past `index` LFs to the start of the line. An index beyond the last line gives an
    // empty string; null means only that the allocation failed. The caller frees the result.
    const CHAR16* p = text;
    for (UINTN i = 0; i < index && *p; p++)
        if (*p == u'\n')
            i++;
    const CHAR16* end = p;
    while (*end && *end != u'\n')
        end++;
    // Sized for the raw line with its CRs, so dropping them can only leave slack, and the zeroed
    // buffer supplies the terminator.
    CHAR16* line = static_cast<CHAR16*>(AllocateZeroedBuffer((UINTN(end - p) + 1) * sizeof(CHAR16)));
    if (!line)
        return nullptr;
    UINTN n = 0;
    for (const CHAR16* q = p; q < end; q++)
        if (*q != u'\r')
            line[n++] = *q;
    return line;
}

EFI_STATUS PopupDraw(UI_OBJECT* object) {
    UI_POPUP* popup = AsPopup(object);
    UI_CONTROL& base = popup->Base;
    const UINTN columns = TextUiColumns(), rows = TextUiRows();
    // The position is worked out anew on each draw, so a height changed since the last one
    // (MessageBoxSetButtons adds rows) is centred again, and a position set from outside does not
    // last. On 80 x 24, a box 40 wide and 7 high lands at column 20, row 8; one larger than the
    // screen starts at 0.
    base.Top = UINT16(base.Height < rows ? (rows - base.Height) / 2 : 0);
    base.Left = UINT16(base.Width < columns ? (columns - base.Width) / 2 : 0);
    const UINT8 color = PopupColor(&base);
    if (popup->Layout == 0) {
        if (gTextUiScreen.DrawTextWindow)
            gTextUiScreen.DrawTextWindow(base.Left, base.Top, base.Width, base.Height, color, popup->Framed == 1,
                                         TRUE);
        if (popup->Title)
            DrawPopupTitle(popup, popup->Title, base.Top);
    } else {
        // The title bar is a frame of three rows, but its last row is the top border of the box,
        // so it adds only two.
        const UINTN titleRows = popup->Title ? 2 : 0;
        // One row per text line plus one for the closing border. The text frame starts on the
        // bottom border of the box: with Top 8, Height 6 and two lines it covers rows 13 to 16,
        // with the text on 14 and 15.
        const UINTN textRows = popup->Text && popup->Text[0] ? CountTextLines(popup->Text) + 1 : 0;
        // The title bar stands above the box: keep it on the screen.
        if (base.Top < titleRows)
            base.Top = UINT16(titleRows);
        const UINTN top = base.Top - titleRows;
        UiFillTextRect(base.Left, top, base.Width, base.Height + titleRows + textRows, color);
        if (gTextUiScreen.DrawBoxFrame) {
            if (titleRows)
                gTextUiScreen.DrawBoxFrame(base.Left, top, base.Width, 3);
            if (textRows)
                gTextUiScreen.DrawBoxFrame(base.Left, base.Top + base.Height - 1, base.Width, textRows + 1);
            gTextUiScreen.DrawBoxFrame(base.Left, top, base.Width, base.Height + titleRows + textRows);
        }
        if (popup->Title)
            DrawPopupTitle(popup, popup->Title, base.Top - 1);
        for (UINTN i = 0; textRows && i + 1 < textRows; i++) {
            CHAR16* line = CopyTextLine(popup->Text, i);
            if (!line)
                break;
            // The line must fit between the borders (Width - 2), and a cut one leaves three more
            // columns for the dots. When the box is too narrow for that, or the copy fails, the
            // whole line goes to DrawPopupTitle, which does its own cutting.
            CHAR16* cut = base.Width > 5 ? CopyCutWithEllipsis(line, base.Width - 2, base.Width - 5) : nullptr;
            DrawPopupTitle(popup, cut ? cut : line, base.Top + base.Height + i);
            FreePoolAndClear(&cut);
            FreePoolAndClear(&line);
        }
    }
    popup->DrawnOnce = 1;
    return gUiControlMethods.Draw(object);
}

// ---- UI_MESSAGE_BOX ----

EFI_STATUS MessageBoxCreate(VOID** inOutObject) {
    // Noted before the allocation fills the pointer in: on a later failure only a block allocated
    // here is freed, never one the caller supplied.
    bool allocated = *inOutObject == nullptr;
    EFI_STATUS status = AllocateUiObject(inOutObject, sizeof(UI_MESSAGE_BOX));
    if (IsError(status))
        return status;
    status = gUiPopupMethods.Create(inOutObject);
    if (IsError(status))
        return status;
    UI_MESSAGE_BOX* box = static_cast<UI_MESSAGE_BOX*>(*inOutObject);
    // Must follow the popup's Create, which has just put gUiPopupMethods here.
    box->Popup.Base.Object.Methods = &gUiMessageBoxMethods.Base;
    VOID* block = box->TextBlock;
    status = gUiSubtitleMethods.Base.Create(&block);
    if (IsError(status)) {
        if (allocated)
            FreePoolAndClear(inOutObject);
        return status;
    }
    box->TextBlock = static_cast<UI_SUBTITLE*>(block);
    return EFI_SUCCESS;
}

EFI_STATUS MessageBoxDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (!object)
        return EFI_SUCCESS;
    // Works in two stages. The text block, its opcode, the title and the saved screen go in either
    // case; the footer, the button ids and the box itself go only with `free`. Pointers are
    // cleared on the way, so a later call finds nothing left to release twice.
    UI_MESSAGE_BOX* box = AsBox(object);
    EFI_STATUS status = gUiPopupMethods.Destroy(object, FALSE);
    FreePoolAndClear(&box->TextOpcode);
    if (box->TextBlock)
        (void)UiDestroy(&box->TextBlock->Base.Object, TRUE);  // a text block's Destroy cannot fail
    box->TextBlock = nullptr;
    FreePoolAndClear(&box->Popup.Title);
    // The copy is taken only in setup; one taken then is never left behind.
    if (box->SavedScreen) {
        // The restore call is handed the copy and nothing here frees it afterwards; when there is
        // no restore, the copy is freed here.
        if (gPostStatus == kPostInSetup && gTextUiScreen.RestoreTextScreen)
            gTextUiScreen.RestoreTextScreen(box->SavedScreen);
        else
            FreeBuffer(box->SavedScreen);
        box->SavedScreen = nullptr;
    }
    if (free) {
        // These belong to the message box and are unknown to the popup's Destroy, so they have to
        // go before that call frees the block holding their pointers.
        FreePoolAndClear(&box->Footer);
        FreePoolAndClear(&box->ButtonIds);
        (void)gUiPopupMethods.Destroy(object, TRUE);  // frees the popup's strings and the box
    }
    return status;
}

EFI_STATUS MessageBoxInitialize(UI_OBJECT* object, const SETUP_CONTROL* control) {
    EFI_STATUS status = gUiPopupMethods.Initialize(object, control);
    if (IsError(status))
        return status;
    // MessageType and Footer are read below, so the caller sets them before Initialize. The button
    // set comes after it, because Height is assigned here and MessageBoxSetButtons adds to it.
    UI_MESSAGE_BOX* box = AsBox(object);
    UI_CONTROL& base = box->Popup.Base;
    GetMessageTypeColors(box->MessageType, &base.NormalAttribute, &base.SelectedAttribute);
    // Drops any earlier callback context, so a callback has to be set after Initialize, as
    // RunMessageBoxModal does.
    base.Object.CallbackContext = nullptr;
    box->Popup.Framed = 1;
    // The record's opcode field carries the message here. It is read without a null check, so the
    // caller must supply one.
    const auto* message = reinterpret_cast<const MESSAGE_BOX_TEXT*>(base.Control().Opcode);

    FreePoolAndClear(&box->Popup.Title);
    // Title id 0xFFFF means no title. The title is looked up with the record's handle, the text
    // below with the message's own handle, and the two may differ.
    box->Popup.Title = message->TitleId == 0xFFFF ? nullptr : GetUiString(base.Control().HiiHandle, message->TitleId).Release();
    // A message without a title and a string that cannot be read both end up with a blank title,
    // so past this point the title is never null.
    if (!box->Popup.Title)
        box->Popup.Title = DuplicateWideString(u" ");
    if (!box->Popup.Title)
        return EFI_OUT_OF_RESOURCES;

    // The wider of the longest text line and the title, plus 4, decides the width; a footer counts
    // only when it is wider than that. Text 30 and title 10 give 34; a footer of 33 changes
    // nothing, one of 40 makes it 48. The maximum is applied last.
    UINTN width = GetStringIdMaxLineColumns(UiHiiHandle(message->HiiHandle), message->TextId);
    UINTN titleWidth = UiTextWidth(box->Popup.Title);
    width = (width > titleWidth ? width : titleWidth) + 4;
    if (box->Footer) {
        UINTN footerWidth = UiTextWidth(box->Footer);
        if (width < footerWidth)
            width = footerWidth + 8;
    }
    if (width > kMessageBoxMaxWidth)
        width = kMessageBoxMaxWidth;
    base.Width = UINT16(width);

    // Taken before the box is first drawn, and only once: a second Initialize keeps the first
    // copy, since the screen may already show the box by then.
    if (gPostStatus == kPostInSetup && !box->SavedScreen && gTextUiScreen.SaveTextScreen)
        box->SavedScreen = gTextUiScreen.SaveTextScreen();
    // While booting, the screens are cleared instead and no copy is taken, so there is nothing to
    // put back afterwards.
    if (gPostStatus == kPostBooting) {
        if (gTextUiScreen.ClearGraphicsScreen)
            gTextUiScreen.ClearGraphicsScreen();
        if (gTextUiScreen.ClearTextScreen)
            gTextUiScreen.ClearTextScreen();
    }

    // The text block shows the message through a SUBTITLE opcode made for it.
    if (!box->TextOpcode) {
        // Made once and kept for later calls to Initialize, which only change its prompt. The box
        // owns it; the record given to the text block holds just its address.
        auto* subtitle = static_cast<EFI_IFR_SUBTITLE*>(AllocateZeroedBuffer(sizeof(EFI_IFR_SUBTITLE)));
        if (!subtitle)
            return EFI_OUT_OF_RESOURCES;
        subtitle->Header.OpCode = EFI_IFR_SUBTITLE_OP;
        subtitle->Header.LengthAndScope = sizeof(EFI_IFR_SUBTITLE);
        box->TextOpcode = subtitle;
    }
    static_cast<EFI_IFR_SUBTITLE*>(box->TextOpcode)->Statement.Prompt = message->TextId;
    SETUP_CONTROL record = MakePopupRecord(message->HiiHandle, box->TextOpcode);
    UI_OBJECT* block = &box->TextBlock->Base.Object;
    status = block->Methods->Initialize(block, &record);
    if (IsError(status))
        return status;
    // Set before the height is asked for, because that call passes no frame from which a width
    // could be taken.
    box->TextBlock->Base.Width = UINT16(width - 2);
    UINT16 lines = 0;
    status = block->Methods->GetControlHeight(block, nullptr, &lines);
    if (IsError(status))
        return status;
    // Two borders and a blank row on either side of the text. Two lines give 6 rows: border,
    // blank, two of text, blank, border.
    base.Height = UINT16(lines + 4);
    (void)block->Methods->SetAttributes(block, base.NormalAttribute, base.SelectedAttribute);
    status = block->Methods->SetDimensions(block, UINT16(width - 2), UINT16(base.Height - 3));
    if (IsError(status))
        return status;
    // Holds until a draw, which sets the justification again from the high four bits of ButtonSet.
    return gUiSubtitleMethods.SetJustification(block, kJustifyCentre);
}

EFI_STATUS MessageBoxSetButtons(UI_OBJECT* object, UINT8 buttonSet) {
    // The low four bits choose the buttons, the high four the text's justification. Each call with
    // buttons adds two rows for the separator and the labels, so call it once after each
    // Initialize; a second call would make the box taller again.
    UI_MESSAGE_BOX* box = AsBox(object);
    box->ButtonSet = buttonSet;
    if (buttonSet & 0x0F)
        box->Popup.Base.Height = UINT16(box->Popup.Base.Height + 2);
    return EFI_SUCCESS;
}

VOID DrawLabel(UINT16 id, UINTN column, UINTN row, UINT8 attribute, UINTN maxColumns) {
    // The label is cut in place, which is fine because `owned` holds it and releases it on return.
    // A string that cannot be read draws nothing.
    PoolPtr<CHAR16> owned = GetUiString(kOwnPackageList, id);
    CHAR16* label = owned.Get();
    if (!label)
        return;
    UINT16 fit = UiCharsFitting(label, maxColumns);
    if (fit < StringLength(label))
        label[fit] = 0;
    UiDrawTextAt(column, row, label, attribute);
}

VOID DrawProgressRow(UI_MESSAGE_BOX* box, UINTN r1, UINTN r2, UINT8 color) {
    const UI_CONTROL& base = box->Popup.Base;
    // The clamp is written back to the box, so the percentage below is at most 100 and its text
    // fits the buffer.
    if (box->Progress > 100)
        box->Progress = 100;
    const UINTN percent = UINTN(box->Progress);
    UINTN cells = base.Width > 2 ? base.Width - 2 : 1;
    // Looks for a cell count that divides 100, 99 or 98, so that a whole-number step spreads the
    // percentage almost evenly. Width 40 starts at 38 and stops at 33, as 99 / 33 = 3; the step is
    // then 3, and 50 percent draws 17 cells (k = 0, 3 ... 48).
    while (cells > 1 && cells < 100 && 100 % cells && 99 % cells && 98 % cells)
        cells--;
    const UINTN step = 100 / cells;
    // The column is advanced before each cell is drawn, so the bar covers Left + 1 to Left + Width
    // - 2 and leaves both borders alone.
    const UINTN barEnd = base.Left + (base.Width > 2 ? base.Width - 2 : 0);
    const UINT8 barAttribute = UINT8(base.SelectedAttribute | 3);
    const CHAR16 cell[2] = {kBarCell, 0};
    UINTN column = base.Left;
    for (UINTN k = 0; k < percent && column < barEnd; k += step) {
        column++;
        UiDrawTextAt(column, r2, cell, barAttribute);
    }
    // The rounding above can leave the bar short of the border: at width 40 the loop ends after 34
    // of 38 columns. Only a finished run fills the rest.
    if (percent == 100)
        while (column < barEnd)
            UiDrawTextAt(++column, r2, cell, barAttribute);
    CHAR16 text[8];
    FormatString(text, 8, u"%d%%", percent);
    UINTN length = StringLength(text);
    // Centred on the row of the separator, which DrawMessageBoxButtons has drawn before, so the
    // number replaces the middle of that line.
    UiDrawTextAt(base.Left + base.Width / 2 - length / 2, r1, text, color);
    if (box->Footer)
        UiDrawTextJustified(0, TextUiColumns(), base.Top + base.Height - 1, kJustifyCentre, box->Footer, color);
}

VOID DrawMessageBoxButtons(UI_MESSAGE_BOX* box) {
    if (box->ButtonSet == 0)
        return;
    const UI_CONTROL& base = box->Popup.Base;
    // Keeps the row arithmetic below from going above the box and the last separator index from
    // wrapping below zero.
    if (base.Height < 3 || base.Width < 2)
        return;
    const UINTN r1 = base.Top + base.Height - 3, r2 = base.Top + base.Height - 2;
    const UINT8 color = PopupColor(&base);
    CHAR16* separator = static_cast<CHAR16*>(AllocateZeroedBuffer((UINTN(base.Width) + 1) * sizeof(CHAR16)));
    if (separator) {
        // Left tee, horizontal line and right tee, so the separator joins the side borders. If the
        // allocation fails, the buttons are drawn without it.
        separator[0] = 0x251C;
        for (UINTN i = 1; i + 1 < base.Width; i++)
            separator[i] = 0x2500;
        separator[base.Width - 1] = 0x2524;
        UiDrawTextAt(base.Left, r1, separator, 0);
        FreePoolAndClear(&separator);
    }
    const UINT8 buttons = box->ButtonSet & 0x0F;
    if (buttons == kButtonsOkCancel || buttons == kButtonsYesNo) {
        const UINT16 first = buttons == kButtonsOkCancel ? STR_OK : STR_YES;
        const UINT16 second = buttons == kButtonsOkCancel ? STR_CANCEL : STR_NO;
        // The labels start two columns before one third and two thirds of the width: at width 40,
        // Left + 11 and Left + 24. Selected is 0 for the first and 1 for the second.
        DrawLabel(first, base.Left + base.Width / 3 - 2, r2, box->Selected == 0 ? kHighlightAttribute : color,
                  kButtonLabelColumns);
        DrawLabel(second, base.Left + (base.Width / 3) * 2 - 2, r2,
                  box->Selected == 1 ? kHighlightAttribute : color, kButtonLabelColumns);
    } else if (buttons == kButtonsCustom) {
        // No buttons, no slots: nothing to divide the row into.
        if (box->ButtonCount != 0 && box->ButtonIds) {
            // Each button gets an equal slot and is centred in it. Width 40 with three buttons
            // gives slots of 13, so labels 5 wide start at Left + 4, Left + 17 and Left + 30.
            const UINTN slot = base.Width / box->ButtonCount;
            for (UINTN j = 0; j < box->ButtonCount; j++) {
                PoolPtr<CHAR16> owned = GetUiString(kOwnPackageList, box->ButtonIds[j]);
                CHAR16* label = owned.Get();
                if (!label)
                    break;
                UINT16 fit = UiCharsFitting(label, slot);
                if (fit < StringLength(label))
                    label[fit] = 0;
                UINTN width = UiTextWidth(label);
                UINTN column = base.Left + slot * j + (slot > width ? (slot - width) / 2 : 0);
                UiDrawTextAt(column, r2, label, box->Selected == j ? kHighlightAttribute : color);
            }
        }
    } else if (buttons == kButtonsProgress) {
        DrawProgressRow(box, r1, r2, color);
    } else {
        // The only button, so it is highlighted whatever Selected holds.
        DrawLabel(STR_OK, base.Left + base.Width / 2, r2, kHighlightAttribute, kButtonLabelColumns);
    }
    UiMarkRowsDirty(r1, base.Top + base.Height);
}

EFI_STATUS MessageBoxDraw(UI_OBJECT* object) {
    // Comes first: it computes Top and Left, which the buttons and the text block are placed by,
    // and paints the background they are drawn on.
    EFI_STATUS status = gUiPopupMethods.Draw(object);
    if (IsError(status))
        return status;
    UI_MESSAGE_BOX* box = AsBox(object);
    const UI_CONTROL& base = box->Popup.Base;
    DrawMessageBoxButtons(box);
    UI_OBJECT* block = &box->TextBlock->Base.Object;
    (void)block->Methods->SetPosition(block, UINT16(base.Left + 1), UINT16(base.Top + 2));
    // A justification above 2 is refused and the block keeps its own.
    (void)gUiSubtitleMethods.SetJustification(block, UINT8(box->ButtonSet >> 4));
    status = block->Methods->Draw(block);
    // Without buttons the footer is written over the bottom border. A progress box draws its own
    // footer in DrawProgressRow, so the two never both do it.
    if (box->Footer && box->ButtonSet == 0 && base.Width > 5) {
        CHAR16* cut = CopyCutWithEllipsis(box->Footer, base.Width - 2, base.Width - 5);
        CHAR16* framed = cut ? FormatPoolString(u" %s ", cut) : nullptr;
        if (framed)
            UiDrawTextJustified(0, TextUiColumns(), base.Top + base.Height - 1, kJustifyCentre, framed, 0);
        FreePoolAndClear(&framed);
        FreePoolAndClear(&cut);
    }
    UiMarkRowsDirty(base.Top, base.Top + base.Height);
    UiFlushTextScreen();
    return status;
}

VOID ReportButton(UI_MESSAGE_BOX* box, UINT64 button) {
    UI_OBJECT& object = box->Popup.Base.Object;
    // Without a callback and its data the press is dropped. Only Button is written; the other
    // fields stay as whoever set the callback filled them, and the data must be a
    // MESSAGE_BOX_RESULT_DATA.
    if (!object.Callback || !object.CallbackData)
        return;
    static_cast<MESSAGE_BOX_RESULT_DATA*>(object.CallbackData)->Button = button;
    object.Callback(object.CallbackContext, &object, object.CallbackData);
}

EFI_STATUS MessageBoxHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    // Ticks and clicks are left unhandled, which RunMessageBoxModal takes as no answer; any other
    // action that is not a key is swallowed.
    if (source->Kind == kUiActionKindTick || source->Kind == kUiActionKindClick)
        return EFI_UNSUPPORTED;
    if (source->Kind != kUiActionKindKey)
        return EFI_SUCCESS;
    UI_MESSAGE_BOX* box = AsBox(object);
    const UINT8 buttons = box->ButtonSet & 0x0F;
    switch (GetPendingActionCode(source)) {
    case UiActionLeft:
        // Custom buttons are stepped through one at a time and stop at either end without
        // wrapping; the other sets only switch between 0 and 1.
        if (buttons == kButtonsCustom) {
            if (box->Selected > 0)
                box->Selected--;
        } else if (buttons != kButtonsOk && box->Selected == 1) {
            box->Selected = 0;
        }
        break;
    case UiActionRight:
        if (buttons == kButtonsCustom) {
            // Written as an addition so that a count of 0 never moves the selection.
            if (box->Selected + 1 < box->ButtonCount)
                box->Selected++;
        } else if (buttons != kButtonsOk && box->Selected == 0) {
            box->Selected = 1;
        }
        break;
    case UiActionSelect:
        // A box without a button set ignores Select, so of the keys only Cancel gives an answer
        // there.
        if (box->ButtonSet != 0)
            ReportButton(box, box->Selected);
        break;
    case UiActionCancel:
        // Cancel reports 1 for every button set, the same answer as the second button, so a caller
        // cannot tell the two apart. A box with only Ok also reports 1 this way, against 0 for Ok.
        box->Selected = 1;
        ReportButton(box, 1);
        (void)source->Methods->ClearAction(source);
        break;
    default:
        break;
    }
    return EFI_SUCCESS;
}

}  // namespace

// A plain popup handles no actions and reports no height of its own; the message box puts its own
// action handler in that slot.
CONTROL_METHODS gUiPopupMethods = {
    PopupCreate,
    PopupDestroy,
    PopupInitialize,
    PopupDraw,
    ReturnNotHandled,
    ParentSlots<&gUiControlMethods>::SetCallback,
    MethodReturnSuccess,
    ParentSlots<&gUiControlMethods>::SetPosition,
    ParentSlots<&gUiControlMethods>::SetDimensions,
    ParentSlots<&gUiControlMethods>::SetAttributes,
    ReturnNotHandled,
};

// SetButtons lies outside the common method table that objects point to, so it is called through
// this variable and not through an object's Methods.
MESSAGE_BOX_METHODS gUiMessageBoxMethods = {
    {MessageBoxCreate, MessageBoxDestroy, MessageBoxInitialize, MessageBoxDraw, MessageBoxHandleAction,
     ParentSlots<&gUiPopupMethods>::SetCallback, SetFocusFlag, ParentSlots<&gUiPopupMethods>::SetPosition,
     ParentSlots<&gUiPopupMethods>::SetDimensions, ParentSlots<&gUiPopupMethods>::SetAttributes, ReturnNotHandled},
    MessageBoxSetButtons,
};

// Where message boxes read their keys. While it is null, RunMessageBoxModal returns
// kMessageBoxNoResult without drawing anything.
UI_ACTION_SOURCE* gActionSource = nullptr;

// Rows 1 to 20; every row reads the system's own package list.
#define BUILT_IN_MESSAGE(title, text) {0, title, 0, kOwnPackageList, text, {}}
// Callers index this table with the kMessage constants, so the order of the rows must match them.
// Row 0 is left empty.
const MESSAGE_BOX_TEXT gBuiltInMessages[kBuiltInMessageCount] = {
    {},
    BUILT_IN_MESSAGE(STR_LOAD_PREVIOUS_VALUES, STR_LOAD_PREVIOUS_VALUES_QUERY),
    BUILT_IN_MESSAGE(STR_LOAD_FAIL_SAFE_DEFAULTS, STR_LOAD_FAIL_SAFE_DEFAULTS_QUERY),
    BUILT_IN_MESSAGE(STR_LOAD_OPTIMIZED_DEFAULTS, STR_LOAD_OPTIMIZED_DEFAULTS_QUERY),
    BUILT_IN_MESSAGE(STR_SAVE_SETUP_VALUES, STR_SAVE_CONFIGURATION_QUERY),
    BUILT_IN_MESSAGE(STR_SAVE_AND_EXIT, STR_SAVE_AND_EXIT_QUERY),
    BUILT_IN_MESSAGE(STR_EXIT_WITHOUT_SAVING, STR_EXIT_WITHOUT_SAVING_QUERY),
    BUILT_IN_MESSAGE(STR_SAVE_AND_RESET, STR_SAVE_AND_RESET_QUERY),
    BUILT_IN_MESSAGE(STR_RESET_WITHOUT_SAVING, STR_RESET_WITHOUT_SAVING_QUERY),
    BUILT_IN_MESSAGE(STR_GENERAL_HELP, STR_GENERAL_HELP_KEYS),
    BUILT_IN_MESSAGE(STR_SAVE_USER_DEFAULTS, STR_SAVE_CONFIGURATION_QUERY),
    BUILT_IN_MESSAGE(STR_RESTORE_USER_DEFAULTS, STR_RESTORE_USER_DEFAULTS_QUERY),
    BUILT_IN_MESSAGE(STR_ERROR, STR_INVALID_PASSWORD),
    BUILT_IN_MESSAGE(STR_WARNING, STR_CLEAR_OLD_PASSWORD),
    BUILT_IN_MESSAGE(STR_WARNING, STR_CLEAR_OLD),
    BUILT_IN_MESSAGE(STR_WARNING, STR_SECURE_BOOT_NOTICE),
    BUILT_IN_MESSAGE(STR_ERROR, STR_INVALID_INPUT_RANGE),
    BUILT_IN_MESSAGE(STR_WARNING, STR_RESERVED_BOOT_OPTION),
    BUILT_IN_MESSAGE(STR_WARNING, STR_BOOT_OPTION_NAME_RESERVED),
    BUILT_IN_MESSAGE(STR_WARNING, STR_SET_BOOT_OPTION_NAME_AND_PATH),
    BUILT_IN_MESSAGE(STR_WARNING, STR_SET_DRIVER_OPTION_NAME_AND_PATH),
};
#undef BUILT_IN_MESSAGE

// Only the address of `opcode` is stored, so what it points to must stay valid for as long as the
// record is used.
SETUP_CONTROL MakePopupRecord(UINT64 hiiHandle, const VOID* opcode, UINT16 controlType) {
    SETUP_CONTROL record = {};
    record.HiiHandle = hiiHandle;
    record.Flags = 1;
    record.ControlType = controlType;
    record.Opcode = reinterpret_cast<UINT64>(opcode);
    return record;
}

// Splits one attribute byte into its foreground (low four bits) and background (high four bits).
// Type 4 is 0x4F, which gives 0x0F and 0x40; unlisted types use 0x1F.
VOID GetMessageTypeColors(UINT32 messageType, UINT8* outNormal, UINT8* outSelected) {
    UINT8 color;
    switch (messageType) {
    case 1: color = 0x71; break;
    case 3: color = 0x2F; break;
    case 4:
    case 5: color = 0x4F; break;
    case 6:
    case 7: color = 0x7F; break;
    default: color = 0x1F; break;
    }
    *outNormal = color & 0x0F;
    *outSelected = color & 0xF0;
}

CHAR16* CopyCutWithEllipsis(const CHAR16* text, UINTN limit, UINTN fit) {
    if (!text)
        return nullptr;
    // `limit` is the room there is and `fit` the columns kept when cutting, so `fit` should be 3
    // less to leave space for the dots. With 38 and 35, a text of 38 columns is copied whole and
    // one of 39 keeps 35 plus "...". The result is a new string the caller frees, or null when the
    // copy fails.
    if (UiTextWidth(text) <= limit)
        return DuplicateWideString(text);
    UINTN keep = UiCharsFitting(text, fit);
    UINTN length = StringLength(text);
    if (keep > length)
        keep = length;
    // Room for three dots and the terminator, which the zeroed buffer already holds.
    CHAR16* cut = static_cast<CHAR16*>(AllocateZeroedBuffer((keep + 4) * sizeof(CHAR16)));
    if (!cut)
        return nullptr;
    MoveBytes(cut, text, keep * sizeof(CHAR16));
    cut[keep] = cut[keep + 1] = cut[keep + 2] = u'.';
    return cut;
}

VOID DrawPopupTitle(UI_POPUP* popup, const CHAR16* text, UINTN row) {
    if (!text)
        return;
    const UI_CONTROL& base = popup->Base;
    const UINT8 opcode = OpcodeOf(base);
    // The caller's string is never changed: every cut works on a copy.
    CHAR16* copy = (base.Control().ControlType == kStripEscapesControlType || opcode == EFI_IFR_STRING_OP ||
                    opcode == EFI_IFR_REF_OP)
                       ? StripEscapeSequences(text)
                       : DuplicateWideString(text);
    if (!copy)
        return;
    // Password and string popups show the title from the left over as many rows as it needs,
    // instead of centring it on one row and cutting it.
    if (opcode == EFI_IFR_PASSWORD_OP || opcode == EFI_IFR_STRING_OP) {
        if (base.Width > 3 && gTextUiScreen.DrawTextLines) {
            UINTN length = StringLength(copy);
            gTextUiScreen.DrawTextLines(base.Left + 2, row, base.Width - 3, (length + base.Width - 1) / base.Width,
                                        copy, 0);
        }
        FreePoolAndClear(&copy);
        return;
    }
    if (UiTextWidth(copy) > base.Width) {
        // Seven characters make room for the blanks and the dots; a box narrower than that
        // keeps none of the text.
        UINTN fit = UiCharsFitting(copy, base.Width);
        // At width 20, a title of 30 single-column characters fits 20 and keeps 13; the dots make
        // 16 and the blanks around it 18.
        UINTN keep = fit > 7 ? fit - 7 : 0;
        if (keep < StringLength(copy)) {
            copy[keep] = 0;
            // The new string is built from the old one, so the old one is freed only afterwards.
            CHAR16* cut = FormatPoolString(u"%s...", copy);
            FreePoolAndClear(&copy);
            copy = cut;
            if (!copy)
                return;
        }
    }
    // Centred on the whole screen, which lines up with the box because PopupDraw centres the box
    // on the same columns.
    CHAR16* framed = FormatPoolString(u" %s ", copy);
    if (framed)
        UiDrawTextJustified(0, TextUiColumns(), row, kJustifyCentre, framed, 0);
    FreePoolAndClear(&framed);
    FreePoolAndClear(&copy);
}

VOID CopyMessageBoxResult(VOID* context, UI_OBJECT*, VOID* data) {
    auto* result = static_cast<MESSAGE_BOX_RESULT_DATA*>(data);
    // `context` is the result byte of the modal loop. Writing it is what ends the loop, unless the
    // value equals kMessageBoxNoResult.
    if (context && result && result->Kind == 3)
        *static_cast<UINT8*>(context) = UINT8(result->Button);
}

UINT8 RunMessageBoxModal(UI_MESSAGE_BOX* box) {
    UI_ACTION_SOURCE* source = gActionSource;
    if (!box || !source)
        return kMessageBoxNoResult;
    static MESSAGE_BOX_RESULT_DATA data;
    // All runs share this one static record, so it is filled anew each time. Kind 3 is the value
    // CopyMessageBoxResult checks before it takes the button.
    data = {3, 16, 0};
    UINT8 result = kMessageBoxNoResult;
    UI_OBJECT* object = &box->Popup.Base.Object;
    (void)object->Methods->SetCallback(object, &result, CopyMessageBoxResult, &data);  // always succeeds
    while (result == kMessageBoxNoResult) {
        // Drops whatever is still pending, such as the key that opened the box or the arrow
        // handled in the last round, which MessageBoxHandleAction leaves in place.
        if (source->Kind != kUiActionKindNone)
            (void)source->Methods->ClearAction(source);
        (void)object->Methods->Draw(object);  // a box that cannot draw its text still takes keys
        if (source->Methods->GetAction(source) == EFI_UNSUPPORTED) {
            // Without a key service nothing can end the box.
            if (ActionSourceHasNoKeys(source))
                break;
            continue;
        }
        // An unhandled action, such as a tick, is no answer: the loop goes round and draws the box
        // again.
        if (IsError(object->Methods->HandleAction(object, source)))
            result = kMessageBoxNoResult;
        UiFlushTextScreen();
    }
    return result;
}

UINT8 ShowTextMessagePopup(const MESSAGE_BOX_TEXT* message, UINT8 buttonSet) {
    if (!message)
        return kMessageBoxNoResult;
    VOID* created = nullptr;
    if (IsError(gUiMessageBoxMethods.Base.Create(&created)))
        return kMessageBoxNoResult;
    UI_OBJECT* box = static_cast<UI_OBJECT*>(created);
    // The message itself takes the opcode's place in the record, with the title read from the
    // system's own package list. It must stay valid until the box is destroyed.
    SETUP_CONTROL record = MakePopupRecord(kOwnPackageList, message);
    UINT8 result = kMessageBoxNoResult;
    // The order matters: Initialize sets the height, SetButtons adds the button rows, and only
    // then is the box run. On failure the result stays kMessageBoxNoResult, which callers must
    // tell apart from a button; RunPasswordDialog aborts on it when asking to clear a password.
    if (!IsError(box->Methods->Initialize(box, &record))) {
        (void)gUiMessageBoxMethods.SetButtons(box, buttonSet);  // only stores the set
        result = RunMessageBoxModal(reinterpret_cast<UI_MESSAGE_BOX*>(box));
    }
    (void)UiDestroy(box, TRUE);  // a message box's Destroy cannot fail
    return result;
}
