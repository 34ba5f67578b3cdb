// Configuration-string value access: which setup variables are UEFI variables, and reading
// and writing the others through HII configuration strings ("GUID=...&NAME=...&PATH=...").
#pragma once

#include "core/setup_tables.h"
#include "uefi/hii.h"

// 1 while the core is inside a call to a form driver's configuration access or to routing.
extern UINT8 gCallbackInProgress;
extern EFI_HII_HANDLE gCallbackHiiHandle;
extern UINT32 gCallbackContextValue;

// Flag 0x1000, or one of the image's fixed UEFI-variable indexes 1-15, 22-25 and 47-54.
BOOLEAN IsEfiVariableStore(UINTN index, const SETUP_VARIABLE* variable);

// A null handle pops the callback-context stack; any other pushes {handle, value}. A push
// onto the full stack (10 entries) is not stored and the top stays as it was; its pop
// then leaves the stored entries alone.
VOID SetCallbackContext(EFI_HII_HANDLE handle, UINT32 value);

// "GUID=<GUID bytes, 2 lower-case digits each>&NAME=<4 lower-case digits per character>
// &PATH=<the driver's device path, 2 lower-case digits per byte>" for the store of the
// variable's package list. The new text replaces (and frees) *inOutText; the size is in
// bytes.
EFI_STATUS BuildConfigHeader(const SETUP_VARIABLE* variable, CHAR16** inOutText, UINTN* outSize);
// The same header with the given name and driver handle into a caller's buffer of
// *inOutSize bytes; EFI_BUFFER_TOO_SMALL with the size needed.
EFI_STATUS FormatConfigHeader(CHAR16* buffer, UINTN* inOutSize, const SETUP_VARIABLE* variable, const CHAR16* name,
                              EFI_HANDLE driverHandle);
// Appends "&OFFSET=<hex>&WIDTH=<hex>"; the new text replaces *inOutText.
EFI_STATUS AppendOffsetWidth(CHAR16** inOutText, UINTN* outSize, UINTN offset, UINTN width);
// Hex digits (most significant first) into *inOutBuffer, a pool buffer of *inOutSize bytes
// that is replaced by a larger zeroed one when the digits need more room.
EFI_STATUS ParseConfigNumberValue(UINT8** inOutBuffer, UINTN* inOutSize, const CHAR16* text);
// A name/value value: up to 8 bytes a number, longer ones four digits per character into a
// buffer of at least `width` bytes.
EFI_STATUS ParseNameValueData(UINT8** inOutBuffer, UINTN* inOutSize, const CHAR16* text, UINTN width);
// Routes the configuration string of an ACTION question unchanged; EFI_SUCCESS when it has
// none, EFI_UNSUPPORTED without a control or opcode.
EFI_STATUS ProcessActionQuestionConfig(const SETUP_CONTROL* control);
// Back to the start state: no context, no call in progress (host tests).
VOID ResetConfigStringState();

// Reads `width` bytes at `offset` of a configuration-routed store into a new pool buffer
// of at least `width` bytes.
EFI_STATUS ExtractVariableConfig(const SETUP_VARIABLE* variable, UINT8** outBuffer, UINTN offset, UINTN width);
// Writes the whole value of a configuration-routed store.
EFI_STATUS RouteVariableConfig(const SETUP_VARIABLE* variable, const UINT8* data, UINTN width);
// Checks that the response carries its keys in order; EFI_SUCCESS or EFI_NOT_FOUND.
EFI_STATUS ValidateConfigResp(const CHAR16* response, BOOLEAN nameValue);
// The value text of name/value element `name` ("&name=" as a whole element, never inside
// another key's text such as "GUID="), or null.
const CHAR16* FindNameValueElement(const CHAR16* response, const CHAR16* name);
