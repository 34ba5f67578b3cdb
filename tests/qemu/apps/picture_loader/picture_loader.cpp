// Picture loading on OVMF: the board's picture service (dispatched from our volume) serves
// the cursor pictures and an indexed picture, a firmware file of the volume holds a picture
// in its RAW section, and the launcher's disk holds picture files; each is decoded once,
// failures give the placeholder (null here: the disk has no invalid.png), and the session's
// end frees the caches.
#include "board/gui_picture.h"
#include "platform/lib/globals.h"
#include "qemu_app.h"
#include "system/driver_file_guids.h"
#include "toolkit/picture_loader.h"

namespace {


bool Sized(const SkBitmap* picture, int width, int height) {
    return picture && picture->width() == width && picture->height() == height && picture->readyToDraw();
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    PICTURE_CACHE* cache = GetPictureCache();
    bool ok = AppCheck("picture_loader", cache && !cache->Placeholder, "cache made, no placeholder file");
    SkBitmap* arrow = LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, 2560);
    ok &= AppCheck("picture_loader", Sized(arrow, 16, 24), "cursor arrow from the picture service");
    ok &= AppCheck("picture_loader", Sized(LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, 2561), 18, 24),
                   "cursor hand from the picture service");
    ok &= AppCheck("picture_loader", Sized(LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, 2400), 70, 46),
                   "indexed picture 2400 from the picture service");
    ok &= AppCheck("picture_loader", LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, 2560) == arrow,
                   "second request hits the cache");
    SkBitmap* banner = LoadPictureByIdOrGuid(cache, &kDemoPictureFileGuid, 0);
    ok &= AppCheck("picture_loader", Sized(banner, 35, 23), "picture from a firmware file's RAW section");
    ok &= AppCheck("picture_loader", banner && (*banner->getAddr32(0, 0) >> 24) == 0xFF, "opaque pixels");
    SkBitmap* png = LoadPictureByName(cache, "file://pictures/rgba8.png");
    ok &= AppCheck("picture_loader", Sized(png, 37, 23), "PNG file from the disk");
    ok &= AppCheck("picture_loader", Sized(LoadPictureByName(cache, "file://pictures/rgb24.bmp"), 37, 23),
                   "BMP file from the disk");
    ok &= AppCheck("picture_loader", Sized(LoadPictureByName(cache, "file://pictures/rose.jpg"), 70, 46),
                   "JPEG file from the disk");
    ok &= AppCheck("picture_loader", !LoadPictureByName(cache, "file://pictures/broken.png"),
                   "a file that does not decode gives no picture");
    ok &= AppCheck("picture_loader", !LoadPictureByName(cache, "file://pictures/missing.png") &&
                                         !LoadPictureByIdOrGuid(cache, &kGuiResourceGuid, 999),
                   "missing pictures give no picture");
    ok &= AppCheck("picture_loader", CountCachedPictures() >= 6, "pictures cached");
    ReleasePictureCaches();
    ok &= AppCheck("picture_loader", CountCachedPictures() == 0, "session end frees the caches");
    ok &= AppCheck("picture_loader", Sized(LoadPictureByIdOrGuid(GetPictureCache(), &kGuiResourceGuid, 2560), 16, 24),
                   "next session decodes again");
    ReleasePictureCaches();
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
