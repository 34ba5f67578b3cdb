// The decoder entry, the factory and the registry.
#include "platform/gfx/image_decoder.h"

#include "platform/gfx/gfx_heap.h"

namespace {

// Finds a decoder for a picture stream by offering the stream to one factory after another, then
// runs that decoder and hands over the result. Registry entries link themselves into the list that
// starts here, and Factory walks it before trying the built-in decoders. DecodeMemory wraps its
// bytes in a stream for DecodeStream, which owns the decoder from Factory until it has decoded.
// The null head is set before constructors run, so static entries can register in any order.
SkImageDecoder_DecodeReg* gRegistryHead = nullptr;

// Offers the stream, rewound before and after, to one factory. False ends the search, with
// *out the factory's decoder, or null when the stream would not rewind.
bool OfferToFactory(SkImageDecoderFactoryProc factory, SkStream* stream, SkImageDecoder** out) {
    *out = nullptr;
    if (!stream->rewind())
        return false;
    SkImageDecoder* decoder = factory(stream);
    // Rewinds even when the factory declined, since it may have read some of the stream.
    bool rewound = stream->rewind();
    if (decoder == nullptr)
        return true;
    // A decoder whose stream cannot go back to the start would begin mid-picture, so it is deleted
    // and the search ends with null.
    if (rewound)
        *out = decoder;
    else
        delete decoder;
    return false;
}

}  // namespace

// As this is noexcept, a null result makes the new expression skip the constructor and yield null.
void* SkImageDecoder::operator new(size_t size) noexcept { return GfxAllocateZeroed(size); }
void SkImageDecoder::operator delete(void* memory) noexcept { GfxFree(memory); }

bool SkImageDecoder::allocPixelRef(SkBitmap* bitmap) const {
    if (fAllocator != nullptr)
        return fAllocator->allocPixelRef(bitmap);
    return bitmap->allocPixels();
}

bool SkImageDecoder::decode(SkStream* stream, SkBitmap* bitmap, SkBitmap::Config preference, Mode mode) {
    if (stream == nullptr || bitmap == nullptr)
        return false;
    // Decoding goes into a local bitmap, so a failure part-way leaves the caller's untouched.
    SkBitmap decoded;
    if (!onDecode(stream, &decoded, preference, mode))
        return false;
    bitmap->swap(decoded);
    return true;
}

SkImageDecoder* SkImageDecoder::Factory(SkStream* stream) {
    if (stream == nullptr)
        return nullptr;
    for (const SkImageDecoder_DecodeReg* entry = SkImageDecoder_DecodeReg::Head(); entry != nullptr;
         entry = entry->next()) {
        if (entry->factory() == nullptr)
            continue;
        SkImageDecoder* decoder;
        if (!OfferToFactory(entry->factory(), stream, &decoder))
            return decoder;
    }
    // Tried last, so a registered factory can take over PNG or BMP.
    const SkImageDecoderFactoryProc builtIn[] = {SkPNGImageDecoder::Factory, SkBMPImageDecoder::Factory};
    for (SkImageDecoderFactoryProc factory : builtIn) {
        SkImageDecoder* decoder;
        if (!OfferToFactory(factory, stream, &decoder))
            return decoder;
    }
    return nullptr;
}

bool SkImageDecoder::DecodeStream(SkStream* stream, SkBitmap* bitmap, SkBitmap::Config preference, Mode mode,
                                  Format* outFormat) {
    if (outFormat != nullptr)
        *outFormat = kUnknown_Format;
    SkImageDecoder* decoder = Factory(stream);
    if (decoder == nullptr)
        return false;
    bool decoded = decoder->decode(stream, bitmap, preference, mode);
    if (decoded && outFormat != nullptr)
        *outFormat = decoder->getFormat();
    delete decoder;
    return decoded;
}

bool SkImageDecoder::DecodeMemory(const void* data, size_t length, SkBitmap* bitmap, SkBitmap::Config preference,
                                  Mode mode, Format* outFormat) {
    SkMemoryStream stream(data, length);
    return DecodeStream(&stream, bitmap, preference, mode, outFormat);
}

SkImageDecoder_DecodeReg::SkImageDecoder_DecodeReg(SkImageDecoderFactoryProc factory) : mFactory(factory) {
    // Following the links themselves makes an empty list and an append at the tail the same case.
    SkImageDecoder_DecodeReg** link = &gRegistryHead;
    while (*link != nullptr)
        link = &(*link)->mNext;
    *link = this;
}

SkImageDecoder_DecodeReg::~SkImageDecoder_DecodeReg() {
    for (SkImageDecoder_DecodeReg** link = &gRegistryHead; *link != nullptr; link = &(*link)->mNext) {
        if (*link == this) {
            *link = mNext;
            // Stops here because after unlinking the last entry *link is null, and the loop's step
            // would dereference it.
            break;
        }
    }
}

const SkImageDecoder_DecodeReg* SkImageDecoder_DecodeReg::Head() { return gRegistryHead; }
