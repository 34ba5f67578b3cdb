// HII package list protocol: installed on an image handle by the image loader when the
// image carries an "HII" resource. The interface pointer is the package list itself.
#pragma once

#include "uefi/hii.h"

#define EFI_HII_PACKAGE_LIST_PROTOCOL_GUID \
    { 0x6a1ee763, 0xd47a, 0x43b4, { 0xaa, 0xbe, 0xef, 0x1d, 0xe2, 0xab, 0x56, 0xfc } }
inline constexpr EFI_GUID kHiiPackageListProtocolGuid = EFI_HII_PACKAGE_LIST_PROTOCOL_GUID;

typedef EFI_HII_PACKAGE_LIST_HEADER* EFI_HII_PACKAGE_LIST_PROTOCOL;
