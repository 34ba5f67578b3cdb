#include "gsetup/setup_hot_keys.h"

#include "boot/road/key_matching.h"
#include "gsetup/exit_actions.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"

namespace {

// UEFI scan codes of the rows.
constexpr UINT16 kScanF1 = 0x0B, kScanF2 = 0x0C, kScanF3 = 0x0D, kScanF4 = 0x0E, kScanF5 = 0x0F, kScanF6 = 0x10,
                 kScanF7 = 0x11, kScanF8 = 0x12, kScanF9 = 0x13, kScanF10 = 0x14, kScanF11 = 0x15, kScanF12 = 0x16,
                 kScanEsc = 0x17;

// STUB: the tree map, the lighting popup, the simple mode, the boot menu, the search screen,
// the screen capture and the fan control are screens not built yet; their keys say so on the
// debug console until each screen's own handler takes its row.
VOID NotBuiltYet(const char* what) { DebugPrint(DEBUG_INFO, "STUB: %a is not built yet\n", what); }
VOID TreeMapKey(VOID*, UI_OBJECT*, VOID*) { NotBuiltYet("the tree map (F3)"); }
VOID LightingPopupKey(VOID*, UI_OBJECT*, VOID*) { NotBuiltYet("the lighting popup (F4)"); }
VOID SimpleModeKey(VOID*, UI_OBJECT*, VOID*) { NotBuiltYet("the simple mode (F7)"); }
VOID BootMenuKey(VOID*, UI_OBJECT*, VOID*) { NotBuiltYet("the boot menu popup (F8)"); }
VOID SearchKey(VOID*, UI_OBJECT*, VOID*) { NotBuiltYet("the search screen (F9)"); }
VOID CaptureScreenKey(VOID*, UI_OBJECT*, VOID*) { NotBuiltYet("the screen capture (F12)"); }
VOID FanControlKey(VOID*, UI_OBJECT*, VOID*) { NotBuiltYet("the fan control (F6)"); }
// The exit actions' function keys take their own three arguments.
VOID SaveKey(VOID*, UI_OBJECT*, VOID*) { SaveHotKey(0, 0, 0); }
VOID PreviousValuesKey(VOID*, UI_OBJECT*, VOID*) { PreviousValuesHotKey(0, 0, 0); }
VOID OptimizedDefaultsKey(VOID*, UI_OBJECT*, VOID*) { OptimizedDefaultsHotKey(0, 0, 0); }
VOID GeneralHelpKey(VOID*, UI_OBJECT*, VOID*) { GeneralHelpHotKey(0, 0, 0); }
VOID EscapeKey(VOID*, UI_OBJECT*, VOID*) { EscapeHotKey(0, 0, 0); }
// F11 has a row of its own that does nothing.
VOID NothingKey(VOID*, UI_OBJECT*, VOID*) {}

}  // namespace

const SETUP_HOT_KEY_ENTRY gGraphicalSetupHotKeys[kSetupHotKeyCount] = {
    {kScanF3, 0, 0, TreeMapKey, 0},         {kScanF4, 0, 0, LightingPopupKey, 0},
    {kScanF7, 0, 0, SimpleModeKey, 0},      {kScanF8, 0, 0, BootMenuKey, 0},
    {kScanF9, 0, 0, SearchKey, 0},          {kScanF12, 0, 0, CaptureScreenKey, 0},
    {kScanF6, 0, 0, FanControlKey, 0},      {kScanF10, 0, 0, SaveKey, 0},
    {kScanF2, 0, 0, PreviousValuesKey, 1},  {kScanF5, 0, 0, OptimizedDefaultsKey, 1},
    {kScanF1, 0, 0, GeneralHelpKey, 1},     {kScanEsc, 0, 0, EscapeKey, 0},
    {kScanF11, 0, 0, NothingKey, 0},
};

BOOLEAN SetupHotKeyRowMatches(const SETUP_HOT_KEY_ENTRY& row, const GUI_KEY_DATA* key) {
    return key && key->ScanCode == row.ScanCode && key->UnicodeChar == row.UnicodeChar &&
           MatchKeyShiftState(key->KeyShiftState, row.ShiftPattern);
}

BOOLEAN HandleSetupHotKey(const GUI_KEY_DATA* key) {
    for (const SETUP_HOT_KEY_ENTRY& row : gGraphicalSetupHotKeys) {
        if (SetupHotKeyRowMatches(row, key) && row.Handler)
            row.Handler(nullptr, nullptr, nullptr);
    }
    return FALSE;
}
