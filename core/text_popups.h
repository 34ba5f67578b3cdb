// The text popups: UI_POPUP, the framed box centred on the text screen that the others
// derive from; UI_POPUP_EDIT, a prompt with a one-field editor for password and text entry;
// UI_MESSAGE_BOX, a titled message with a row of buttons or a progress bar. Also the record
// that names a message (MESSAGE_BOX_TEXT), the built-in messages, and the modal run of a
// message box.
#pragma once

#include "core/text_block.h"
#include "core/text_ui_object.h"

struct UI_POPUP {
    UI_CONTROL Base;
    CHAR16* Title;     // owned, or null
    UINT8 Framed;      // 1: a single-line frame around the box
    UINT8 DrawnOnce;
    UINT16 Layout;     // 0 a plain box; else a title bar above and a text area below
    CHAR16* Text;      // owned text of the text area (lines end at CR, LF or CR LF)
    CHAR16* OtherStrings[2];  // owned; freed with the popup
};
static_assert(offsetof(UI_POPUP, Title) == 112 && offsetof(UI_POPUP, Layout) == 122 &&
              offsetof(UI_POPUP, Text) == 128 && sizeof(UI_POPUP) == 152);

struct UI_POPUP_EDIT {
    UI_POPUP Popup;
    VOID* SavedScreen;  // taken at Initialize, put back at Destroy
    UINT8 Masked;
    CHAR16* BlankLine;  // width - 2 blanks
    UINT16 MaxLength;   // characters
    CHAR16* Text;       // MaxLength + 1 characters
    CHAR16* SavedText;  // the text before the first change; same size
    CHAR16 MaskChar;    // '*' when masked, else 0
    UINT16 CursorColumn;  // where the last Draw left the text cursor
    UINT16 CursorRow;
};
// The edit uses the control's state flag as its edited mark.

struct UI_MESSAGE_BOX {
    UI_POPUP Popup;
    VOID* SavedScreen;  // taken only while in setup
    UI_SUBTITLE* TextBlock;
    UINT8 ButtonSet;  // low nibble the buttons, high nibble the text block's justification
    UINT8 Selected;
    CHAR16* Footer;   // owned, or null
    UINT32 MessageType;
    UINT16* ButtonIds;  // owned: the custom buttons' HII string ids
    UINT16 ButtonCount;
    UINT64 Progress;  // percent
    VOID* TextOpcode;  // the text block's SUBTITLE opcode (owned)
};

// Button sets (low nibble).
enum MESSAGE_BOX_BUTTONS : UINT8 {
    kButtonsNone = 0,
    kButtonsOk = 1,
    kButtonsOkCancel = 2,
    kButtonsYesNo = 3,
    kButtonsCustom = 4,
    kButtonsProgress = 5,
};
constexpr UINT8 kMessageBoxNoResult = 255;
constexpr UINT16 kMessageBoxMaxWidth = 45;
constexpr UINT8 kHighlightAttribute = 0x0F;

struct POPUP_METHODS {
    CONTROL_METHODS Base;
};
struct POPUP_EDIT_METHODS {
    CONTROL_METHODS Base;
    EFI_STATUS (*SetMasked)(UI_OBJECT* object, UINT8 masked);         // 11
    EFI_STATUS (*SetText)(UI_OBJECT* object, const CHAR16* text);     // 12 (before Initialize)
};
struct MESSAGE_BOX_METHODS {
    CONTROL_METHODS Base;
    EFI_STATUS (*SetButtons)(UI_OBJECT* object, UINT8 buttonSet);  // 11
};
extern CONTROL_METHODS gUiPopupMethods;
extern POPUP_EDIT_METHODS gUiPopupEditMethods;
extern MESSAGE_BOX_METHODS gUiMessageBoxMethods;

// The record a message box's Initialize takes in place of an IFR opcode.
struct MESSAGE_BOX_TEXT {
    UINT16 Reserved0;
    UINT16 TitleId;  // 0 no title; 0xFFFF a single blank
    UINT32 Reserved4;
    UINT64 HiiHandle;  // all-ones: the system's own package list
    UINT16 TextId;
    UINT8 Reserved18[6];
};
static_assert(sizeof(MESSAGE_BOX_TEXT) == 24 && offsetof(MESSAGE_BOX_TEXT, HiiHandle) == 8 &&
              offsetof(MESSAGE_BOX_TEXT, TextId) == 16);

// The built-in messages, rows 1 to 20 (row 0 is empty).
enum BUILT_IN_MESSAGE : UINT8 {
    kMessageLoadPreviousValues = 1,
    kMessageLoadFailSafeDefaults = 2,
    kMessageLoadOptimizedDefaults = 3,
    kMessageSaveSetupValues = 4,
    kMessageSaveAndExit = 5,
    kMessageExitWithoutSaving = 6,
    kMessageSaveAndReset = 7,
    kMessageResetWithoutSaving = 8,
    kMessageGeneralHelp = 9,
    kMessageSaveUserDefaults = 10,
    kMessageRestoreUserDefaults = 11,
    kMessageInvalidPassword = 12,
    kMessageClearOldPassword = 13,
    kMessageClearOld = 14,
    kMessageSecureBootShell = 15,
    kMessageInvalidInputRange = 16,
    kMessageReservedBootOption = 17,
    kMessageBootOptionNameReserved = 18,
    kMessageSetBootOptionNameAndPath = 19,
    kMessageSetDriverOptionNameAndPath = 20,
    kBuiltInMessageCount = 21,
};
extern const MESSAGE_BOX_TEXT gBuiltInMessages[kBuiltInMessageCount];

// The callback data of a message box: the UINT32 values 3 and 16, then the chosen button as
// a UINT64 at byte 8.
struct MESSAGE_BOX_RESULT_DATA {
    UINT32 Kind;  // 3
    UINT32 Size;  // 16
    UINT64 Button;
};
// The callback data of an edit: what the owner needs to store the text.
struct EDIT_RESULT_DATA {
    UINT32 Kind;
    UINT32 Reserved4;
    UINT32 VariableIndex;
    UINT32 StorageOffset;
    UINT32 StorageWidth;
    UINT32 Reserved20;
    CHAR16* Text;
};
static_assert(offsetof(EDIT_RESULT_DATA, VariableIndex) == 8 && offsetof(EDIT_RESULT_DATA, Text) == 24 &&
              sizeof(EDIT_RESULT_DATA) == 32);

// The action source the message boxes share; its owner creates it before a modal run.
extern UI_ACTION_SOURCE* gActionSource;

// A 64-byte control record for a popup: the handle, flags bit 0, the opcode (borrowed).
SETUP_CONTROL MakePopupRecord(UINT64 hiiHandle, const VOID* opcode, UINT16 controlType = 0);
// The colours of a message type: normal gets the low nibble, selected the high one.
VOID GetMessageTypeColors(UINT32 messageType, UINT8* outNormal, UINT8* outSelected);

// Runs the box until a button is chosen, through gActionSource; the button, or
// kMessageBoxNoResult when there is no action source.
UINT8 RunMessageBoxModal(UI_MESSAGE_BOX* box);
// Creates, runs and destroys a message box for `message` (borrowed); kMessageBoxNoResult
// when the box cannot be made.
UINT8 ShowTextMessagePopup(const MESSAGE_BOX_TEXT* message, UINT8 buttonSet);
// The callback RunMessageBoxModal sets: copies the chosen button into the UINT8 at context.
VOID CopyMessageBoxResult(VOID* context, UI_OBJECT* object, VOID* data);

// Draws `text` (borrowed; a copy is cut and stripped) as the popup's title on `row`.
VOID DrawPopupTitle(UI_POPUP* popup, const CHAR16* text, UINTN row);
// A new pool copy of `text`: when wider than `limit` columns, cut to the characters that fit
// `fit` columns and "..." appended. Null without memory.
CHAR16* CopyCutWithEllipsis(const CHAR16* text, UINTN limit, UINTN fit);
