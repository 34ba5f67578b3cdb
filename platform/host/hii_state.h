// State shared by the host HII units (database, strings, font, configuration routing).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/hii_host.h"

namespace host {

struct HiiStringPackage {
    std::string language;            // the whole Language field: primary[;secondary...]
    std::string primary;             // up to the first ';'
    UINT16 languageName = 0;
    CHAR16 languageWindow[16] = {};
    std::map<UINT16, std::u16string> strings;
};

struct HiiPackage {
    UINT8 type;
    std::vector<uint8_t> bytes;  // the package as registered, header included
    // String packages: the decoded strings, which NewString and SetString change.
    std::shared_ptr<HiiStringPackage> text;
};

struct HiiPackageList {
    EFI_HII_HANDLE handle;
    EFI_GUID guid;
    EFI_HANDLE driverHandle;
    std::vector<HiiPackage> packages;
};

struct HiiNotify {
    EFI_HANDLE handle;
    UINT8 packageType;
    EFI_GUID packageGuid;
    EFI_HII_DATABASE_NOTIFY function;
    EFI_HII_DATABASE_NOTIFY_TYPE types;
};

struct HostHii::State {
    EFI_HII_DATABASE_PROTOCOL database{};
    EFI_HII_STRING_PROTOCOL string{};
    EFI_HII_FONT_PROTOCOL font{};
    EFI_HII_CONFIG_ROUTING_PROTOCOL routing{};
    EFI_HANDLE servicesHandle = nullptr;
    EFI_HII_HANDLE fontList = nullptr;

    std::vector<std::unique_ptr<HiiPackageList>> lists;  // registration order
    uintptr_t nextHandle = 0x4849490000000010ULL;        // 'HII': opaque, never reused
    std::vector<HiiNotify> notifies;
    uintptr_t nextNotifyHandle = 0x4e4f544900000010ULL;
    struct Published {
        EFI_HANDLE imageHandle;
        std::unique_ptr<std::vector<uint8_t>> bytes;
        void* interface;
    };
    std::vector<Published> published;  // package lists on image handles
    bool refuseSizeProbe = false;
    size_t glyphRequests = 0;
    // Glyph lookup over the registered simple font packages: rebuilt when lists change.
    bool glyphIndexValid = false;
    std::map<CHAR16, const uint8_t*> narrowGlyphs;
    std::map<CHAR16, const uint8_t*> wideGlyphs;
};

extern HostHii::State* gHostHii;

HiiPackageList* FindPackageList(EFI_HII_HANDLE handle);
// Case-insensitive comparison of language tags.
bool SameLanguage(const std::string& a, const char* b);
// A new string package of `list`, for NewString in a language the list does not have.
HiiStringPackage& AddStringPackage(HiiPackageList& list, const std::string& language, UINT16 languageName);
// The package's bytes as they stand now (strings changed by SetString/NewString included).
std::vector<uint8_t> EncodeStringPackage(const HiiStringPackage& package);

// Pool copies for results the caller frees with FreePool.
void* PoolCopy(const void* data, size_t size);
// A result into the caller's buffer of *ioSize bytes: a smaller one gets EFI_BUFFER_TOO_SMALL
// and the size needed; on success *ioSize is the result's size.
EFI_STATUS CopyToCaller(const void* data, UINTN size, void* out, UINTN* ioSize);

void InstallStringServices(HostHii::State& state);
void InstallFontServices(HostHii::State& state);
void InstallRoutingServices(HostHii::State& state);
// The built-in font's package list bytes (made once).
const std::vector<uint8_t>& BuiltInFontPackageList();

}  // namespace host
