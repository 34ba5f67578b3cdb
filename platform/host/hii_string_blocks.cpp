// String blocks of HII string packages: decoding every standard block type (the SCSU
// forms through a full SCSU decoder) with bounds checks, and encoding a package back as
// UCS-2 blocks. String packages come from other drivers: nothing is read past the package.
#include <cstring>

#include "platform/host/hii_state.h"

namespace host {

namespace {

// Turns string blocks into id and text pairs, and turns an edited package back into bytes.
// DecodeStringBlocks walks the blocks with one Reader, keeps the running id and hands each text to
// ReadUcs2 or ReadScsu, which advance the same Reader, so the next block starts where the text
// ended. Reader's read methods do not check bounds: a Has call must come first.
// EncodeStringPackage writes a single form, UCS-2 strings with skip blocks for unused ids, so the
// bytes may differ from those registered while ids and texts stay the same.
constexpr UINT32 kStaticWindows[8] = {0x0000, 0x0080, 0x0100, 0x0300, 0x2000, 0x2080, 0x2100, 0x3000};
// Each text starts from a copy of these, because its commands may move the windows. The static
// windows above stay fixed and are reached only by quoting.
constexpr UINT32 kInitialDynamicWindows[8] = {0x0080, 0x00C0, 0x0400, 0x0600, 0x0900, 0x3040, 0x30A0, 0xFF00};
// Cannot clash with a real offset, since the largest one WindowOffset returns is 0xFF80.
constexpr UINT32 kNoWindow = 0xFFFFFFFF;

// SCSU window offset table (SDn/UDn argument).
UINT32 WindowOffset(uint8_t x) {
    if (x >= 0x01 && x <= 0x67)
        return UINT32(x) * 0x80;
    // The added constant jumps over 0x3400 to 0xDFFF, which no window offset covers: 0x68 gives
    // 0x3400 + 0xAC00 = 0xE000.
    if (x >= 0x68 && x <= 0xA7)
        return UINT32(x) * 0x80 + 0xAC00;
    // These offsets are not multiples of 0x80, so the formulas above cannot produce them.
    switch (x) {
    case 0xF9: return 0x00C0;
    case 0xFA: return 0x0250;
    case 0xFB: return 0x0370;
    case 0xFC: return 0x0530;
    case 0xFD: return 0x3040;
    case 0xFE: return 0x30A0;
    case 0xFF: return 0xFF60;
    default: return kNoWindow;  // 0 and 0xA8-0xF8 are reserved
    }
}

// A cursor over borrowed bytes, which must outlive it.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    // Subtracting avoids the wrap that position plus a huge count could cause, and the first test
    // keeps the subtraction itself from wrapping.
    bool Has(size_t count) const { return mPosition <= mSize && mSize - mPosition >= count; }
    uint8_t Byte() { return mData[mPosition++]; }
    uint16_t Word() {
        uint16_t value;
        // Words can start at odd offsets in a package, where a direct 16-bit load would be
        // undefined.
        std::memcpy(&value, mData + mPosition, 2);
        mPosition += 2;
        return value;
    }
    uint32_t Dword() {
        uint32_t value;
        std::memcpy(&value, mData + mPosition, 4);
        mPosition += 4;
        return value;
    }
    void Skip(size_t count) { mPosition += count; }
    size_t Position() const { return mPosition; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPosition = 0;
};

// One null-terminated UCS-2 text.
bool ReadUcs2(Reader& reader, std::u16string* out) {
    out->clear();
    // A text must reach its null inside the package. Running out, even with one odd byte left,
    // ends in failure.
    while (reader.Has(2)) {
        char16_t c = char16_t(reader.Word());
        if (c == 0)
            return true;
        out->push_back(c);
    }
    return false;
}

// One SCSU text, ended by a decoded U+0000. Each text starts in the initial state.
bool ReadScsu(Reader& reader, std::u16string* out) {
    out->clear();
    UINT32 dynamic[8];
    std::memcpy(dynamic, kInitialDynamicWindows, sizeof(dynamic));
    int active = 0;
    bool unicodeMode = false;
    auto emit = [&](UINT32 code) {
        // Outside UCS-2, or a quoted U+0000 that no UCS-2 text could carry.
        if (code > 0xFFFF || code == 0)
            return false;
        out->push_back(char16_t(code));
        return true;
    };
    // Commands both modes have under different tag bytes: define a window from a one-byte
    // offset, define an extended window from two bytes, quote one UTF-16 unit.
    auto defineWindow = [&](int window) {
        if (!reader.Has(1))
            return false;
        UINT32 offset = WindowOffset(reader.Byte());
        if (offset == kNoWindow)
            return false;
        // Defining a window also selects it, so the bytes that follow use it without a separate
        // change command.
        active = window;
        dynamic[active] = offset;
        return true;
    };
    auto defineExtended = [&]() {
        if (!reader.Has(2))
            return false;
        uint8_t high = reader.Byte();
        uint8_t low = reader.Byte();
        active = high >> 5;
        // The top three bits pick the window and the other thirteen count steps of 0x80 above
        // 0xFFFF: bytes 0x20 0x01 set window 1 to 0x10080. The definition is accepted, but a
        // character taken from such a window fails in emit.
        dynamic[active] = 0x10000 + 0x80 * ((UINT32(high & 0x1F) << 8) | low);
        return true;
    };
    auto quoteUnicode = [&]() {
        if (!reader.Has(2))
            return false;
        // Read into its own variable because the order in which two reads within one expression
        // run is not fixed, and the halves could swap.
        uint8_t high = reader.Byte();
        return emit(UINT32(high) << 8 | reader.Byte());
    };
    while (reader.Has(1)) {
        uint8_t b = reader.Byte();
        if (unicodeMode) {
            if (b >= 0xE0 && b <= 0xE7) {
                active = b - 0xE0;
                unicodeMode = false;
            } else if (b >= 0xE8 && b <= 0xEF) {
                if (!defineWindow(b - 0xE8))
                    return false;
                unicodeMode = false;
            } else if (b == 0xF0) {
                if (!quoteUnicode())
                    return false;
            } else if (b == 0xF1) {
                if (!defineExtended())
                    return false;
                unicodeMode = false;
            } else if (b == 0xF2) {
                return false;
            } else {
                if (!reader.Has(1))
                    return false;
                // Units are stored high byte first: 0x04 0x10 is U+0410. A unit whose high byte is
                // 0xE0 to 0xF2 would be taken for a command, so it has to come quoted.
                UINT32 code = UINT32(b) << 8 | reader.Byte();
                // In this mode the end of the text is two zero bytes; in single-byte mode it is
                // one.
                if (code == 0)
                    return true;
                if (!emit(code))
                    return false;
            }
            continue;
        }
        if (b == 0x00)
            return true;
        if (b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x7F)) {
            // The result can be ignored, as these values are neither zero nor above 0xFFFF.
            emit(b);
        } else if (b >= 0x80) {
            // With window 2 active at its initial 0x0400, byte 0x90 gives U+0410.
            if (!emit(dynamic[active] + (b - 0x80)))
                return false;
        } else if (b >= 0x01 && b <= 0x08) {
            if (!reader.Has(1))
                return false;
            uint8_t c = reader.Byte();
            // Quoting takes one character from a window and leaves the active one alone. Bytes
            // 0x05 0x14 read static window 4, 0x2000 + 0x14 = U+2014; 0x03 0x90 read dynamic
            // window 2, initially 0x0400, giving U+0410.
            UINT32 code = c < 0x80 ? kStaticWindows[b - 1] + c : dynamic[b - 1] + (c - 0x80);
            if (!emit(code))
                return false;
        } else if (b == 0x0B) {
            if (!defineExtended())
                return false;
        } else if (b == 0x0E) {
            if (!quoteUnicode())
                return false;
        } else if (b == 0x0F) {
            // The windows defined so far survive the change of mode.
            unicodeMode = true;
        } else if (b >= 0x10 && b <= 0x17) {
            active = b - 0x10;
        } else if (b >= 0x18 && b <= 0x1F) {
            if (!defineWindow(b - 0x18))
                return false;
        } else {
            return false;  // 0x0C is reserved
        }
    }
    return false;
}

// Low byte first, whatever the host's own byte order.
void PutWord(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void PutDword(std::vector<uint8_t>& out, uint32_t value) {
    PutWord(out, uint16_t(value));
    PutWord(out, uint16_t(value >> 16));
}

}  // namespace

EFI_STATUS DecodeStringBlocks(const uint8_t* blocks, size_t size,
                              std::vector<std::pair<uint16_t, std::u16string>>* out) {
    out->clear();
    // Needed because skipped ids leave no entry in out, so a position there cannot be worked out
    // from the id.
    std::map<uint32_t, size_t> index;  // id -> position in out
    Reader reader(blocks, size);
    uint32_t nextId = 1;
    auto add = [&](const std::u16string& text) {
        // The counter is wider than an id, so the step after 0xFFFF shows up as 0x10000 and is
        // refused here, not stored as id 0.
        if (nextId > 0xFFFF)
            return false;
        index[nextId] = out->size();
        out->emplace_back(uint16_t(nextId), text);
        nextId++;
        return true;
    };
    std::u16string text;
    while (reader.Has(1)) {
        size_t blockStart = reader.Position();
        uint8_t type = reader.Byte();
        switch (type) {
        case EFI_HII_SIBT_END:
            // The only successful way out; bytes after the END block are not looked at.
            return EFI_SUCCESS;
        case EFI_HII_SIBT_STRING_SCSU:
        case EFI_HII_SIBT_STRING_SCSU_FONT:
        case EFI_HII_SIBT_STRING_UCS2:
        case EFI_HII_SIBT_STRING_UCS2_FONT:
        case EFI_HII_SIBT_STRINGS_SCSU:
        case EFI_HII_SIBT_STRINGS_SCSU_FONT:
        case EFI_HII_SIBT_STRINGS_UCS2:
        case EFI_HII_SIBT_STRINGS_UCS2_FONT: {
            bool withFont = type == EFI_HII_SIBT_STRING_SCSU_FONT || type == EFI_HII_SIBT_STRING_UCS2_FONT ||
                            type == EFI_HII_SIBT_STRINGS_SCSU_FONT || type == EFI_HII_SIBT_STRINGS_UCS2_FONT;
            bool many = type == EFI_HII_SIBT_STRINGS_SCSU || type == EFI_HII_SIBT_STRINGS_SCSU_FONT ||
                        type == EFI_HII_SIBT_STRINGS_UCS2 || type == EFI_HII_SIBT_STRINGS_UCS2_FONT;
            // Depends on the numbering of the block types: among those handled by this case, the
            // UCS-2 forms come after all the SCSU forms.
            bool ucs2 = type >= EFI_HII_SIBT_STRING_UCS2;
            if (withFont) {
                if (!reader.Has(1))
                    return EFI_INVALID_PARAMETER;
                reader.Skip(1);  // font id: the host keeps no per-string fonts
            }
            uint32_t count = 1;
            if (many) {
                if (!reader.Has(2))
                    return EFI_INVALID_PARAMETER;
                count = reader.Word();
            }
            // The texts of one block take consecutive ids. A count of 0 is accepted and adds
            // nothing.
            for (uint32_t i = 0; i < count; i++) {
                if (!(ucs2 ? ReadUcs2(reader, &text) : ReadScsu(reader, &text)) || !add(text))
                    return EFI_INVALID_PARAMETER;
            }
            break;
        }
        case EFI_HII_SIBT_DUPLICATE: {
            if (!reader.Has(2))
                return EFI_INVALID_PARAMETER;
            auto found = index.find(reader.Word());
            if (found == index.end())
                return EFI_INVALID_PARAMETER;
            // Copied first because the source lives in the vector that add is about to grow.
            std::u16string copy = (*out)[found->second].second;
            if (!add(copy))
                return EFI_INVALID_PARAMETER;
            break;
        }
        case EFI_HII_SIBT_SKIP2:
            if (!reader.Has(2))
                return EFI_INVALID_PARAMETER;
            // Skipped ids stay undefined, so a duplicate block naming one fails. After id 4, a
            // skip of 3 makes the next string id 8.
            nextId += reader.Word();
            break;
        case EFI_HII_SIBT_SKIP1:
            if (!reader.Has(1))
                return EFI_INVALID_PARAMETER;
            nextId += reader.Byte();
            break;
        case EFI_HII_SIBT_EXT1:
        case EFI_HII_SIBT_EXT2:
        case EFI_HII_SIBT_EXT4: {
            size_t fieldSize = type == EFI_HII_SIBT_EXT1 ? 1 : type == EFI_HII_SIBT_EXT2 ? 2 : 4;
            if (!reader.Has(1 + fieldSize))
                return EFI_INVALID_PARAMETER;
            reader.Skip(1);  // BlockType2: a FONT block or one we do not know; none assigns an id
            uint64_t length = fieldSize == 1 ? reader.Byte() : fieldSize == 2 ? reader.Word() : reader.Dword();
            size_t consumed = reader.Position() - blockStart;
            // The length counts from the block's type byte. An EXT2 block has used 4 bytes by now,
            // so a length of 10 skips 6 more, and one below 4 is refused before the subtraction
            // could wrap.
            if (length < consumed || !reader.Has(size_t(length - consumed)))
                return EFI_INVALID_PARAMETER;
            reader.Skip(size_t(length - consumed));
            break;
        }
        default:
            return EFI_INVALID_PARAMETER;
        }
    }
    return EFI_INVALID_PARAMETER;  // no END block
}

std::vector<uint8_t> EncodeStringPackage(const HiiStringPackage& package) {
    std::vector<uint8_t> blocks;
    uint32_t current = 1;
    for (const auto& [id, text] : package.strings) {
        // The map runs in rising id order. With ids 1 and 5, current is 2 after the first string,
        // so a skip of 3 is written before the second.
        uint32_t gap = id - current;
        while (gap > 0) {
            uint32_t step = gap > 0xFFFF ? 0xFFFF : gap;
            // SKIP1 carries a one-byte count and SKIP2 a two-byte one: a gap of 300 is written as
            // SKIP2 with bytes 0x2C 0x01.
            if (step < 0x100) {
                blocks.push_back(EFI_HII_SIBT_SKIP1);
                blocks.push_back(uint8_t(step));
            } else {
                blocks.push_back(EFI_HII_SIBT_SKIP2);
                PutWord(blocks, uint16_t(step));
            }
            gap -= step;
        }
        blocks.push_back(EFI_HII_SIBT_STRING_UCS2);
        for (char16_t c : text)
            PutWord(blocks, c);
        PutWord(blocks, 0);
        current = uint32_t(id) + 1;
    }
    blocks.push_back(EFI_HII_SIBT_END);

    std::vector<uint8_t> out;
    // The writes below put 46 bytes before the language, so kHiiStringPackageFixedSize has to
    // agree with them; the last byte added is the language's terminator.
    uint32_t headerSize = uint32_t(kHiiStringPackageFixedSize + package.language.size() + 1);
    EFI_HII_PACKAGE_HEADER header;
    header.Set(uint32_t(headerSize + blocks.size()), EFI_HII_PACKAGE_STRINGS);
    PutDword(out, header.LengthAndType);
    PutDword(out, headerSize);
    // The header size and the offset of the string blocks are the same number, because the blocks
    // follow the header directly.
    PutDword(out, headerSize);
    for (CHAR16 c : package.languageWindow)
        PutWord(out, c);
    PutWord(out, package.languageName);
    out.insert(out.end(), package.language.begin(), package.language.end());
    out.push_back(0);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

}  // namespace host
