/*
 * Decodes a JPEG in two stages: ReadSegments collects the tables up to the start of the scan, then
 * Decode reads the entropy-coded bits one MCU at a time. Each block goes through DecodeBlock
 * (Huffman symbols, dequantisation, inverse transform), and StorePixel converts the finished
 * samples to RGB. The bit reader and the three DC predictors carry over from block to block, so
 * blocks must be decoded in stream order. Tables and BitReader point into the caller's bytes,
 * which must outlive both.
 */
#include "jpeg_reference_model.h"

#include <cstring>

namespace jpeg_model {
namespace {

// ITU-T T.81's zigzag order: natural position k holds zigzag coefficient kZigzag[k].
constexpr int kZigzag[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
    3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
    21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63,
};

struct Code {
    int length;
    int code;
    int symbol;
};

// quant keeps its entries in zigzag order, as they are in the file. frame points at the SOF0
// length field, not its payload, so height starts at frame[3], width at frame[5], and frame[9] is
// the first component's sampling byte.
struct Tables {
    uint8_t quant[2][64] = {};
    std::vector<Code> huffman[4];  // luma DC, chroma DC, luma AC, chroma AC
    const uint8_t* frame = nullptr;
    size_t scan = 0;
    int restartInterval = 0;
};

// Codes of one length count upwards, and moving to the next length appends a zero bit. With one
// code of length 2 and two of length 3 this gives 00, then 010 and 011.
std::vector<Code> Canonical(const uint8_t* counts, const uint8_t* symbols) {
    std::vector<Code> codes;
    int code = 0, index = 0;
    for (int length = 1; length <= 16; length++) {
        for (int i = 0; i < counts[length - 1]; i++)
            codes.push_back({length, code++, symbols[index++]});
        code <<= 1;
    }
    return codes;
}

// Starts after the two-byte SOI marker and succeeds only on reaching a scan header with a frame
// header already seen. A segment running past the end of the data fails.
bool ReadSegments(const std::vector<uint8_t>& p, Tables& t) {
    size_t pos = 2;
    while (pos + 4 <= p.size() && p[pos] == 0xFF) {
        uint8_t marker = p[pos + 1];
        // The length counts its own two bytes but not the marker, hence the 2 taken off for the
        // payload and added when stepping on.
        size_t length = size_t(p[pos + 2] << 8 | p[pos + 3]);
        const uint8_t* payload = p.data() + pos + 4;
        size_t size = length - 2;
        if (pos + 2 + length > p.size())
            return false;
        if (marker == 0xC0) {
            t.frame = p.data() + pos + 2;
        } else if (marker == 0xDB) {
            // One segment may hold several tables, each an id byte and 64 entries.
            for (size_t at = 0; at + 65 <= size; at += 65)
                if (payload[at] < 2)
                    std::memcpy(t.quant[payload[at]], payload + at + 1, 64);
        } else if (marker == 0xC4) {
            for (size_t at = 0; at + 17 <= size;) {
                int symbols = 0;
                for (int i = 1; i <= 16; i++)
                    symbols += payload[at + i];
                // The high nibble selects DC or AC and the low nibble the table id, so 0x11 lands
                // in slot 3, chroma AC.
                int slot = payload[at] == 0x00 ? 0 : payload[at] == 0x01 ? 1 : payload[at] == 0x10 ? 2 : payload[at] == 0x11 ? 3 : -1;
                if (slot >= 0)
                    t.huffman[slot] = Canonical(payload + at + 1, payload + at + 17);
                at += 17 + size_t(symbols);
            }
        } else if (marker == 0xDD) {
            t.restartInterval = payload[0] << 8 | payload[1];
        } else if (marker == 0xDA) {
            t.scan = pos + 2 + length;
            return t.frame != nullptr;
        }
        pos += 2 + length;
    }
    return false;
}

// A byte-at-a-time reader: the current byte and how many of its bits are used.
struct BitReader {
    const std::vector<uint8_t>& data;
    size_t position;
    uint8_t current = 0;
    // Starting at 8 makes the first Bit() load a byte.
    int used = 8;

    uint8_t NextByte() {
        if (position >= data.size())
            return 0;
        uint8_t byte = data[position++];
        if (byte != 0xFF)
            return byte;
        // A zero stuffed after 0xFF marks it as data, so both bytes yield a single 0xFF.
        if (position < data.size() && data[position] == 0x00) {
            position++;
            return 0xFF;
        }
        // A marker: it and its second byte are skipped, the byte after them is taken.
        position++;
        return position < data.size() ? data[position++] : 0;
    }
    int Bit() {
        if (used == 8) {
            current = NextByte();
            used = 0;
        }
        return (current >> (7 - used++)) & 1;
    }
    int Bits(int count) {
        int v = 0;
        for (int i = 0; i < count; i++)
            v = v << 1 | Bit();
        return v;
    }
};

int DecodeSymbol(BitReader& r, const std::vector<Code>& codes) {
    int code = 0;
    for (int length = 1; length <= 16; length++) {
        code = code << 1 | r.Bit();
        // Length must match as well as value: 00 and 000 are both 0 as integers.
        for (const Code& c : codes)
            if (c.length == length && c.code == code)
                return c.symbol;
    }
    return -1;
}

// A clear top bit means a negative value. With size 3, bits 101 give 5, while 010 gives 2 - 8 + 1
// = -5.
int Receive(BitReader& r, int size) {
    int v = r.Bits(size);
    return size > 0 && (v & (1 << (size - 1))) == 0 ? v - (1 << size) + 1 : v;
}

// value × constant in 32 bits that wrap, then an arithmetic shift by 14.
int32_t M(int32_t value, int32_t constant) {
    // Multiplying as unsigned makes the wrap defined. The shift rounds down: 100 × 11585 gives 70,
    // and -100 gives -71.
    return int32_t(uint32_t(value) * uint32_t(constant)) >> 14;
}

// Works in place, since all eight inputs are copied before any is written. Every pass truncates,
// so the order of passes affects the result: a lone DC of 80 becomes 28 along the top row, then 9
// everywhere, where exact arithmetic gives 10.
void Idct8(int16_t* v, int stride) {
    int32_t x[8];
    for (int i = 0; i < 8; i++)
        x[i] = v[i * stride];
    int32_t a0 = M(x[0], 11585), a4 = M(x[4], 11585);
    int32_t l = a0 + a4, h = a0 - a4;
    int32_t m = M(x[2] + x[6], 11585);
    int32_t o = M(x[2] + m, 8867);
    int32_t b2 = M(x[2] - m, 21407);
    int32_t g = M(x[3] + x[5], 11585);
    int32_t e = M(x[1] + x[3] + x[5] + x[7], 11585);
    int32_t f = M(x[1] + x[3] + e, 8867);
    int32_t e2 = M(x[1] + x[3] - e, 21407);
    int32_t r = M(x[1] + g + f, 8352);
    int32_t d = M(x[1] + g - f, 41990);
    int32_t t = M(x[1] - g + e2, 9852);
    int32_t e3 = M(x[1] - g - e2, 14745);
    int32_t y[8] = {l + o + r, h + b2 + t, h - b2 + e3, l - o + d,
                    l - o - d, h - b2 - e3, h + b2 - t, l + o - r};
    for (int i = 0; i < 8; i++)
        v[i * stride] = int16_t(y[i] >> 1);
}

// False when no code matches.
bool DecodeBlock(BitReader& r, const std::vector<Code>& dc, const std::vector<Code>& ac,
                 const uint8_t* quant, int16_t& predictor, int16_t* block, bool luma) {
    // Coefficients skipped by a run, or left after the end of block, stay zero.
    int16_t zigzag[64] = {};
    int symbol = DecodeSymbol(r, dc);
    if (symbol < 0)
        return false;
    int dcValue = Receive(r, symbol & 15);
    for (int k = 1; k < 64; k++) {
        symbol = DecodeSymbol(r, ac);
        if (symbol < 0)
            return false;
        if (symbol == 0)
            break;
        // The high nibble is a run of zeros, the low nibble the value's size. Symbol 0xF0 moves k
        // by 15 and stores a zero there, so with the loop's own step it covers 16 coefficients.
        k += symbol >> 4;
        if (k > 63)
            k = 63;
        zigzag[k] = int16_t(Receive(r, symbol & 15));
    }
    // Updated only once the whole block has been read, so a failed block leaves the predictor as
    // it was.
    predictor = int16_t(predictor + dcValue);
    zigzag[0] = predictor;
    // Must precede the reordering, because quant is in zigzag order too.
    for (int k = 0; k < 64; k++)
        zigzag[k] = int16_t(zigzag[k] * quant[k]);
    for (int k = 0; k < 64; k++)
        block[k] = zigzag[kZigzag[k]];
    for (int row = 0; row < 8; row++)
        Idct8(block + 8 * row, 1);
    for (int column = 0; column < 8; column++)
        Idct8(block + column, 8);
    // Chroma stays centred on zero, as StorePixel expects.
    if (luma)
        for (int k = 0; k < 64; k++)
            block[k] = int16_t(block[k] + 128);
    return true;
}

uint8_t Clamp(int32_t value) {
    // Narrowing comes before the range test, so 40000 turns negative and clamps to 0, not 255.
    int16_t v = int16_t(value);
    return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v);
}

void StorePixel(Picture& out, uint32_t x, uint32_t y, int32_t luma, int32_t cb, int32_t cr) {
    // Edge MCUs reach past the picture when its size is no multiple of the MCU size; those pixels
    // are dropped.
    if (x >= out.width || y >= out.height)
        return;
    uint8_t* pixel = &out.samples[(size_t(y) * out.width + x) * 3];
    // 16384 stands for 1.0: luma 100 with cr 50 gives 2808400 >> 14 = 171.
    pixel[0] = Clamp((luma * 16384 + cr * 23400) >> 14);
    pixel[1] = Clamp((luma * 16384 - cb * 5638 - cr * 11700) >> 14);
    pixel[2] = Clamp((luma * 16384 + cb * 28190 + ((cb * 5638) >> 3)) >> 14);
}

}  // namespace

Picture Decode(const std::vector<uint8_t>& jpeg) {
    Tables t;
    if (jpeg.size() < 4 || !ReadSegments(jpeg, t))
        return {};
    Picture out;
    out.height = uint32_t(t.frame[3] << 8 | t.frame[4]);
    out.width = uint32_t(t.frame[5] << 8 | t.frame[6]);
    // Zero-filled, so a decode that stops early returns black where no MCU was stored.
    out.samples.assign(size_t(out.width) * out.height * 3, 0);
    bool subsampled = t.frame[9] == 0x22;
    uint32_t mcuSize = subsampled ? 16 : 8;
    uint32_t across = (out.width + mcuSize - 1) / mcuSize, down = (out.height + mcuSize - 1) / mcuSize;

    BitReader r{jpeg, t.scan};
    int16_t predictors[3] = {};
    int count = 0;
    for (uint32_t my = 0; my < down; my++) {
        for (uint32_t mx = 0; mx < across; mx++) {
            int16_t luma[4][64], cb[64], cr[64];
            for (int b = 0; b < (subsampled ? 4 : 1); b++)
                if (!DecodeBlock(r, t.huffman[0], t.huffman[2], t.quant[0], predictors[0], luma[b], true))
                    return out;
            if (!DecodeBlock(r, t.huffman[1], t.huffman[3], t.quant[1], predictors[1], cb, false) ||
                !DecodeBlock(r, t.huffman[1], t.huffman[3], t.quant[1], predictors[2], cr, false))
                return out;
            for (int b = 0; b < (subsampled ? 4 : 1); b++) {
                // Start of the chroma quadrant under each luma block: 4 is half a row across, 32
                // is four rows down. For b = 3, i = 63 the index is 24 + 3 + 36 = 63.
                static constexpr int kChromaOffset[4] = {0, 4, 32, 36};
                for (int i = 0; i < 64; i++) {
                    int row = i / 8, column = i % 8;
                    int chroma = subsampled ? (row / 2) * 8 + column / 2 + kChromaOffset[b] : i;
                    StorePixel(out, mx * mcuSize + (b % 2) * 8 + uint32_t(column),
                               my * mcuSize + (b / 2) * 8 + uint32_t(row), luma[b][i], cb[chroma], cr[chroma]);
                }
            }
            count++;
            // The marker is checked before it is skipped, as none need follow the last interval.
            // Setting used to 8 drops the padding bits left in the current byte.
            if (t.restartInterval != 0 && count % t.restartInterval == 0 && r.position + 1 < jpeg.size() &&
                jpeg[r.position] == 0xFF && jpeg[r.position + 1] >= 0xD0 && jpeg[r.position + 1] <= 0xD7) {
                r.position += 2;
                r.used = 8;
                predictors[0] = predictors[1] = predictors[2] = 0;
            }
        }
    }
    return out;
}

}  // namespace jpeg_model
