/*
 * Expands printf-style formats into UCS-2 or ASCII text through one set of templates. Format walks
 * the format string, collects flags, width and precision in a Spec, takes the argument from the
 * list and hands it to PutText, PutNumber or PutGuid, which emit through a Writer. The Writer goes
 * on counting characters it has no room for, so the same walk can measure or write; FormatPool
 * runs it once for each. The variadic functions at the end start and end the va_list around this.
 */
#include "platform/lib/print.h"

#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

namespace {

struct StatusText {
    EFI_STATUS Status;
    const CHAR8* Text;
};

// StatusName takes the first match, and a code without a row here makes %r fall back to hex.
constexpr StatusText kStatusTexts[] = {
    {EFI_SUCCESS, "Success"},
    {EFI_LOAD_ERROR, "Load Error"},
    {EFI_INVALID_PARAMETER, "Invalid Parameter"},
    {EFI_UNSUPPORTED, "Unsupported"},
    {EFI_BAD_BUFFER_SIZE, "Bad Buffer Size"},
    {EFI_BUFFER_TOO_SMALL, "Buffer Too Small"},
    {EFI_NOT_READY, "Not Ready"},
    {EFI_DEVICE_ERROR, "Device Error"},
    {EFI_WRITE_PROTECTED, "Write Protected"},
    {EFI_OUT_OF_RESOURCES, "Out of Resources"},
    {EFI_VOLUME_CORRUPTED, "Volume Corrupt"},
    {EFI_VOLUME_FULL, "Volume Full"},
    {EFI_NO_MEDIA, "No Media"},
    {EFI_MEDIA_CHANGED, "Media Changed"},
    {EFI_NOT_FOUND, "Not Found"},
    {EFI_ACCESS_DENIED, "Access Denied"},
    {EFI_NO_RESPONSE, "No Response"},
    {EFI_NO_MAPPING, "No Mapping"},
    {EFI_TIMEOUT, "Time Out"},
    {EFI_NOT_STARTED, "Not Started"},
    {EFI_ALREADY_STARTED, "Already Started"},
    {EFI_ABORTED, "Aborted"},
    {EFI_ICMP_ERROR, "ICMP Error"},
    {EFI_TFTP_ERROR, "TFTP Error"},
    {EFI_PROTOCOL_ERROR, "Protocol Error"},
    {EFI_INCOMPATIBLE_VERSION, "Incompatible Version"},
    {EFI_SECURITY_VIOLATION, "Security Violation"},
    {EFI_CRC_ERROR, "CRC Error"},
    {EFI_END_OF_MEDIA, "End of Media"},
    {EFI_END_OF_FILE, "End of File"},
    {EFI_INVALID_LANGUAGE, "Invalid Language"},
    {EFI_COMPROMISED_DATA, "Compromised Data"},
    {EFI_WARN_UNKNOWN_GLYPH, "Warning Unknown Glyph"},
    {EFI_WARN_DELETE_FAILURE, "Warning Delete Failure"},
    {EFI_WARN_WRITE_FAILURE, "Warning Write Failure"},
    {EFI_WARN_BUFFER_TOO_SMALL, "Warning Buffer Too Small"},
    {EFI_WARN_STALE_DATA, "Warning Stale Data"},
};

// va_list is an array on one ABI and a pointer on the other; wrapping it lets helpers take
// arguments from the caller's list on both.
struct Arguments {
    va_list List;
};

template <TextChar C>
class Writer {
public:
    // A null buffer forces the capacity to 0, so the Writer then only measures.
    Writer(C* buffer, UINTN capacity) : mBuffer(buffer), mCapacity(buffer ? capacity : 0) {}

    // Storing stops one short of the capacity to keep a place for the terminator, while mCount
    // rises regardless. In one-byte output a code above 0x7F becomes '?'.
    VOID Put(UINT32 code) {
        if (mCount + 1 < mCapacity)
            mBuffer[mCount] = (sizeof(C) == 1 && code > 0x7F) ? C('?') : C(code);
        mCount++;
    }
    // Pads arithmetically: only what fits is written, the rest is counted.
    VOID Repeat(UINT32 code, INTN times) {
        if (times <= 0)
            return;
        const UINTN room = mCount + 1 < mCapacity ? mCapacity - 1 - mCount : 0;
        const UINTN written = UINTN(times) < room ? UINTN(times) : room;
        for (UINTN i = 0; i < written; i++)
            mBuffer[mCount + i] = C(code);
        // If the sum wraps, the count is set to the largest UINTN less one, so that adding one for
        // the terminator does not wrap to 0.
        mCount = mCount + UINTN(times) < mCount ? ~UINTN(0) - 1 : mCount + UINTN(times);
    }
    // Ends the text at the count or in the last slot, whichever comes first. With capacity 4,
    // "abcdef" is stored as "abc" and the result is 6.
    UINTN Finish() {
        if (mCapacity)
            mBuffer[mCount < mCapacity ? mCount : mCapacity - 1] = 0;
        return mCount;
    }

private:
    C* mBuffer;
    UINTN mCapacity;
    UINTN mCount = 0;
};

// Widths and precisions are cut to this, however many digits the format gives: a field
// never needs more, and the length of a whole text stays far from overflowing.
constexpr INTN kMaxFieldWidth = 0xFFFF;

// Reads the decimal digits at `p`, saturating at kMaxFieldWidth; returns past them.
template <TextChar F>
const F* ParseFieldNumber(const F* p, INTN* out) {
    INTN value = 0;
    // The test comes before the multiplication, so the value cannot pass the limit: 6553 followed
    // by 5 gives 65535, while 6553 followed by 6 exceeds (65535 - 6) / 10 = 6552 and saturates.
    for (; *p >= '0' && *p <= '9'; p++)
        value = value > (kMaxFieldWidth - (*p - '0')) / 10 ? kMaxFieldWidth : value * 10 + (*p - '0');
    *out = value;
    return p;
}

// Precision -1 means none was given, which differs from 0: a precision of 0 prints a string as
// empty and the number zero without digits.
struct Spec {
    bool LeftAlign = false;
    bool ZeroPad = false;
    bool Plus = false;
    bool Space = false;
    bool Alternate = false;
    INTN Width = 0;
    INTN Precision = -1;
};

template <TextChar C, TextChar S>
VOID PutText(Writer<C>& out, const Spec& spec, const S* text) {
    // The replacement text obeys the same width and precision, so "%.3s" with null prints "(nu".
    if (!text)
        return PutText(out, spec, "(null)");
    UINTN length = spec.Precision >= 0 ? StringLengthBounded(text, UINTN(spec.Precision)) : StringLength(text);
    // Negative when the text is wider than the field; Repeat then does nothing, so a width never
    // cuts text.
    INTN pad = spec.Width - INTN(length);
    if (!spec.LeftAlign)
        out.Repeat(' ', pad);
    for (UINTN i = 0; i < length; i++)
        out.Put(CharCode(text[i]));
    if (spec.LeftAlign)
        out.Repeat(' ', pad);
}

// Emits padding, sign, prefix, zeros and digits in that order. For "%06d" and -42 there are 2
// digits and a sign, so the pad is 3 and the result "-00042"; for "%6.4d" and 42 two precision
// zeros leave a pad of 2 and give "  0042".
template <TextChar C>
VOID PutNumber(Writer<C>& out, const Spec& spec, UINT64 magnitude, bool negative, UINT32 base, bool upper,
               const CHAR8* prefix) {
    // Digits are collected lowest first and printed from the end. The longest case, a 64-bit value
    // in base 10, needs 20.
    CHAR8 digits[24];
    UINTN count = 0;
    const CHAR8* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (UINT64 v = magnitude; v; v /= base)
        digits[count++] = set[v % base];
    // The loop above yields nothing for zero, so its one digit is added here unless the precision
    // is 0.
    if (count == 0 && spec.Precision != 0)
        digits[count++] = '0';
    INTN precisionZeros = spec.Precision > INTN(count) ? spec.Precision - INTN(count) : 0;
    CHAR8 sign = negative ? '-' : spec.Plus ? '+' : spec.Space ? ' ' : 0;
    UINTN prefixLength = StringLength(prefix);
    INTN total = INTN(count) + precisionZeros + (sign ? 1 : 0) + INTN(prefixLength);
    INTN pad = spec.Width - total;
    // Left alignment or an explicit precision switches zero padding off; the pad is then made of
    // spaces.
    bool zeroPad = spec.ZeroPad && !spec.LeftAlign && spec.Precision < 0;
    if (!spec.LeftAlign && !zeroPad)
        out.Repeat(' ', pad);
    if (sign)
        out.Put(UINT32(sign));
    for (UINTN i = 0; i < prefixLength; i++)
        out.Put(UINT32(prefix[i]));
    if (zeroPad)
        out.Repeat('0', pad);
    out.Repeat('0', precisionZeros);
    while (count)
        out.Put(UINT32(digits[--count]));
    if (spec.LeftAlign)
        out.Repeat(' ', pad);
}

template <TextChar C>
VOID PutGuid(Writer<C>& out, const Spec& spec, const EFI_GUID* guid) {
    if (!guid)
        return PutText(out, spec, "(null)");
    // 32 hex digits, 4 dashes and the terminator.
    CHAR8 text[37];
    const UINT8* tail = guid->Data4;
    UINTN n = 0;
    auto hex = [&](UINT64 value, int digits) {
        for (int i = digits - 1; i >= 0; i--)
            text[n++] = "0123456789abcdef"[(value >> (4 * i)) & 0xF];
    };
    hex(guid->Data1, 8);
    text[n++] = '-';
    hex(guid->Data2, 4);
    text[n++] = '-';
    hex(guid->Data3, 4);
    text[n++] = '-';
    // The first two bytes of Data4 form a group of their own; the other six follow the last dash.
    // Bytes are printed in storage order, unlike the three integer fields before them.
    hex(tail[0], 2);
    hex(tail[1], 2);
    text[n++] = '-';
    for (int i = 2; i < 8; i++)
        hex(tail[i], 2);
    text[n] = 0;
    // The precision is dropped so that it cannot cut the GUID; width and alignment still apply.
    Spec plain = spec;
    plain.Precision = -1;
    PutText(out, plain, text);
}

template <TextChar C, TextChar F>
UINTN Format(C* buffer, UINTN capacity, const F* format, Arguments& args) {
    Writer<C> out(buffer, capacity);
    if (!format)
        return out.Finish();
    for (const F* p = format; *p; p++) {
        if (*p != '%') {
            out.Put(CharCode(*p));
            continue;
        }
        // Keeps the position of the '%' so that an unknown conversion can be printed back whole.
        const F* start = p++;
        Spec spec;
        for (;; p++) {
            if (*p == '-')
                spec.LeftAlign = true;
            else if (*p == '0')
                spec.ZeroPad = true;
            else if (*p == '+')
                spec.Plus = true;
            else if (*p == ' ')
                spec.Space = true;
            else if (*p == '#')
                spec.Alternate = true;
            else
                break;
        }
        if (*p == '*') {
            // The arguments are consumed in the order width, precision, value. Holding the width
            // in 64 bits lets even the smallest int be negated without overflow.
            INT64 width = va_arg(args.List, int);
            if (width < 0) {
                spec.LeftAlign = true;
                width = -width;
            }
            spec.Width = width < kMaxFieldWidth ? INTN(width) : kMaxFieldWidth;
            p++;
        } else {
            p = ParseFieldNumber(p, &spec.Width);
        }
        if (*p == '.') {
            p++;
            spec.Precision = 0;
            if (*p == '*') {
                int precision = va_arg(args.List, int);
                // A negative precision from the arguments counts as none given, whereas a bare '.'
                // leaves it at 0.
                spec.Precision = precision < 0 ? -1 : precision < kMaxFieldWidth ? precision : kMaxFieldWidth;
                p++;
            } else {
                p = ParseFieldNumber(p, &spec.Precision);
            }
        }
        bool wide = false;
        // 'h' is skipped without effect: short arguments arrive promoted to int and are printed as
        // that int, not narrowed again.
        for (;; p++) {
            if (*p == 'l' || *p == 'z' || *p == 'j' || *p == 't')
                wide = true;
            else if (*p != 'h')
                break;
        }
        switch (*p) {
        case 'd':
        case 'i': {
            INT64 value = wide ? va_arg(args.List, INT64) : INT64(va_arg(args.List, int));
            // Negating in unsigned arithmetic also works for the smallest INT64, whose magnitude
            // of 2^63 does not fit in an INT64.
            UINT64 magnitude = value < 0 ? UINT64(0) - UINT64(value) : UINT64(value);
            PutNumber(out, spec, magnitude, value < 0, 10, false, "");
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            UINT64 value = wide ? va_arg(args.List, UINT64) : UINT64(va_arg(args.List, unsigned int));
            Spec unsignedSpec = spec;
            // '+' and ' ' concern signed conversions only. Likewise the "0x" prefix below is left
            // out for a value of 0, even with '#'.
            unsignedSpec.Plus = unsignedSpec.Space = false;
            if (*p == 'u')
                PutNumber(out, unsignedSpec, value, false, 10, false, "");
            else
                PutNumber(out, unsignedSpec, value, false, 16, *p == 'X',
                          spec.Alternate && value ? (*p == 'X' ? "0X" : "0x") : "");
            break;
        }
        case 'p': {
            // Only width and alignment are taken over. The fixed precision gives 16 digits, so a
            // pointer takes 18 characters with its prefix.
            Spec pointer;
            pointer.Width = spec.Width;
            pointer.LeftAlign = spec.LeftAlign;
            pointer.Precision = 16;
            PutNumber(out, pointer, UINT64(UINTN(va_arg(args.List, VOID*))), false, 16, false, "0x");
            break;
        }
        case 'c': {
            UINT32 code = UINT32(va_arg(args.List, int)) & 0xFFFF;
            CHAR16 text[2] = {CHAR16(code), 0};
            // Without this, "%.0c" would print nothing.
            spec.Precision = -1;
            if (code == 0) {
                // A NUL character still takes its place, as in C.
                if (!spec.LeftAlign)
                    out.Repeat(' ', spec.Width - 1);
                out.Put(0);
                if (spec.LeftAlign)
                    out.Repeat(' ', spec.Width - 1);
            } else {
                PutText(out, spec, text);
            }
            break;
        }
        case 's':
            // %s takes a CHAR16 string and %a a CHAR8 string whichever type the output has;
            // passing the other kind would misread the memory.
            PutText(out, spec, va_arg(args.List, const CHAR16*));
            break;
        case 'a':
            PutText(out, spec, va_arg(args.List, const CHAR8*));
            break;
        case 'g':
            PutGuid(out, spec, va_arg(args.List, const EFI_GUID*));
            break;
        case 'r': {
            EFI_STATUS status = va_arg(args.List, EFI_STATUS);
            const CHAR8* name = StatusName(status);
            if (name) {
                PutText(out, spec, name);
            } else {
                // Zero padding and precision are not carried over, so an unknown code prints as
                // "0x" and its upper-case digits without leading zeros.
                Spec hexSpec;
                hexSpec.Width = spec.Width;
                hexSpec.LeftAlign = spec.LeftAlign;
                PutNumber(out, hexSpec, status, false, 16, true, "0x");
            }
            break;
        }
        case '%':
            out.Put('%');
            break;
        default:
            // Not a conversion: print it as it stands (a lone '%' at the end included).
            for (const F* q = start; q <= p && *q; q++)
                out.Put(CharCode(*q));
            // The loop's own p++ must land on the terminator again; without this step it would
            // walk past the end of the format.
            if (!*p)
                p--;
            break;
        }
    }
    return out.Finish();
}

// Measures with no buffer, then writes into a pool block of exactly that length plus the
// terminator. Each pass reads its own copy of the list, since the first uses its copy up. Strings
// passed as arguments must not change between the passes, or the text could be cut.
template <TextChar C>
C* FormatPool(const C* format, va_list arguments) {
    if (!format)
        return nullptr;
    Arguments measure;
    va_copy(measure.List, arguments);
    UINTN length = Format(static_cast<C*>(nullptr), 0, format, measure);
    va_end(measure.List);
    C* text = static_cast<C*>(AllocateBuffer((length + 1) * sizeof(C)));
    if (!text)
        return nullptr;
    Arguments write;
    va_copy(write.List, arguments);
    (void)Format(text, length + 1, format, write);
    va_end(write.List);
    return text;
}

template <TextChar C>
UINTN FormatInto(C* buffer, UINTN capacity, const C* format, va_list arguments) {
    // Working on a copy leaves the caller's list unread, so the caller can still use it and must
    // end it itself.
    Arguments args;
    va_copy(args.List, arguments);
    UINTN length = Format(buffer, capacity, format, args);
    va_end(args.List);
    return length;
}

}  // namespace

const CHAR8* StatusName(EFI_STATUS status) {
    for (const StatusText& entry : kStatusTexts)
        if (entry.Status == status)
            return entry.Text;
    return nullptr;
}

UINTN FormatStringV(CHAR16* buffer, UINTN capacity, const CHAR16* format, va_list arguments) {
    return FormatInto(buffer, capacity, format, arguments);
}
UINTN FormatStringV(CHAR8* buffer, UINTN capacity, const CHAR8* format, va_list arguments) {
    return FormatInto(buffer, capacity, format, arguments);
}

UINTN FormatString(CHAR16* buffer, UINTN capacity, const CHAR16* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    UINTN length = FormatStringV(buffer, capacity, format, arguments);
    va_end(arguments);
    return length;
}

UINTN FormatString(CHAR8* buffer, UINTN capacity, const CHAR8* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    UINTN length = FormatStringV(buffer, capacity, format, arguments);
    va_end(arguments);
    return length;
}

CHAR16* FormatPoolString(const CHAR16* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    CHAR16* text = FormatPool(format, arguments);
    va_end(arguments);
    return text;
}

CHAR8* FormatPoolString(const CHAR8* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    CHAR8* text = FormatPool(format, arguments);
    va_end(arguments);
    return text;
}

// The 10 bytes hold 5 characters, so 7 gives "07" and 2024 fits, but 12345 is cut to "1234".
CHAR16* FormatTwoDigits(UINTN value, CHAR16* buffer) {
    FormatString(buffer, 10 / sizeof(CHAR16), value < 10 ? u"0%lu" : u"%lu", UINT64(value));
    return buffer;
}

// The division rounds down, so an odd last byte stays unused: 9 bytes count as 4 characters. The
// result is still in characters, not bytes.
UINTN FormatWideString(CHAR16* buffer, UINTN size, const CHAR16* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    UINTN length = FormatStringV(buffer, size / sizeof(CHAR16), format, arguments);
    va_end(arguments);
    return length;
}
