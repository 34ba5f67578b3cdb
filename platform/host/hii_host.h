// The host firmware's HII services: database, string, font and configuration routing,
// installed on one handle of the host protocol database. A test builds HostHii after its
// HostFirmware (and lets it go first); one may exist at a time.
//
// The database keeps UEFI's rules for package lists from other drivers: every length,
// offset and string block is checked, and a malformed list is refused whole. A built-in
// simple font package (narrow 8x19 glyphs for Latin, Greek, Cyrillic and symbols, wide
// 16x19 glyphs for CJK, kana and Hangul) backs GetGlyph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uefi/hii.h"
#include "uefi/protocol/hii_config_routing.h"
#include "uefi/protocol/hii_database.h"
#include "uefi/protocol/hii_font.h"
#include "uefi/protocol/hii_string.h"

// The system's own package list, compiled from strings/ (the driver image carries the same
// bytes as its "HII" resource).
extern const unsigned char kSystemPackageList[];
extern const size_t kSystemPackageListSize;

namespace host {

class HostHii {
public:
    // Installs the four protocols on a new handle, registers the built-in font, and publishes
    // the system's package list on the firmware's image handle (the driver's), as the image
    // loader does for the driver image's "HII" resource.
    HostHii();
    ~HostHii();
    HostHii(const HostHii&) = delete;
    HostHii& operator=(const HostHii&) = delete;

    EFI_HII_DATABASE_PROTOCOL* Database();
    EFI_HII_STRING_PROTOCOL* String();
    EFI_HII_FONT_PROTOCOL* Font();
    EFI_HII_CONFIG_ROUTING_PROTOCOL* ConfigRouting();
    // The handle carrying the four protocols.
    EFI_HANDLE ServicesHandle();
    // The package list of the built-in font.
    EFI_HII_HANDLE FontPackageList();

    // What the image loader does for an image with an "HII" resource: installs
    // EFI_HII_PACKAGE_LIST_PROTOCOL on the image handle; the bytes are copied and live as
    // long as this object.
    EFI_STATUS PublishPackageList(EFI_HANDLE imageHandle, const void* packageList, size_t size);
    // The same with the system's own package list.
    EFI_STATUS PublishSystemPackageList(EFI_HANDLE imageHandle);

    // Package lists registered, the built-in font's included.
    size_t PackageListCount() const;
    // Older firmware refuses GetString without a buffer (EFI_INVALID_PARAMETER).
    void RefuseStringSizeProbe(bool refuse);
    // GetGlyph calls since construction.
    size_t GlyphRequests() const;

    struct State;

private:
    std::unique_ptr<State> mState;
};

// String blocks of one package, decoded: id -> text. EFI_INVALID_PARAMETER for a block that
// runs past `size`, an unknown block type, a duplicate of an id not yet defined, ids past
// 0xFFFF or a missing END block. Exposed for tests.
EFI_STATUS DecodeStringBlocks(const uint8_t* blocks, size_t size, std::vector<std::pair<uint16_t, std::u16string>>* out);

}  // namespace host
