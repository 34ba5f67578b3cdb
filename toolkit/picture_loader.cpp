#include "toolkit/picture_loader.h"

#include <new>

#include "board/gui_picture.h"
#include "platform/gfx/jpeg_picture_decoder.h"
#include "platform/lib/firmware_files.h"
#include "platform/lib/globals.h"
#include "platform/lib/heap.h"
#include "platform/lib/memory.h"

// The tables live in the general-purpose heap. An add that cannot allocate leaves the entry
// out of its table and sets the flag, so the caller frees it instead of losing it.
#ifndef HASH_NONFATAL_OOM
#define HASH_NONFATAL_OOM 1  // the default would end the program on an exhausted pool
#endif
#define uthash_malloc(size) HeapAllocate(size)
#define uthash_free(block, size) HeapFree(block)
#define uthash_nonfatal_oom(entry) (gPictureTableFull = true)
#include <uthash.h>

namespace {

constexpr CHAR8 kPlaceholderName[] = "file://invalid.png";
constexpr UINTN kKeySize = 16;

bool gPictureTableFull;

// One entry per table shape; the key points into the entry itself.
struct PICTURE_NAME_ENTRY {
    CHAR8 Key[kPictureNameCapacity];  // the name, NUL-terminated; its length without the NUL
    SkBitmap* Picture;
    UT_hash_handle hh;
};
struct PICTURE_KEY_ENTRY {
    UINT8 Key[kKeySize];  // a firmware file's GUID, or a caller's key for raw pixels
    SkBitmap* Picture;
    UT_hash_handle hh;
};
// Keyed by the source GUID and the id together: two sources with the same id are two
// pictures.
struct PICTURE_ID_ENTRY {
    struct {
        EFI_GUID Source;
        UINT32 Id;
    } Key;
    SkBitmap* Picture;
    UT_hash_handle hh;
};
static_assert(sizeof(PICTURE_ID_ENTRY::Key) == 20);

PICTURE_CACHE* gPictureCache;
PICTURE_NAME_ENTRY* gPictureNameTable;
PICTURE_KEY_ENTRY* gPictureKeyTable;
PICTURE_ID_ENTRY* gPictureIdTable;

SkBitmap* NewPicture() {
    VOID* memory = HeapAllocateZeroed(sizeof(SkBitmap));
    return memory ? new (memory) SkBitmap() : nullptr;
}

// Decodes the stream's picture into a new picture; null when no decoder knows it or it
// does not decode.
SkBitmap* DecodeStream(SkStream* stream) {
    SkImageDecoder* decoder = CreateImageDecoder(stream);
    if (!decoder)
        return nullptr;
    SkBitmap* picture = NewPicture();
    bool decoded = picture && decoder->decode(stream, picture, SkBitmap::kARGB_8888_Config,
                                              SkImageDecoder::kDecodePixels_Mode);
    delete decoder;
    if (!decoded) {
        FreePicture(picture);
        return nullptr;
    }
    return picture;
}

SkBitmap* DecodeMemory(const VOID* data, UINTN size) {
    SkMemoryStream stream(data, size);
    return DecodeStream(&stream);
}

SkBitmap* Placeholder(PICTURE_CACHE* cache) { return cache ? cache->Placeholder : nullptr; }

// Caches a new picture under the key (copied into the entry's Key field). Null, with the
// picture freed, when the entry or the table cannot be allocated.
template <typename Entry>
SkBitmap* AddPicture(Entry** table, SkBitmap* picture, const VOID* key, UINTN keyLength) {
    Entry* entry = picture ? static_cast<Entry*>(HeapAllocateZeroed(sizeof(Entry))) : nullptr;
    if (!entry) {
        FreePicture(picture);
        return nullptr;
    }
    MoveBytes(&entry->Key, key, keyLength);
    entry->Picture = picture;
    HASH_ADD_KEYPTR(hh, *table, &entry->Key, unsigned(keyLength), entry);
    if (gPictureTableFull) {
        gPictureTableFull = false;
        FreePicture(picture);
        HeapFree(entry);
        return nullptr;
    }
    return picture;
}

template <typename Entry>
Entry* FindPicture(Entry* table, const VOID* key, UINTN keyLength) {
    Entry* entry = nullptr;
    HASH_FIND(hh, table, key, unsigned(keyLength), entry);
    return entry;
}

SkBitmap* OrPlaceholder(SkBitmap* picture, PICTURE_CACHE* cache) { return picture ? picture : Placeholder(cache); }

template <typename Entry>
VOID FreeTable(Entry** table) {
    Entry* entry = nullptr;
    Entry* next = nullptr;
    HASH_ITER(hh, *table, entry, next) {
        HASH_DEL(*table, entry);
        FreePicture(entry->Picture);
        HeapFree(entry);
    }
    *table = nullptr;
}

bool InIndexedRange(UINT16 id, UINT64* outIndex) {
    for (const UINT16* range : kIndexedPictureRanges) {
        if (id >= range[0] && id <= range[1]) {
            *outIndex = id - range[0];
            return true;
        }
    }
    return false;
}

SkBitmap* NodePictureByIdOrGuid(const EFI_GUID* guid, UINT16 id) {
    return LoadPictureByIdOrGuid(GetPictureCache(), guid, id);
}
SkBitmap* NodePictureByName(const CHAR8* name) { return LoadPictureByName(GetPictureCache(), name); }
SkBitmap* NodePictureFromPixels(const UINT32* pixels, UINTN length, INT32 width, INT32 height, const VOID* key) {
    return CachePicturePixels(GetPictureCache(), pixels, length, width, height, key);
}

}  // namespace

const NODE_PICTURE_SOURCE kPictureLoaderNodeSource = {NodePictureByIdOrGuid, NodePictureByName,
                                                      NodePictureFromPixels};

SkImageDecoder* CreateImageDecoder(SkStream* stream) {
    if (!stream)
        return nullptr;
    for (const SkImageDecoder_DecodeReg* entry = SkImageDecoder_DecodeReg::Head(); entry; entry = entry->next()) {
        (void)stream->rewind();
        if (SkImageDecoder* decoder = entry->factory()(stream)) {
            (void)stream->rewind();
            return decoder;
        }
    }
    const SkImageDecoderFactoryProc builtIn[] = {CJpegPictureDecoder::Factory, SkPNGImageDecoder::Factory};
    for (SkImageDecoderFactoryProc factory : builtIn) {
        (void)stream->rewind();
        SkImageDecoder* decoder = factory(stream);
        (void)stream->rewind();
        if (decoder)
            return decoder;
    }
    // The last resort, as the kit's own factory ends: its decode tells a bitmap from the rest.
    return new SkBMPImageDecoder();
}

VOID FreePicture(SkBitmap* picture) {
    if (!picture)
        return;
    picture->~SkBitmap();
    HeapFree(picture);
}

PICTURE_CACHE* GetPictureCache() {
    if (gPictureCache)
        return gPictureCache;
    gPictureCache = static_cast<PICTURE_CACHE*>(HeapAllocateZeroed(sizeof(PICTURE_CACHE)));
    if (gPictureCache)
        gPictureCache->Placeholder = DecodePictureFile(kPlaceholderName);
    return gPictureCache;
}

SkBitmap* DecodePictureFile(const CHAR8* name) {
    SkFILEStream stream(name);
    if (!stream.isValid())
        return nullptr;
    return DecodeStream(&stream);
}

SkBitmap* DecodeFirmwareFilePicture(const EFI_GUID* guid) {
    VOID* data = nullptr;
    UINTN size = 0;
    if (IsError(ReadRawSectionFromAllFvs(guid, &data, &size)) || !data)
        return nullptr;
    SkBitmap* picture = DecodeMemory(data, size);
    // The decoded picture holds its own pixels; the section goes back whether or not the
    // decode worked.
    FreeBuffer(data);
    return picture;
}

SkBitmap* DecodeServicePicture(const EFI_GUID* guid, UINT16 id) {
    GUI_PICTURE_PROTOCOL* service = nullptr;
    if (IsError(gBS->LocateProtocol(&kGuiPictureProtocolGuid, nullptr, reinterpret_cast<VOID**>(&service))) || !service)
        return nullptr;
    VOID* data = nullptr;
    UINTN size = 0;
    UINT64 index = 0;
    EFI_STATUS status = InIndexedRange(id, &index)
                            ? service->GetIndexedPicture(guid, id, kGuiPictureTypeIndexed, index, &data, &size)
                            : service->GetPicture(guid, id, &data, &size);
    if (status != EFI_SUCCESS || !data || !size)
        return nullptr;
    return DecodeMemory(data, size);
}

SkBitmap* LoadPictureByName(PICTURE_CACHE* cache, const CHAR8* name) {
    if (!name)
        return Placeholder(cache);
    UINTN length = 0;
    while (name[length] && length < kPictureNameCapacity)
        length++;
    // A name that does not fit its field is no path the file stream takes either.
    if (length == kPictureNameCapacity)
        return Placeholder(cache);
    if (PICTURE_NAME_ENTRY* entry = FindPicture(gPictureNameTable, name, length))
        return entry->Picture;
    return OrPlaceholder(AddPicture(&gPictureNameTable, DecodePictureFile(name), name, length), cache);
}

SkBitmap* LoadPictureByIdOrGuid(PICTURE_CACHE* cache, const EFI_GUID* guid, UINT16 id) {
    if (!guid)
        return Placeholder(cache);
    if (id == 0) {
        if (PICTURE_KEY_ENTRY* entry = FindPicture(gPictureKeyTable, guid, kKeySize))
            return entry->Picture;
        return OrPlaceholder(AddPicture(&gPictureKeyTable, DecodeFirmwareFilePicture(guid), guid, kKeySize), cache);
    }
    decltype(PICTURE_ID_ENTRY::Key) key{};
    key.Source = *guid;
    key.Id = id;
    if (PICTURE_ID_ENTRY* entry = FindPicture(gPictureIdTable, &key, sizeof(key)))
        return entry->Picture;
    return OrPlaceholder(AddPicture(&gPictureIdTable, DecodeServicePicture(guid, id), &key, sizeof(key)), cache);
}

SkBitmap* CachePicturePixels(PICTURE_CACHE* cache, const UINT32* pixels, UINTN length, INT32 width, INT32 height,
                             const VOID* key) {
    if (!pixels || length == 0 || !key || width <= 0 || height <= 0 || width > kMaxDecodedPictureSide ||
        height > kMaxDecodedPictureSide)
        return Placeholder(cache);
    SkBitmap* picture = NewPicture();
    if (!picture || !picture->setConfig(SkBitmap::kARGB_8888_Config, width, height) || !picture->allocPixels()) {
        FreePicture(picture);
        return Placeholder(cache);
    }
    picture->eraseColor(0);
    // Never more than the bitmap holds, whatever length the caller gives.
    UINTN size = picture->getSize();
    MoveBytes(picture->getPixels(), pixels, length < size ? length : size);

    // Other nodes may still show the picture the key held: the same bitmap takes the new
    // pixels (the old storage goes when nothing shares it any more).
    if (PICTURE_KEY_ENTRY* entry = FindPicture(gPictureKeyTable, key, kKeySize)) {
        *entry->Picture = *picture;
        FreePicture(picture);
        return entry->Picture;
    }
    return OrPlaceholder(AddPicture(&gPictureKeyTable, picture, key, kKeySize), cache);
}

VOID ReleasePictureCaches() {
    FreeTable(&gPictureNameTable);
    FreeTable(&gPictureKeyTable);
    FreeTable(&gPictureIdTable);
    if (gPictureCache) {
        FreePicture(gPictureCache->Placeholder);
        HeapFree(gPictureCache);
        gPictureCache = nullptr;
    }
    gPictureTableFull = false;
}

UINTN CountCachedPictures() {
    return HASH_COUNT(gPictureNameTable) + HASH_COUNT(gPictureKeyTable) + HASH_COUNT(gPictureIdTable);
}
