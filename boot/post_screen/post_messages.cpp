// The POST message area on the text screen (POST-manager slots 1 and 2), and the version
// line rewritten with another driver's version numbers.
#include "boot/language_table.h"
#include "boot/road/post_hot_keys.h"
#include "boot/post_screen/post_screen.h"
#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "platform/lib/strings.h"

namespace {

constexpr UINT8 kBlank = kBlankAttribute;
constexpr EFI_STRING_ID kVersionLineId = 4;

// Another driver's version service; only the function at offset 0x18 is used.
struct VERSION_STRING_PROTOCOL {
    VOID* Reserved[3];
    EFI_STATUS(EFIAPI* GetVersionText)(UINTN id, CHAR8** outText, UINT8* outByte);
};
static_assert(offsetof(VERSION_STRING_PROTOCOL, GetVersionText) == 0x18);

UINTN CellIndex(UINT64 column, UINT64 row) { return UINTN(row * gTextScreenColumns + column); }

// The last row of the message area that lies on the screen.
UINT64 AreaBottom() { return gPostMessageBottom < gTextScreenRows ? gPostMessageBottom : gTextScreenRows - 1; }
UINT64 AreaRight() { return gPostMessageRight < gTextScreenColumns ? gPostMessageRight : gTextScreenColumns; }

bool IsHexDigit(CHAR16 c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Where a version line holds "D.DD.DDDD" and, after it, a four-digit year: the character
// positions the returned text's digits replace. False when the line has no such shape.
bool FindVersionPositions(const CHAR16* line, UINTN length, UINTN positions[11]) {
    for (UINTN i = 0; i + 9 <= length; i++) {
        const CHAR16* p = line + i;
        if (!(IsHexDigit(p[0]) && p[1] == '.' && IsHexDigit(p[2]) && IsHexDigit(p[3]) && p[4] == '.' &&
              IsHexDigit(p[5]) && IsHexDigit(p[6]) && IsHexDigit(p[7]) && IsHexDigit(p[8])))
            continue;
        if (i > 0 && IsHexDigit(line[i - 1]))
            continue;
        const UINTN version[7] = {i, i + 2, i + 3, i + 5, i + 6, i + 7, i + 8};
        for (UINTN k = 0; k < 7; k++)
            positions[k] = version[k];
        for (UINTN y = i + 9; y + 4 <= length; y++) {
            if (IsHexDigit(line[y]) && IsHexDigit(line[y + 1]) && IsHexDigit(line[y + 2]) &&
                IsHexDigit(line[y + 3]) && !IsHexDigit(line[y - 1]) && (y + 4 == length || !IsHexDigit(line[y + 4]))) {
                for (UINTN k = 0; k < 4; k++)
                    positions[7 + k] = y + k;
                return true;
            }
        }
        return false;
    }
    return false;
}

}  // namespace

UINT64 gPostMessageLeft = 0;
UINT64 gPostMessageTop = 0;
UINT64 gPostMessageBottom = 31;
UINT64 gPostMessageRight = 100;
UINT64 gPostMessageRow = 0;
UINT64 gPostMessageColumn = 0;
UINT8 gPostMessageAttribute = 0;
UINT8 gPostMessageAreaOpen = 0;

namespace {

// The message area over the first `columns` x `rows` cells of the text screen, nothing
// written in it yet.
VOID SetPostMessageArea(UINT64 columns, UINT64 rows) {
    gPostMessageLeft = 0;
    gPostMessageTop = 0;
    gPostMessageBottom = rows;
    gPostMessageRight = columns;
    gPostMessageRow = 0;
    gPostMessageColumn = 0;
    gPostMessageAttribute = 0;
}

}  // namespace

// The message area's start values: the whole 100-by-31 text screen, closed.
VOID ResetPostMessages() {
    SetPostMessageArea(100, 31);
    gPostMessageAreaOpen = 0;
}

EFI_STATUS InitPostMessageAreaHook() {
    SetPostMessageArea(80, 24);
    return HandleOsIndicationsBootToUi();
}

EFI_STATUS DisplayPostMessage(const CHAR16* text, UINTN areaMode) {
    if (!text || !gActiveTextScreen)
        return EFI_SUCCESS;
    CHAR16* copy = DuplicateWideString(text);
    if (!copy)
        return EFI_OUT_OF_RESOURCES;
    const bool area = areaMode != 0;
    if (area && gPostMessageRow > gPostMessageBottom) {
        ScrollPostMessageArea();
        gPostMessageRow = gPostMessageBottom;
        gPostMessageColumn = gPostMessageLeft;
    }
    UINT64 start = gPostMessageColumn;
    UINT64 offset = 0;
    const UINT64 limit = area ? AreaRight() : gTextScreenColumns;
    CHAR16* piece = copy;
    for (;;) {
        UINTN length = 0;
        while (piece[length] && piece[length] != '\n' && piece[length] != '\r')
            length++;
        const CHAR16 ending = piece[length];
        piece[length] = 0;
        UINTN fit = limit > start ? GetCharsFittingWidth(piece, UINTN(limit - start)) : 0;
        // A row that holds nothing of the piece still takes one character, so a glyph wider
        // than the area cannot stall the loop.
        if (fit == 0 && start == 0 && length > 0)
            fit = 1;
        if (area && gPostMessageRow + offset >= gTextScreenRows) {
            ScrollPostMessageArea();
            gPostMessageRow = gTextScreenRows - offset - 1;
        }
        const bool cut = length > fit;
        CHAR16 kept = 0;
        if (cut) {
            kept = piece[fit];
            piece[fit] = 0;
        }
        DrawTextAt(UINTN(start), UINTN(gPostMessageRow + offset), piece, gPostMessageAttribute);
        gPostMessageColumn = start + (cut ? fit : length);
        if (cut) {
            piece[fit] = kept;
            piece[length] = ending;
            piece += fit;
            start = 0;
            gPostMessageColumn = 0;
            offset++;
            continue;
        }
        if (ending == 0)
            break;
        piece += length + 1;
        if (ending == '\r' && *piece == '\n')
            piece++;
        else if (ending == '\r') {
            start = 0;
            gPostMessageColumn = 0;
            continue;  // a lone CR overwrites the same row
        }
        start = 0;
        gPostMessageColumn = 0;
        offset++;
    }
    FreeBuffer(copy);

    if (gPostMessageAreaOpen) {
        UINT64 last = gPostMessageRow + offset;
        MarkTextRowsDirty(gPostMessageTop, last < gTextScreenRows ? last : gTextScreenRows - 1);
        FlushTextScreen();
    }
    if (area) {
        gPostMessageColumn = gPostMessageLeft;
        gPostMessageRow = gPostMessageRow + offset + 1;
        if (gPostMessageRow > gTextScreenRows)
            gPostMessageRow = gTextScreenRows;
    } else {
        if (gPostMessageColumn > gTextScreenColumns)
            gPostMessageColumn %= gTextScreenColumns;
        gPostMessageRow += offset;
        if (gPostMessageRow > gPostMessageBottom) {
            ScrollPostMessageArea();
            gPostMessageRow = gPostMessageBottom;
        }
    }
    return EFI_SUCCESS;
}

VOID ScrollPostMessageArea() {
    const UINT64 bottom = AreaBottom();
    const UINT64 right = AreaRight();
    if (!gActiveTextScreen || gPostMessageTop >= bottom || gPostMessageLeft >= right)
        return;
    for (UINT64 row = gPostMessageTop; row < bottom; row++) {
        const UINTN to = CellIndex(gPostMessageLeft, row);
        const UINTN from = CellIndex(gPostMessageLeft, row + 1);
        const UINTN count = UINTN(right - gPostMessageLeft);
        MoveBytes(&gActiveTextScreen->Attributes[to], &gActiveTextScreen->Attributes[from], count);
        MoveBytes(&gActiveTextScreen->Characters[to], &gActiveTextScreen->Characters[from], count * sizeof(CHAR16));
    }
    for (UINT64 column = gPostMessageLeft; column < right; column++)
        gActiveTextScreen->Characters[CellIndex(column, bottom)] = u' ';
}

VOID ReflowPostMessages(UINT64 newColumns) {
    const UINT64 oldColumns = gTextScreenColumns;
    if (!gActiveTextScreen || newColumns == 0 || newColumns >= oldColumns)
        return;
    const UINT64 rows = gPostMessageRow < gTextScreenRows ? gPostMessageRow : gTextScreenRows;
    for (UINT64 row = 0; row < rows; row++) {
        // A row's new place never lies after its old one, so copying forward is safe.
        const UINTN to = UINTN(row * newColumns);
        const UINTN from = UINTN(row * oldColumns);
        MoveBytes(&gActiveTextScreen->Attributes[to], &gActiveTextScreen->Attributes[from], UINTN(newColumns));
        MoveBytes(&gActiveTextScreen->Characters[to], &gActiveTextScreen->Characters[from],
                  UINTN(newColumns) * sizeof(CHAR16));
    }
    const UINTN first = UINTN(rows * newColumns);
    const UINTN count = UINTN(rows * (oldColumns - newColumns));
    for (UINTN i = first; i < first + count && i < kTextScreenCells; i++)
        gActiveTextScreen->Characters[i] = u' ';
}

VOID OpenPostMessageArea(UINT64 firstRow) {
    if (!gActiveTextScreen)
        return;
    if (firstRow >= gTextScreenRows)
        firstRow = gTextScreenRows - 1;
    if (!gPostMessageAreaOpen) {
        const UINT64 lastWritten = gPostMessageRow < gTextScreenRows ? gPostMessageRow : gTextScreenRows - 1;
        if (firstRow > gPostMessageTop && lastWritten >= gPostMessageTop) {
            UINT64 sourceTop = gPostMessageTop;
            const UINT64 room = gTextScreenRows - firstRow;
            if (lastWritten - sourceTop + 1 > room)
                sourceTop = lastWritten + 1 - room;  // only the last rows that fit move
            const UINT64 distance = firstRow - sourceTop;
            const UINTN first = CellIndex(0, sourceTop);
            const UINTN end = CellIndex(0, lastWritten + 1);
            for (UINTN cell = end; cell-- > first;) {
                const UINTN target = cell + UINTN(distance * gTextScreenColumns);
                if (target < kTextScreenCells) {
                    gActiveTextScreen->Attributes[target] = gActiveTextScreen->Attributes[cell];
                    gActiveTextScreen->Characters[target] = gActiveTextScreen->Characters[cell];
                }
                gActiveTextScreen->Attributes[cell] = kBlank;
                gActiveTextScreen->Characters[cell] = u' ';
            }
            gPostMessageRow += distance;
            if (gPostMessageRow > gTextScreenRows)
                gPostMessageRow = gTextScreenRows;
        }
        if (firstRow > gPostMessageRow)
            gPostMessageRow = firstRow;
        gPostMessageTop = firstRow;
        // The bottom is the area's last row: on a screen of n rows, row n - 1.
        if (gPostMessageBottom > gTextScreenRows - 1)
            gPostMessageBottom = gTextScreenRows - 1;
        if (gPostMessageRight > gTextScreenColumns)
            gPostMessageRight = gTextScreenColumns;
        gPostMessageAreaOpen = 1;
    }
    if (gPostMessageTop < gPostMessageRow) {
        MarkTextRowsDirty(gPostMessageTop, gPostMessageRow - 1);
        FlushTextScreen();
    }
}

VOID UpdateVersionStringInAllLanguages() {
    for (UINT64 i = 0; i < gLanguageCount && gLanguageTable; i++) {
        const CHAR16* language = gLanguageTable[i].WideCode;
        const PoolPtr<CHAR16> lineOwner = GetHiiString(gHiiHandle, kVersionLineId, language);
        CHAR16* line = lineOwner.Get();
        if (!line)
            return;
        VERSION_STRING_PROTOCOL* service = nullptr;
        CHAR8* digits = nullptr;
        UINT8 byte = 0;
        UINTN positions[11];
        const UINTN length = StringLength(line);
        if (IsError(gBS->LocateProtocol(&kVersionStringProtocolGuid, nullptr, reinterpret_cast<VOID**>(&service))) ||
            !service || !service->GetVersionText || IsError(service->GetVersionText(18, &digits, &byte)))
            continue;
        // The service hands over a pool copy of its text, which is ours to free.
        const PoolPtr<CHAR8> digitsOwner(digits);
        if (digits && StringLengthBounded(digits, 14) >= 14 && FindVersionPositions(line, length, positions)) {
            // The returned text: major digit, dot, two minor digits, dot, four build digits,
            // one separator, four year digits.
            constexpr UINTN kSource[11] = {0, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13};
            for (UINTN k = 0; k < 11; k++)
                line[positions[k]] = CHAR16(UINT8(digits[kSource[k]]));
            // A refused update leaves the line with the string's own digits.
            (void)SetHiiStringForLanguage(gHiiHandle, kVersionLineId, language, line);
        }
    }
}
