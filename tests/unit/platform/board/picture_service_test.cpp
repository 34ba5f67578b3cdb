// The board's picture service over the package the build makes from its pictures, read
// from its firmware file, and the toolkit's picture loader on top of it; packages damaged
// one field at a time are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/board/picture_service/picture_service.h"
#include "platform/host/host_firmware.h"
#include "platform/host/host_firmware_volume.h"
#include "platform/lib/globals.h"
#include "support/file_bytes.h"
#include "system/driver_file_guids.h"
#include "toolkit/picture_loader.h"

namespace {

using Bytes = std::vector<uint8_t>;


// The package is build output while the pictures come from the source tree, so comparing them
// checks the packaging step along with the service.
Bytes Package() { return file_test::ReadFile(BOARD_BUILD_DIR "/gui_pictures.bin"); }
Bytes Picture(const char* name) {
    return file_test::ReadFile(std::string("platform/board/picture_service/pictures/") + name);
}

class PictureServiceTest : public ::testing::Test {
protected:
    void SetUp() override { mBaseline = mFirmware.OutstandingAllocations(); }
    void TearDown() override {
        // The toolkit's loader caches what it reads through the service. The caches go first, and
        // the allocation count is compared last, or cached pictures would count as leaks.
        ReleasePictureCaches();
        // Unloading has to succeed also when no service is running, as after the test in which
        // every start is refused.
        EXPECT_EQ(UnloadPictureService(), EFI_SUCCESS);
        EXPECT_EQ(mFirmware.OutstandingAllocations(), mBaseline);
    }
    EFI_STATUS Start(const Bytes& package) {
        mVolume.AddSection(kPictureServiceFileGuid, EFI_SECTION_RAW, package);
        return InitializePictureService(&kPictureServiceFileGuid);
    }

    host::HostFirmware mFirmware;
    // Declared after mFirmware, so the volume is created once the firmware exists and is destroyed
    // before it.
    host::HostFirmwareVolume mVolume;
    size_t mBaseline = 0;
};

TEST_F(PictureServiceTest, ServesThePackagedPictures) {
    ASSERT_EQ(Start(Package()), EFI_SUCCESS);
    GUI_PICTURE_PROTOCOL* service = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&kGuiPictureProtocolGuid, nullptr, reinterpret_cast<VOID**>(&service)), EFI_SUCCESS);
    EXPECT_EQ(service->OpenSource(&kGuiResourceGuid), EFI_SUCCESS);
    VOID* data = nullptr;
    UINTN size = 0;
    ASSERT_EQ(service->GetPicture(&kGuiResourceGuid, 2560, &data, &size), EFI_SUCCESS);
    // The service hands out the stored file byte for byte; decoding is left to the toolkit's
    // loader.
    EXPECT_EQ(Bytes(static_cast<UINT8*>(data), static_cast<UINT8*>(data) + size), Picture("arrow.png"));
    ASSERT_EQ(service->GetIndexedPicture(&kGuiResourceGuid, 2400, kGuiPictureTypeIndexed, 15, &data, &size), EFI_SUCCESS);
    EXPECT_EQ(Bytes(static_cast<UINT8*>(data), static_cast<UINT8*>(data) + size), Picture("rose.png"));
    // The indexed series is found by its index, not the plain id.
    EXPECT_EQ(service->GetPicture(&kGuiResourceGuid, 2400, &data, &size), EFI_NOT_FOUND);
    // The index must match exactly: 15 exists, and its neighbour 14 does not fall back to it.
    EXPECT_EQ(service->GetIndexedPicture(&kGuiResourceGuid, 2400, kGuiPictureTypeIndexed, 14, &data, &size),
              EFI_NOT_FOUND);
    constexpr EFI_GUID other = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(service->GetPicture(&other, 2560, &data, &size), EFI_NOT_FOUND);
    EXPECT_EQ(service->OpenSource(&other), EFI_NOT_FOUND);
    EXPECT_EQ(service->CloseSource(&kGuiResourceGuid), EFI_SUCCESS);

    // The cursor pictures and the indexed rose through the toolkit's loader.
    PICTURE_CACHE* cache = GetPictureCache();
    SkBitmap* arrow = LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, 2560);
    SkBitmap* hand = LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, 2561);
    // The loader finds the rose by its bare id 2400, though GetPicture refused that id above, so
    // it has to reach the indexed entry too.
    SkBitmap* rose = LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, 2400);
    ASSERT_TRUE(arrow && hand && rose);
    EXPECT_EQ(std::make_pair(arrow->width(), arrow->height()), std::make_pair(16, 24));
    EXPECT_EQ(std::make_pair(hand->width(), hand->height()), std::make_pair(18, 24));
    EXPECT_EQ(std::make_pair(rose->width(), rose->height()), std::make_pair(70, 46));
    // The arrow's tip is its hot spot: opaque at the top-left, transparent at the top-right.
    EXPECT_EQ(*arrow->getAddr32(0, 0) >> 24, 0xFFu);
    // The top byte of a 32-bit pixel is its alpha.
    EXPECT_EQ(*arrow->getAddr32(15, 0) >> 24, 0u);
}

TEST_F(PictureServiceTest, DamagedPackagesAreRefused) {
    const Bytes good = Package();
    // The layout is a 16-byte header and 36 bytes for each entry, so three entries need 124 bytes.
    // This keeps the highest write below, at 84 to 87, inside the package.
    ASSERT_GE(good.size(), 16u + 3 * 36u);
    // Overwrites one 32-bit field in a fresh copy, so the damage does not add up. An entry has its
    // data offset at 28 and its size at 32.
    auto with = [&](size_t at, UINT32 value) {
        Bytes bytes = good;
        memcpy(&bytes[at], &value, sizeof(value));
        return bytes;
    };
    // The wrapping case guards the bounds check: a data offset of 124 plus 0xFFFFFFF0 is 108 in 32
    // bits, which would look inside the file.
    struct Case {
        const char* name;
        Bytes package;
    } cases[] = {
        {"too short for the header", Bytes(good.begin(), good.begin() + 15)},
        {"magic", with(0, 0x4B504758)},
        {"version", with(4, 2)},
        {"more entries than bytes", with(8, 1000000)},
        {"entry count near the top", with(8, 0xFFFFFFFF)},
        {"offset past the end", with(16 + 28, UINT32(good.size() + 1))},
        {"size past the end", with(16 + 36 + 32, UINT32(good.size()))},
        {"size wrapping round", with(16 + 32, 0xFFFFFFF0)},
    };
    for (const Case& c : cases) {
        // Each case has its own volume, gone at the end of the pass, so the next start cannot find
        // an earlier package and the last call finds none.
        host::HostFirmwareVolume volume;
        volume.AddSection(kPictureServiceFileGuid, EFI_SECTION_RAW, c.package);
        EXPECT_EQ(InitializePictureService(&kPictureServiceFileGuid), EFI_VOLUME_CORRUPTED) << c.name;
        // The package is read before it can be judged, so a refusal has to give its memory back.
        EXPECT_EQ(mFirmware.OutstandingAllocations(), mBaseline) << c.name;
    }
    // No volume holds the package: no service.
    EXPECT_EQ(InitializePictureService(&kPictureServiceFileGuid), EFI_NOT_FOUND);
}

}  // namespace
