// Word wrapping of text for the text screen: paragraphs end at CR LF, LF or CR; lines break
// at the last blank that fits, or hard when a word is wider than the line, and each line
// starts again with the colour sequence the previous line left active.
#include "boot/text/text_screen.h"

#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "platform/lib/strings.h"

namespace {

constexpr CHAR16 kEscape = 0x1B;
constexpr UINTN kCarryLength = 12;  // characters of the carry buffer, terminator included

bool StartsColorEscape(const CHAR16* text) { return text[0] == kEscape && text[1] == u'['; }

}  // namespace

VOID CarryLastColorEscape(const CHAR16* line, CHAR16* carry) {
    for (const CHAR16* p = line; *p; p++) {
        if (!StartsColorEscape(p))
            continue;
        UINT8 intensity, foreground, background;
        UINT64 close = ParseColorEscape(p, &intensity, &foreground, &background);
        if (close == 0 || close + 1 >= kCarryLength)
            continue;
        ZeroBytes(carry, kCarryLength * sizeof(CHAR16));
        MoveBytes(carry, p, UINTN(close + 1) * sizeof(CHAR16));
    }
}

CHAR16* WrapTextToWidth(const CHAR16* text, UINTN width, UINTN* outLineCount) {
    if (outLineCount)
        *outLineCount = 0;
    if (!text)
        return nullptr;
    PoolPtr<CHAR16> ownedCopy(DuplicateWideString(text));
    auto ownedCarry = PoolPtr<CHAR16>::AllocateZeroed(kCarryLength);
    UINTN length = StringLength(text);
    // Every line takes at least one character of a paragraph, so there are at most
    // length + 1 lines, each with room for a carried sequence and its LF.
    UINTN capacity = length + (length + 1) * kCarryLength + 1;
    auto ownedResult = PoolPtr<CHAR16>::AllocateZeroed(capacity);
    if (!ownedCopy || !ownedCarry || !ownedResult)
        return nullptr;
    CHAR16* copy = ownedCopy.Get();
    CHAR16* carry = ownedCarry.Get();
    CHAR16* result = ownedResult.Get();

    UINTN used = 0;
    UINTN lines = 0;
    UINTN start = 0;
    while (start < length) {
        UINTN end = start;
        while (copy[end] && copy[end] != u'\r' && copy[end] != u'\n')
            end++;
        UINTN next = end;
        if (copy[end] == u'\r' && copy[end + 1] == u'\n')
            next = end + 2;
        else if (copy[end])
            next = end + 1;
        copy[end] = 0;

        UINTN position = start;
        do {
            CHAR16* rest = copy + position;
            UINTN restLength = end - position;
            UINTN take = restLength, skip = 0;
            if (GetTextCellWidth(rest) > width) {
                UINTN fits = GetCharsFittingWidth(rest, width);
                take = 0;
                for (UINTN i = fits > 0 ? fits - 1 : 0; i >= 1; i--) {
                    if (rest[i] == u' ') {
                        take = i;
                        skip = 1;  // the blank itself is dropped
                        break;
                    }
                }
                if (take == 0)
                    take = fits > 0 ? fits : 1;
            }
            if (carry[0] && !StartsColorEscape(rest)) {
                for (UINTN i = 0; carry[i]; i++)
                    result[used++] = carry[i];
            }
            CHAR16* lineStart = result + used;
            MoveBytes(lineStart, rest, take * sizeof(CHAR16));
            used += take;
            result[used] = 0;
            CarryLastColorEscape(lineStart, carry);
            result[used++] = u'\n';
            lines++;
            position += take + skip;
        } while (position < end);
        start = next;
    }
    result[used] = 0;
    if (outLineCount)
        *outLineCount = lines;
    return ownedResult.Release();
}
