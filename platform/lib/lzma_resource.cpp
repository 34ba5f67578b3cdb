/*
 * Unpacks one LZMA resource in a single call: the header is checked first, then the SDK decodes
 * straight into the caller's buffer, with its working memory drawn from the heap through two
 * callbacks. After a decoding error the output may hold partial data.
 */
#include "platform/lib/lzma_resource.h"

#include <LzmaDec.h>

#include "platform/lib/heap.h"
#include "platform/lib/little_endian.h"

namespace {

constexpr UINTN kLzmaHeaderSize = LZMA_PROPS_SIZE + 8;
static_assert(kLzmaHeaderSize == kLzmaResourceHeaderSize);

void* LzmaAllocate(void*, size_t size) { return HeapAllocate(size); }
void LzmaFree(void*, void* block) { HeapFree(block); }

}  // namespace

EFI_STATUS DecodeLzmaResource(const UINT8* resource, UINTN resourceSize, UINT8* output, UINTN outputSize) {
    if (!resource || resourceSize < kLzmaHeaderSize)
        return EFI_INVALID_PARAMETER;
    const UINT64 decodedSize = ReadLittleEndian64(resource + LZMA_PROPS_SIZE);
    if (decodedSize != outputSize)
        return EFI_BUFFER_TOO_SMALL;
    ISzAlloc allocator{LzmaAllocate, LzmaFree};
    // Both lengths go in as the room available and come back as the bytes written and read.
    SizeT destinationLength = outputSize;
    SizeT sourceLength = resourceSize - kLzmaHeaderSize;
    ELzmaStatus lzmaStatus = LZMA_STATUS_NOT_SPECIFIED;
    SRes result = LzmaDecode(output, &destinationLength, resource + kLzmaHeaderSize, &sourceLength, resource,
                             LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &lzmaStatus, &allocator);
    if (result == SZ_ERROR_MEM)
        return EFI_OUT_OF_RESOURCES;
    // SZ_OK alone is not enough: a stream with an end mark can finish before the output is full.
    if (result != SZ_OK || destinationLength != outputSize)
        return EFI_VOLUME_CORRUPTED;
    return EFI_SUCCESS;
}
