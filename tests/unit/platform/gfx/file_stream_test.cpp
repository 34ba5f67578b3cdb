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
#include "support/fake_file_volume.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_file_system.h"

namespace {

using file_test::FakeVolume;

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The image was loaded from the first volume.
        ASSERT_EQ(file_test::InstallFakeVolume(&mBoot, &mBootHandle, /*imageDevice=*/true), EFI_SUCCESS);
        ASSERT_EQ(file_test::InstallFakeVolume(&mSecond, &mSecondHandle, /*imageDevice=*/false), EFI_SUCCESS);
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

// Rewinds first, so the result does not depend on how far the stream was read before.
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
    // The volumes keep names with backslashes and no leading one, so each spelling has to be
    // reduced to that form. The two arrow files differ in content, which shows which volume
    // answered.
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
    // Also catches a missing fixture, which would be read as an empty file.
    ASSERT_GT(mBoot.files[u"picture.png"].size(), 100u);
    // Reads now return at most 7 bytes, so a file of more than 100 takes at least 15 of them.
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
    // A well-formed name that leads to no file gives EFI_NOT_FOUND; a name that cannot be parsed
    // gives EFI_INVALID_PARAMETER. With two volumes installed, fs2 is the first number not in use,
    // while the twenty nines overflow even 64 bits and must not wrap round to a real volume.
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
    // The claimed size is 2^40 bytes for a three-byte file; it is refused as a bad size, not as a
    // failed allocation.
    EXPECT_EQ(SkFILEStream("file://a.png").getOpenStatus(), EFI_BAD_BUFFER_SIZE);
    mBoot.reportedSizeOverride = 0;
    mBoot.files[u"a.png"] = std::vector<UINT8>(100, 7);
    mBoot.chunk = 10;
    mBoot.stopEarly = true;
    // The file claims 100 bytes but the data ends sooner, and a part of a file must not pass for
    // the whole.
    EXPECT_EQ(SkFILEStream("file://a.png").getOpenStatus(), EFI_DEVICE_ERROR);
    mBoot.stopEarly = false;
    // The file itself is readable again here, so the failed allocation is the only cause left. The
    // limit is lifted afterwards with -1.
    mFirmware.FailAllocationsAfter(0);
    EXPECT_EQ(SkFILEStream("file://a.png").getOpenStatus(), EFI_OUT_OF_RESOURCES);
    mFirmware.FailAllocationsAfter(-1);
}
