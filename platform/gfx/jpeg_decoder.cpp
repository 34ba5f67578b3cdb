#include "platform/gfx/jpeg_decoder.h"

#include "platform/lib/memory.h"

namespace {

constexpr UINT8 kMarkerSof0 = 0xC0;
constexpr UINT8 kMarkerDht = 0xC4;
constexpr UINT8 kMarkerRst0 = 0xD0;
constexpr UINT8 kMarkerRst7 = 0xD7;
constexpr UINT8 kMarkerSoi = 0xD8;
constexpr UINT8 kMarkerEoi = 0xD9;
constexpr UINT8 kMarkerSos = 0xDA;
constexpr UINT8 kMarkerDqt = 0xDB;
constexpr UINT8 kMarkerDri = 0xDD;
constexpr UINT8 kMarkerApp0 = 0xE0;

// A frame of three components: length, precision, height, width, count, 3 × 3 bytes.
constexpr UINTN kFrameHeaderSize = 8 + 3 * 3;
// A scan of three components: length, count, 3 × 2 bytes, spectral selection, approximation.
constexpr UINTN kScanHeaderSize = 12;
constexpr UINTN kQuantTableSize = 1 + 64;
constexpr UINTN kHuffmanHeaderSize = 1 + 16;
constexpr UINT32 kMaxHuffmanSymbols = 256;
constexpr UINT32 kQuantTableCount = 2;
constexpr UINT32 kHuffmanTableCount = 4;

// The compiler's generic vectors: the transform and the colour conversion work on eight
// values at once (plain SSE2 on x86-64), with exactly the scalar arithmetic per lane.
// The 256-bit ones are passed between file-local functions only, so that their calling
// convention without AVX does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef INT16 Int16x8 __attribute__((vector_size(16)));
typedef INT32 Int32x4 __attribute__((vector_size(16)));
typedef INT64 Int64x2 __attribute__((vector_size(16)));
typedef INT32 Int32x8 __attribute__((vector_size(32)));
typedef UINT32 Uint32x8 __attribute__((vector_size(32)));
typedef UINT16 Uint16x8 __attribute__((vector_size(16)));
typedef short ShortX8 __attribute__((vector_size(16)));  // the type the x86 builtins take

// Everything the scan decode calls per block or per pixel is inlined into it, so that it
// is compiled once for plain SSE2 and once for SSE4.1 (see DecodeJpegScan).
#define JPEG_HOT inline __attribute__((always_inline))

// Position of each coefficient of the zigzag order in a block stored column by column
// (the standard zigzag order of ITU-T T.81, transposed): the first transform pass then
// reads whole vectors.
constexpr UINT8 kZigzagToTransposed[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
    33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
    28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
    23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

// Codes of up to kFastBits bits are found by one table look-up of the next kFastBits bits.
constexpr UINT32 kFastBits = 10;

struct JpegHuffmanTable {
    JPEG_HUFFMAN_ENTRY entries[kMaxHuffmanSymbols + 1];
    // (symbol << 8) | length of the code that the next kFastBits bits start with; 0 when
    // that code is longer. The bit count stands in the low bits, so that the shift that
    // consumes it, the decode's critical path, needs no masking.
    UINT16 fast[1 << kFastBits];
    // For AC tables: (value << 16) | (run << 8) | bits of the code with its extra bits,
    // when both fit in the next kFastBits bits; else 0. Value and run 0 is the end of the
    // block.
    INT32 fastAc[1 << kFastBits];
    // Canonical codes of one length are consecutive: the last code of each length (-1
    // when none) and the entry index of code 0 of that length.
    INT32 maxCode[17];
    INT32 indexBias[17];
};

// Segments found by the marker walk; pointers into the caller's picture.
struct JpegSegments {
    const UINT8* frame;  // at its length field
    const UINT8* quant[kQuantTableCount];
    UINT32 quantCount;
    const UINT8* huffman[kHuffmanTableCount];
    UINT32 huffmanCount;
    const UINT8* scan;  // first byte of entropy-coded data
    UINTN scanSize;     // bytes from there to the picture's end
    UINT16 restartInterval;
};

struct JpegState {
    JpegSegments segments;
    // 0 luma, 1 chroma; in the coefficients' order (column by column, see
    // InverseTransformBlock), so the transform dequantises whole vectors.
    alignas(16) INT16 quant[kQuantTableCount][64];
    // Luma DC, chroma DC, luma AC, chroma AC.
    JpegHuffmanTable huffman[kHuffmanTableCount];
};

// One state per variant.
JpegState gJpegPostState;
JpegState gJpegJfifState;
BOOLEAN gJpegJfifParsed;

UINT16 Read16Be(const UINT8* p) { return UINT16((p[0] << 8) | p[1]); }

// --- Segments ---

BOOLEAN CheckFrame(const UINT8* segment, UINTN length) {
    if (length < kFrameHeaderSize || segment[2] != 8 || segment[7] != 3)
        return FALSE;
    if (Read16Be(segment + 3) == 0 || Read16Be(segment + 5) == 0)
        return FALSE;
    // 4:4:4 or 4:2:0; anything else would decode wrong.
    UINT8 luma = segment[9];
    return (luma == 0x11 || luma == 0x22) && segment[12] == 0x11 && segment[15] == 0x11;
}

// Splits a DQT segment into its tables; only 8-bit tables are baseline.
BOOLEAN RecordQuantTables(JpegSegments* s, const UINT8* payload, UINTN size) {
    while (size > 0) {
        if ((payload[0] >> 4) != 0 || size < kQuantTableSize || s->quantCount == kQuantTableCount)
            return FALSE;
        s->quant[s->quantCount++] = payload;
        payload += kQuantTableSize;
        size -= kQuantTableSize;
    }
    return TRUE;
}

// Splits a DHT segment into its tables.
BOOLEAN RecordHuffmanTables(JpegSegments* s, const UINT8* payload, UINTN size) {
    while (size > 0) {
        if (size < kHuffmanHeaderSize || s->huffmanCount == kHuffmanTableCount)
            return FALSE;
        UINT32 symbols = 0;
        for (UINTN i = 1; i <= 16; i++)
            symbols += payload[i];
        if (symbols > kMaxHuffmanSymbols || size - kHuffmanHeaderSize < symbols)
            return FALSE;
        s->huffman[s->huffmanCount++] = payload;
        payload += kHuffmanHeaderSize + symbols;
        size -= kHuffmanHeaderSize + symbols;
    }
    return TRUE;
}

// Walks the segments by their lengths up to the scan. Every length is checked against
// the picture's size, so data inside a segment (a thumbnail in an APP segment, say) is
// never taken for a marker.
BOOLEAN WalkJpegSegments(const UINT8* p, UINTN size, BOOLEAN jfifVariant, JpegSegments* s) {
    ZeroBytes(s, sizeof(*s));
    if (p == nullptr || size < 2 || p[0] != 0xFF || p[1] != kMarkerSoi)
        return FALSE;
    BOOLEAN sawJfif = FALSE;
    UINTN pos = 2;
    for (;;) {
        if (size - pos < 2 || p[pos] != 0xFF)
            return FALSE;
        UINT8 marker = p[pos + 1];
        if (marker == kMarkerSoi || (marker >= kMarkerRst0 && marker <= kMarkerRst7)) {
            pos += 2;
            continue;
        }
        if (marker == kMarkerEoi)
            return FALSE;  // no scan
        if (size - pos < 4)
            return FALSE;
        UINTN length = Read16Be(p + pos + 2);
        if (length < 2 || length > size - pos - 2)
            return FALSE;
        const UINT8* segment = p + pos + 2;
        const UINT8* payload = segment + 2;
        UINTN payloadSize = length - 2;
        switch (marker) {
        case kMarkerSof0:
            if (!CheckFrame(segment, length))
                return FALSE;
            s->frame = segment;
            break;
        case kMarkerDht:
            if (!RecordHuffmanTables(s, payload, payloadSize))
                return FALSE;
            break;
        case kMarkerDqt:
            if (!RecordQuantTables(s, payload, payloadSize))
                return FALSE;
            break;
        case kMarkerDri:
            if (jfifVariant || payloadSize < 2)
                return FALSE;
            s->restartInterval = Read16Be(payload);
            break;
        case kMarkerSos:
            // One interleaved scan of the three components.
            if (length != kScanHeaderSize || payload[0] != 3)
                return FALSE;
            s->scan = segment + length;
            s->scanSize = size - (pos + 2 + length);
            if (jfifVariant && !sawJfif)
                return FALSE;
            return s->frame != nullptr && s->quantCount == kQuantTableCount &&
                   s->huffmanCount == kHuffmanTableCount;
        default:
            if (marker == kMarkerApp0 && payloadSize >= 5 && CompareBytes(payload, "JFIF", 5) == 0)
                sawJfif = TRUE;
            else if (marker < kMarkerApp0 || marker == 0xFF)
                return FALSE;  // another coding process, or an unknown marker
            break;  // APPn, COM and the reserved 0xF0-0xFE are skipped
        }
        pos += 2 + length;
    }
}

BOOLEAN BuildJpegHuffmanTable(const UINT8* payload, JpegHuffmanTable* table) {
    const UINT8* counts = payload + 1;
    const UINT8* symbols = payload + kHuffmanHeaderSize;
    ZeroBytes(table->fast, sizeof(table->fast));
    UINT32 code = 0;
    UINT32 index = 0;
    for (UINT32 length = 1; length <= 16; length++) {
        table->indexBias[length] = INT32(index) - INT32(code);
        for (UINT32 i = 0; i < counts[length - 1]; i++, code++, index++) {
            // A table with more codes than its lengths hold is not a prefix code.
            if (code >= (1U << length))
                return FALSE;
            UINT16 symbol = symbols[index];
            table->entries[index] = {UINT16(length), UINT16(code), symbol};
            if (length <= kFastBits) {
                UINT32 first = code << (kFastBits - length);
                for (UINT32 j = 0; j < (1U << (kFastBits - length)); j++)
                    table->fast[first + j] = UINT16((symbol << 8) | length);
            }
        }
        table->maxCode[length] = counts[length - 1] ? INT32(code) - 1 : -1;
        code <<= 1;
    }
    table->entries[index] = {17, 0, 0};

    // Code and extra bits in one look-up, for the AC coefficients.
    for (UINT32 bits = 0; bits < (1U << kFastBits); bits++) {
        table->fastAc[bits] = 0;
        UINT32 entry = table->fast[bits];
        if (entry == 0)
            continue;
        UINT32 length = entry & 0xFF, symbol = entry >> 8, size = symbol & 15;
        if (length + size > kFastBits)
            continue;
        INT32 value = 0;  // no extra bits: the end of the block (symbol 0) or a run of zeros
        if (size != 0) {
            INT32 v = INT32((bits >> (kFastBits - length - size)) & ((1U << size) - 1));
            value = (v & (1 << (size - 1))) ? v : v - (1 << size) + 1;
        }
        table->fastAc[bits] = INT32(UINT32(value) << 16) | INT32((symbol >> 4) << 8) | INT32(length + size);
    }
    return TRUE;
}

BOOLEAN LoadJpegTables(JpegState* state) {
    const JpegSegments& s = state->segments;
    BOOLEAN quantLoaded[kQuantTableCount] = {};
    for (UINT32 i = 0; i < s.quantCount; i++) {
        UINT8 id = s.quant[i][0];
        if (id < kQuantTableCount) {
            for (UINTN k = 0; k < 64; k++)
                state->quant[id][kZigzagToTransposed[k]] = s.quant[i][1 + k];
            quantLoaded[id] = TRUE;
        }
    }
    BOOLEAN huffmanLoaded[kHuffmanTableCount] = {};
    for (UINT32 i = 0; i < s.huffmanCount; i++) {
        UINT8 classAndId = s.huffman[i][0];
        UINT32 slot;
        switch (classAndId) {
        case 0x00: slot = 0; break;
        case 0x01: slot = 1; break;
        case 0x10: slot = 2; break;
        case 0x11: slot = 3; break;
        default: continue;
        }
        if (!BuildJpegHuffmanTable(s.huffman[i], &state->huffman[slot]))
            return FALSE;
        huffmanLoaded[slot] = TRUE;
    }
    // Components use fixed tables; without all of them the picture would decode wrong.
    for (BOOLEAN loaded : quantLoaded)
        if (!loaded)
            return FALSE;
    for (BOOLEAN loaded : huffmanLoaded)
        if (!loaded)
            return FALSE;
    return TRUE;
}

BOOLEAN ParseInto(JpegState* state, const UINT8* picture, UINTN pictureSize, BOOLEAN jfifVariant) {
    return WalkJpegSegments(picture, pictureSize, jfifVariant, &state->segments) &&
           LoadJpegTables(state);
}

// --- Entropy-coded data ---

// Reads the entropy-coded data most significant bit first, several bytes ahead. A 0xFF
// 0x00 pair gives 0xFF; a 0xFF followed by another byte is a marker: both are skipped and
// the byte after them is taken. Past the end of the picture the reader gives zero bytes
// and counts them, so a decode that used them can be stopped.
struct JpegBitReader {
    const UINT8* data;
    UINTN position;
    UINTN end;
    UINT64 bits;  // next bit in bit 63
    UINT32 count;
    UINT32 padBytes;
    // How many bytes of the picture each of the last bytes fetched took, a nibble each,
    // the last in the low nibble: 1, 2 for a stuffed 0xFF, 3 for the byte after a marker,
    // 0 past the end. They tell where a byte-at-a-time reader would stand at a restart
    // point; the bit buffer never holds more than eight whole bytes.
    UINT64 byteSizes;
};

void StartBitReader(JpegBitReader& r, const UINT8* data, UINTN position, UINTN end) {
    r.data = data;
    r.position = position;
    r.end = end;
    r.bits = 0;
    r.count = 0;
    r.padBytes = 0;
    r.byteSizes = 0;
}

UINT8 FetchByte(JpegBitReader& r) {
    UINT8 byte = 0;
    UINTN start = r.position;
    if (r.position >= r.end) {
        r.padBytes++;
    } else if ((byte = r.data[r.position++]) == 0xFF) {
        if (r.position < r.end && r.data[r.position] == 0x00) {
            r.position++;  // stuffed: the 0xFF is data
        } else if (r.end - r.position >= 2) {
            byte = r.data[r.position + 1];  // a marker: skipped with its second byte
            r.position += 2;
        } else {
            byte = 0;
            r.position = r.end;
            r.padBytes++;
        }
    }
    r.byteSizes = (r.byteSizes << 4) | (r.position - start);
    return byte;
}

JPEG_HOT void FillBits(JpegBitReader& r) {
    // Fast path: the next eight bytes hold no 0xFF, so they are all data; as many whole
    // bytes are taken as the buffer has room for (at least six, as it holds under 16 bits).
    if (r.end - r.position >= 8) {
        UINT64 word;
        __builtin_memcpy(&word, r.data + r.position, sizeof(word));
        UINT64 inverted = ~word;
        if (((inverted - 0x0101010101010101ULL) & ~inverted & 0x8080808080808080ULL) == 0) {
            word = __builtin_bswap64(word);
            UINT32 take = (64 - r.count) / 8;
            UINT32 spare = 64 - r.count - 8 * take;
            r.bits |= (word >> r.count) & ~((UINT64(1) << spare) - 1);
            r.byteSizes = (r.byteSizes << (4 * take)) | (0x1111111111111111ULL >> (64 - 4 * take));
            r.position += take;
            r.count += 8 * take;
            return;
        }
    }
    while (r.count <= 56) {
        r.bits |= UINT64(FetchByte(r)) << (56 - r.count);
        r.count += 8;
    }
}

JPEG_HOT void ConsumeBits(JpegBitReader& r, UINT32 n) {
    r.bits <<= n;
    r.count -= n;
}

// True once the decode used bits from beyond the picture's end.
inline bool Overran(const JpegBitReader& r) { return r.count < 8 * r.padBytes; }

// Where a reader that fetches a byte only when it needs one would stand: before the
// whole bytes still in the buffer.
UINTN ReadPosition(const JpegBitReader& r) {
    UINTN position = r.position;
    for (UINT32 i = 0; i < r.count / 8; i++)
        position -= (r.byteSizes >> (4 * i)) & 15;
    return position;
}

// Decodes one Huffman symbol; -1 when no code matches (damaged data).
JPEG_HOT INT32 DecodeJpegHuffmanValue(JpegBitReader& r, const JpegHuffmanTable& table) {
    if (r.count < 16)
        FillBits(r);
    UINT32 entry = table.fast[r.bits >> (64 - kFastBits)];
    if (entry != 0) {
        ConsumeBits(r, UINT8(entry));
        return INT32(entry >> 8);
    }
    for (UINT32 length = kFastBits + 1; length <= 16; length++) {
        INT32 code = INT32(r.bits >> (64 - length));
        if (code <= table.maxCode[length]) {
            ConsumeBits(r, length);
            return table.entries[table.indexBias[length] + code].Symbol;
        }
    }
    return -1;
}

// Reads s extra bits and gives the signed value they code.
JPEG_HOT INT32 ReceiveValue(JpegBitReader& r, UINT32 s) {
    if (s == 0)
        return 0;
    if (r.count < 16)
        FillBits(r);
    INT32 v = INT32(r.bits >> (64 - s));
    ConsumeBits(r, s);
    return (v & (1 << (s - 1))) ? v : v - (1 << s) + 1;
}

// --- Blocks ---

inline INT32 MulShift14(INT32 value, INT32 constant) {
    // 32-bit products that wrap, as hostile coefficients may make them overflow.
    return INT32(UINT32(value) * UINT32(constant)) >> 14;
}

template <typename V>
JPEG_HOT V MulShift14(V value, UINT32 constant) {
    typedef UINT32 U __attribute__((vector_size(sizeof(V))));
    return V(U(value) * constant) >> 14;
}

// The same in 16-bit lanes, for the narrow transform: when the value is below 2^13 in
// magnitude, value × constant ≫ 14 is the high half of (value × 4) × constant. 41990 is
// above the signed 16-bit range: a high multiply by 41990 − 65536 gives the product less
// 4 × value, which is added back.
JPEG_HOT Int16x8 MulShift14(Int16x8 value, UINT32 constant) {
    Int16x8 scaled = value << 2;
    if (constant < 0x8000)
        return Int16x8(__builtin_ia32_pmulhw128(ShortX8(scaled), ShortX8(Int16x8{} + INT16(constant))));
    return Int16x8(__builtin_ia32_pmulhw128(ShortX8(scaled), ShortX8(Int16x8{} + INT16(constant - 0x10000)))) +
           scaled;
}

// JpegIdct8 on eight rows or eight columns at once, one in each lane of V (eight, or
// four when the other lanes would be 0); 32-bit arithmetic, every product followed by an
// arithmetic ≫ 14, the outputs ≫ 1 and stored as 16 bits (H). kUpperZero: x4 to x7 are
// 0, and the formula is folded for it at compile time.
// With V of 16-bit lanes (the narrow transform) the outputs are the same bit for bit,
// as long as the inputs stay within kNarrowTransformLimit.
template <typename V, typename H, bool kUpperZero>
JPEG_HOT void JpegIdct8(const V in[8], H y[8], INT32 levelShift) {
    V x[8];
    for (UINTN k = 0; k < 8; k++)
        x[k] = kUpperZero && k >= 4 ? V{} : in[k];
    V a0 = MulShift14(x[0], 11585);
    V a4 = kUpperZero ? V{} : MulShift14(x[4], 11585);
    // The level shift is added to the 16-bit result of the final ≫ 1; adding twice it
    // before the shift gives the same 32 bits, and truncating afterwards the same 16.
    V shift = {};
    for (UINTN i = 0; i < sizeof(V) / sizeof(shift[0]); i++)
        shift[i] = 2 * levelShift;
    V l = a0 + a4 + shift;
    V h = a0 - a4 + shift;
    V m = MulShift14(x[2] + x[6], 11585);
    V o = MulShift14(x[2] + m, 8867);
    V b2 = MulShift14(x[2] - m, 21407);
    V g = MulShift14(x[3] + x[5], 11585);
    V e = MulShift14(x[1] + x[3] + x[5] + x[7], 11585);
    V f = MulShift14(x[1] + x[3] + e, 8867);
    V e2 = MulShift14(x[1] + x[3] - e, 21407);
    V r = MulShift14(x[1] + g + f, 8352);
    V d = MulShift14(x[1] + g - f, 41990);
    V t = MulShift14(x[1] - g + e2, 9852);
    V e3 = MulShift14(x[1] - g - e2, 14745);
    y[0] = __builtin_convertvector((l + o + r) >> 1, H);
    y[7] = __builtin_convertvector((l + o - r) >> 1, H);
    y[1] = __builtin_convertvector((h + b2 + t) >> 1, H);
    y[6] = __builtin_convertvector((h + b2 - t) >> 1, H);
    y[2] = __builtin_convertvector((h - b2 + e3) >> 1, H);
    y[5] = __builtin_convertvector((h - b2 - e3) >> 1, H);
    y[3] = __builtin_convertvector((l - o + d) >> 1, H);
    y[4] = __builtin_convertvector((l - o - d) >> 1, H);
}

// v[i] becomes the i-th lane of every input vector.
JPEG_HOT void Transpose8x8(Int16x8 v[8]) {
    Int16x8 a[8];
    for (UINTN i = 0; i < 8; i += 2) {
        a[i] = __builtin_shufflevector(v[i], v[i + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        a[i + 1] = __builtin_shufflevector(v[i], v[i + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    Int32x4 b[8];
    for (UINTN i = 0; i < 8; i += 4) {
        for (UINTN j = 0; j < 2; j++) {
            Int32x4 p = Int32x4(a[i + j]), q = Int32x4(a[i + j + 2]);
            b[i + 2 * j] = __builtin_shufflevector(p, q, 0, 4, 1, 5);
            b[i + 2 * j + 1] = __builtin_shufflevector(p, q, 2, 6, 3, 7);
        }
    }
    for (UINTN i = 0; i < 4; i++) {
        Int64x2 p = Int64x2(b[i]), q = Int64x2(b[i + 4]);
        v[2 * i] = Int16x8(__builtin_shufflevector(p, q, 0, 2));
        v[2 * i + 1] = Int16x8(__builtin_shufflevector(p, q, 1, 3));
    }
}

// The transform of a row or column whose only non-zero value is x0: the general
// formula then gives (x0 × 11585 ≫ 14) ≫ 1 everywhere.
inline INT16 IdctOfDcOnly(INT32 x0) { return INT16(MulShift14(x0, 11585) >> 1); }

typedef INT16 Int16x4 __attribute__((vector_size(8)));

// The largest input magnitude for which no value reaching a product in the narrow
// transform exceeds 8191 and no output sum exceeds 32767, the level shift of 128 included: each
// product's magnitude is at most input × constant / 2^14 + 1, followed through the
// formula (the worst chain is x1 − G − E2, 8.73 times the input).
constexpr INT16 kNarrowTransformLimit = 938;

// Every value of v[0..7] lies within ±kNarrowTransformLimit.
JPEG_HOT bool FitsNarrowTransform(const Int16x8 v[8]) {
    Int16x8 high = v[0], low = v[0];
    for (UINTN k = 1; k < 8; k++) {
        high = high > v[k] ? high : v[k];
        low = low < v[k] ? low : v[k];
    }
    Int16x8 outside = (high > kNarrowTransformLimit) | (low < -kNarrowTransformLimit);
    return Int64x2(outside)[0] == 0 && Int64x2(outside)[1] == 0;
}

// Dequantises (the products' low 16 bits) and transforms: rows, then columns; each pass
// stores 16-bit results. transposed holds the coefficients column by column
// (transposed[8 × column + row]), quant the steps in the same order; block receives the
// samples in natural order. dcOnly: every coefficient but the first is 0. kNarrow:
// passes whose values stay small take the 16-bit transform.
template <bool kNarrow>
JPEG_HOT void InverseTransformBlock(const INT16* transposed, const INT16* quant, INT16* block, bool dcOnly,
                                    INT32 levelShift) {
    if (dcOnly) {
        INT16 value = INT16(IdctOfDcOnly(IdctOfDcOnly(INT16(transposed[0] * quant[0]))) + levelShift);
        for (UINTN i = 0; i < 64; i++)
            block[i] = value;
        return;
    }
    // Lane r of column[k] is coefficient k of row r: the row pass, all rows at once.
    Int16x8 column[8];
    Int16x8 any = {};
    for (UINTN k = 0; k < 8; k++) {
        Uint16x8 raw, step;
        __builtin_memcpy(&raw, transposed + 8 * k, sizeof(raw));
        __builtin_memcpy(&step, quant + 8 * k, sizeof(step));
        column[k] = Int16x8(raw * step);
        any |= column[k];
    }
    Int16x8 y[8];
    // Rows 4 to 7 are often all 0 (smooth pictures): their transform is 0, so the row pass
    // then takes four lanes, and the column pass knows its x4 to x7 are 0.
    bool lowerRowsZero = Int64x2(any)[1] == 0;
    if (kNarrow && FitsNarrowTransform(column)) {
        JpegIdct8<Int16x8, Int16x8, false>(column, y, 0);
    } else if (lowerRowsZero) {
        Int32x4 x[8];
        Int16x4 half[8];
        for (UINTN k = 0; k < 8; k++)
            x[k] = __builtin_convertvector(__builtin_shufflevector(column[k], column[k], 0, 1, 2, 3), Int32x4);
        JpegIdct8<Int32x4, Int16x4, false>(x, half, 0);
        for (UINTN k = 0; k < 8; k++)
            y[k] = __builtin_shufflevector(half[k], Int16x4{}, 0, 1, 2, 3, 4, 5, 6, 7);
    } else {
        Int32x8 x[8];
        for (UINTN k = 0; k < 8; k++)
            x[k] = __builtin_convertvector(column[k], Int32x8);
        JpegIdct8<Int32x8, Int16x8, false>(x, y, 0);
    }
    // y[j] holds output j of every row; the column pass wants whole rows.
    Transpose8x8(y);
    if (kNarrow && FitsNarrowTransform(y)) {
        if (lowerRowsZero)
            JpegIdct8<Int16x8, Int16x8, true>(y, y, levelShift);
        else
            JpegIdct8<Int16x8, Int16x8, false>(y, y, levelShift);
    } else {
        Int32x8 x[8];
        for (UINTN k = 0; k < 8; k++)
            x[k] = __builtin_convertvector(y[k], Int32x8);
        if (lowerRowsZero)
            JpegIdct8<Int32x8, Int16x8, true>(x, y, levelShift);
        else
            JpegIdct8<Int32x8, Int16x8, false>(x, y, levelShift);
    }
    __builtin_memcpy(block, y, 64 * sizeof(INT16));
}

// Decodes one block into coefficients, not yet dequantised (column by column, see
// InverseTransformBlock), which the caller has zeroed. FALSE when the entropy data is
// damaged. outDcOnly: every coefficient but the first is 0.
JPEG_HOT BOOLEAN DecodeJpegCoefficients(JpegBitReader& r, const JpegHuffmanTable& dcTable,
                                        const JpegHuffmanTable& acTable,
                                        INT16* predictor, INT16* coefficients, bool* outDcOnly) {
    INT32 symbol = DecodeJpegHuffmanValue(r, dcTable);
    if (symbol < 0)
        return FALSE;
    *predictor = INT16(*predictor + ReceiveValue(r, UINT32(symbol) & 15));
    coefficients[0] = *predictor;
    bool dcOnly = true;
    for (UINT32 k = 1; k < 64; k++) {
        if (r.count < 16)
            FillBits(r);
        INT32 fast = acTable.fastAc[r.bits >> (64 - kFastBits)];
        if (fast != 0) {
            ConsumeBits(r, UINT8(fast));
            if ((fast >> 8) == 0)
                break;  // end of block
            k += (UINT32(fast) >> 8) & 15;
            if (k > 63)
                k = 63;
            coefficients[kZigzagToTransposed[k]] = INT16(fast >> 16);
            dcOnly = false;
            continue;
        }
        symbol = DecodeJpegHuffmanValue(r, acTable);
        if (symbol < 0)
            return FALSE;
        if (symbol == 0)
            break;
        k += UINT32(symbol) >> 4;
        if (k > 63)
            k = 63;
        INT32 value = ReceiveValue(r, UINT32(symbol) & 15);
        coefficients[kZigzagToTransposed[k]] = INT16(value);  // at most 15 bits and a sign
        dcOnly = false;
    }
    *outDcOnly = dcOnly;
    return TRUE;
}

// --- Pixels ---

// JpegYCbCrToRgb, with Y after the level shift and Cb, Cr centred on 0:
//   R = (Y × 16384 + Cr × 23400) ≫ 14
//   G = (Y × 16384 − Cb × 5638 − Cr × 11700) ≫ 14
//   B = (Y × 16384 + Cb × 28190 + ((Cb × 5638) ≫ 3)) ≫ 14
// each taken as 16 bits and clamped to 0..255 (bit 15 set gives 0).
// No sum overflows 32 bits for any 16-bit samples, and Y × 16384 is a multiple of 2^14,
// so R = Y + ((Cr × 23400) ≫ 14) exactly, and likewise G and B: each channel is the
// luma sample plus a chroma term, computed once per chroma sample (four pixels share
// one in 4:2:0). Only the low 16 bits are kept, so the terms are kept as 16 bits and
// added to the luma in 16-bit lanes that wrap; the signed saturation of packuswb is then
// exactly the clamp.
typedef UINT8 Uint8x16 __attribute__((vector_size(16)));
typedef char CharX16 __attribute__((vector_size(16)));

// The red, green and blue chroma terms of eight chroma samples.
struct ChromaTerms8 {
    Uint16x8 red;
    Uint16x8 green;
    Uint16x8 blue;
};

JPEG_HOT Int16x8 Load16x8(const INT16* p) {
    Int16x8 v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}

// Exact 16 × 16-bit products summed in pairs: lanes 2i and 2i + 1 of a times those of b.
JPEG_HOT Int32x4 MultiplyAdd(Int16x8 a, Int16x8 b) {
    return Int32x4(__builtin_ia32_pmaddwd128(ShortX8(a), ShortX8(b)));
}

JPEG_HOT Uint16x8 Low16(Int32x4 low, Int32x4 high) {
    Int32x8 v = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    return Uint16x8(__builtin_convertvector(v, Int16x8));
}

JPEG_HOT ChromaTerms8 ChromaTermsOf8(const INT16* cb, const INT16* cr) {
    Int16x8 b = Load16x8(cb), r = Load16x8(cr);
    // Cb and Cr side by side, so that one multiply-add gives Cb × p + Cr × q.
    Int16x8 low = __builtin_shufflevector(b, r, 0, 8, 1, 9, 2, 10, 3, 11);
    Int16x8 high = __builtin_shufflevector(b, r, 4, 12, 5, 13, 6, 14, 7, 15);
    const Int16x8 kRed = {0, 23400, 0, 23400, 0, 23400, 0, 23400};
    const Int16x8 kGreen = {-5638, -11700, -5638, -11700, -5638, -11700, -5638, -11700};
    const Int16x8 kBlue = {28190, 0, 28190, 0, 28190, 0, 28190, 0};
    const Int16x8 kBlueFraction = {5638, 0, 5638, 0, 5638, 0, 5638, 0};
    ChromaTerms8 terms;
    terms.red = Low16(MultiplyAdd(low, kRed) >> 14, MultiplyAdd(high, kRed) >> 14);
    terms.green = Low16(MultiplyAdd(low, kGreen) >> 14, MultiplyAdd(high, kGreen) >> 14);
    terms.blue = Low16((MultiplyAdd(low, kBlue) + (MultiplyAdd(low, kBlueFraction) >> 3)) >> 14,
                       (MultiplyAdd(high, kBlue) + (MultiplyAdd(high, kBlueFraction) >> 3)) >> 14);
    return terms;
}

// Each term of the low or the high four, for two neighbouring pixels.
JPEG_HOT Uint16x8 DoubledLow(Uint16x8 v) { return __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3); }
JPEG_HOT Uint16x8 DoubledHigh(Uint16x8 v) { return __builtin_shufflevector(v, v, 4, 4, 5, 5, 6, 6, 7, 7); }

JPEG_HOT Uint8x16 PackClamped(Uint16x8 low, Uint16x8 high) {
    return Uint8x16(__builtin_ia32_packuswb128(ShortX8(low), ShortX8(high)));
}

// Eight pixels as blue, green, red, 0 (32 bytes at out).
JPEG_HOT void ConvertPixels8(UINT8* out, const INT16* luma, Uint16x8 red, Uint16x8 green, Uint16x8 blue) {
    Uint16x8 y = Uint16x8(Load16x8(luma));
    Uint8x16 blueGreen = PackClamped(y + blue, y + green);  // B0..B7 G0..G7
    Uint8x16 redZero = PackClamped(y + red, Uint16x8{});    // R0..R7 0..0
    Uint8x16 bg = __builtin_shufflevector(blueGreen, blueGreen, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    Uint8x16 r0 = __builtin_shufflevector(redZero, redZero, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    Uint16x8 bgWords = Uint16x8(bg), r0Words = Uint16x8(r0);
    Uint16x8 first = __builtin_shufflevector(bgWords, r0Words, 0, 8, 1, 9, 2, 10, 3, 11);
    Uint16x8 second = __builtin_shufflevector(bgWords, r0Words, 4, 12, 5, 13, 6, 14, 7, 15);
    __builtin_memcpy(out, &first, 16);
    __builtin_memcpy(out + 16, &second, 16);
}

struct JpegOutput {
    UINT8* base;
    UINTN width;
    UINTN height;
    // Band mode (emit set): base holds rows [bandTop, bandTop + one MCU row) only, and each
    // band is handed to emit once its MCU row is done.
    JPEG_BAND_FUNCTION emit = nullptr;
    VOID* context = nullptr;
    UINTN bandTop = 0;
    const UINT8* picture = nullptr;  // the picture's first byte, for the bytes read so far
};

// Stores the MCU at (left, top); luma holds one block (4:4:4) or four (4:2:0, top-left,
// top-right, bottom-left, bottom-right, 64 apart). Pixels beyond the output are dropped.
template <bool kRgb24>
JPEG_HOT void StoreMcu(const JpegOutput& out, UINTN left, UINTN top, UINTN mcuSize, const INT16* luma,
                       const INT16* cb, const INT16* cr) {
    constexpr UINTN kPixelBytes = kRgb24 ? 3 : 4;
    if (left >= out.width || top >= out.height)
        return;
    UINTN columns = out.width - left < mcuSize ? out.width - left : mcuSize;
    UINTN rows = out.height - top < mcuSize ? out.height - top : mcuSize;
    ChromaTerms8 terms;
    for (UINTN y = 0; y < rows; y++) {
        UINT8* pixel = out.base + ((top - out.bandTop + y) * out.width + left) * kPixelBytes;
        const INT16* lumaRow = luma + (y / 8) * 128 + (y % 8) * 8;
        // A chroma row serves one row of pixels, or two in 4:2:0.
        if (mcuSize == 8 || y % 2 == 0)
            terms = ChromaTermsOf8(cb + (mcuSize == 8 ? y : y / 2) * 8, cr + (mcuSize == 8 ? y : y / 2) * 8);
        bool direct = !kRgb24 && columns == mcuSize;
        alignas(16) UINT8 staging[16 * 4];
        UINT8* row = direct ? pixel : staging;
        if (mcuSize == 8) {
            ConvertPixels8(row, lumaRow, terms.red, terms.green, terms.blue);
        } else {
            ConvertPixels8(row, lumaRow, DoubledLow(terms.red), DoubledLow(terms.green), DoubledLow(terms.blue));
            ConvertPixels8(row + 32, lumaRow + 64, DoubledHigh(terms.red), DoubledHigh(terms.green),
                           DoubledHigh(terms.blue));
        }
        if (direct)
            continue;
        for (UINTN x = 0; x < columns; x++) {
            if (kRgb24) {
                pixel[3 * x] = staging[4 * x + 2];
                pixel[3 * x + 1] = staging[4 * x + 1];
                pixel[3 * x + 2] = staging[4 * x];
            } else {
                __builtin_memcpy(pixel + 4 * x, staging + 4 * x, 4);
            }
        }
    }
}

// Zeroes the output from the MCU at (left, top) on: the rest of its MCU row and every
// row below.
template <bool kRgb24>
void ClearFrom(const JpegOutput& out, UINTN left, UINTN top, UINTN mcuSize) {
    constexpr UINTN kPixelBytes = kRgb24 ? 3 : 4;
    for (UINTN y = top; y < out.height && y < top + mcuSize && left < out.width; y++)
        ZeroBytes(out.base + ((y - out.bandTop) * out.width + left) * kPixelBytes, (out.width - left) * kPixelBytes);
    if (out.emit == nullptr) {
        if (top + mcuSize < out.height)
            ZeroBytes(out.base + (top + mcuSize) * out.width * kPixelBytes,
                      (out.height - top - mcuSize) * out.width * kPixelBytes);
        return;
    }
    // Band mode: this band, then black bands down to the picture's bottom.
    for (UINTN bandTop = top; bandTop < out.height; bandTop += mcuSize) {
        const UINTN rows = out.height - bandTop < mcuSize ? out.height - bandTop : mcuSize;
        if (bandTop != top)
            ZeroBytes(out.base, rows * out.width * kPixelBytes);
        if (!out.emit(out.context, bandTop, rows, reinterpret_cast<const UINT32*>(out.base), 0))
            return;
    }
}

// Decodes the scan MCU by MCU into the output. Damaged data or data that ends early
// stops the decode; the MCUs not reached keep what the output held, or are cleared to
// black when clearUnreached is set (the output then needs no clearing beforehand).
template <bool kRgb24, bool kNarrow>
JPEG_HOT void DecodeJpegScanBody(const JpegState& state, const JpegOutput& output, BOOLEAN restarts,
                                BOOLEAN clearUnreached) {
    JpegOutput out = output;
    const JpegSegments& s = state.segments;
    UINTN pictureHeight = Read16Be(s.frame + 3);
    UINTN pictureWidth = Read16Be(s.frame + 5);
    UINTN mcuSize = s.frame[9] == 0x22 ? 16 : 8;
    UINTN lumaBlocks = mcuSize == 16 ? 4 : 1;
    UINTN mcusAcross = (pictureWidth + mcuSize - 1) / mcuSize;
    UINTN mcusDown = (pictureHeight + mcuSize - 1) / mcuSize;
    UINT16 interval = restarts ? s.restartInterval : 0;

    JpegBitReader reader;
    StartBitReader(reader, s.scan, 0, s.scanSize);
    INT16 predictors[3] = {0, 0, 0};
    // The MCU's luma blocks, then Cb and Cr, as coefficients and then as samples. The
    // four luma blocks lie 64 apart so that StoreMcu finds them by position. All blocks
    // are decoded before any is transformed: the transform's vector loads then do not
    // wait on the decode's scattered stores.
    alignas(16) INT16 coefficients[6][64];
    alignas(16) INT16 samples[6][64];
    bool dcOnly[6];
    UINTN blocks = lumaBlocks + 2;
    __builtin_memset(coefficients, 0, sizeof(coefficients));
    UINT32 mcuCount = 0;
    UINTN mcuX = 0, mcuY = 0;
    for (mcuY = 0; mcuY < mcusDown; mcuY++) {
        for (mcuX = 0; mcuX < mcusAcross; mcuX++) {
            for (UINTN b = 0; b < blocks; b++) {
                bool luma = b < lumaBlocks;
                UINTN component = luma ? 0 : b - lumaBlocks + 1;
                if (!DecodeJpegCoefficients(reader, state.huffman[luma ? 0 : 1], state.huffman[luma ? 2 : 3],
                                            &predictors[component],
                                            coefficients[b], &dcOnly[b]))
                    goto stopped;
            }
            if (Overran(reader))
                goto stopped;
            for (UINTN b = 0; b < blocks; b++) {
                InverseTransformBlock<kNarrow>(coefficients[b], state.quant[b < lumaBlocks ? 0 : 1], samples[b], dcOnly[b],
                                      b < lumaBlocks ? 128 : 0);
                __builtin_memset(coefficients[b], 0, sizeof(coefficients[b]));
            }
            StoreMcu<kRgb24>(out, mcuX * mcuSize, mcuY * mcuSize, mcuSize, samples[0],
                             samples[lumaBlocks], samples[lumaBlocks + 1]);

            mcuCount++;
            if (interval != 0 && mcuCount % interval == 0) {
                UINTN position = ReadPosition(reader);
                if (position + 1 < reader.end && s.scan[position] == 0xFF &&
                    s.scan[position + 1] >= kMarkerRst0 && s.scan[position + 1] <= kMarkerRst7) {
                    StartBitReader(reader, s.scan, position + 2, s.scanSize);
                    predictors[0] = predictors[1] = predictors[2] = 0;
                }
            }
        }
        if (out.emit != nullptr) {
            const UINTN top = mcuY * mcuSize;
            const UINTN rows = out.height - top < mcuSize ? out.height - top : mcuSize;
            if (top >= out.height)
                return;
            // What the reader has fetched lies before the scan's current position.
            const UINTN consumed = UINTN(s.scan - out.picture) + reader.position;
            if (!out.emit(out.context, top, rows, reinterpret_cast<const UINT32*>(out.base), consumed))
                return;
            out.bandTop = top + mcuSize;
        }
    }
    return;
stopped:
    if (clearUnreached)
        ClearFrom<kRgb24>(out, mcuX * mcuSize, mcuY * mcuSize, mcuSize);
}

// The scan decode for every x86-64 processor (SSE2), and for those with SSE4.1: its
// 32-bit multiplies and widening moves halve the transform's work, and small blocks take
// the 16-bit transform. Both need no enabling by an operating system, so both run in
// firmware. The plain SSE2 one keeps to the 32-bit transform, so that comparing the two
// also checks the 16-bit one and its limit.
template <bool kRgb24>
void DecodeJpegScanSse2(const JpegState& state, const JpegOutput& out, BOOLEAN restarts,
                        BOOLEAN clearUnreached) {
    DecodeJpegScanBody<kRgb24, /*kNarrow=*/false>(state, out, restarts, clearUnreached);
}

template <bool kRgb24>
__attribute__((target("sse4.1"))) void DecodeJpegScanSse41(const JpegState& state, const JpegOutput& out,
                                                           BOOLEAN restarts, BOOLEAN clearUnreached) {
    DecodeJpegScanBody<kRgb24, /*kNarrow=*/true>(state, out, restarts, clearUnreached);
}

BOOLEAN gJpegSse41Allowed = TRUE;

// CPUID leaf 1, ECX bit 19.
bool HasSse41() {
    static INT32 known = -1;
    if (known < 0) {
        UINT32 eax, ebx, ecx, edx;
        __asm__ volatile("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(1), "c"(0));
        known = (ecx >> 19) & 1;
    }
    return known != 0 && gJpegSse41Allowed;
}

// Decodes the scan into the output (see DecodeJpegScanBody) with the best code the
// processor runs; both give the same samples.
template <bool kRgb24>
void DecodeJpegScan(const JpegState& state, const JpegOutput& out, BOOLEAN restarts, BOOLEAN clearUnreached) {
    if (HasSse41())
        DecodeJpegScanSse41<kRgb24>(state, out, restarts, clearUnreached);
    else
        DecodeJpegScanSse2<kRgb24>(state, out, restarts, clearUnreached);
}

}  // namespace

void AllowJpegSse41(BOOLEAN allowed) { gJpegSse41Allowed = allowed; }

BOOLEAN ParseJpegMarkers(const UINT8* picture, UINTN pictureSize) {
    return ParseInto(&gJpegPostState, picture, pictureSize, /*jfifVariant=*/FALSE);
}

BOOLEAN ParseJpegMarkersJfif(const UINT8* picture, UINTN pictureSize) {
    gJpegJfifParsed = ParseInto(&gJpegJfifState, picture, pictureSize, /*jfifVariant=*/TRUE);
    return gJpegJfifParsed;
}

const UINT8* GetJpegFrameHeaderJfif() {
    return gJpegJfifParsed ? gJpegJfifState.segments.frame : nullptr;
}

EFI_STATUS DecodeJpeg(const VOID* picture, UINTN pictureSize, UINT32** pixels, UINTN* pixelsSize,
                      UINTN* height, UINTN* trueWidth, UINTN* width) {
    if (picture == nullptr || pixels == nullptr || pixelsSize == nullptr || height == nullptr ||
        trueWidth == nullptr || width == nullptr)
        return EFI_INVALID_PARAMETER;
    if (!ParseJpegMarkers(static_cast<const UINT8*>(picture), pictureSize))
        return EFI_UNSUPPORTED;
    const UINT8* frame = gJpegPostState.segments.frame;
    UINTN pictureHeight = Read16Be(frame + 3);
    UINTN pictureWidth = Read16Be(frame + 5);
    // The limit applies to the whole MCUs the decode covers.
    UINT64 decodeWidth = (pictureWidth + 15) & ~UINT64(15);
    UINT64 decodeHeight = (pictureHeight + 15) & ~UINT64(15);
    if (decodeWidth * decodeHeight >= kMaxDecodedPixels)
        return EFI_UNSUPPORTED;

    // The MCUs are stored cropped, so the image is exactly width × height.
    UINTN sizeNeeded = pictureWidth * pictureHeight * 4;
    BOOLEAN allocated;
    RETURN_IF_ERROR(PrepareDecodedImageBuffer(sizeNeeded, pixels, pixelsSize, &allocated));
    // Every pixel is either decoded or, past a damaged spot, cleared.
    DecodeJpegScan</*kRgb24=*/false>(
        gJpegPostState, {reinterpret_cast<UINT8*>(*pixels), pictureWidth, pictureHeight},
        /*restarts=*/TRUE, /*clearUnreached=*/TRUE);
    *height = pictureHeight;
    *trueWidth = pictureWidth;
    *width = pictureWidth;
    return EFI_SUCCESS;
}

EFI_STATUS GetJpegBandSize(const VOID* picture, UINTN pictureSize, UINTN* outBandSize, UINTN* outHeight,
                           UINTN* outWidth) {
    if (picture == nullptr || outBandSize == nullptr || outHeight == nullptr || outWidth == nullptr)
        return EFI_INVALID_PARAMETER;
    if (!ParseJpegMarkers(static_cast<const UINT8*>(picture), pictureSize))
        return EFI_UNSUPPORTED;
    const UINT8* frame = gJpegPostState.segments.frame;
    const UINTN pictureHeight = Read16Be(frame + 3);
    const UINTN pictureWidth = Read16Be(frame + 5);
    const UINT64 decodeWidth = (pictureWidth + 15) & ~UINT64(15);
    const UINT64 decodeHeight = (pictureHeight + 15) & ~UINT64(15);
    if (decodeWidth * decodeHeight >= kMaxDecodedPixels)
        return EFI_UNSUPPORTED;
    const UINTN mcuSize = frame[9] == 0x22 ? 16 : 8;
    *outBandSize = pictureWidth * mcuSize * 4;
    *outHeight = pictureHeight;
    *outWidth = pictureWidth;
    return EFI_SUCCESS;
}

EFI_STATUS DecodeJpegInBands(const VOID* picture, UINTN pictureSize, UINT32* band, UINTN bandSize,
                             JPEG_BAND_FUNCTION emit, VOID* context) {
    if (band == nullptr || emit == nullptr)
        return EFI_INVALID_PARAMETER;
    UINTN sizeNeeded = 0, height = 0, width = 0;
    RETURN_IF_ERROR(GetJpegBandSize(picture, pictureSize, &sizeNeeded, &height, &width));
    if (bandSize < sizeNeeded)
        return EFI_BUFFER_TOO_SMALL;
    JpegOutput out = {reinterpret_cast<UINT8*>(band), width, height};
    out.emit = emit;
    out.context = context;
    out.picture = static_cast<const UINT8*>(picture);
    DecodeJpegScan</*kRgb24=*/false>(gJpegPostState, out, /*restarts=*/TRUE, /*clearUnreached=*/TRUE);
    return EFI_SUCCESS;
}

BOOLEAN DecodeJpegToRgb24(const UINT8* picture, UINTN pictureSize, UINT8* buffer, UINTN width,
                          UINTN height) {
    if (buffer == nullptr || !ParseJpegMarkersJfif(picture, pictureSize))
        return FALSE;
    DecodeJpegScan</*kRgb24=*/true>(gJpegJfifState, {buffer, width, height}, /*restarts=*/FALSE,
                                 /*clearUnreached=*/FALSE);
    return TRUE;
}

VOID ResetJpegDecoder() {
    ZeroBytes(&gJpegPostState, sizeof(gJpegPostState));
    ZeroBytes(&gJpegJfifState, sizeof(gJpegJfifState));
    gJpegJfifParsed = FALSE;
    gJpegSse41Allowed = TRUE;
}
