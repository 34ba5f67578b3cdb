// The core's HII access: registration of the system's package list from the image handle,
// the string getter's language fallback, setting strings and display widths.
#include "core/hii_access.h"

#include <gtest/gtest.h>

#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "strings/string_ids.h"
#include "support/hii_package_builder.h"
#include "support/subsystem_reset.h"
#include "uefi/global_variable.h"

namespace {

using namespace hii_test;

constexpr UINT32 kNvBsRt = 7;

class HiiAccessTest : public ::testing::Test {
protected:
    HiiAccessTest() {
        // HostHii has published the package list on the image handle, as the loader would.
        EXPECT_EQ(RegisterSystemPackageList(firmware.ImageHandle()), EFI_SUCCESS);
    }
    ~HiiAccessTest() override { ResetSubsystems(); }

    void SetPlatformLang(const std::string& value) {
        std::vector<uint8_t> data(value.begin(), value.end());
        data.push_back(0);
        firmware.SeedVariable(u"PlatformLang", kGlobalVariableGuid, kNvBsRt, data);
    }
    // The getter's result as a std::u16string; "<null>" for null.
    static std::u16string Text(const PoolPtr<CHAR16>& text) { return text ? std::u16string(text.Get()) : u"<null>"; }

    host::HostFirmware firmware;
    host::HostHii hii;
};

TEST_F(HiiAccessTest, SystemPackageAnswersInAllNineLanguages) {
    ASSERT_NE(gHiiHandle, nullptr);
    struct Case {
        const char16_t* language;
        const char16_t* name;
        const char16_t* enabled;
    };
    const Case cases[] = {
        {u"en-US", u"English", u"Enabled"},   {u"fr-FR", u"Français", u"Activé"},
        {u"zh-cht", u"繁體中文", u"已啟用"},  {u"zh-chs", u"简体中文", u"已启用"},
        {u"ja-JP", u"日本語", u"有効"},       {u"de-DE", u"Deutsch", u"Aktiviert"},
        {u"es-ES", u"Español", u"Activado"},  {u"ru-RU", u"Русский", u"Включено"},
        {u"ko-KR", u"한국어", u"사용"},
    };
    static_assert(std::size(cases) == kSystemLanguageCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language, c.language + 6));
        EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, STR_LANGUAGE_NAME, c.language)), c.name);
        EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, STR_ENABLED, c.language)), c.enabled);
    }
    // Ids the rest of the firmware relies on.
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, 5, u"en-US")), u"Enabled");
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, 6, u"en-US")), u"Disabled");
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, STR_UNRECOVERABLE_ERROR, u"en-US")), u" Unrecoverable Error");
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, 18, u"en-US")), u"No option to boot to.\r\n\r\n\r\n");

    // Every language carries every string: the exported list has nine packages of one size.
    UINTN size = 0;
    EFI_HII_DATABASE_PROTOCOL* db = hii.Database();
    ASSERT_EQ(db->ExportPackageLists(db, gHiiHandle, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, kSystemPackageListSize);
}

TEST_F(HiiAccessTest, LanguageFallbackTable) {
    EFI_HII_HANDLE handle = nullptr;
    Bytes list = PackageList({
        StringPackage("en-US", Cat({Ucs2Block(u"E1"), Ucs2Block(u"E2"), End()})),
        StringPackage("fr-FR", Cat({Ucs2Block(u"F1"), End()})),
    });
    ASSERT_EQ(hii.Database()->NewPackageList(hii.Database(), AsList(list), nullptr, &handle), EFI_SUCCESS);
    struct Case {
        const char* platformLang;  // null: the variable is missing
        const char16_t* requested;
        EFI_STRING_ID id;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"fr-FR", u"fr-FR", 1, u"F1"},
        {"fr-FR", u"FR-fr", 1, u"F1"},
        {"en-US", u"fr", 1, u"F1"},      // best match: same primary language
        {"en-US", u"fr-CA", 1, u"F1"},
        {"en-US", u"fr-FR", 2, u"E2"},   // missing in French: the build's default language
        {"en-US", u"de-DE", 1, u"E1"},   // a language the list lacks
        {"fr-FR", nullptr, 1, u"F1"},    // "PlatformLang"
        {"fr-FR", nullptr, 2, u"E2"},
        {nullptr, nullptr, 1, u"E1"},    // no "PlatformLang": the build's default language
        {"de-DE", nullptr, 1, u"E1"},
        {"fr-FR", u"fr-FR", 3, u"<null>"},  // no such string in any language
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platformLang ? c.platformLang : "(none)") + " " + std::to_string(c.id));
        SetHiiCachedLanguage(nullptr);
        if (c.platformLang)
            SetPlatformLang(c.platformLang);
        else
            (void)gRT->SetVariable(const_cast<CHAR16*>(u"PlatformLang"), const_cast<EFI_GUID*>(&kGlobalVariableGuid), 0, 0,
                                   nullptr);
        EXPECT_EQ(Text(GetHiiString(handle, c.id, c.requested)), c.expected);
    }
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST_F(HiiAccessTest, PlatformLangIsCachedOnceReadButNotTheDefault) {
    (void)gRT->SetVariable(const_cast<CHAR16*>(u"PlatformLang"), const_cast<EFI_GUID*>(&kGlobalVariableGuid), 0, 0, nullptr);
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, STR_YES)), u"Yes");
    EXPECT_EQ(gHiiCachedLanguage[0], 0);  // the default stood in, nothing cached
    SetPlatformLang("de-DE");
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, STR_YES)), u"Ja");
    EXPECT_STREQ(gHiiCachedLanguage, "de-DE");
    SetPlatformLang("fr-FR");
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, STR_YES)), u"Ja");  // read once
}

TEST_F(HiiAccessTest, FirmwareThatRefusesTheSizeProbe) {
    hii.RefuseStringSizeProbe(true);
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, STR_OK, u"de-DE")), u"OK");
    // With the 2-byte probe made, a string found nowhere comes back empty, not null.
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, 2, u"de-DE")), u"");
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST_F(HiiAccessTest, UnknownHandlesAndAMissingOwnListGiveNull) {
    EXPECT_EQ(GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(0x10), 1, u"en-US").Get(), nullptr);
    ResetHiiAccess();  // as when registration failed: gHiiHandle stays null
    EXPECT_EQ(GetHiiString(HII_HANDLE_SYSTEM, 1, u"en-US").Get(), nullptr);
}

TEST_F(HiiAccessTest, AMalformedListOnTheImageLeavesTheOwnHandleNull) {
    Bytes list = PackageList({StringPackage("en-US", Cat({Ucs2Block(u"x"), End()}))});
    list[20] = 0xFF;  // the string package now claims more bytes than the list holds
    EFI_HANDLE image = nullptr;
    static const EFI_GUID kMarker = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    ASSERT_EQ(gBS->InstallProtocolInterface(&image, &kMarker, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
    ASSERT_EQ(hii.PublishPackageList(image, list.data(), list.size()), EFI_SUCCESS);
    ResetHiiAccess();
    EXPECT_EQ(RegisterSystemPackageList(image), EFI_INVALID_PARAMETER);
    EXPECT_EQ(gHiiHandle, nullptr);
    EXPECT_EQ(GetHiiString(HII_HANDLE_SYSTEM, STR_YES, u"en-US").Get(), nullptr);
}

TEST(HiiAccessWithoutServices, LookupsFailAndWidthsAreZero) {
    host::HostFirmware firmware;
    ResetHiiAccess();
    EXPECT_EQ(LocateHiiProtocols(), EFI_NOT_FOUND);
    EXPECT_EQ(GetHiiString(HII_HANDLE_SYSTEM, 1, u"en-US").Get(), nullptr);
    EXPECT_EQ(SetHiiStringForLanguage(HII_HANDLE_SYSTEM, 0, u"en-US", u"x"), kHiiStringIdFailed);
    EXPECT_EQ(GetStringDisplayWidth(u"ABC"), 0u);
    EXPECT_NE(RegisterSystemPackageList(firmware.ImageHandle()), EFI_SUCCESS);
    EXPECT_EQ(gHiiHandle, nullptr);
}

TEST_F(HiiAccessTest, SetStringInBestLanguageAndAddNew) {
    UINTN id = SetHiiStringForLanguage(HII_HANDLE_SYSTEM, 0, u"fr", u"Nouveau");
    ASSERT_NE(id, kHiiStringIdFailed);
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, EFI_STRING_ID(id), u"fr-FR")), u"Nouveau");
    EXPECT_EQ(SetHiiStringForLanguage(HII_HANDLE_SYSTEM, EFI_STRING_ID(id), u"ru-RU", u"Новый"), id);
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, EFI_STRING_ID(id), u"ru-RU")), u"Новый");
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, EFI_STRING_ID(id), u"fr-FR")), u"Nouveau");

    EXPECT_EQ(SetHiiStringForLanguage(HII_HANDLE_SYSTEM, 0, u"en-US", nullptr), kHiiStringIdFailed);
    EXPECT_EQ(SetHiiStringForLanguage(HII_HANDLE_SYSTEM, 0, u"xx-YY", u"text"), kHiiStringIdFailed);
    EXPECT_EQ(GetHiiString(HII_HANDLE_SYSTEM, EFI_STRING_ID(id + 1), u"en-US").Get(), nullptr);  // nothing added

    // A temporary string is blanked in every language once it has served.
    ClearStringInAllLanguages(HII_HANDLE_SYSTEM, EFI_STRING_ID(id));
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, EFI_STRING_ID(id), u"ru-RU")), u"");
    EXPECT_EQ(Text(GetHiiString(HII_HANDLE_SYSTEM, EFI_STRING_ID(id), u"fr-FR")), u"");
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST_F(HiiAccessTest, LanguageListsLongerThanTheFirstBuffer) {
    // 400 string packages: the language list is longer than 4096 bytes.
    Bytes body;
    for (int i = 0; i < 400; i++) {
        Bytes package = StringPackage("x-lang-" + std::to_string(1000 + i), Cat({Ucs2Block(u"t"), End()}));
        body.insert(body.end(), package.begin(), package.end());
    }
    Bytes list = PackageList({body, StringPackage("en-US", Cat({Ucs2Block(u"old"), End()}))});
    EFI_HII_HANDLE handle = nullptr;
    ASSERT_EQ(hii.Database()->NewPackageList(hii.Database(), AsList(list), nullptr, &handle), EFI_SUCCESS);
    EXPECT_EQ(SetHiiStringForLanguage(handle, 1, u"en-US", u"new"), 1u);
    EXPECT_EQ(Text(GetHiiString(handle, 1, u"en-US")), u"new");
}

TEST_F(HiiAccessTest, DisplayWidthCountsNineteenPerNarrowGlyph) {
    struct Case {
        const char16_t* text;
        UINTN width;
    };
    const Case cases[] = {
        {u"ABC", 57},         {u"", 0},         {u"中文", 76},  {u"A中", 57},
        {u"한국어", 114},     {u"Ж\u2500", 38},  {u"\ue000", 19},  // no glyph: the replacement, one cell
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetStringDisplayWidth(c.text), c.width);
    EXPECT_EQ(GetStringDisplayWidth(nullptr), 0u);
    // Widths are asked once per character code.
    size_t asked = hii.GlyphRequests();
    EXPECT_EQ(GetStringDisplayWidth(u"CBA中"), 95u);
    EXPECT_EQ(hii.GlyphRequests(), asked);
}

// Counts the protocol look-ups the width walk makes.
decltype(EFI_BOOT_SERVICES::LocateProtocol) gRealLocateProtocol = nullptr;
int gLocateCalls = 0;
EFI_STATUS EFIAPI CountingLocateProtocol(const EFI_GUID* protocol, VOID* registration, VOID** out) {
    gLocateCalls++;
    return gRealLocateProtocol(protocol, registration, out);
}

// A font whose glyph of 'X' cannot be had.
decltype(EFI_HII_FONT_PROTOCOL::GetGlyph) gRealGetGlyph = nullptr;
EFI_STATUS EFIAPI GlyphFailsForX(const EFI_HII_FONT_PROTOCOL* self, CHAR16 c, const EFI_FONT_DISPLAY_INFO* info,
                                 EFI_IMAGE_OUTPUT** blt, UINTN* baseline) {
    if (c == u'X')
        return EFI_DEVICE_ERROR;
    return gRealGetGlyph(self, c, info, blt, baseline);
}

TEST_F(HiiAccessTest, KnownWidthsCostNoLookupAndAGlyphErrorEndsTheWalk) {
    EXPECT_EQ(GetStringDisplayWidth(u"ABC"), 57u);
    gRealLocateProtocol = gBS->LocateProtocol;
    gBS->LocateProtocol = CountingLocateProtocol;
    gLocateCalls = 0;
    EXPECT_EQ(GetStringDisplayWidth(u"CABBA"), 95u);
    EXPECT_EQ(gLocateCalls, 0);
    EXPECT_EQ(GetStringDisplayWidth(u"ABCD"), 76u);  // one new glyph: one look-up of the protocols
    const int perMiss = gLocateCalls;
    EXPECT_GT(perMiss, 0);
    EXPECT_EQ(GetStringDisplayWidth(u"DEFGH"), 95u);  // four new glyphs, still one look-up
    EXPECT_EQ(gLocateCalls, 2 * perMiss);
    gBS->LocateProtocol = gRealLocateProtocol;

    // A failure other than an unknown glyph ends the walk: the sum so far is the width.
    gRealGetGlyph = hii.Font()->GetGlyph;
    hii.Font()->GetGlyph = GlyphFailsForX;
    EXPECT_EQ(GetStringDisplayWidth(u"ABXCD"), 38u);
    hii.Font()->GetGlyph = gRealGetGlyph;
}

// The reading of the fallback order: "PlatformLang" stands in for a language the caller does
// not name. A caller that names one gets it, then the build's default, then "en-US".
TEST_F(HiiAccessTest, PlatformLangIsTriedOnlyWhenNoLanguageIsNamed) {
    EFI_HII_HANDLE handle = nullptr;
    Bytes list = PackageList({
        StringPackage("en-US", Cat({Ucs2Block(u"E1"), Ucs2Block(u"E2"), End()})),
        StringPackage("fr-FR", Cat({Ucs2Block(u"F1"), End()})),
        StringPackage("de-DE", Cat({Ucs2Block(u"D1"), Ucs2Block(u"D2"), End()})),
    });
    ASSERT_EQ(hii.Database()->NewPackageList(hii.Database(), AsList(list), nullptr, &handle), EFI_SUCCESS);
    SetHiiCachedLanguage(nullptr);
    SetPlatformLang("de-DE");
    EXPECT_EQ(Text(GetHiiString(handle, 2)), u"D2");
    EXPECT_EQ(Text(GetHiiString(handle, 2, u"fr-FR")), u"E2");
    EXPECT_EQ(Text(GetHiiString(handle, 1, u"fr-FR")), u"F1");
}

TEST_F(HiiAccessTest, BestLanguageMatching) {
    struct Case {
        const char* supported;
        const char* wanted;
        const char* expected;  // null: EFI_NOT_FOUND
    };
    const Case cases[] = {
        {"en-US;fr-FR", "fr-FR", "fr-FR"}, {"en-US;fr-FR", "FR-FR", "fr-FR"}, {"en;fr", "fr-FR", "fr"},
        {"en-US;fr-FR", "fr", "fr-FR"},    {"zh-cht;zh-chs", "zh-chs", "zh-chs"}, {"en-US", "de", nullptr},
        {"", "en-US", nullptr},            {";;en-US;", "en-US", "en-US"},
        // Chinese by region or script: simplified and traditional packages, either order.
        {"zh-cht;zh-chs", "zh-CN", "zh-chs"}, {"zh-chs;zh-cht", "zh-TW", "zh-cht"},
        {"zh-cht;zh-chs", "zh-Hans-CN", "zh-chs"}, {"zh-cht;zh-chs", "zh", "zh-cht"},
        {"en-US;zh-cht", "zh-CN", "zh-cht"},  // the only Chinese there is
        {"zh-cht;zh-chs", "zh-CNX", "zh-cht"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.supported) + " / " + c.wanted);
        CHAR8 out[16];
        EFI_STATUS status = FindBestLanguage(c.supported, c.wanted, out, sizeof(out));
        if (c.expected) {
            ASSERT_EQ(status, EFI_SUCCESS);
            EXPECT_STREQ(out, c.expected);
        } else {
            EXPECT_EQ(status, EFI_NOT_FOUND);
        }
    }
}

}  // namespace
