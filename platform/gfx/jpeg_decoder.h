// The kit's baseline JPEG decoder, in two variants:
// - the POST-screen variant (DecodeJpeg) produces a decoded image (platform/gfx/decoded_image.h)
//   for the logo and the other POST pictures;
// - the graphics-port variant (ParseJpegMarkersJfif, DecodeJpegToRgb24) fills a caller's
//   24-bit buffer for the toolkit's JPEG picture decoder.
//
// Both take only what a firmware logo needs: baseline sequential DCT (SOF0), 8-bit
// samples, three components, four Huffman and two quantisation tables, and the samplings
// 4:4:4 and 4:2:0. Anything else is refused. The decoder state is global: neither variant
// is re-entrant, and each variant has its own state.
#pragma once

#include "platform/gfx/decoded_image.h"
#include "uefi/base.h"

// One code of a Huffman table; a table lists its codes by increasing length and code and
// ends with an entry of length 17.
struct JPEG_HUFFMAN_ENTRY {
    UINT16 Length;
    UINT16 Code;
    UINT16 Symbol;
};
static_assert(sizeof(JPEG_HUFFMAN_ENTRY) == 6);

// POST-screen variant. picture is borrowed; every read stays within pictureSize.
// The decoded image is exactly the picture's width × height. Results: EFI_SUCCESS,
// EFI_UNSUPPORTED (not a JPEG this decoder takes, or malformed segments),
// EFI_OUT_OF_RESOURCES, EFI_BUFFER_TOO_SMALL with the size needed, EFI_INVALID_PARAMETER
// for null arguments. Entropy data that is damaged or ends early stops the decode: the
// blocks not reached stay black and the call succeeds, as the picture's frame was sound.
EFI_STATUS DecodeJpeg(const VOID* picture, UINTN pictureSize, UINT32** pixels, UINTN* pixelsSize,
                      UINTN* height, UINTN* trueWidth, UINTN* width);

// The POST-screen variant a band of rows at a time, for a tool that writes the picture out
// without holding it whole: the same pixels as DecodeJpeg, handed to `emit` top band first.
// A band is one row of MCUs (8 or 16 rows; the last one fewer) of the picture's width, in
// `band`; emit gets the band's first row, its row count, the pixels, and how many bytes of
// the picture the decode has read so far (0 once the data ended early and the bands left
// are black). emit returning FALSE stops the decode. `band` must hold the size
// GetJpegBandSize gives. Results as DecodeJpeg's.
typedef BOOLEAN (*JPEG_BAND_FUNCTION)(VOID* context, UINTN top, UINTN rows, const UINT32* pixels,
                                      UINTN pictureBytesRead);
EFI_STATUS GetJpegBandSize(const VOID* picture, UINTN pictureSize, UINTN* outBandSize, UINTN* outHeight,
                           UINTN* outWidth);
EFI_STATUS DecodeJpegInBands(const VOID* picture, UINTN pictureSize, UINT32* band, UINTN bandSize,
                             JPEG_BAND_FUNCTION emit, VOID* context);

// Checks the picture's segments and records them in the POST-screen variant's state.
BOOLEAN ParseJpegMarkers(const UINT8* picture, UINTN pictureSize);

// Graphics-port variant: as ParseJpegMarkers, and the picture must carry a "JFIF" APP0
// segment and no restart interval. Afterwards GetJpegFrameHeaderJfif gives the frame
// header (at its length field): height at bytes 3-4, width at bytes 5-6, big-endian.
BOOLEAN ParseJpegMarkersJfif(const UINT8* picture, UINTN pictureSize);
// Borrowed from the picture last parsed; null before a successful parse.
const UINT8* GetJpegFrameHeaderJfif();

// Decodes into buffer: width × height pixels of 3 bytes (red, green, blue), rows top
// first without padding; pixels of the picture beyond width or height are dropped.
// The caller passes the picture's size rounded up to multiples of 16 and a zeroed buffer.
// FALSE when the segments are not accepted.
BOOLEAN DecodeJpegToRgb24(const UINT8* picture, UINTN pictureSize, UINT8* buffer, UINTN width,
                          UINTN height);

// Forgets both parsed pictures (the subsystem's reset).
VOID ResetJpegDecoder();

// Tests only: TRUE (the default) lets the decoders use SSE4.1 where the processor has it;
// FALSE keeps them to the plain SSE2 code, so that one machine checks both.
void AllowJpegSse41(BOOLEAN allowed);
