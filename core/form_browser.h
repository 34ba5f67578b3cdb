// The form browser that other drivers call: SendForm runs a setup session on the forms of
// the HII handles they pass, and BrowserCallback lets a form driver, during its own
// callback, read and write the browser's copy of its store as configuration strings.
//
// The instance is installed by the driver's start-up on the POST manager's handle after any
// other driver's instance has been taken away.
#pragma once

#include "uefi/protocol/form_browser2.h"

extern EFI_FORM_BROWSER2_PROTOCOL gFormBrowser2;
// Set by the operation that ends a SendForm session with a reset due; SendForm reports it
// through *ActionRequest and clears it.
extern UINT8 gSendFormResetRequest;

// Uninstalls the form browser of the first handle that carries one (ours too, once it is
// installed). Failures are ignored.
VOID RemoveOtherFormBrowsers();

EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL* This, EFI_HII_HANDLE* Handles, UINTN HandleCount,
                           EFI_GUID* FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR* ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST* ActionRequest);
EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL* This, UINTN* ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID* VariableGuid,
                                  const CHAR16* VariableName);

// The read half of BrowserCallback: the variable's whole cached copy (`buffer`, `size`
// bytes) as "OFFSET=0&WIDTH=<size>&VALUE=<hex>", a new pool string in *outResults.
EFI_STATUS BuildBrowserResults(UINTN variableIndex, const UINT8* buffer, UINTN size, const CHAR16* header,
                               CHAR16** outResults);
// The write half: every OFFSET/WIDTH/VALUE block of `config` (a configuration header may
// lead) is written into the copy of *inOutSize bytes at *inOutBuffer. A block that does not
// fit the copy, a malformed number or a VALUE wider than its WIDTH leaves the copy as it was
// and gives EFI_INVALID_PARAMETER.
EFI_STATUS ApplyBrowserResults(UINT8** inOutBuffer, UINTN* inOutSize, const CHAR16* config);

// Back to the start state (host tests).
VOID ResetFormBrowser();
