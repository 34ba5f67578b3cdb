// The core's text classes draw into these text screen buffers and read keys through the
// POST popups' key reader: the buffers bind them while they exist.
#include "boot/road/key_matching.h"
#include "boot/post_screen/post_screen.h"
#include "boot/text/text_post_popups.h"
#include "boot/text/text_screen.h"
#include "core/text_ui_object.h"
#include "platform/lib/memory.h"

VOID BindTextUiScreen() {
    gTextUiScreen = {
        DrawTextAt,
        DrawTextJustified,
        DrawTextLines,
        FillTextRect,
        DrawTextWindow,
        DrawBoxFrame,
        MarkTextRowsDirty,
        FlushTextScreen,
        []() -> VOID* { return SaveTextScreen(); },
        [](VOID* copy) {
            // RestoreTextScreen ignores a copy that is not stamped: free it anyway.
            auto* saved = static_cast<TEXT_SCREEN_BUFFER*>(copy);
            if (saved && gActiveTextScreen && gShadowTextScreen)
                RestoreTextScreen(saved);
            else
                FreeBuffer(saved);
        },
        ClearTextScreen,
        ClearGraphicsScreen,
        WrapTextToWidth,
        GetTextCellWidth,
        GetCharsFittingWidth,
        ReadKeyWithTimeout,
        MatchKeyShiftState,
        &gTextScreenColumns,
        &gTextScreenRows,
    };
}

VOID UnbindTextUiScreen() { gTextUiScreen = {}; }
