// Key matching: shift states against hot-key patterns, and the default key-to-action
// mapping as the text UI sees it through its hook.
#include <gtest/gtest.h>

#include "boot/road/key_matching.h"
#include "core/hooks.h"

namespace {

// Tests key handling at two levels with tables of cases. The first table gives a shift state and a
// pattern straight to the matcher; the second sends whole key records through the hook, where scan
// code, character and shift state together decide the action. Each loop prints its row's
// description on failure, so one bad row does not hide the others.
constexpr UINT32 kValid = EFI_SHIFT_STATE_VALID;

// The shift state defaults to 0, without the valid bit, so rows that omit it also check that a key
// with no reported shift state still gets its action.
GUI_KEY_DATA Key(UINT16 scan, CHAR16 character, UINT32 shift = 0) {
    GUI_KEY_DATA key = {};
    key.ScanCode = scan;
    key.UnicodeChar = character;
    key.KeyShiftState = shift;
    return key;
}

// A pair with both bits in the pattern needs at least one of them in the state, while a single bit
// needs exactly that side. A modifier held outside the pattern spoils the match: left logo plus
// right shift fails against the logo pair, though the logo part alone would match.
TEST(KeyMatching, PatternsWithBothBitsOfAPairAcceptEitherSide) {
    struct Case {
        UINT32 state, pattern;
        bool match;
        const char* what;
    } cases[] = {
        {kValid | EFI_RIGHT_SHIFT_PRESSED, kValid | kShiftPressed, true, "right shift for either shift"},
        {kValid | EFI_LEFT_SHIFT_PRESSED, kValid | kShiftPressed, true, "left shift for either shift"},
        {kValid, kValid | kShiftPressed, false, "no shift for either shift"},
        {EFI_LEFT_SHIFT_PRESSED, kValid | kShiftPressed, true, "the valid bit does not count"},
        {kValid | EFI_RIGHT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED, kValid | kControlPressed | kAltPressed, true,
         "two pairs, one side each"},
        {kValid | EFI_RIGHT_CONTROL_PRESSED, kValid | kControlPressed | kAltPressed, false, "alt missing"},
        {kValid | EFI_LEFT_LOGO_PRESSED, kValid | kLogoPressed, true, "either logo"},
        {kValid | EFI_LEFT_LOGO_PRESSED | EFI_RIGHT_SHIFT_PRESSED, kValid | kLogoPressed, false,
         "an extra modifier beside the logo"},
        {kValid | EFI_LEFT_SHIFT_PRESSED, kValid | EFI_RIGHT_SHIFT_PRESSED, false, "one-sided pattern wants its side"},
        {kValid | kShiftPressed, kValid | kShiftPressed, true, "both shifts held"},
        {kValid | EFI_RIGHT_CONTROL_PRESSED, 0, false, "no modifier wanted, control held"},
        {0, 0, true, "nothing held, nothing wanted"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bool(MatchKeyShiftState(c.state, c.pattern)), c.match) << c.what;
}

// A key that fits no mapping row falls back on its character: a letter or a digit gives the
// general action, anything else none. So Ctrl+k misses the scroll row and becomes a letter, while
// Ctrl+Enter, with no letter to fall back on, gives nothing. Scan code up with 'k' fits neither
// the arrow row nor the scroll row, and ends as a letter too.
TEST(KeyMatching, KeysGiveTheirActionsThroughTheHook) {
    struct Case {
        GUI_KEY_DATA key;
        UINT32 action;
        const char* what;
    } cases[] = {
        {Key(SCAN_NULL, u'\r'), UiActionSelect, "Enter"},
        {Key(SCAN_NULL, u'\r', kValid | EFI_RIGHT_CONTROL_PRESSED), UiActionNone, "Ctrl+Enter: no row, no letter"},
        {Key(SCAN_NULL, u'\t', kValid), UiActionNextField, "Tab"},
        {Key(SCAN_NULL, u'\t', kValid | EFI_LEFT_SHIFT_PRESSED), UiActionPreviousField, "left Shift+Tab"},
        {Key(SCAN_NULL, u'\t', kValid | EFI_RIGHT_SHIFT_PRESSED), UiActionPreviousField, "right Shift+Tab"},
        {Key(SCAN_NULL, u'\t', kValid | EFI_LEFT_CONTROL_PRESSED), UiActionNone, "Ctrl+Tab"},
        {Key(SCAN_NULL, u'\b'), UiActionBackspace, "Backspace"},
        {Key(SCAN_NULL, u' '), UiActionSpace, "space"},
        {Key(SCAN_NULL, u'+'), UiActionIncrease, "plus"},
        {Key(SCAN_NULL, u'-'), UiActionDecrease, "minus"},
        {Key(SCAN_LEFT, 0), UiActionLeft, "left"},
        {Key(SCAN_DOWN, 0), UiActionDown, "down"},
        {Key(SCAN_PAGE_DOWN, 0), UiActionPageDown, "page down"},
        {Key(SCAN_ESC, 0), UiActionCancel, "Esc"},
        {Key(SCAN_END, 0), UiActionLast, "End"},
        {Key(SCAN_F1, 0), UiActionNone, "a function key has no action"},
        {Key(SCAN_NULL, u'k'), UiActionScrollTextUp, "k scrolls"},
        {Key(SCAN_NULL, u'k', kValid | EFI_RIGHT_CONTROL_PRESSED), UiActionLetter, "Ctrl+k is a letter"},
        {Key(SCAN_NULL, u'M'), UiActionLetter, "upper-case M is a letter, not a scroll"},
        {Key(SCAN_NULL, u'7', kValid | EFI_LEFT_SHIFT_PRESSED), UiActionDigit, "digits whatever the shift"},
        {Key(SCAN_NULL, u'@'), UiActionNone, "punctuation"},
        {Key(SCAN_UP, u'k'), UiActionLetter, "a row needs both scan code and character"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunKeyToActionHook(&c.key), c.action) << c.what;
    // A null key must give no action rather than be read.
    EXPECT_EQ(RunKeyToActionHook(nullptr), UiActionNone);
}

}  // namespace
