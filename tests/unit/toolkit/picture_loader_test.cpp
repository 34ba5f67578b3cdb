// Picture loading and its caches: pictures from files, firmware-volume files and the
// picture service (a fake here that records its calls), decoded once per key; failures give
// the placeholder and are not cached; the session's end frees everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/gui_picture.h"
#include "platform/gfx/jpeg_picture_decoder.h"
#include "platform/host/host_firmware.h"
#include "platform/host/host_firmware_volume.h"
#include "platform/lib/globals.h"
#include "support/fake_file_volume.h"
#include "support/file_bytes.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_state.h"
#include "toolkit/picture_loader.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr EFI_GUID kOtherSource = {0x5a5a0001, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kLogoFile = {0x5a5a0002, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kBrokenFile = {0x5a5a0003, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

Bytes Fixture(const char* name) { return file_test::ReadFile(std::string("tests/fixtures/gfx/") + name); }

Bytes Prefix(const char* name, size_t size) {
    Bytes bytes = Fixture(name);
    bytes.resize(size);
    return bytes;
}

// The picture service: answers every id of every source with `picture`, and records each
// call as (indexed, id, index).
struct FakePictureService {
    struct Call {
        bool indexed;
        EFI_GUID source;
        UINT16 id;
        UINT64 index;
    };
    GUI_PICTURE_PROTOCOL protocol{};
    Bytes picture;
    EFI_STATUS status = EFI_SUCCESS;
    std::vector<Call> calls;
};
FakePictureService* gService;

EFI_STATUS EFIAPI ServiceGetPicture(const EFI_GUID* source, UINT16 id, VOID** data, UINTN* size) {
    gService->calls.push_back({false, *source, id, 0});
    *data = gService->picture.empty() ? nullptr : gService->picture.data();
    *size = gService->picture.size();
    return gService->status;
}

EFI_STATUS EFIAPI ServiceGetIndexedPicture(const EFI_GUID* source, UINT16 id, UINT32 type, UINT64 index, VOID** data,
                                           UINTN* size) {
    EXPECT_EQ(type, kGuiPictureTypeIndexed);
    gService->calls.push_back({true, *source, id, index});
    *data = gService->picture.data();
    *size = gService->picture.size();
    return gService->status;
}

class PictureLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetToolkit();
        mBaseline = mFirmware.OutstandingAllocations();
        ASSERT_EQ(file_test::InstallFakeVolume(&mVolume, &mVolumeHandle, /*imageDevice=*/true), EFI_SUCCESS);
        mVolume.files[u"invalid.png"] = Fixture("gray8.png");
        mVolume.files[u"icons\\rose.png"] = Fixture("rgba8.png");
        mVolume.files[u"icons\\rose.bmp"] = Fixture("rgb24.bmp");
        mVolume.files[u"icons\\broken.png"] = Prefix("rgba8.png", 100);
        mVolume.folders[u"icons"] = true;
        mVolume.files[u"photos\\rose.jpg"] = file_test::ReadFile("tests/fixtures/pictures/jpeg-420.jpg");
        mVolume.files[u"photos\\restart.jpg"] = file_test::ReadFile("tests/fixtures/pictures/jpeg-420-restart.jpg");
        mVolume.files[u"photos\\progressive.jpg"] = file_test::ReadFile("tests/fixtures/pictures/jpeg-progressive.jpg");
        mVolume.folders[u"photos"] = true;
        mFirmwareVolume.AddSection(kLogoFile, EFI_SECTION_RAW, Fixture("rgb24.bmp"));
        mFirmwareVolume.AddSection(kBrokenFile, EFI_SECTION_RAW, Bytes{'B', 'M', 0, 0});
        gService = &mService;
        mService.protocol.GetPicture = ServiceGetPicture;
        mService.protocol.GetIndexedPicture = ServiceGetIndexedPicture;
        mService.picture = Fixture("palette8.bmp");
    }
    void TearDown() override {
        // The toolkit's reset frees the picture caches after the scene.
        ResetToolkit();
        if (mServiceHandle)
            EXPECT_EQ(gBS->UninstallProtocolInterface(mServiceHandle, &kGuiPictureProtocolGuid, &mService.protocol), EFI_SUCCESS);
        gService = nullptr;
        EXPECT_EQ(mVolume.openFiles, 0);
        EXPECT_EQ(mFirmware.OutstandingAllocations(), mBaseline);
    }
    void InstallService() {
        ASSERT_EQ(gBS->InstallProtocolInterface(&mServiceHandle, &kGuiPictureProtocolGuid, EFI_NATIVE_INTERFACE, &mService.protocol),
                  EFI_SUCCESS);
    }

    host::HostFirmware mFirmware;
    size_t mBaseline = 0;
    file_test::FakeVolume mVolume;
    EFI_HANDLE mVolumeHandle = nullptr;
    host::HostFirmwareVolume mFirmwareVolume;
    FakePictureService mService;
    EFI_HANDLE mServiceHandle = nullptr;
};

TEST_F(PictureLoaderTest, FilesAreDecodedOnceAndFailuresGiveThePlaceholder) {
    PICTURE_CACHE* cache = GetPictureCache();
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache->Placeholder, nullptr);
    EXPECT_EQ(cache->Placeholder->width(), 37);

    SkBitmap* rose = LoadPictureByName(cache, "file://icons/rose.png");
    ASSERT_NE(rose, nullptr);
    ASSERT_NE(rose, cache->Placeholder);
    EXPECT_EQ(rose->width(), 37);
    EXPECT_EQ(rose->height(), 23);
    // The second request is a table hit: the file is no longer needed.
    mVolume.files.erase(u"icons\\rose.png");
    EXPECT_EQ(LoadPictureByName(cache, "file://icons/rose.png"), rose);
    // A different name is another entry, even for the same file.
    SkBitmap* bmp = LoadPictureByName(cache, "file://icons/rose.bmp");
    EXPECT_NE(bmp, rose);
    EXPECT_NE(bmp, cache->Placeholder);
    EXPECT_EQ(CountCachedPictures(), 2u);

    // Missing, undecodable, too long and null names: the placeholder, and nothing cached.
    std::string tooLong = "file://" + std::string(kPictureNameCapacity, 'a');
    for (const char* name : {"file://icons/missing.png", "file://icons/broken.png", "file://icons", tooLong.c_str(),
                             static_cast<const char*>(nullptr)})
        EXPECT_EQ(LoadPictureByName(cache, name), cache->Placeholder) << (name ? name : "null");
    EXPECT_EQ(CountCachedPictures(), 2u);
    // A failed decode is tried again next time: mended, the file now decodes.
    mVolume.files[u"icons\\broken.png"] = Fixture("rgba8.png");
    SkBitmap* mended = LoadPictureByName(cache, "file://icons/broken.png");
    EXPECT_NE(mended, cache->Placeholder);
    EXPECT_EQ(CountCachedPictures(), 3u);
}

// JPEG through the kit's baseline decoder, against libjpeg-turbo's decode of the same
// cjpeg picture; what that decoder refuses gives the placeholder.
TEST_F(PictureLoaderTest, JpegPicturesGoThroughTheCoreDecoder) {
    PICTURE_CACHE* cache = GetPictureCache();
    SkBitmap* rose = LoadPictureByName(cache, "file://photos/rose.jpg");
    ASSERT_NE(rose, cache->Placeholder);
    ASSERT_EQ(std::make_pair(rose->width(), rose->height()), std::make_pair(70, 46));
    EXPECT_TRUE(rose->isOpaque());
    Bytes ppm = file_test::ReadFile("tests/fixtures/pictures/jpeg-420.ppm");
    const size_t header = ppm.size() - 70 * 46 * 3;
    // The core decoder's own tolerance against djpeg (its chroma is replicated, not smoothed):
    // a channel swapped or a row misplaced is far outside it.
    int worst = 0;
    long total = 0;
    for (int y = 0; y < 46; y++)
        for (int x = 0; x < 70; x++) {
            UINT32 pixel = *rose->getAddr32(x, y);
            const UINT8* want = &ppm[header + (size_t(y) * 70 + x) * 3];
            int got[3] = {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
            for (int c = 0; c < 3; c++) {
                worst = std::max(worst, std::abs(got[c] - want[c]));
                total += std::abs(got[c] - want[c]);
            }
            EXPECT_EQ(pixel >> 24, 0xFFu);
        }
    EXPECT_LE(worst, 24);
    EXPECT_LE(double(total) / (70 * 46 * 3), 2.5);
    // Restart intervals and progressive pictures are not the graphics-port decoder's.
    EXPECT_EQ(LoadPictureByName(cache, "file://photos/restart.jpg"), cache->Placeholder);
    EXPECT_EQ(LoadPictureByName(cache, "file://photos/progressive.jpg"), cache->Placeholder);
}

TEST_F(PictureLoaderTest, WithoutThePlaceholderFileFailuresGiveNull) {
    mVolume.files.erase(u"invalid.png");
    PICTURE_CACHE* cache = GetPictureCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->Placeholder, nullptr);
    EXPECT_EQ(LoadPictureByName(cache, "file://icons/missing.png"), nullptr);
    EXPECT_EQ(LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, 2560), nullptr);  // no service
    EXPECT_EQ(LoadPictureByIdOrGuid(cache, &kOtherSource, 0), nullptr);    // no such firmware file
    EXPECT_EQ(CountCachedPictures(), 0u);
}

TEST_F(PictureLoaderTest, ServiceMemberAndIndexFollowTheId) {
    InstallService();
    PICTURE_CACHE* cache = GetPictureCache();
    struct Case {
        UINT16 id;
        bool indexed;
        UINT64 index;
    } cases[] = {
        {2400, true, 15}, {2420, true, 5}, {2560, false, 0}, {2385, true, 0}, {2414, true, 29},
        {2415, true, 0},  {2444, true, 29}, {2384, false, 0}, {2445, false, 0}, {1, false, 0},
    };
    for (const Case& c : cases) {
        mService.calls.clear();
        SkBitmap* picture = LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, c.id);
        EXPECT_NE(picture, cache->Placeholder) << c.id;
        ASSERT_EQ(mService.calls.size(), 1u) << c.id;
        EXPECT_EQ(mService.calls[0].indexed, c.indexed) << c.id;
        EXPECT_EQ(mService.calls[0].index, c.index) << c.id;
        EXPECT_EQ(mService.calls[0].id, c.id);
        // Decoded once: the second request does not ask the service.
        EXPECT_EQ(LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, c.id), picture) << c.id;
        EXPECT_EQ(mService.calls.size(), 1u) << c.id;
    }
    // The same id of another source is another picture.
    mService.calls.clear();
    SkBitmap* arrow = LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, 2560);
    SkBitmap* other = LoadPictureByIdOrGuid(cache, &kOtherSource, 2560);
    EXPECT_NE(other, arrow);
    ASSERT_EQ(mService.calls.size(), 1u);
    EXPECT_TRUE(mService.calls[0].source == kOtherSource);
}

TEST_F(PictureLoaderTest, ServiceFailuresAreNotCached) {
    InstallService();
    PICTURE_CACHE* cache = GetPictureCache();
    struct Case {
        const char* name;
        EFI_STATUS status;
        Bytes picture;
    } cases[] = {
        {"error status", EFI_NOT_FOUND, Fixture("rgb24.bmp")},
        {"warning status", EFI_WARN_BUFFER_TOO_SMALL, Fixture("rgb24.bmp")},
        {"no data", EFI_SUCCESS, {}},
        {"not a picture", EFI_SUCCESS, {'G', 'I', 'F', '8'}},
        {"truncated", EFI_SUCCESS, Prefix("rgba8.png", 200)},
    };
    UINT16 id = 100;
    for (const Case& c : cases) {
        mService.status = c.status;
        mService.picture = c.picture;
        mService.calls.clear();
        EXPECT_EQ(LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, id), cache->Placeholder) << c.name;
        EXPECT_EQ(LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, id), cache->Placeholder) << c.name;
        EXPECT_EQ(mService.calls.size(), 2u) << c.name;  // asked again
        id++;
    }
    EXPECT_EQ(CountCachedPictures(), 0u);
}

TEST_F(PictureLoaderTest, FirmwareFilesAreReadOnce) {
    PICTURE_CACHE* cache = GetPictureCache();
    size_t reads = mFirmwareVolume.ReadSectionCalls();
    SkBitmap* logo = LoadPictureByIdOrGuid(cache, &kLogoFile, 0);
    ASSERT_NE(logo, cache->Placeholder);
    EXPECT_EQ(logo->width(), 37);
    EXPECT_EQ(mFirmwareVolume.ReadSectionCalls(), reads + 1);
    EXPECT_EQ(LoadPictureByIdOrGuid(cache, &kLogoFile, 0), logo);
    EXPECT_EQ(mFirmwareVolume.ReadSectionCalls(), reads + 1);
    // A section that does not decode, and a file no volume has: the placeholder, read
    // again each time, and the section's buffer freed (the teardown counts the pool).
    for (const EFI_GUID* file : {&kBrokenFile, &kOtherSource}) {
        reads = mFirmwareVolume.ReadSectionCalls();
        EXPECT_EQ(LoadPictureByIdOrGuid(cache, file, 0), cache->Placeholder);
        EXPECT_EQ(LoadPictureByIdOrGuid(cache, file, 0), cache->Placeholder);
        EXPECT_EQ(mFirmwareVolume.ReadSectionCalls(), reads + 2);
    }
    EXPECT_EQ(LoadPictureByIdOrGuid(cache, nullptr, 0), cache->Placeholder);
}

TEST_F(PictureLoaderTest, PixelsAreCopiedAndReplacedUnderTheirKey) {
    PICTURE_CACHE* cache = GetPictureCache();
    const UINT8 key[16] = {'c', 'h', 'a', 'r', 't'};
    std::vector<UINT32> pixels(4 * 3, 0xFF112233);
    SkBitmap* first = CachePicturePixels(cache, pixels.data(), pixels.size() * 4, 4, 3, key);
    ASSERT_NE(first, cache->Placeholder);
    EXPECT_EQ(*first->getAddr32(3, 2), 0xFF112233u);
    // The caller's buffer may be reused at once.
    pixels.assign(pixels.size(), 0xFF445566);
    EXPECT_EQ(*first->getAddr32(0, 0), 0xFF112233u);

    // Half the pixels: the rest stays transparent. The same key refills the picture it
    // holds, which nodes may still show.
    SkBitmap* second = CachePicturePixels(cache, pixels.data(), 6 * 4, 4, 3, key);
    ASSERT_NE(second, cache->Placeholder);
    EXPECT_EQ(second, first);
    EXPECT_EQ(*second->getAddr32(1, 1), 0xFF445566u);
    EXPECT_EQ(*second->getAddr32(2, 1), 0u);
    EXPECT_EQ(CountCachedPictures(), 1u);

    // More bytes than the picture holds: only the picture's own bytes are copied.
    std::vector<UINT32> large(100, 0xFF778899);
    SkBitmap* third = CachePicturePixels(cache, large.data(), large.size() * 4, 2, 2, key);
    EXPECT_EQ(*third->getAddr32(1, 1), 0xFF778899u);

    // Nothing to copy, or no size: the placeholder, and the entry keeps its picture.
    EXPECT_EQ(CachePicturePixels(cache, nullptr, 16, 2, 2, key), cache->Placeholder);
    EXPECT_EQ(CachePicturePixels(cache, large.data(), 0, 2, 2, key), cache->Placeholder);
    EXPECT_EQ(CachePicturePixels(cache, large.data(), 16, 0, 2, key), cache->Placeholder);
    EXPECT_EQ(CachePicturePixels(cache, large.data(), 16, 2, -1, key), cache->Placeholder);
    EXPECT_EQ(CountCachedPictures(), 1u);
    // The key table is shared with firmware files, keyed by the same 16 bytes.
    EXPECT_EQ(LoadPictureByIdOrGuid(cache, reinterpret_cast<const EFI_GUID*>(key), 0), third);
}

// Sessions one after the other: each ends with the caches freed, so the pool does not grow
// from session to session, and the next session decodes afresh.
TEST_F(PictureLoaderTest, SessionEndFreesEveryPicture) {
    InstallService();
    const UINT8 key[16] = {1};
    UINT32 pixel = 0xFFFFFFFF;
    for (int session = 0; session < 3; session++) {
        PICTURE_CACHE* cache = GetPictureCache();
        ASSERT_NE(cache, nullptr);
        EXPECT_NE(LoadPictureByName(cache, "file://icons/rose.png"), cache->Placeholder);
        EXPECT_NE(LoadPictureByIdOrGuid(cache, &kLogoFile, 0), cache->Placeholder);
        EXPECT_NE(LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, 2561), cache->Placeholder);
        EXPECT_NE(CachePicturePixels(cache, &pixel, 4, 1, 1, key), cache->Placeholder);
        EXPECT_EQ(CountCachedPictures(), 4u);
        ReleasePictureCaches();
        EXPECT_EQ(CountCachedPictures(), 0u);
        EXPECT_EQ(mFirmware.OutstandingAllocations(), mBaseline) << session;
    }
}

// Any allocation may fail: every loader then gives the placeholder (or null), never a
// crash, and nothing leaks.
TEST_F(PictureLoaderTest, AllocationFailuresLeaveNothingBehind) {
    InstallService();
    const UINT8 key[16] = {2};
    UINT32 pixel = 0xFFFFFFFF;
    for (long allowed = 0; allowed < 40; allowed++) {
        mFirmware.FailAllocationsAfter(allowed);
        PICTURE_CACHE* cache = GetPictureCache();
        (void)LoadPictureByName(cache, "file://icons/rose.png");
        (void)LoadPictureByIdOrGuid(cache, &kLogoFile, 0);
        (void)LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, 2400);
        (void)CachePicturePixels(cache, &pixel, 4, 1, 1, key);
        mFirmware.FailAllocationsAfter(-1);
        ReleasePictureCaches();
        EXPECT_EQ(mFirmware.OutstandingAllocations(), mBaseline) << allowed;
    }
}

}  // namespace

namespace {

// Drawing nodes take their pictures through the caches; a picture that cannot be had
// leaves the node without one (here, with no placeholder file on the volume).
TEST_F(PictureLoaderTest, NodesShowCachedPicturesOrNone) {
    InstallService();
    mVolume.files.erase(u"invalid.png");
    CDrawNode* node = new CDrawNode(nullptr);
    node->SetWidth(2);
    node->SetHeight(2);
    node->SetImageById(&kGuiResourceGuid, 2560);
    SkBitmap* arrow = node->GetImage();
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(LoadPictureByIdOrGuid(GetPictureCache(), &kGuiResourceGuid, 2560), arrow);
    node->SetImageName("file://icons/broken.png");
    EXPECT_EQ(node->GetImage(), nullptr);
    node->SetImageById(&kBrokenFile, 0);
    EXPECT_EQ(node->GetImage(), nullptr);
    node->SetImageById(&kLogoFile, 0);
    ASSERT_NE(node->GetImage(), nullptr);
    EXPECT_EQ(node->GetImage()->width(), 37);
    // Raw pixels take the node's size.
    const UINT8 key[16] = {'n', 'o', 'd', 'e'};
    UINT32 pixels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    node->SetImagePixels(pixels, sizeof(pixels), key);
    ASSERT_NE(node->GetImage(), nullptr);
    EXPECT_EQ(*node->GetImage()->getAddr32(1, 1), 0xFFFFFFFFu);
    // A second node renders under the same key at another size: the first still shows a
    // picture that is alive, now the new one.
    CDrawNode* other = new CDrawNode(nullptr);
    other->SetWidth(1);
    other->SetHeight(1);
    other->SetImagePixels(pixels, 4, key);
    ASSERT_NE(node->GetImage(), nullptr);
    EXPECT_EQ(node->GetImage()->width(), 1);
    EXPECT_EQ(*node->GetImage()->getAddr32(0, 0), 0xFF0000FFu);
    other->Release();
    node->Release();
}

}  // namespace
