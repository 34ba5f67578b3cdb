// The archive's first member, from archives made by Info-ZIP's zip and Python's zipfile and
// one-field corruptions of them, and the copy to USB drives.
#include <map>

#include "net_fixture.h"
#include "netupdate/http_client.h"
#include "netupdate/zip_member.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "support/file_bytes.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/simple_file_system.h"

namespace {

using namespace net_test;
using Bytes = std::vector<uint8_t>;

// Loads archives and the expected plain bytes from disk. The tests pass an archive to
// ReadZipMember, which checks the header against the buffer and a size limit, then to
// ExtractZipMember, which unpacks and verifies the data. Unzip_ROM does the unpacking for a
// session, and CopyFileToUSB then writes the result to volumes simulated here in memory.
Bytes Fixture(const char* name) { return file_test::ReadFile(std::string("tests/fixtures/netupdate/") + name); }

// Stores the value low byte first, the order of ZIP header fields: 5 becomes 05 00 00 00. Four
// bytes must already exist from at onwards, as nothing is resized.
void Put32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

class ZipTest : public NetTest {};

TEST_F(ZipTest, MembersFromBothToolsInflateToTheOriginal) {
    const Bytes original = Fixture("member.bin");
    for (const char* name : {"info_zip_extra.zip", "info_zip_plain.zip", "python_deflated.zip", "python_stored.zip"}) {
        Bytes archive = Fixture(name);
        ZIP_MEMBER member;
        ASSERT_EQ(ReadZipMember(archive.data(), archive.size(), 1 << 20, &member), EFI_SUCCESS) << name;
        UINT8* data = nullptr;
        UINTN size = 0;
        ASSERT_EQ(ExtractZipMember(member, &data, &size), EFI_SUCCESS) << name;
        ASSERT_EQ(size, original.size()) << name;
        EXPECT_EQ(0, memcmp(data, original.data(), size)) << name;
        FreeBuffer(data);
    }
}

// Each table case overwrites one header field of a good archive. What the header alone gives away
// is refused by ReadZipMember; a wrong uncompressed size within the limit, or a wrong CRC, shows
// only once the data is unpacked, so there the read succeeds and ExtractZipMember must fail.
TEST_F(ZipTest, EverySizeThatLiesIsRefused) {
    const Bytes good = Fixture("info_zip_extra.zip");  // name 9 bytes, extra 28
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        // Bytes of value to write, 2 or 4, so that a two-byte field leaves its neighbour alone.
        int width;
        EFI_STATUS read;
        EFI_STATUS extract;
    } cases[] = {
        {"signature", 0, 0x12345678, 4, EFI_VOLUME_CORRUPTED, 0},
        {"encrypted", 6, 0x0001, 2, EFI_UNSUPPORTED, 0},
        {"method 12", 8, 12, 2, EFI_UNSUPPORTED, 0},
        {"compressed size past the download", 18, 0x7FFFFFFF, 4, EFI_VOLUME_CORRUPTED, 0},
        {"compressed size one past the end", 18, uint32_t(good.size() - 30 - 9 - 28 + 1), 4, EFI_VOLUME_CORRUPTED, 0},
        {"uncompressed size over the limit", 22, 0xFFFFFFFF, 4, EFI_BAD_BUFFER_SIZE, 0},
        {"uncompressed size too small", 22, 1000, 4, EFI_SUCCESS, EFI_VOLUME_CORRUPTED},
        {"uncompressed size too large", 22, 70000, 4, EFI_SUCCESS, EFI_VOLUME_CORRUPTED},
        {"name past the end", 26, 0xFFFF, 2, EFI_VOLUME_CORRUPTED, 0},
        {"extra field past the end", 28, 0xFFFF, 2, EFI_VOLUME_CORRUPTED, 0},
        {"empty name", 26, 0, 2, EFI_NOT_FOUND, 0},
        {"CRC", 14, 0xDEADBEEF, 4, EFI_SUCCESS, EFI_CRC_ERROR},
    };
    for (const Case& c : cases) {
        Bytes archive = good;
        for (int i = 0; i < c.width; i++)
            archive[c.at + i] = uint8_t(c.value >> (8 * i));
        ZIP_MEMBER member;
        ASSERT_EQ(ReadZipMember(archive.data(), archive.size(), 1 << 20, &member), c.read) << c.what;
        if (c.read != EFI_SUCCESS)
            continue;
        UINT8* data = nullptr;
        UINTN size = 0;
        EXPECT_EQ(ExtractZipMember(member, &data, &size), c.extract) << c.what;
        // A failed unpack must leave no buffer behind, so there is nothing to free here.
        EXPECT_EQ(data, nullptr) << c.what;
    }
    // A stored member whose two sizes differ; an archive cut inside its header.
    Bytes stored = Fixture("python_stored.zip");
    Put32(stored, 22, 65999);
    ZIP_MEMBER member;
    EXPECT_EQ(ReadZipMember(stored.data(), stored.size(), 1 << 20, &member), EFI_VOLUME_CORRUPTED);
    // The fixed header takes 30 bytes, so 29 is one short.
    EXPECT_EQ(ReadZipMember(good.data(), 29, 1 << 20, &member), EFI_VOLUME_CORRUPTED);
}

TEST_F(ZipTest, AMemberShorterThanTheLoggedWordsIsUnpackedWithoutReadingPastIt) {
    // A stored five-byte member: the unzip log's words must not be read from it.
    const Bytes content = {'h', 'e', 'l', 'l', 'o'};
    // Signature, version 10, no flags, method 0 (stored) and a zero time and date: 14 bytes, after
    // which the CRC begins.
    Bytes archive = {0x50, 0x4B, 3, 4, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    archive.resize(30, 0);
    Put32(archive, 14, 0x3610A686);  // CRC-32 of "hello"
    Put32(archive, 18, 5);
    Put32(archive, 22, 5);
    // Low byte of the name length; with a one-letter name after the 30-byte header, the data
    // starts at offset 31.
    archive[26] = 1;
    archive.push_back('h');
    archive.insert(archive.end(), content.begin(), content.end());
    HTTP_SESSION session{};
    // The copy is exactly 30 + 1 + 5 = 36 bytes. The test frees both it and the RomImage that
    // Unzip_ROM sets.
    session.zip = static_cast<UINT8*>(AllocateCopyBuffer(archive.size(), archive.data()));
    session.zipRomSize = archive.size();
    ASSERT_EQ(Unzip_ROM(&session), EFI_SUCCESS);
    ASSERT_EQ(session.RomSize, 5u);
    EXPECT_EQ(0, memcmp(session.RomImage, content.data(), 5));
    FreeBuffer(session.zip);
    FreeBuffer(session.RomImage);
}

// The expected names keep what follows the last slash, backslash or colon, without spaces, in
// upper case and cut to eight characters plus three. So averyveryverylongname.image gives
// AVERYVER.IMA, and a name with nothing left falls back to UPDATE.BIN.
TEST(SafeShortName, TheMemberNameNeverChoosesAPath) {
    struct Case {
        const char* member;
        const char16_t* name;
    } cases[] = {
        {"X570A.ROM", u"\\X570A.ROM"},
        {"firmware/board-v2.cap", u"\\BOARD-V2.CAP"},
        {"..\\..\\EFI\\BOOT\\BOOTX64.EFI", u"\\BOOTX64.EFI"},
        {"../../", u"\\UPDATE.BIN"},
        {"averyveryverylongname.image", u"\\AVERYVER.IMA"},
        {"c:evil name.r o m", u"\\EVILNAME.ROM"},
        {"noextension.", u"\\NOEXTENS"},
        {"...", u"\\UPDATE.BIN"},
    };
    for (const Case& c : cases) {
        // The longest result, a backslash, 8 characters, a dot, 3 more and the terminator, takes
        // 14.
        CHAR16 out[16];
        MakeSafeShortName(c.member, out);
        EXPECT_EQ(std::u16string(out), std::u16string(c.name)) << c.member;
    }
}

// A writable volume in memory whose device path the test chooses.
struct MemoryVolume {
    // Must stay the first member: MemoryOpenVolume casts the protocol pointer back to the volume.
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
    std::map<std::u16string, Bytes> files;
};
struct MemoryFile {
    // Must stay the first member, as FileOf relies on it.
    EFI_FILE_PROTOCOL protocol;
    MemoryVolume* volume;
    std::u16string name;
};
MemoryFile* FileOf(EFI_FILE_PROTOCOL* p) { return reinterpret_cast<MemoryFile*>(p); }
EFI_STATUS EFIAPI MemoryClose(EFI_FILE_PROTOCOL* This) {
    delete FileOf(This);
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI MemoryDelete(EFI_FILE_PROTOCOL* This) {
    // The erase comes first because it reads the volume and name out of the handle freed next.
    FileOf(This)->volume->files.erase(FileOf(This)->name);
    delete FileOf(This);
    return EFI_SUCCESS;
}
// No position is kept: each call starts at byte 0, so a file must arrive in one call. The file
// grows but never shrinks; writing 5 bytes over 10 leaves the last 5 old ones.
EFI_STATUS EFIAPI MemoryWrite(EFI_FILE_PROTOCOL* This, UINTN* size, const VOID* buffer) {
    Bytes& file = FileOf(This)->volume->files[FileOf(This)->name];
    // Writes from the start, over what is there, as a file opened afresh does.
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (file.size() < *size)
        file.resize(*size);
    std::copy(bytes, bytes + *size, file.begin());
    return EFI_SUCCESS;
}
// Finds files by exact name, leading backslash included. A missing one is created empty only if
// mode asks for it. The handle offers Close, Delete and Write; its other calls stay null.
EFI_STATUS EFIAPI MemoryOpen(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** out, const CHAR16* name, UINT64 mode,
                             UINT64) {
    MemoryVolume* volume = FileOf(This)->volume;
    if (!volume->files.count(name)) {
        if (!(mode & EFI_FILE_MODE_CREATE))
            return EFI_NOT_FOUND;
        volume->files[name];
    }
    auto* file = new MemoryFile{{}, volume, name};
    file->protocol.Close = MemoryClose;
    file->protocol.Delete = MemoryDelete;
    file->protocol.Write = MemoryWrite;
    *out = &file->protocol;
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI MemoryOpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** root) {
    auto* file = new MemoryFile{{}, reinterpret_cast<MemoryVolume*>(This), u""};
    file->protocol.Open = MemoryOpen;
    file->protocol.Close = MemoryClose;
    *root = &file->protocol;
    return EFI_SUCCESS;
}

// A device path of the given (type, subtype) nodes, each 4 bytes plus padding to 8.
Bytes PathOf(std::initializer_list<std::pair<int, int>> nodes) {
    Bytes path;
    for (auto [type, subType] : nodes)
        path.insert(path.end(), {uint8_t(type), uint8_t(subType), 8, 0, 0, 0, 0, 0});
    path.insert(path.end(), {0x7F, 0xFF, 4, 0});
    return path;
}

TEST_F(ZipTest, TheCopyGoesToUsbDrivesOnlyUnderAPlainNameAndReplacesWhatWasThere) {
    const Bytes usb = PathOf({{2, 1}, {1, 1}, {3, 5}, {4, 1}});
    // Two PCI nodes come before the USB node here, and the test expects no file on this volume.
    const Bytes bridged = PathOf({{2, 1}, {1, 1}, {1, 1}, {3, 5}});
    const Bytes disk = PathOf({{2, 1}, {1, 1}, {3, 1}});
    MemoryVolume volumes[3];
    const Bytes* paths[3] = {&usb, &bridged, &disk};
    for (int i = 0; i < 3; i++) {
        volumes[i].protocol.OpenVolume = MemoryOpenVolume;
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &kSimpleFileSystemProtocolGuid, &volumes[i].protocol, &kDevicePathProtocolGuid,
                                                         const_cast<uint8_t*>(paths[i]->data()), nullptr),
                  EFI_SUCCESS);
    }
    volumes[0].files[u"\\X570A.ROM"] = Bytes(100000, 0xEE);  // longer than the new file
    // An archive whose member name tries to leave the root.
    Bytes archive = Fixture("python_stored.zip");
    HTTP_SESSION session{};
    session.zip = static_cast<UINT8*>(AllocateCopyBuffer(archive.size(), archive.data()));
    session.zipRomSize = archive.size();
    // Must run before the copy, which takes the unpacked image from the session.
    ASSERT_EQ(Unzip_ROM(&session), EFI_SUCCESS);
    UINTN written = 0;
    EXPECT_EQ(CopyFileToUSB(&session, TRUE, &written), EFI_SUCCESS);
    EXPECT_EQ(written, 1u);
    // Checked before the lookup below, which would itself add a missing entry.
    ASSERT_EQ(volumes[0].files.count(u"\\X570A.ROM"), 1u);
    // Comparing the whole file shows that the old one was removed first: MemoryWrite never shrinks
    // a file, so a plain overwrite would leave 0xEE bytes up to 100000.
    EXPECT_EQ(volumes[0].files[u"\\X570A.ROM"], Fixture("member.bin"));
    EXPECT_TRUE(volumes[1].files.empty());
    EXPECT_TRUE(volumes[2].files.empty());
    FreeBuffer(session.zip);
    FreeBuffer(session.RomImage);
    EXPECT_NE(host::CapturedDebugLog().find("1 USB drives written"), std::string::npos);
}

}  // namespace
