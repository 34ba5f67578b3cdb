// Builders of HII package lists (string packages, raw packages, the list around them) for
// the unit tests that hand the host database a list of their own.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "uefi/hii.h"

namespace hii_test {

using Bytes = std::vector<uint8_t>;

// Low byte first, whatever the host's own order: 0x1234 is appended as 34 12.
inline void PutWord(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void PutDword(Bytes& out, uint32_t v) {
    PutWord(out, uint16_t(v));
    PutWord(out, uint16_t(v >> 16));
}

// Block helpers.
inline Bytes Ucs2Block(const std::u16string& text, uint8_t type = EFI_HII_SIBT_STRING_UCS2) {
    Bytes out{type};
    for (char16_t c : text)
        PutWord(out, c);
    PutWord(out, 0);
    return out;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}
inline Bytes End() { return Bytes{EFI_HII_SIBT_END}; }

// A string package: the standard header, `language`, then the blocks as given.
inline Bytes StringPackage(const std::string& language, const Bytes& blocks, uint16_t languageName = 1) {
    Bytes out;
    // The header runs through the language's terminating zero: "en-US" adds 6 bytes to the fixed
    // size.
    uint32_t headerSize = uint32_t(kHiiStringPackageFixedSize + language.size() + 1);
    // Length and type share one dword: the low 24 bits hold the whole package's length, header
    // included, and the top 8 the type.
    PutDword(out, uint32_t(headerSize + blocks.size()) | (EFI_HII_PACKAGE_STRINGS << 24));
    // The header size, then the offset of the string blocks from the package's start; they are
    // equal because the blocks follow the header directly.
    PutDword(out, headerSize);
    PutDword(out, headerSize);
    // 32 zero bytes stand for the language window; without them the language name and text would
    // land too early.
    out.resize(out.size() + 32);
    PutWord(out, languageName);
    out.insert(out.end(), language.begin(), language.end());
    out.push_back(0);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

// A forms package around IFR opcodes.
inline Bytes FormsPackage(const Bytes& ifr) {
    Bytes out;
    PutDword(out, uint32_t(4 + ifr.size()) | (uint32_t(EFI_HII_PACKAGE_FORMS) << 24));
    out.insert(out.end(), ifr.begin(), ifr.end());
    return out;
}

inline Bytes RawPackage(uint8_t type, const Bytes& body) {
    Bytes out;
    PutDword(out, uint32_t(4 + body.size()) | (uint32_t(type) << 24));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

constexpr EFI_GUID kTestListGuid = {0x11223344, 0x5566, 0x7788, {0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00}};

inline Bytes PackageList(const std::vector<Bytes>& packages, const EFI_GUID& guid = kTestListGuid) {
    Bytes body;
    for (const Bytes& package : packages)
        body.insert(body.end(), package.begin(), package.end());
    // With an empty body the closing package is a bare 4-byte header, and it counts in the list's
    // length.
    Bytes end = RawPackage(EFI_HII_PACKAGE_END, {});
    body.insert(body.end(), end.begin(), end.end());
    Bytes out(16);
    std::memcpy(out.data(), &guid, 16);
    // 16 bytes of GUID and 4 of this length field come before the body, so a list without packages
    // is 24 bytes long.
    PutDword(out, uint32_t(20 + body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A view, not a copy: `bytes` must outlive the pointer and must not grow meanwhile.
inline const EFI_HII_PACKAGE_LIST_HEADER* AsList(const Bytes& bytes) {
    return reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(bytes.data());
}

}  // namespace hii_test
