// HII configuration routing protocol: configuration strings to and from the form drivers.
#pragma once

#include "uefi/hii.h"

// Converts between configuration strings and the data behind them. ExtractConfig and RouteConfig
// pass requests and settings to the drivers that own them, while BlockToConfig and ConfigToBlock
// translate between such strings and a raw byte block.
#define EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID \
    { 0x587e72d7, 0xcc50, 0x4f79, { 0x82, 0x09, 0xca, 0x29, 0x1f, 0xc1, 0xa1, 0x0f } }
inline constexpr EFI_GUID kHiiConfigRoutingProtocolGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
    // On failure Progress points into Request near the element that failed, so the Request buffer
    // must outlive its use.
    EFI_STATUS(EFIAPI* ExtractConfig)
    (const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const EFI_STRING Request, EFI_STRING* Progress, EFI_STRING* Results);
    EFI_STATUS(EFIAPI* ExportConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, EFI_STRING* Results);
    EFI_STATUS(EFIAPI* RouteConfig)
    (const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const EFI_STRING Configuration, EFI_STRING* Progress);
    // A request for offset 4 and width 2 reads bytes 4 and 5 of Block. BlockSize is a plain value
    // here but a pointer in ConfigToBlock.
    EFI_STATUS(EFIAPI* BlockToConfig)
    (const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const EFI_STRING ConfigRequest, const UINT8* Block, UINTN BlockSize,
     EFI_STRING* Config, EFI_STRING* Progress);
    EFI_STATUS(EFIAPI* ConfigToBlock)
    (const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const EFI_STRING ConfigResp, UINT8* Block, UINTN* BlockSize,
     EFI_STRING* Progress);
    EFI_STATUS(EFIAPI* GetAltConfig)
    (const EFI_HII_CONFIG_ROUTING_PROTOCOL* This, const EFI_STRING ConfigResp, const EFI_GUID* Guid,
     const EFI_STRING Name, const VOID* DevicePath, const UINT16* AltCfgId, EFI_STRING* AltCfgResp);
};
static_assert(sizeof(EFI_HII_CONFIG_ROUTING_PROTOCOL) == 6 * 8 &&
              offsetof(EFI_HII_CONFIG_ROUTING_PROTOCOL, ConfigToBlock) == 4 * 8);
