// Load options and the canonical boot order on the host variable store: enumeration of
// Boot####, Driver#### and Key####, the orders it rewrites, spare numbers, hostile option
// bytes, and the language table.
#include <gtest/gtest.h>

#include "boot/options/boot_order.h"
#include "boot_fixture.h"
#include "platform/lib/hex_text.h"
#include "platform/lib/memory.h"
#include "uefi/protocol/block_io.h"

namespace {

using namespace boot_test;

constexpr UINT32 A = LOAD_OPTION_ACTIVE;
constexpr UINT32 H = LOAD_OPTION_HIDDEN;

class LoadOptionsTest : public BootTest {};

// Creation order matters, because options missing from the stored order are appended in it: 7, 4
// and 2 created with no stored order give 7, 2 and then the inactive 4, not a numeric sort.
struct OrderCase {
    const char* name;
    std::vector<std::pair<uint16_t, uint32_t>> options;  // number, attributes (in creation order)
    std::vector<uint16_t> stored;
    std::vector<uint16_t> expected;
};

TEST_F(LoadOptionsTest, BootOrderIsRewrittenCanonically) {
    const OrderCase cases[] = {
        // Listed active, unlisted active, inactive; a hidden option goes last among the
        // active ones, never behind an inactive one (it must still boot).
        {"listed, unlisted, inactive, hidden", {{0, A}, {1, 0}, {2, A | H}, {3, A}}, {3, 1}, {3, 0, 2, 1}},
        {"hidden listed first, an inactive one after", {{0, A}, {1, 0}, {2, A | H}}, {2, 1, 0}, {0, 2, 1}},
        {"hidden inactive last among the inactive", {{0, H}, {1, 0}, {2, A}}, {0, 1, 2}, {2, 1, 0}},
        {"hidden first in the stored order", {{0, A}, {2, A | H}}, {2, 0}, {0, 2}},
        // A number listed twice is placed once; a number without an option is dropped.
        {"duplicates and missing numbers", {{0, A}, {3, A}, {5, A}}, {3, 3, 9, 0, 3, 0}, {3, 0, 5}},
        {"no stored order", {{7, A}, {4, 0}, {2, A}}, {}, {7, 2, 4}},
        // Hidden options move last by swaps, so the later hidden one can come before.
        {"two hidden ahead of a visible one", {{1, A | H}, {2, A | H}, {3, A}}, {1, 2, 3}, {3, 2, 1}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        host::HostFirmware* firmware = &mFirmware;
        for (auto [number, attributes] : c.options) SeedBoot(number, LoadOption(attributes, u"opt", FilePath(u"\\a.efi")));
        // A case with no stored order leaves "BootOrder" absent altogether; it does not seed an
        // empty variable.
        if (!c.stored.empty())
            SeedBootOrder(c.stored);
        ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
        EXPECT_EQ(StoredOrder(), c.expected);
        auto manager = firmware->FindVariable(u"BootManager", EFI_GUID{0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}});
        ASSERT_TRUE(manager.has_value());
        // "BootManager" holds the number of options as a single 16-bit value, so the first case,
        // with four options, expects {4}.
        EXPECT_EQ(Numbers(manager->data), std::vector<uint16_t>{uint16_t(c.options.size())});
        // The next case starts from an empty store.
        for (const auto& variable : firmware->Variables())
            (void)gRT->SetVariable(const_cast<CHAR16*>(variable.name.c_str()), &variable.guid, variable.attributes, 0, nullptr);
        // Deleting the variables does not touch the arrays already enumerated into memory; the
        // reset drops those, so that no case sees the options of the one before.
        ResetLoadOptions();
    }
}

// Spare numbers are expected to be the highest free ones, counted apart for each kind. Boot
// options hold 0xFFFF and 0xFFFE, which leaves 0xFFFD; the drivers hold only 2 and 5, so 0xFFFF is
// still free.
TEST_F(LoadOptionsTest, DriverOrderAndSpareNumbers) {
    SeedBoot(0xFFFF, LoadOption(A, u"last", FilePath(u"\\a.efi")));
    SeedBoot(0xFFFE, LoadOption(A, u"second", FilePath(u"\\b.efi")));
    SeedBoot(0x0001, LoadOption(A, u"first", FilePath(u"\\c.efi")));
    SeedDriver(0x0002, LoadOption(0, u"off", FilePath(u"\\d.efi")));
    SeedDriver(0x0005, LoadOption(A, u"on", FilePath(u"\\e.efi")));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    EXPECT_EQ(gSpareBootOptionNumber, 0xFFFD);
    EXPECT_EQ(gSpareDriverOptionNumber, 0xFFFF);
    // No "DriverOrder" was seeded, so this one is built from nothing: active 5 goes ahead of
    // inactive 2, although 2 was created first.
    EXPECT_EQ(StoredOrder(u"DriverOrder"), (std::vector<uint16_t>{5, 2}));
    ASSERT_NE(FindDriverOption(5), nullptr);
    EXPECT_EQ(std::u16string(FindDriverOption(5)->Description), u"on");
    EXPECT_EQ(FindBootOption(3), nullptr);
}

TEST_F(LoadOptionsTest, OnlyCanonicalNamesUnderTheGlobalGuidAreOptions) {
    const EFI_GUID vendor = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    // The number has a letter among its hex digits on purpose: only such a number can have the
    // lower-case twin "Boot000a" seeded below.
    SeedBoot(0x000A, LoadOption(A, u"global", FilePath(u"\\a.efi")));
    // A vendor's Boot0001 and a lower-case twin are not load options.
    mFirmware.SeedVariable(u"Boot0001", vendor, kNvBsRt, LoadOption(A, u"vendor", FilePath(u"\\v.efi")));
    mFirmware.SeedVariable(u"boot000b", kGlobalVariableGuid, kNvBsRt, LoadOption(A, u"lower", FilePath(u"\\l.efi")));
    mFirmware.SeedVariable(u"Boot000a", kGlobalVariableGuid, kNvBsRt, LoadOption(A, u"lower digit", FilePath(u"\\l.efi")));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    EXPECT_EQ(EnumeratedNumbers(), std::vector<uint16_t>{0x000A});
    // The number alone proves little, since "Boot000a" would also read as 0x000A; the description
    // shows which variable was taken.
    EXPECT_EQ(std::u16string(gBootOptions[0].Description), u"global");
}

TEST_F(LoadOptionsTest, HostileOptionBytesAreSkippedAndTheRestEnumerated) {
    const Bytes path = FilePath(u"\\x.efi");
    // Laid out by hand: four bytes of attributes, two of path length, then "ab" in 16-bit
    // characters. The variable ends there, so a search for the terminator has to stop at the
    // variable's size.
    Bytes noTerminator = {A, 0, 0, 0, uint8_t(path.size()), 0, 'a', 0, 'b', 0};
    // The last four bytes, the end node, are cut off and the stated length is shortened to match.
    // The sizes therefore agree, and only a walk along the path nodes can find the fault.
    Bytes cutPath = LoadOption(A, u"cut", Bytes(path.begin(), path.end() - 4), {}, int(path.size()) - 4);
    const struct {
        const char* name;
        Bytes option;
    } cases[] = {
        {"FilePathListLength past the variable", LoadOption(A, u"long", path, {}, int(path.size()) + 50)},
        {"FilePathListLength cuts the first path", LoadOption(A, u"short", path, {}, 6)},
        {"path without its end node", cutPath},
        {"FilePathListLength 0", LoadOption(A, u"zero", path, {}, 0)},
        {"description without terminator", noTerminator},
        {"shorter than the header", {1, 0, 0}},
    };
    // The six cases take 0x10 to 0x15, the numbers that the stored order below lists ahead of the
    // good option.
    uint16_t number = 0x10;
    for (const auto& c : cases) SeedBoot(number++, c.option);
    SeedBoot(0x0001, LoadOption(A, u"good", path, {0xDE, 0xAD}));
    SeedBootOrder({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x0001});
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    // This stops the test on a mismatch, because the lines below read entry 0 of the array.
    ASSERT_EQ(EnumeratedNumbers(), std::vector<uint16_t>{0x0001});
    EXPECT_EQ(gBootOptions[0].OptionalDataSize, 2u);
    // The second byte is checked as well as the size, to show that the data pointer starts right
    // behind the file path.
    EXPECT_EQ(static_cast<UINT8*>(gBootOptions[0].OptionalData)[1], 0xAD);
    EXPECT_EQ(StoredOrder(), std::vector<uint16_t>{0x0001});
}

TEST_F(LoadOptionsTest, ReEnumerationFreesThePreviousArrays) {
    for (uint16_t n = 0; n < 25; n++) SeedBoot(n, LoadOption(A, u"o", FilePath(u"\\a.efi"), {1, 2, 3}));
    // Taken after the seeding, so that whatever the seeded variables themselves allocate is part
    // of the baseline.
    const size_t before = mFirmware.OutstandingAllocations();
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    const size_t once = mFirmware.OutstandingAllocations();
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    // The count must stay level, not fall to the baseline: the second run frees the first run's
    // arrays and allocates its own.
    EXPECT_EQ(mFirmware.OutstandingAllocations(), once);
    EXPECT_EQ(gBootOptionCount, 25u);
    ResetLoadOptions();
    EXPECT_EQ(mFirmware.OutstandingAllocations(), before);
}

// GetVariable of "BootOrder" fails as a flash read error would; the rest reads normally.
decltype(EFI_RUNTIME_SERVICES::GetVariable) gRealGetVariable = nullptr;
// Stands in for the GetVariable service. It goes by the name alone, whatever the GUID, and hands
// other reads to the saved pointer, which must be set before this function is installed.
EFI_STATUS EFIAPI FailBootOrderRead(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size, VOID* data) {
    if (std::u16string(name) == u"BootOrder")
        return EFI_DEVICE_ERROR;
    return gRealGetVariable(name, guid, attributes, size, data);
}

TEST_F(LoadOptionsTest, AnOrderThatCannotBeReadIsKept) {
    SeedBoot(1, LoadOption(A, u"one", FilePath(u"\\a.efi")));
    SeedBoot(2, LoadOption(A, u"two", FilePath(u"\\b.efi")));
    // Deliberately not canonical, with 2 listed twice and 7 without an option: a rewrite would
    // turn it into {2, 1}, so a wrongly written order cannot go unnoticed.
    SeedBootOrder({2, 2, 7});
    gRealGetVariable = gRT->GetVariable;
    gRT->GetVariable = FailBootOrderRead;
    // An EXPECT, not an ASSERT: an early return here would leave the failing hook in the runtime
    // services table.
    EXPECT_EQ(EnumerateLoadOptions(), EFI_DEVICE_ERROR);
    gRT->GetVariable = gRealGetVariable;
    EXPECT_EQ(StoredOrder(), (std::vector<uint16_t>{2, 2, 7}));
    // The failed read costs only the order; both options are still enumerated.
    EXPECT_EQ(gBootOptionCount, 2u);
}

// Two halves: a needed write that fails must surface as the result and leave the old order stored,
// while an order that is already canonical must cause no write at all.
TEST_F(LoadOptionsTest, AFailedOrderWriteIsReported) {
    SeedBoot(1, LoadOption(A, u"o", FilePath(u"\\a.efi")));
    // Option 7 does not exist: the canonical order {1} differs and must be written.
    SeedBootOrder({1, 7});
    mFirmware.FailSetVariable(EFI_DEVICE_ERROR, u"BootOrder");
    EXPECT_EQ(EnumerateLoadOptions(), EFI_DEVICE_ERROR);
    mFirmware.FailSetVariable(EFI_SUCCESS);
    EXPECT_EQ(StoredOrder(), (std::vector<uint16_t>{1, 7}));
    // An order that already holds the canonical one is not written again: nothing to fail.
    SeedBootOrder({1});
    mFirmware.FailSetVariable(EFI_DEVICE_ERROR, u"BootOrder");
    // Success is the proof that nothing was written, since a write to "BootOrder" would have
    // returned the injected error.
    EXPECT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    mFirmware.FailSetVariable(EFI_SUCCESS);
}

TEST_F(LoadOptionsTest, WithoutCollationNothingIsEnumerated) {
    SeedBoot(1, LoadOption(A, u"o", FilePath(u"\\a.efi")));
    {
        host::HostUnicodeCollation* collation = &mCollation;
        // The destructor is called by hand to take the collation protocol away while the fixture
        // still owns the object's storage.
        collation->~HostUnicodeCollation();
        // This must not be an ASSERT: returning before the object is rebuilt would let the fixture
        // destroy it a second time.
        EXPECT_EQ(EnumerateLoadOptions(), EFI_NOT_FOUND);
        // Rebuilt in the same storage, so that the fixture's own teardown finds a live object
        // again.
        new (collation) host::HostUnicodeCollation();
    }
    EXPECT_EQ(gBootOptionCount, 0u);
}

// Key####: KeyData with shift (bit 8) and control (bit 9) and one key, F5.
Bytes KeyOption(uint32_t keyData, uint32_t crc, uint16_t bootOption, std::vector<std::pair<uint16_t, uint16_t>> keys) {
    // The fixed part takes 4 + 4 + 2 = 10 bytes and each key 4 more. The key count is not derived
    // from the list but comes in with keyData, so a caller can make the two disagree.
    Bytes out;
    PutU32(out, keyData);
    PutU32(out, crc);
    PutU16(out, bootOption);
    for (auto [scan, character] : keys) {
        PutU16(out, scan);
        PutU16(out, character);
    }
    return out;
}

TEST_F(LoadOptionsTest, KeyOptionsAreCheckedAgainstTheirSizeAndTheBootOptionCrc) {
    const Bytes boot = LoadOption(A, u"o", FilePath(u"\\a.efi"));
    SeedBoot(3, boot);
    UINT32 crc = 0;
    ASSERT_EQ(gBS->CalculateCrc32(const_cast<uint8_t*>(boot.data()), boot.size(), &crc), EFI_SUCCESS);
    // The top two bits hold the number of keys, so 1 << 30 names one key and 3 << 30 names three.
    const uint32_t oneKey = 1u << 30 | 1u << 8 | 1u << 9;
    mFirmware.SeedVariable(u"Key0000", kGlobalVariableGuid, kNvBsRt, KeyOption(oneKey, crc, 3, {{0x0F, 0}}));
    // Three keys named, one present: the count lies about the size.
    mFirmware.SeedVariable(u"Key0001", kGlobalVariableGuid, kNvBsRt, KeyOption(3u << 30, crc, 3, {{0x0F, 0}}));
    // The CRC is off by one, as when the boot option has changed since the key was assigned to it;
    // such a key must not start it.
    mFirmware.SeedVariable(u"Key0002", kGlobalVariableGuid, kNvBsRt, KeyOption(oneKey, crc + 1, 3, {{0x10, 0}}));
    // Three bytes do not even fill the ten-byte fixed part.
    mFirmware.SeedVariable(u"Key0003", kGlobalVariableGuid, kNvBsRt, Bytes{1, 2, 3});
    // Two keys, both there: a chord the poll cannot match, so it is not served (its first
    // key alone would boot it).
    mFirmware.SeedVariable(u"Key0004", kGlobalVariableGuid, kNvBsRt, KeyOption(2u << 30, crc, 3, {{0x11, 0}, {0x12, 0}}));
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    ASSERT_EQ(gHotKeyOptionCount, 1u);
    EXPECT_EQ(gHotKeyOptions[0].ScanCode, 0x0F);
    // The scan code is the same in Key0000 and Key0001, so this is what tells them apart. Shift
    // and control each stand for the left or the right key, which gives four low bits (0x0F)
    // beside the top bit that marks the shift state as valid.
    EXPECT_EQ(gHotKeyOptions[0].ShiftPattern, 0x8000000Fu);
    EXPECT_EQ(gHotKeyOptions[0].BootOption, 3);

    BOOT_HOT_KEY key;
    const Bytes noKeys = KeyOption(0, 1, 2, {});
    // The parser alone accepts an option without keys, and checks neither the CRC nor whether boot
    // option 2 exists; exactly ten bytes are enough.
    EXPECT_EQ(ParseKeyOption(noKeys.data(), noKeys.size(), &key), EFI_SUCCESS);
    EXPECT_EQ(key.ScanCode, 0);
    // One byte short of the fixed part.
    EXPECT_EQ(ParseKeyOption(noKeys.data(), 9, &key), EFI_INVALID_PARAMETER);
}

// A fake disk: block I/O on a handle whose device path is PCI / SATA.
struct FakeDisk {
    EFI_BLOCK_IO_MEDIA media{};
    EFI_BLOCK_IO_PROTOCOL blockIo{};
    Bytes path = {1, 1, 6, 0, 0, 0x1F, 3, 18, 10, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 4, 0};
    EFI_HANDLE handle = nullptr;
    FakeDisk(UINT32 blockSize, UINT64 lastBlock) {
        media.MediaPresent = TRUE;
        media.BlockSize = blockSize;
        media.LastBlock = lastBlock;
        blockIo.Media = &media;
        const EFI_GUID blockIoGuid = EFI_BLOCK_IO_PROTOCOL_GUID, pathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
        // The handle starts out null, so the call creates a new one. A constructor cannot use
        // ASSERT, which returns from the function, hence the EXPECT.
        EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &blockIoGuid, &blockIo, &pathGuid, path.data(), nullptr),
                  EFI_SUCCESS);
    }
};

TEST_F(LoadOptionsTest, DiskOptionsLoseTrailingBlanksAndGainTheSize) {
    // LastBlock is the index of the last block, hence the minus one: 2,097,152 blocks of 512 bytes
    // make 1024 MB.
    FakeDisk disk(512, 2 * 1024 * 1024 - 1);  // 1024 MB
    SeedBoot(1, LoadOption(A, u"Disk  ", disk.path));
    SeedBoot(2, LoadOption(A, u"File  ", FilePath(u"\\a.efi")));
    disk.media.MediaPresent = TRUE;
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    // Both trailing blanks go before the size is added, and the added text ends in a blank of its
    // own.
    EXPECT_EQ(std::u16string(FindBootOption(1)->Description), u"Disk (1024MB) ");
    EXPECT_EQ(std::u16string(FindBootOption(2)->Description), u"File  ");
    ResetLoadOptions();
    // With this block size no capacity is shown, and the description then keeps its blanks too:
    // trimming and adding the size happen together or not at all.
    disk.media.BlockSize = 0xFFFF;
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(FindBootOption(1)->Description), u"Disk  ");
}

TEST_F(LoadOptionsTest, LanguageTableNamesEachCodeInItsOwnLanguageAndIsFreedOnRebuild) {
    const std::string codes = "en-US;fr-FR;de-DE";
    // The bytes carry no terminating null, so the end of the last code, "de-DE", has to come from
    // the variable's size.
    mFirmware.SeedVariable(u"PlatformLangCodes", kGlobalVariableGuid, 6, Bytes(codes.begin(), codes.end()));
    BuildLanguageList();
    ASSERT_EQ(gLanguageCount, 3u);
    EXPECT_EQ(std::string(gLanguageTable[1].AsciiCode), "fr-FR");
    EXPECT_EQ(std::u16string(gLanguageTable[1].WideCode), u"fr-FR");
    EXPECT_EQ(std::u16string(gLanguageTable[0].Name), u"English");
    EXPECT_EQ(std::u16string(gLanguageTable[2].Name), u"Deutsch");
    EXPECT_NE(gLanguageTable[0].NameStringId, 0xFFFF);
    const size_t once = mFirmware.OutstandingAllocations();
    BuildLanguageList();
    // An equal count after the second build shows that the first table and its strings were
    // released.
    EXPECT_EQ(mFirmware.OutstandingAllocations(), once);

    (void)gRT->SetVariable(const_cast<CHAR16*>(u"PlatformLangCodes"), &kGlobalVariableGuid, 6, 0, nullptr);
    // With the variable deleted the list does not become empty but falls back to a single "en-US"
    // entry.
    BuildLanguageList();
    ASSERT_EQ(gLanguageCount, 1u);  // OVMF-less host: no PlatformLang either
    EXPECT_EQ(std::string(gLanguageTable[0].AsciiCode), "en-US");
}

}  // namespace
