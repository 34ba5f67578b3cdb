/*
 * Turns key presses and mouse clicks into action codes by searching constant tables, and hands out
 * default text colours from another. The key lookup tests a row's modifiers with the shift-state
 * match that is also offered to other callers, and falls back to letter and digit classes when no
 * row fits. Nothing is kept between calls, so their order is free.
 */
#include "boot/key_matching.h"

#include "platform/lib/memory.h"

namespace {

struct KEY_ACTION_ROW {
    UINT32 Action;
    CHAR16 Character;
    UINT16 ScanCode;
    UINT32 ShiftPattern;  // 0: no modifier
};

// Searched in order; the first row that matches gives the action.
constexpr KEY_ACTION_ROW kKeyActionRows[] = {
    {9, 0x0D, 0, 0},  {7, 0x09, 0, 0},    {8, 0x09, 0, 0x80000003}, {12, 0x08, 0, 0}, {11, '-', 0, 0},
    {24, ' ', 0, 0},  {10, '+', 0, 0},    {1, 0, 4, 0},             {2, 0, 3, 0},     {3, 0, 1, 0},
    {4, 0, 2, 0},     {13, 0, 0x17, 0},   {5, 0, 9, 0},             {6, 0, 0x0A, 0},  {16, 'k', 0, 0},
    {17, 'm', 0, 0},  {18, 0, 5, 0},      {19, 0, 6, 0},
};

constexpr UINT32 kLetterAction = 14;
constexpr UINT32 kDigitAction = 15;

struct MOUSE_ACTION_ROW {
    UINT32 EventKind;
    UINT32 Action;
};
constexpr MOUSE_ACTION_ROW kMouseActionRows[] = {{1, 13}, {2, 20}, {4, 9}, {6, 21}, {9, 22}};

// Entry i belongs to out pointer i; with fewer entries than kTextUiColorCount the rest would
// silently become 0.
constexpr UINT8 kDefaultColors[kTextUiColorCount] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                                     0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};

// One modifier pair: a pattern with both bits needs one of them in the state, and the pair
// no longer counts afterwards. False when the state lacks the modifier.
bool TakePair(UINT32& state, UINT32& pattern, UINT32 pair) {
    if ((pattern & pair) != pair)
        return true;
    if (!(state & pair))
        return false;
    state &= ~pair;
    pattern &= ~pair;
    return true;
}

}  // namespace

BOOLEAN MatchKeyShiftState(UINT32 state, UINT32 pattern) {
    constexpr UINT32 kLow31 = 0x7FFFFFFF;
    if ((state & kLow31) == (pattern & kLow31))
        return TRUE;
    // Example: pattern 0x80000003 and state 0x80000001 (one shift key) differ at first, but both
    // become 0 here and match; with a control bit as well, state 0x80000009 keeps 8 and fails at
    // the end.
    if ((pattern & kShiftPressed) == kShiftPressed) {
        if (!(state & kShiftPressed))
            return FALSE;
        state &= ~(kShiftPressed | kShiftStateValid);
        pattern &= ~(kShiftPressed | kShiftStateValid);
    } else {
        state &= ~kShiftStateValid;
        pattern &= ~kShiftStateValid;
    }
    if (!TakePair(state, pattern, kControlPressed) || !TakePair(state, pattern, kAltPressed))
        return FALSE;
    if ((pattern & kLogoPressed) == kLogoPressed)
        return (state & kLogoPressed) && (state & ~kLogoPressed) == (pattern & ~kLogoPressed);
    // A pattern with just one bit of a pair was not reduced, so that exact side must be held.
    return state == pattern;
}

UINT32 MapKeyToAction(GUI_KEY_DATA* key) {
    if (!key)
        return 0;
    for (const KEY_ACTION_ROW& row : kKeyActionRows)
        if (row.Character == key->UnicodeChar && row.ScanCode == key->ScanCode &&
            MatchKeyShiftState(key->KeyShiftState, row.ShiftPattern))
            return row.Action;
    // Reached by 'K', or by 'k' with a modifier held: both give 14, while plain 'k' has already
    // returned 16 from the table.
    CHAR16 c = key->UnicodeChar;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return kLetterAction;
    if (c >= '0' && c <= '9')
        return kDigitAction;
    return 0;
}

UINT32 MapMouseClickToAction(const VOID* click) {
    if (!click)
        return 0;
    UINT32 kind = 0;
    // Copied as bytes, so the record needs no alignment, only four readable bytes.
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
