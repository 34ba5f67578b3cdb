// Picture loading and caches: the GUI's pictures (icons, buttons, the cursor, backgrounds)
// decoded once from files, firmware-volume files or the board's picture service, and kept
// in three hash tables by name, by 16-byte key and by source GUID and id. Raw pixels a
// widget renders itself are kept the same way under a 16-byte key.
//
// Every loader returns a picture the caches own (callers and drawing nodes only point at
// it), or the placeholder when it cannot produce one; the placeholder is decoded from
// "file://invalid.png" and is null when that file cannot be read. The caches live for one
// graphical session: ReleasePictureCaches at its end frees every picture, so nothing may
// point at one afterwards.
#pragma once

#include "platform/gfx/bitmap.h"
#include "platform/gfx/image_decoder.h"
#include "platform/gfx/stream.h"
#include "toolkit/draw_node.h"
#include "uefi/base.h"

// Names are kept in a field of this size, their NUL included.
constexpr UINTN kPictureNameCapacity = 256;
// Picture ids the service answers through its indexed member: id - first is the index.
// Every other id (2384 just below the first series included) goes to the plain member.
constexpr UINT16 kIndexedPictureRanges[2][2] = {{2385, 2414}, {2415, 2444}};

struct PICTURE_CACHE {
    SkBitmap* Placeholder;
};

// The holder, made and its placeholder decoded on first use; null when the heap is full.
PICTURE_CACHE* GetPictureCache();

// By file name with its device prefix ("file://icons/arrow.png", "fs1:logo.bmp"). A name
// that does not fit kPictureNameCapacity is refused (the placeholder), never cut.
SkBitmap* LoadPictureByName(PICTURE_CACHE* cache, const CHAR8* name);
// Id 0: the firmware file named by `guid` holds the picture. Otherwise picture `id` of the
// picture service's source `guid`.
SkBitmap* LoadPictureByIdOrGuid(PICTURE_CACHE* cache, const EFI_GUID* guid, UINT16 id);
// A copy of `length` bytes of 32-bit pixels (borrowed) as a width x height picture under
// the 16-byte `key` (borrowed). A key seen before keeps its picture, which takes the new
// pixels and size: nodes that show it keep a valid picture.
SkBitmap* CachePicturePixels(PICTURE_CACHE* cache, const UINT32* pixels, UINTN length, INT32 width, INT32 height,
                             const VOID* key);

// Newly decoded pictures, owned by the caller (FreePicture), or null.
SkBitmap* DecodePictureFile(const CHAR8* name);
SkBitmap* DecodeFirmwareFilePicture(const EFI_GUID* guid);
SkBitmap* DecodeServicePicture(const EFI_GUID* guid, UINT16 id);
VOID FreePicture(SkBitmap* picture);

// The decoder for the stream's first bytes, owned by the caller (delete it): the kit's
// decoder registry first, in registration order, then the JPEG decoder class for FF D8 FF,
// the kit's PNG decoder for its signature, and otherwise the kit's BMP decoder without
// looking at the data (data in no known format fails in its decode). Null only without a
// stream or without memory. The stream is rewound after every attempt.
SkImageDecoder* CreateImageDecoder(SkStream* stream);
inline SkImageDecoder* CreatePictureDecoder(SkStream* stream) { return CreateImageDecoder(stream); }

// The drawing nodes' pictures: the three loaders over GetPictureCache. A node that gets no
// picture (the placeholder is null) shows none.
extern const NODE_PICTURE_SOURCE kPictureLoaderNodeSource;

// The end of a graphical session: frees every cached picture, the tables and the holder.
// The session's nodes must be gone first: they point at the pictures.
VOID ReleasePictureCaches();
// Cached pictures, all tables together (tests and the session's bookkeeping).
UINTN CountCachedPictures();
