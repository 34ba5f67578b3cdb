/*
 * Turns key and mouse records into UI action codes and supplies the default text colours, all from
 * constant tables. A key is tried against the action rows first, with MatchKeyShiftState deciding
 * on its modifiers; it is classed as a letter or digit only when no row took it. Mouse clicks need
 * just a lookup by event kind.
 */
#include "boot/road/key_matching.h"

#include "platform/lib/memory.h"

namespace {

// Character and scan code are compared exactly: a 0 or SCAN_NULL is a value the key must have, not
// a wildcard.
struct KEY_ACTION_ROW {
    UINT32 Action;
    CHAR16 Character;
    UINT16 ScanCode;
    UINT32 ShiftPattern;  // 0: no modifier
};

// Searched in order; the first row that matches gives the action.
constexpr KEY_ACTION_ROW kKeyActionRows[] = {
    {UiActionSelect, u'\r', SCAN_NULL, 0},
    {UiActionNextField, u'\t', SCAN_NULL, 0},
    {UiActionPreviousField, u'\t', SCAN_NULL, EFI_SHIFT_STATE_VALID | kShiftPressed},
    {UiActionBackspace, u'\b', SCAN_NULL, 0},
    {UiActionDecrease, u'-', SCAN_NULL, 0},
    {UiActionSpace, u' ', SCAN_NULL, 0},
    {UiActionIncrease, u'+', SCAN_NULL, 0},
    {UiActionLeft, 0, SCAN_LEFT, 0},
    {UiActionRight, 0, SCAN_RIGHT, 0},
    {UiActionUp, 0, SCAN_UP, 0},
    {UiActionDown, 0, SCAN_DOWN, 0},
    {UiActionCancel, 0, SCAN_ESC, 0},
    {UiActionPageUp, 0, SCAN_PAGE_UP, 0},
    {UiActionPageDown, 0, SCAN_PAGE_DOWN, 0},
    {UiActionScrollTextUp, u'k', SCAN_NULL, 0},
    {UiActionScrollTextDown, u'm', SCAN_NULL, 0},
    {UiActionFirst, 0, SCAN_HOME, 0},
    {UiActionLast, 0, SCAN_END, 0},
};
static_assert(sizeof(kKeyActionRows) / sizeof(kKeyActionRows[0]) == 18);


struct MOUSE_ACTION_ROW {
    UINT32 EventKind;
    UINT32 Action;
};
// Mouse event kinds of the firmware mouse service, by the action they give.
constexpr MOUSE_ACTION_ROW kMouseActionRows[] = {
    {1, UiActionCancel}, {2, UiActionClick}, {4, UiActionSelect}, {6, UiActionMouse21}, {9, UiActionMouse22}};

// Entry i goes to out pointer i of GetDefaultColorScheme, so the order matters.
constexpr UINT8 kDefaultColors[kTextUiColorCount] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                                     0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};

// One modifier pair: a pattern with both bits needs one of them in the state, and the pair
// no longer counts afterwards. False when the state lacks the modifier.
bool TakePair(UINT32& state, UINT32& pattern, UINT32 pair) {
    // A pattern naming one side only is left as it is, so the caller's final comparison demands
    // exactly that side.
    if ((pattern & pair) != pair)
        return true;
    if (!(state & pair))
        return false;
    state &= ~pair;
    pattern &= ~pair;
    return true;
}

}  // namespace

// Left Shift against a both-Shifts pattern: Shift is cleared from both values, leaving 0 == 0, a
// match. With Left Alt also held, Alt remains in the state alone and the match fails.
BOOLEAN MatchKeyShiftState(UINT32 state, UINT32 pattern) {
    if ((state & ~EFI_SHIFT_STATE_VALID) == (pattern & ~EFI_SHIFT_STATE_VALID))
        return TRUE;
    if ((pattern & kShiftPressed) == kShiftPressed) {
        if (!(state & kShiftPressed))
            return FALSE;
        state &= ~(kShiftPressed | EFI_SHIFT_STATE_VALID);
        pattern &= ~(kShiftPressed | EFI_SHIFT_STATE_VALID);
    } else {
        state &= ~EFI_SHIFT_STATE_VALID;
        pattern &= ~EFI_SHIFT_STATE_VALID;
    }
    if (!TakePair(state, pattern, kControlPressed) || !TakePair(state, pattern, kAltPressed))
        return FALSE;
    if ((pattern & kLogoPressed) == kLogoPressed)
        return (state & kLogoPressed) && (state & ~kLogoPressed) == (pattern & ~kLogoPressed);
    return state == pattern;
}

UINT32 MapKeyToAction(GUI_KEY_DATA* key) {
    if (!key)
        return 0;
    // Shift+Tab fails the plain Tab row, because its Shift bit remains against pattern 0, and then
    // matches the row after it.
    for (const KEY_ACTION_ROW& row : kKeyActionRows)
        if (row.Character == key->UnicodeChar && row.ScanCode == key->ScanCode &&
            MatchKeyShiftState(key->KeyShiftState, row.ShiftPattern))
            return row.Action;
    CHAR16 c = key->UnicodeChar;
    // Modifiers no longer count here: plain 'k' went to its scroll row, but 'K', or 'k' with Alt,
    // ends as UiActionLetter.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return UiActionLetter;
    if (c >= '0' && c <= '9')
        return UiActionDigit;
    return UiActionNone;
}

UINT32 MapMouseClickToAction(const VOID* click) {
    if (!click)
        return 0;
    UINT32 kind = 0;
    // The record is untyped and may be unaligned, so its first four bytes are copied out; they
    // must be readable.
    MoveBytes(&kind, click, sizeof(kind));
    for (const MOUSE_ACTION_ROW& row : kMouseActionRows)
        if (row.EventKind == kind)
            return row.Action;
    return 0;
}

EFI_STATUS GetDefaultColorScheme(UINT8* const colors[kTextUiColorCount]) {
    if (!colors)
        return EFI_SUCCESS;
    for (UINTN i = 0; i < kTextUiColorCount; i++)
        if (colors[i])
            *colors[i] = kDefaultColors[i];
    return EFI_SUCCESS;
}
