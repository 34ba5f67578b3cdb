// The file stream over the firmware's file system protocol: a fake volume in the test
// serves files from memory (and misbehaves on request), installed on the image's device.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/image_decoder.h"
#include "platform/gfx/stream.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_file_system.h"

namespace {

// One volume: files by their UCS-2 path, plus faults to inject.
struct FakeVolume {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
    std::map<std::u16string, std::vector<UINT8>> files;
    std::map<std::u16string, bool> folders;
    UINT64 reportedSizeOverride = 0;  // non-zero: GetInfo claims this size
    UINTN chunk = 0;                  // non-zero: Read hands out at most this much
    bool stopEarly = false;           // Read returns no bytes after the first chunk
    int openFiles = 0;
};

struct FakeFile {
    EFI_FILE_PROTOCOL protocol;
    FakeVolume* volume;
    std::u16string path;
    bool isRoot;
    UINTN position = 0;
    int reads = 0;
};

FakeFile* Of(EFI_FILE_PROTOCOL* file) { return reinterpret_cast<FakeFile*>(file); }

EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL* This) {
    Of(This)->volume->openFiles--;
    delete Of(This);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL* This, UINTN* size, VOID* buffer) {
    FakeFile* file = Of(This);
    const std::vector<UINT8>& data = file->volume->files[file->path];
    UINTN n = std::min<UINTN>(*size, data.size() - file->position);
    if (file->volume->chunk != 0)
        n = std::min(n, file->volume->chunk);
    if (file->volume->stopEarly && file->reads > 0)
        n = 0;
    std::copy(data.begin() + static_cast<long>(file->position), data.begin() + static_cast<long>(file->position + n),
              static_cast<UINT8*>(buffer));
    file->position += n;
    file->reads++;
    *size = n;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL* This, const EFI_GUID*, UINTN* size, VOID* buffer) {
    FakeFile* file = Of(This);
    const UINTN needed = sizeof(EFI_FILE_INFO) + 2 * (file->path.size() + 1);
    if (*size < needed) {
        *size = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    EFI_FILE_INFO* info = static_cast<EFI_FILE_INFO*>(buffer);
    *info = {};
    info->Size = needed;
    bool folder = file->isRoot || file->volume->folders.count(file->path) != 0;
    info->FileSize = folder ? 0 : file->volume->files[file->path].size();
    if (!folder && file->volume->reportedSizeOverride != 0)
        info->FileSize = file->volume->reportedSizeOverride;
    info->Attribute = folder ? EFI_FILE_DIRECTORY : 0;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileUnsupported() { return EFI_UNSUPPORTED; }

FakeFile* NewFile(FakeVolume* volume, std::u16string path, bool isRoot);

EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** out, const CHAR16* name, UINT64 mode, UINT64) {
    FakeVolume* volume = Of(This)->volume;
    std::u16string path(name);
    if (mode != EFI_FILE_MODE_READ)
        return EFI_WRITE_PROTECTED;
    if (volume->files.count(path) == 0 && volume->folders.count(path) == 0)
        return EFI_NOT_FOUND;
    *out = &NewFile(volume, path, false)->protocol;
    return EFI_SUCCESS;
}

FakeFile* NewFile(FakeVolume* volume, std::u16string path, bool isRoot) {
    FakeFile* file = new FakeFile{};
    file->protocol.Revision = EFI_FILE_PROTOCOL_REVISION;
    file->protocol.Open = FileOpen;
    file->protocol.Close = FileClose;
    file->protocol.Read = FileRead;
    file->protocol.GetInfo = FileGetInfo;
    file->protocol.Delete = reinterpret_cast<decltype(file->protocol.Delete)>(FileUnsupported);
    file->volume = volume;
    file->path = path;
    file->isRoot = isRoot;
    volume->openFiles++;
    return file;
}

EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** root) {
    FakeVolume* volume = reinterpret_cast<FakeVolume*>(This);
    *root = &NewFile(volume, u"", true)->protocol;
    return EFI_SUCCESS;
}

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (FakeVolume* volume : {&mBoot, &mSecond}) {
            volume->protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
            volume->protocol.OpenVolume = OpenVolume;
        }
        EFI_GUID guid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
        ASSERT_EQ(gBS->InstallProtocolInterface(&mBootHandle, &guid, EFI_NATIVE_INTERFACE, &mBoot.protocol), EFI_SUCCESS);
        ASSERT_EQ(gBS->InstallProtocolInterface(&mSecondHandle, &guid, EFI_NATIVE_INTERFACE, &mSecond.protocol),
                  EFI_SUCCESS);
        // The image was loaded from the first volume.
        EFI_GUID loadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
        EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
        ASSERT_EQ(gBS->HandleProtocol(gImageHandle, &loadedImageGuid, reinterpret_cast<VOID**>(&image)), EFI_SUCCESS);
        image->DeviceHandle = mBootHandle;
    }
    void TearDown() override {
        EXPECT_EQ(mBoot.openFiles, 0);
        EXPECT_EQ(mSecond.openFiles, 0);
        EXPECT_EQ(mFirmware.OutstandingAllocations(), 0u);
    }

    host::HostFirmware mFirmware;
    FakeVolume mBoot;
    FakeVolume mSecond;
    EFI_HANDLE mBootHandle = nullptr;
    EFI_HANDLE mSecondHandle = nullptr;
};

std::string Contents(SkStream& stream) {
    std::string text(stream.getLength(), '\0');
    stream.rewind();
    EXPECT_EQ(stream.read(text.data(), text.size()), text.size());
    return text;
}

}  // namespace

TEST_F(FileStreamTest, OpensByDevicePrefixAndReadsTheWholeFile) {
    mBoot.files[u"invalid.png"] = {'b', 'o', 'o', 't'};
    mBoot.files[u"icons\\arrow.png"] = {'a', 'r', 'r', 'o', 'w'};
    mBoot.folders[u"icons"] = true;
    // Volumes are listed in the order they were installed: the image's is fs0.
    mSecond.files[u"icons\\arrow.png"] = {'s', 'e', 'c', 'o', 'n', 'd'};
    struct Case {
        const char* name;
        const char* contents;
    };
    const Case cases[] = {
        {"file://invalid.png", "boot"},
        {"file:///invalid.png", "boot"},
        {"file://icons/arrow.png", "arrow"},
        {"file://icons\\arrow.png", "arrow"},
        {"fs0:icons/arrow.png", "arrow"},
        {"fs1:\\icons\\arrow.png", "second"},
    };
    for (const Case& c : cases) {
        SkFILEStream stream(c.name);
        ASSERT_TRUE(stream.isValid()) << c.name << " " << stream.getOpenStatus();
        EXPECT_EQ(Contents(stream), c.contents) << c.name;
        EXPECT_NE(stream.getMemoryBase(), nullptr);
    }
}

TEST_F(FileStreamTest, ShortReadsAreJoinedAndPicturesDecode) {
    std::ifstream file("tests/fixtures/gfx/rgba8.png", std::ios::binary);
    mBoot.files[u"picture.png"] = std::vector<UINT8>(std::istreambuf_iterator<char>(file), {});
    ASSERT_GT(mBoot.files[u"picture.png"].size(), 100u);
    mBoot.chunk = 7;
    SkFILEStream stream("file://picture.png");
    ASSERT_TRUE(stream.isValid());
    SkBitmap bitmap;
    EXPECT_TRUE(SkImageDecoder::DecodeStream(&stream, &bitmap, SkBitmap::kARGB_8888_Config,
                                             SkImageDecoder::kDecodePixels_Mode));
    EXPECT_EQ(bitmap.width(), 37);
}

TEST_F(FileStreamTest, FailuresGiveAnInvalidEmptyStream) {
    mBoot.files[u"a.png"] = {1, 2, 3};
    mBoot.folders[u"icons"] = true;
    struct Case {
        const char* name;
        EFI_STATUS expected;
    };
    const Case cases[] = {
        {"file://missing.png", EFI_NOT_FOUND},
        {"file://icons", EFI_NOT_FOUND},  // a folder
        {"fs2:a.png", EFI_NOT_FOUND},     // no such volume
        {"fs:a.png", EFI_INVALID_PARAMETER},
        {"fs0a.png", EFI_INVALID_PARAMETER},
        {"fs99999999999999999999:a.png", EFI_INVALID_PARAMETER},
        {"c:/a.png", EFI_INVALID_PARAMETER},
        {"a.png", EFI_INVALID_PARAMETER},
        {"file://", EFI_INVALID_PARAMETER},
        {"file://caf\xC3\xA9.png", EFI_INVALID_PARAMETER},
        {"file://a\tb", EFI_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SkFILEStream stream(c.name);
        EXPECT_FALSE(stream.isValid()) << c.name;
        EXPECT_EQ(stream.getOpenStatus(), c.expected) << c.name;
        EXPECT_EQ(stream.getLength(), 0u);
    }
    std::string longName = "file://" + std::string(300, 'x');
    EXPECT_EQ(SkFILEStream(longName.c_str()).getOpenStatus(), EFI_INVALID_PARAMETER);
    EXPECT_EQ(SkFILEStream(nullptr).getOpenStatus(), EFI_INVALID_PARAMETER);

    // A volume that claims a huge file, or whose reads dry up, does not give a stream.
    mBoot.reportedSizeOverride = 1ull << 40;
    EXPECT_EQ(SkFILEStream("file://a.png").getOpenStatus(), EFI_BAD_BUFFER_SIZE);
    mBoot.reportedSizeOverride = 0;
    mBoot.files[u"a.png"] = std::vector<UINT8>(100, 7);
    mBoot.chunk = 10;
    mBoot.stopEarly = true;
    EXPECT_EQ(SkFILEStream("file://a.png").getOpenStatus(), EFI_DEVICE_ERROR);
    mBoot.stopEarly = false;
    mFirmware.FailAllocationsAfter(0);
    EXPECT_EQ(SkFILEStream("file://a.png").getOpenStatus(), EFI_OUT_OF_RESOURCES);
    mFirmware.FailAllocationsAfter(-1);
}
