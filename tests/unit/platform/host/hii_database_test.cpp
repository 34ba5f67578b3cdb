// The host HII database and string protocol: package lists in and out, notifications, and
// the string services over them.
#include <gtest/gtest.h>

#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/hii_package_builder.h"
#include "uefi/protocol/device_path.h"

namespace {

using namespace hii_test;

class HiiDatabaseTest : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    host::HostHii hii;
    EFI_HII_DATABASE_PROTOCOL* db = hii.Database();
    EFI_HII_STRING_PROTOCOL* strings = hii.String();

    // Registers a list and checks the status. It uses EXPECT because gtest's ASSERT macros cannot
    // be used in a function that returns a value. The handle starts out null, which is what a
    // refused list returns unless the database writes to it.
    EFI_HII_HANDLE Add(const Bytes& list, EFI_HANDLE driver = nullptr, EFI_STATUS expected = EFI_SUCCESS) {
        EFI_HII_HANDLE handle = nullptr;
        EXPECT_EQ(db->NewPackageList(db, AsList(list), driver, &handle), expected);
        return handle;
    }
    // The buffer is zeroed, so a failed lookup that writes nothing gives an empty string. Callers
    // that test a failure look at the status alone.
    std::u16string Get(EFI_HII_HANDLE handle, const char* language, EFI_STRING_ID id, EFI_STATUS expected = EFI_SUCCESS) {
        CHAR16 buffer[128] = {};
        UINTN size = sizeof(buffer);
        EXPECT_EQ(strings->GetString(strings, language, handle, id, buffer, &size, nullptr), expected);
        return buffer;
    }
};

// Ids follow the order of the blocks from 1, so each language has its own name as id 1 and a
// greeting as id 2. The next free id is 3 in both.
Bytes TwoLanguages() {
    return PackageList({StringPackage("en-US", Cat({Ucs2Block(u"English"), Ucs2Block(u"Hello"), End()})),
                        StringPackage("fr-FR", Cat({Ucs2Block(u"Français"), Ucs2Block(u"Bonjour"), End()}))});
}

TEST_F(HiiDatabaseTest, StringsByLanguageAndId) {
    EFI_HII_HANDLE handle = Add(TwoLanguages());
    EXPECT_EQ(Get(handle, "fr-FR", 2), u"Bonjour");
    EXPECT_EQ(Get(handle, "EN-us", 2), u"Hello");  // tags compare without case
    Get(handle, "de-DE", 2, EFI_INVALID_LANGUAGE);
    Get(handle, "en-US", 3, EFI_NOT_FOUND);

    UINTN size = 0;
    EXPECT_EQ(strings->GetString(strings, "en-US", handle, 2, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    // "Hello" takes five characters and a terminator at two bytes each, 12 bytes in all.
    EXPECT_EQ(size, 12u);
    CHAR8 languages[32];
    size = sizeof(languages);
    ASSERT_EQ(strings->GetLanguages(strings, handle, languages, &size), EFI_SUCCESS);
    EXPECT_STREQ(languages, "en-US;fr-FR");
    size = 4;
    EXPECT_EQ(strings->GetLanguages(strings, handle, languages, &size), EFI_BUFFER_TOO_SMALL);
    // Language lists are 8-bit text: 11 characters of "en-US;fr-FR" and the terminator make 12
    // bytes.
    EXPECT_EQ(size, 12u);
}

TEST_F(HiiDatabaseTest, NewStringTakesOneIdInEveryLanguageAndSetStringChangesOne) {
    EFI_HII_HANDLE handle = Add(TwoLanguages());
    EFI_STRING_ID id = 0;
    ASSERT_EQ(strings->NewString(strings, handle, &id, "fr-FR", nullptr, const_cast<CHAR16*>(u"Oui"), nullptr),
              EFI_SUCCESS);
    // Ids 1 and 2 are taken in both packages, so the new string gets 3. English receives the
    // French text as well, which keeps the id valid in each language until SetString replaces it
    // there.
    EXPECT_EQ(id, 3);
    EXPECT_EQ(Get(handle, "en-US", 3), u"Oui");
    ASSERT_EQ(strings->SetString(strings, handle, 3, "en-US", const_cast<CHAR16*>(u"Yes"), nullptr), EFI_SUCCESS);
    EXPECT_EQ(Get(handle, "en-US", 3), u"Yes");
    EXPECT_EQ(Get(handle, "fr-FR", 3), u"Oui");
    // SetString changes existing strings only; id 9 was never given out.
    EXPECT_EQ(strings->SetString(strings, handle, 9, "en-US", const_cast<CHAR16*>(u"x"), nullptr), EFI_NOT_FOUND);

    // A new language gets its own package, and the id stays shared.
    ASSERT_EQ(strings->NewString(strings, handle, &id, "de-DE", u"Deutsch", const_cast<CHAR16*>(u"Ja"), nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(Get(handle, "de-DE", id), u"Ja");
    EXPECT_EQ(Get(handle, "en-US", id), u"Ja");

    // The changed strings are what the export carries.
    UINTN size = 0;
    ASSERT_EQ(db->ExportPackageLists(db, handle, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    Bytes exported(size);
    ASSERT_EQ(db->ExportPackageLists(db, handle, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(exported.data())),
              EFI_SUCCESS);
    // The original goes first, so the lookups below are answered from the exported bytes alone.
    ASSERT_EQ(db->RemovePackageList(db, handle), EFI_SUCCESS);
    EFI_HII_HANDLE again = Add(exported);
    EXPECT_EQ(Get(again, "en-US", 3), u"Yes");
    EXPECT_EQ(Get(again, "de-DE", id), u"Ja");
}

TEST_F(HiiDatabaseTest, MalformedPackageListsAreRefusedWhole) {
    Bytes good = TwoLanguages();
    // Overwrites bytes in a copy of the valid list without changing its size, so each case differs
    // from a good list in one place. The patch has to fit inside the list, since nothing here
    // checks that.
    auto corrupt = [&](size_t offset, std::vector<uint8_t> bytes) {
        Bytes copy = good;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + long(offset));
        return copy;
    };
    // A package list starts with a 16-byte GUID and a 4-byte length. The packages therefore begin
    // at 20, and the length sits at 16, where the first case writes 10.
    const size_t firstPackage = 20;
    struct Case {
        const char* what;
        Bytes list;
    };
    // Offsets within the string package: 4 header bytes, the header size at 4, the string blocks
    // offset at 8, then 32 bytes of language window and a 2-byte language name id, which puts the
    // language at 46. "en-US" and its terminator fill six bytes, so the blocks start at 52. The
    // 'x' case replaces exactly that terminator.
    const Case cases[] = {
        {"list shorter than its header", corrupt(16, {10, 0, 0, 0})},
        {"package longer than the list", corrupt(firstPackage, {0xFF, 0xFF, 0x00, EFI_HII_PACKAGE_STRINGS})},
        {"package shorter than its header", corrupt(firstPackage, {2, 0, 0, EFI_HII_PACKAGE_STRINGS})},
        {"string header size past the package", corrupt(firstPackage + 4, {0xFF, 0, 0, 0})},
        {"string blocks offset past the package", corrupt(firstPackage + 8, {0xFF, 0, 0, 0})},
        {"language without terminator", corrupt(firstPackage + 46, {'e', 'n', '-', 'U', 'S', 'x'})},
        {"string block of unknown type", corrupt(firstPackage + 52, {0x99})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Add(c.list, nullptr, EFI_INVALID_PARAMETER);
    }
    // A list that was refused must not stay behind in part, so the count is the same as before the
    // loop.
    EXPECT_EQ(hii.PackageListCount(), 1u);  // the built-in font only
}

TEST_F(HiiDatabaseTest, ListExportAndDriverHandle) {
    EFI_HANDLE driver = nullptr;
    Bytes path = {0x7F, 0xFF, 4, 0};  // an end node only
    ASSERT_EQ(gBS->InstallProtocolInterface(&driver, &kDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, path.data()), EFI_SUCCESS);
    EFI_GUID formGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // A GUID package carries its GUID directly after the package header, and the search by GUID
    // further down matches on it.
    Bytes guidBody(16);
    std::memcpy(guidBody.data(), &formGuid, 16);
    // The device path on `driver` makes the database add a device path package to this list, which
    // is how the search by that type finds it.
    EFI_HII_HANDLE strings1 = Add(TwoLanguages(), driver);
    EFI_HII_HANDLE guided = Add(PackageList({RawPackage(EFI_HII_PACKAGE_TYPE_GUID, guidBody),
                                             RawPackage(EFI_HII_PACKAGE_FORMS, {0x0E, 0x02})},
                                            formGuid));
    Add(TwoLanguages(), driver, EFI_INVALID_PARAMETER);  // same GUID for the same driver

    EFI_HII_HANDLE handles[4];
    UINTN size = sizeof(handles);
    // The size goes in as the room available in bytes and comes back as the bytes used, here one
    // handle, because a single list has a forms package.
    ASSERT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_FORMS, nullptr, &size, handles), EFI_SUCCESS);
    ASSERT_EQ(size, sizeof(EFI_HII_HANDLE));
    EXPECT_EQ(handles[0], guided);
    size = sizeof(handles);
    ASSERT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_TYPE_GUID, &formGuid, &size, handles), EFI_SUCCESS);
    EXPECT_EQ(handles[0], guided);
    size = sizeof(handles);
    ASSERT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_DEVICE_PATH, nullptr, &size, handles), EFI_SUCCESS);
    EXPECT_EQ(handles[0], strings1);  // the driver's device path joined its list
    size = sizeof(EFI_HII_HANDLE);
    EXPECT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, handles), EFI_BUFFER_TOO_SMALL);
    // Three lists are registered: the built-in font and the two added above. There was room for
    // one handle, and the call reports what all three need.
    EXPECT_EQ(size, 3 * sizeof(EFI_HII_HANDLE));
    size = sizeof(handles);
    EXPECT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_IMAGES, nullptr, &size, handles), EFI_NOT_FOUND);
    // A search for GUID packages has to name the GUID, so a null one is a bad argument and not an
    // empty result.
    EXPECT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_TYPE_GUID, nullptr, &size, handles), EFI_INVALID_PARAMETER);

    EFI_HANDLE owner = nullptr;
    ASSERT_EQ(db->GetPackageListHandle(db, strings1, &owner), EFI_SUCCESS);
    EXPECT_EQ(owner, driver);
    // This value was never handed out as a handle, so it must be refused as a bad argument.
    EXPECT_EQ(db->GetPackageListHandle(db, reinterpret_cast<EFI_HII_HANDLE>(0x1234), &owner), EFI_INVALID_PARAMETER);

    // Export of everything: lists back to back, each ending with an END package.
    size = 0;
    ASSERT_EQ(db->ExportPackageLists(db, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    Bytes all(size);
    ASSERT_EQ(db->ExportPackageLists(db, nullptr, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(all.data())),
              EFI_SUCCESS);
    size_t at = 0, lists = 0;
    while (at < all.size()) {
        uint32_t length;
        // The length of each list is at offset 16 of its header and leads to the next list. It is
        // copied with memcpy because the position in the byte buffer need not be aligned.
        std::memcpy(&length, all.data() + at + 16, 4);
        // The smallest list is a 20-byte header and a 4-byte END package. Stopping on anything
        // shorter also keeps a zero length from looping forever.
        ASSERT_GE(length, 24u);
        // A package header is three length bytes followed by the type, so the last byte of a list
        // is the type of its END package.
        EXPECT_EQ(all[at + length - 1], EFI_HII_PACKAGE_END);
        at += length;
        lists++;
    }
    EXPECT_EQ(at, all.size());
    EXPECT_EQ(lists, 3u);

    ASSERT_EQ(db->RemovePackageList(db, guided), EFI_SUCCESS);
    // A handle stops being known once its list is removed, for the string protocol as well as for
    // the database.
    EXPECT_EQ(db->RemovePackageList(db, guided), EFI_NOT_FOUND);
    Get(guided, "en-US", 1, EFI_NOT_FOUND);
}

// Holds what one notification said. The package length is copied during the call, so no pointer to
// the package is kept after it returns.
struct NotifyRecord {
    UINT8 type;
    EFI_HII_HANDLE handle;
    EFI_HII_DATABASE_NOTIFY_TYPE kind;
    uint32_t length;
};
// The notify function has no context argument, so its records go to a global. A test that uses it
// has to clear it first.
std::vector<NotifyRecord> gNotified;

EFI_STATUS EFIAPI RecordNotify(UINT8 type, const EFI_GUID*, const EFI_HII_PACKAGE_HEADER* package, EFI_HII_HANDLE handle,
                               EFI_HII_DATABASE_NOTIFY_TYPE kind) {
    gNotified.push_back({type, handle, kind, package->Length()});
    return EFI_SUCCESS;
}

TEST_F(HiiDatabaseTest, PackageNotificationsForNewUpdateExportAndRemove) {
    gNotified.clear();
    EFI_HANDLE notifyHandle = nullptr;
    // Asks for forms packages and for three kinds of event. Export is left out of the mask, so the
    // export further down must not add a record.
    ASSERT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, nullptr, RecordNotify,
                                        EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK |
                                            EFI_HII_DATABASE_NOTIFY_REMOVE_PACK,
                                        &notifyHandle),
              EFI_SUCCESS);
    Bytes forms = RawPackage(EFI_HII_PACKAGE_FORMS, {0x0E, 0x02});
    EFI_HII_HANDLE handle = Add(PackageList({StringPackage("en-US", Cat({Ucs2Block(u"x"), End()})), forms}));
    ASSERT_EQ(gNotified.size(), 1u);  // the forms package only, not the strings
    EXPECT_EQ(gNotified[0].kind, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
    EXPECT_EQ(gNotified[0].handle, handle);
    // Four header bytes and two bytes of form data.
    EXPECT_EQ(gNotified[0].length, 6u);

    // An update replaces the forms: the old one is removed, the new one added.
    Bytes newForms = RawPackage(EFI_HII_PACKAGE_FORMS, {0x0E, 0x02, 0x29, 0x02});
    // The update holds a forms package only, so packages of that type are replaced. Removal is
    // reported before addition, with the old length of 6 and then the new one of 4 + 4 = 8.
    ASSERT_EQ(db->UpdatePackageList(db, handle, AsList(PackageList({newForms}))), EFI_SUCCESS);
    ASSERT_EQ(gNotified.size(), 3u);
    EXPECT_EQ(gNotified[1].kind, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
    EXPECT_EQ(gNotified[1].length, 6u);
    EXPECT_EQ(gNotified[2].kind, EFI_HII_DATABASE_NOTIFY_ADD_PACK);
    EXPECT_EQ(gNotified[2].length, 8u);
    EXPECT_EQ(Get(handle, "en-US", 1), u"x");  // other types stay

    UINTN size = 0;
    (void)db->ExportPackageLists(db, handle, &size, nullptr);
    EXPECT_EQ(gNotified.size(), 3u);  // export was not asked for
    ASSERT_EQ(db->RemovePackageList(db, handle), EFI_SUCCESS);
    ASSERT_EQ(gNotified.size(), 4u);
    // Removing the list reports its forms package once; the strings package goes without a record,
    // as it did on arrival.
    EXPECT_EQ(gNotified[3].kind, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);

    ASSERT_EQ(db->UnregisterPackageNotify(db, notifyHandle), EFI_SUCCESS);
    EXPECT_EQ(db->UnregisterPackageNotify(db, notifyHandle), EFI_NOT_FOUND);
    Add(PackageList({forms}));
    // The same forms package that caused a record before adds none after the registration is gone.
    EXPECT_EQ(gNotified.size(), 4u);
}

// The form engine exports a list's forms from inside its NEW_PACK and ADD_PACK notifications.
EFI_HII_DATABASE_PROTOCOL* gNotifyDatabase = nullptr;
// One entry per notification: the size the export asked for, or 0 if it answered with anything but
// a too-small buffer. Its length also tells the callback which call it is in, so it has to be
// cleared before the test registers the callback.
std::vector<UINTN> gExportSizes;

// Calls back into the database while the database is still reporting a list. The first call only
// measures the export; the second measures it and then removes the list.
EFI_STATUS EFIAPI ExportingNotify(UINT8, const EFI_GUID*, const EFI_HII_PACKAGE_HEADER*, EFI_HII_HANDLE handle,
                                  EFI_HII_DATABASE_NOTIFY_TYPE) {
    UINTN size = 0;
    EFI_STATUS status = gNotifyDatabase->ExportPackageLists(gNotifyDatabase, handle, &size, nullptr);
    gExportSizes.push_back(status == EFI_BUFFER_TOO_SMALL ? size : 0);
    // Removing the list while it is being reported must not disturb the caller.
    if (gExportSizes.size() == 2)
        (void)gNotifyDatabase->RemovePackageList(gNotifyDatabase, handle);
    return EFI_SUCCESS;
}

TEST_F(HiiDatabaseTest, NotifyFunctionsMayExportAndRemoveTheList) {
    gNotifyDatabase = db;
    gExportSizes.clear();
    EFI_HANDLE notifyHandle = nullptr;
    ASSERT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, nullptr, ExportingNotify,
                                        EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK,
                                        &notifyHandle),
              EFI_SUCCESS);
    // Two forms packages give two notifications, and the second one is where the list is removed.
    Bytes list = PackageList({RawPackage(EFI_HII_PACKAGE_FORMS, {0x0E, 0x02}), RawPackage(EFI_HII_PACKAGE_FORMS, {0x29, 0x02})});
    // Add still expects success, although the list is already gone by the time NewPackageList
    // returns.
    EFI_HII_HANDLE handle = Add(list);
    ASSERT_EQ(gExportSizes.size(), 2u);
    // The first notification already sees both packages. Had the list been filled in between the
    // calls, this size would be smaller than the second.
    EXPECT_EQ(gExportSizes[0], list.size());  // the whole list is in the database already
    EXPECT_EQ(gExportSizes[1], list.size());
    EXPECT_EQ(db->RemovePackageList(db, handle), EFI_NOT_FOUND);  // the second notification removed it
    EXPECT_EQ(db->UpdatePackageList(db, handle, AsList(list)), EFI_NOT_FOUND);
}

TEST_F(HiiDatabaseTest, GlyphWidthsNarrowWideAndUnknown) {
    EFI_HII_FONT_PROTOCOL* font = hii.Font();
    struct Case {
        CHAR16 c;
        UINT16 width;
        EFI_STATUS status;
    };
    // Narrow glyphs are 8 pixels wide and wide ones 16. The private use character has no glyph of
    // its own, so it gets a warning and the narrow replacement, and an image still comes back.
    const Case cases[] = {{u'A', 8, EFI_SUCCESS},       {u'\u00e9', 8, EFI_SUCCESS}, {u'\u0416', 8, EFI_SUCCESS},
                          {u'\u2500', 8, EFI_SUCCESS},  {u'\u4e2d', 16, EFI_SUCCESS}, {u'\u3042', 16, EFI_SUCCESS},
                          {u'\uac00', 16, EFI_SUCCESS}, {u'\uff01', 16, EFI_SUCCESS},
                          {u'\ue000', 8, EFI_WARN_UNKNOWN_GLYPH}};  // private use: the U+FFFD glyph
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.c));
        EFI_IMAGE_OUTPUT* blt = nullptr;
        ASSERT_EQ(font->GetGlyph(font, c.c, nullptr, &blt, nullptr), c.status);
        ASSERT_NE(blt, nullptr);
        EXPECT_EQ(blt->Width, c.width);
        EXPECT_EQ(blt->Height, 19);
        // The image and its pixels are two pool blocks owned by the caller. The pixels go first,
        // because their address is stored in the image.
        gBS->FreePool(blt->Image.Bitmap);
        gBS->FreePool(blt);
    }
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST_F(HiiDatabaseTest, StringToImageLaysOutRowsOfGlyphs) {
    EFI_HII_FONT_PROTOCOL* font = hii.Font();
    EFI_FONT_DISPLAY_INFO info{};
    // The colour fields are in the order blue, green, red, reserved, so the blue values 0x10 and 1
    // tell foreground from background in the pixel checks below.
    info.ForegroundColor = {0x10, 0x20, 0x30, 0};
    info.BackgroundColor = {1, 2, 3, 0};
    // Without an image: the font makes one just large enough, and reports the rows.
    EFI_IMAGE_OUTPUT* image = nullptr;
    EFI_HII_ROW_INFO* rows = nullptr;
    UINTN rowCount = 0;
    UINTN columns[4] = {};
    // The null image makes the font allocate one. The width of 32 is 8 for A, 16 for the ideograph
    // and 8 for B; the columns are their left edges, 0, 8 and 24.
    ASSERT_EQ(font->StringToImage(font, EFI_HII_OUT_FLAG_WRAP, const_cast<CHAR16*>(u"A\u4e2dB"), &info, &image, 0, 0,
                                  &rows, &rowCount, columns),
              EFI_SUCCESS);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width, 32);
    EXPECT_EQ(image->Height, 19);
    ASSERT_EQ(rowCount, 1u);
    EXPECT_EQ(rows[0].LineWidth, 32u);
    EXPECT_EQ(rows[0].LineHeight, 19u);
    EXPECT_EQ(columns[1], 8u);
    EXPECT_EQ(columns[2], 24u);
    // Box glyphs: row 3 of the narrow 'A' is its top edge (pixels 1-6 set), row 0 is blank.
    EXPECT_EQ(image->Image.Bitmap[3 * 32 + 1].Blue, 0x10);
    EXPECT_EQ(image->Image.Bitmap[0].Blue, 1);
    gBS->FreePool(rows);
    gBS->FreePool(image->Image.Bitmap);
    gBS->FreePool(image);

    // Into the caller's 16-pixel-wide image: wrapped after each glyph that fills the width.
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels(16 * 40);
    EFI_IMAGE_OUTPUT own{16, 40, {pixels.data()}};
    EFI_IMAGE_OUTPUT* target = &own;
    // A and B fill the 16 pixels of the first row exactly, so the ideograph starts the second.
    // EndIndex is inclusive: the first row covers characters 0 and 1, the second starts at 2.
    ASSERT_EQ(font->StringToImage(font, EFI_HII_OUT_FLAG_WRAP, const_cast<CHAR16*>(u"AB\u4e2d"), &info, &target, 0, 0,
                                  &rows, &rowCount, nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(target, &own);
    ASSERT_EQ(rowCount, 2u);
    EXPECT_EQ(rows[0].EndIndex, 1u);
    EXPECT_EQ(rows[1].StartIndex, 2u);
    EXPECT_EQ(rows[1].LineWidth, 16u);
    // The font drew into the caller's image, so the row information is the one block to free this
    // time.
    gBS->FreePool(rows);

    // A character without a glyph is drawn as U+FFFD and reported.
    image = nullptr;
    // The image pointer was set back to null so that the font allocates again and does not draw
    // into the one freed above. Null display information is accepted, and leaving out the row
    // arguments means there are no rows to free.
    EXPECT_EQ(font->StringToImage(font, 0, const_cast<CHAR16*>(u"\ue000"), nullptr, &image, 0, 0, nullptr, nullptr,
                                  nullptr),
              EFI_WARN_UNKNOWN_GLYPH);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width, 8);
    gBS->FreePool(image->Image.Bitmap);
    gBS->FreePool(image);
    // Covers all three layouts: each block the font handed out has been returned, including those
    // that came with a warning.
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

}  // namespace
