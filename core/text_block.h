// The text block: one HII string as word-wrapped lines inside a rectangle, justified left,
// centred or right; in the help frame it scrolls line by line ('k' and 'm'). The message box
// owns one as its text area.
#pragma once

#include "core/text_ui_object.h"

enum TEXT_JUSTIFICATION : UINT8 {
    kJustifyCentre = 0,
    kJustifyLeft = 1,
    kJustifyRight = 2,
};

constexpr UINT32 kHelpFrameKind = 2;

struct UI_SUBTITLE {
    UI_CONTROL Base;
    UINT8 Justification;
    UINT16 LinesShown;   // wrapped lines the last Draw went through
    CHAR16* BlankLine;   // width blanks (owned)
    UINT16 FirstLine;    // first wrapped line shown when the block scrolls
    UINT8 RefreshCountdown;  // ticks left before the next refresh
};
static_assert(sizeof(UI_SUBTITLE) == 136 && offsetof(UI_SUBTITLE, BlankLine) == 120 &&
              offsetof(UI_SUBTITLE, FirstLine) == 128);

struct SUBTITLE_METHODS {
    CONTROL_METHODS Base;
    EFI_STATUS (*SetJustification)(UI_OBJECT* object, UINT8 justification);  // 11
};
extern SUBTITLE_METHODS gUiSubtitleMethods;

// The refresh interval a control record carries, in ticks of the action source.
inline UINT8 ControlRefreshInterval(const SETUP_CONTROL& control) { return UINT8((control.Flags >> 8) & 0xFF); }
