// The form browser protocol: other drivers show their forms (SendForm) and, during their
// configuration-access callbacks, read and write the browser's copy of their stores
// (BrowserCallback).
#pragma once

#include "uefi/hii.h"
#include "uefi/protocol/hii_config_access.h"

// Lets a driver open the browser on its forms and exchange configuration data with it while a
// callback runs. SendForm takes an array of HII handles, and BrowserCallback moves a configuration
// string in the direction its RetrieveData flag selects.
#define EFI_FORM_BROWSER2_PROTOCOL_GUID \
    { 0xb9d4c360, 0xbcfb, 0x4f9b, { 0x92, 0x98, 0x53, 0xc1, 0x36, 0x98, 0x22, 0x58 } }
inline constexpr EFI_GUID kFormBrowser2ProtocolGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;

// Measured in text columns and rows, not pixels.
struct EFI_SCREEN_DESCRIPTOR {
    UINTN LeftColumn;
    UINTN RightColumn;
    UINTN TopRow;
    UINTN BottomRow;
};
static_assert(sizeof(EFI_SCREEN_DESCRIPTOR) == 32);

// Declared ahead because both function types below name it before its definition.
struct EFI_FORM_BROWSER2_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_SEND_FORM2)(const EFI_FORM_BROWSER2_PROTOCOL* This, EFI_HII_HANDLE* Handle,
                                           UINTN HandleCount, EFI_GUID* FormSetGuid, EFI_FORM_ID FormId,
                                           const EFI_SCREEN_DESCRIPTOR* ScreenDimensions,
                                           EFI_BROWSER_ACTION_REQUEST* ActionRequest);
// RetrieveData true copies from the browser into ResultsData; false copies the other way.
// ResultsDataSize counts bytes, not characters, and is a pointer so that a needed size can come
// back.
typedef EFI_STATUS(EFIAPI* EFI_BROWSER_CALLBACK2)(const EFI_FORM_BROWSER2_PROTOCOL* This, UINTN* ResultsDataSize,
                                                  EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                                  const EFI_GUID* VariableGuid, const CHAR16* VariableName);

struct EFI_FORM_BROWSER2_PROTOCOL {
    EFI_SEND_FORM2 SendForm;
    EFI_BROWSER_CALLBACK2 BrowserCallback;
};
static_assert(sizeof(EFI_FORM_BROWSER2_PROTOCOL) == 16 && offsetof(EFI_FORM_BROWSER2_PROTOCOL, BrowserCallback) == 8);
