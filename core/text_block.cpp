/*
 * Shows one HII string as a word-wrapped block of text, on top of UI_CONTROL's method table. Each
 * draw reads the string again, clears the rectangle with a prepared line of blanks, wraps the text
 * and puts out the lines that the scroll position selects. That position, FirstLine, is shared:
 * the key handler moves it and the draw brings it back into range. The line of blanks comes from
 * SetDimensions, so the size has to be set before a draw can clear anything. Strings read or
 * wrapped on the way are freed by the method that asked for them.
 */
#include "core/text_block.h"

#include "core/condition_state.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "core/ifr_question.h"
#include "core/text_page_history.h"
#include "platform/lib/memory.h"

namespace {

constexpr UINT8 kGrayForeground = 8;

UI_SUBTITLE* AsSubtitle(UI_OBJECT* object) { return reinterpret_cast<UI_SUBTITLE*>(object); }

// The string is handed over to the caller, who must free it. A record without an opcode gives
// null.
CHAR16* ReadBlockText(const UI_SUBTITLE* block) {
    const SETUP_CONTROL& control = block->Base.Control();
    if (!control.Opcode)
        return nullptr;
    UINT16 id = GetTitleStringId(reinterpret_cast<const VOID*>(control.Opcode));
    return GetUiString(control.HiiHandle, id).Release();
}

EFI_STATUS SubtitleCreate(VOID** inOutObject) {
    EFI_STATUS status = AllocateUiObject(inOutObject, sizeof(UI_SUBTITLE));
    if (IsError(status))
        return status;
    status = gUiControlMethods.Create(inOutObject);
    if (IsError(status))
        return status;
    // Set after the base Create, so that this class's table is the one the object ends up with.
    static_cast<UI_OBJECT*>(*inOutObject)->Methods = &gUiSubtitleMethods.Base;
    return EFI_SUCCESS;
}

EFI_STATUS SubtitleDestroy(UI_OBJECT* object, BOOLEAN free) {
    if (!object)
        return EFI_SUCCESS;
    // The base is told not to free the object, because BlankLine is still reached through it
    // below.
    EFI_STATUS status = gUiControlMethods.Destroy(object, FALSE);
    if (free) {
        FreePoolAndClear(&AsSubtitle(object)->BlankLine);
        FreeBuffer(object);
    }
    return status;
}

EFI_STATUS SubtitleInitialize(UI_OBJECT* object, const SETUP_CONTROL* control) {
    EFI_STATUS status = gUiControlMethods.Initialize(object, control);
    if (IsError(status))
        return status;
    UI_SUBTITLE* block = AsSubtitle(object);
    UINT8 background = 0, foreground = 0;
    UINT8* colors[kTextUiColorCount] = {&background, &foreground};
    (void)RunGetColorsHook(colors);  // a failed hook leaves the colours 0: the cells keep theirs
    // Colour 1 alone is the block's attribute.
    block->Base.SelectedAttribute = background;
    block->Base.NormalAttribute = 0;
    block->Justification = kJustifyLeft;
    block->FirstLine = 0;
    block->RefreshCountdown = ControlRefreshInterval(block->Base.Control());
    return EFI_SUCCESS;
}

// Calls `draw(line, index)` for every wrapped line (LF, CR or CR LF end one); the count.
template <typename DrawLine>
UINTN WalkLines(CHAR16* wrapped, DrawLine draw) {
    UINTN index = 0;
    // An empty string gives no lines, but an empty line between two breaks counts: a, CR LF, CR
    // LF, b gives 3 lines, the middle one empty. A break at the very end adds none. The breaks are
    // overwritten with zeros, so a buffer can be walked only once.
    for (CHAR16* p = wrapped; *p;) {
        CHAR16* end = p;
        while (*end && *end != u'\n' && *end != u'\r')
            end++;
        CHAR16 breakChar = *end;
        *end = 0;
        draw(p, index++);
        if (!breakChar)
            break;
        p = end + 1;
        if (breakChar == u'\r' && *p == u'\n')
            p++;
    }
    return index;
}

EFI_STATUS SubtitleDraw(UI_OBJECT* object) {
    UI_SUBTITLE* block = AsSubtitle(object);
    UI_CONTROL& base = block->Base;
    UINTN state = GetControlConditionState(&base.Control()) & 0xFF;
    if (state != kConditionNormal && state != kConditionGrayedOut)
        return EFI_UNSUPPORTED;
    if (state == kConditionGrayedOut)
        base.NormalAttribute = kGrayForeground;
    UINT8 attribute = PopupColor(&base);
    CHAR16* text = ReadBlockText(block);
    if (!text || !text[0]) {
        FreePoolAndClear(&text);
        return EFI_OUT_OF_RESOURCES;
    }
    // Old text goes first, since the new lines may be shorter or fewer.
    if (block->BlankLine)
        for (UINTN row = 0; row < base.Height; row++)
            UiDrawTextAt(base.Left, base.Top + row, block->BlankLine, attribute);
    UINTN lineCount = 0;
    CHAR16* wrapped = UiWrapText(text, base.Width, &lineCount);
    FreePoolAndClear(&text);
    if (!wrapped || lineCount == 0) {
        FreePoolAndClear(&wrapped);
        return EFI_OUT_OF_RESOURCES;
    }
    const bool helpFrame = base.FrameKind == kHelpFrameKind;
    const bool scrolls = helpFrame && lineCount > base.Height;
    if (scrolls && block->FirstLine > lineCount - base.Height)
        block->FirstLine = UINT16(lineCount - base.Height);
    if (!scrolls)
        block->FirstLine = 0;
    const UINTN first = block->FirstLine;
    UINTN walked = WalkLines(wrapped, [&](const CHAR16* line, UINTN i) {
        if (scrolls && (i < first || i - first >= base.Height))
            return;
        UiDrawTextJustified(base.Left, base.Left + base.Width, base.Top + i - first, block->Justification, line,
                            attribute);
    });
    FreePoolAndClear(&wrapped);
    // When the help text fits, the column just right of the block is blanked as well.
    if (helpFrame && !scrolls)
        for (UINTN row = 0; row < base.Height; row++)
            UiDrawTextAt(base.Left + base.Width, base.Top + row, u" ", attribute);
    block->LinesShown = UINT16(walked < lineCount ? walked : lineCount);
    UiMarkRowsDirty(base.Top, base.Height ? base.Top + base.Height - 1 : base.Top);
    if (scrolls)
        UiFlushTextScreen();
    return EFI_SUCCESS;
}

EFI_STATUS SubtitleHandleAction(UI_OBJECT* object, UI_ACTION_SOURCE* source) {
    UI_SUBTITLE* block = AsSubtitle(object);
    if (source->Kind == kUiActionKindTick) {
        // 0 means no refresh. With an interval of 5, four ticks answer EFI_UNSUPPORTED; the fifth
        // restarts the countdown and answers EFI_SUCCESS.
        if (block->RefreshCountdown == 0)
            return EFI_UNSUPPORTED;
        if (--block->RefreshCountdown != 0)
            return EFI_UNSUPPORTED;
        block->RefreshCountdown = ControlRefreshInterval(block->Base.Control());
        return EFI_SUCCESS;
    }
    if (source->Kind != kUiActionKindKey || block->Base.FrameKind != kHelpFrameKind)
        return EFI_UNSUPPORTED;
    UINT32 code = GetPendingActionCode(source);
    if (code == UiActionScrollTextUp || code == UiActionScrollTextDown) {
        if (code == UiActionScrollTextUp && block->FirstLine > 0)
            block->FirstLine--;
        else if (code == UiActionScrollTextDown)
            block->FirstLine++;
        (void)gUiSubtitleMethods.Base.Draw(object);  // the key goes on to other handlers either way
    }
    return EFI_UNSUPPORTED;
}

EFI_STATUS SubtitleSetDimensions(UI_OBJECT* object, UINT16 width, UINT16 height) {
    UI_SUBTITLE* block = AsSubtitle(object);
    (void)gUiControlMethods.SetDimensions(object, width, height);  // stores the two; cannot fail
    CHAR16* blank = static_cast<CHAR16*>(AllocateBuffer((UINTN(width) + 1) * sizeof(CHAR16)));
    if (!blank)
        return EFI_OUT_OF_RESOURCES;
    for (UINTN i = 0; i < width; i++)
        blank[i] = u' ';
    blank[width] = 0;
    // Replaced only once the new line is complete, so a failed allocation leaves the old one in
    // place.
    FreePoolAndClear(&block->BlankLine);
    block->BlankLine = blank;
    return EFI_SUCCESS;
}

EFI_STATUS SubtitleGetControlHeight(UI_OBJECT* object, UI_OBJECT* frame, UINT16* outHeight) {
    UI_SUBTITLE* block = AsSubtitle(object);
    if (frame) {
        // The holder is a page frame: its width is its layout row's.
        UINT16 frameWidth = reinterpret_cast<UI_FRAME*>(frame)->Layout.Width;
        // The width is stored in the block itself and the wrap below uses it: a frame of 80 gives
        // 76, one of 4 or less gives 0. Without a frame the width already set is used.
        block->Base.Width = frameWidth > 4 ? UINT16(frameWidth - 4) : 0;
    }
    CHAR16* text = ReadBlockText(block);
    if (!text)
        return EFI_OUT_OF_RESOURCES;
    UINTN lines = 0;
    CHAR16* wrapped = UiWrapText(text, block->Base.Width, &lines);
    FreePoolAndClear(&text);
    FreePoolAndClear(&wrapped);
    if (outHeight)
        *outHeight = UINT16(lines);
    return EFI_SUCCESS;
}

EFI_STATUS SubtitleSetJustification(UI_OBJECT* object, UINT8 justification) {
    if (justification > kJustifyRight)
        return EFI_INVALID_PARAMETER;
    AsSubtitle(object)->Justification = justification;
    return EFI_SUCCESS;
}

}  // namespace

// The slots are positional. The two ReturnNotHandled entries stand where other kinds have
// SetCallback and a focus method, so the block takes neither.
SUBTITLE_METHODS gUiSubtitleMethods = {
    {SubtitleCreate, SubtitleDestroy, SubtitleInitialize, SubtitleDraw, SubtitleHandleAction, ReturnNotHandled,
     ReturnNotHandled, ParentSlots<&gUiControlMethods>::SetPosition, SubtitleSetDimensions, ParentSlots<&gUiControlMethods>::SetAttributes,
     SubtitleGetControlHeight},
    SubtitleSetJustification,
};
