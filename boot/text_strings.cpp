// Small string, HII and timer functions that the POST screen, the popups and the boot
// manager share.
#include <stdarg.h>

#include "boot/language_table.h"
#include "boot/text_screen.h"
#include "core/core_helpers.h"
#include "core/hii_access.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"

// Reads digits up to the first character that is no digit of the radix, so "12ab" in radix 10
// gives 12 and text without leading digits gives 0. Radix 32 means signed decimal: digits still
// multiply by 10, and "-5" returns 0xFFFFFFFFFFFFFFFB, the two's complement of 5. There is no
// overflow check; the value wraps at 64 bits.
UINT64 ParseWideNumber(const CHAR16* text, UINTN radix) {
    if (!text || (radix != 10 && radix != 16 && radix != 32))
        return 0;
    bool negative = false;
    if (radix == 32 && *text == u'-') {
        negative = true;
        text++;
    }
    UINT64 value = 0;
    for (;; text++) {
        int digit = HexDigitValue(*text);
        // Letters count as digits only in radix 16, so the two decimal forms must stop at a digit
        // above 9.
        if (digit < 0 || (radix != 16 && digit > 9))
            break;
        value = value * (radix == 16 ? 16 : 10) + UINT64(digit);
    }
    return negative ? 0 - value : value;
}

CHAR16* FormatTwoDigits(UINTN value, CHAR16* buffer) {
    // The limit is 10 bytes, or five CHAR16, so the buffer must hold at least that. 7 gives "07"
    // and 12 gives "12".
    FormatString(buffer, 10 / sizeof(CHAR16), value < 10 ? u"0%lu" : u"%lu", UINT64(value));
    return buffer;
}

CHAR8* DuplicateAsciiString(const CHAR8* text) { return DuplicateString(text); }

CHAR16* AsciiToWideString(const CHAR8* text) {
    if (!text)
        return nullptr;
    UINTN length = StringLength(text);
    auto* wide = static_cast<CHAR16*>(AllocateBuffer((length + 1) * sizeof(CHAR16)));
    if (!wide)
        return nullptr;
    // Runs up to and including length, which copies the terminator. The UINT8 step keeps a byte
    // such as 0xE9 from being sign-extended to 0xFFE9.
    for (UINTN i = 0; i <= length; i++)
        wide[i] = CHAR16(UINT8(text[i]));
    return wide;
}

CHAR8* WideToAsciiString(const CHAR16* text) {
    if (!text)
        return nullptr;
    UINTN length = StringLength(text);
    auto* ascii = static_cast<CHAR8*>(AllocateBuffer(length + 1));
    if (!ascii)
        return nullptr;
    // Keeps the low byte only, so 0x0141 becomes 0x41; text beyond 0xFF does not survive the
    // conversion.
    for (UINTN i = 0; i <= length; i++)
        ascii[i] = CHAR8(text[i] & 0xFF);
    return ascii;
}

UINTN FormatWideString(CHAR16* buffer, UINTN size, const CHAR16* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The size parameter counts bytes, while the formatter takes a count of characters.
    UINTN length = FormatStringV(buffer, size / sizeof(CHAR16), format, arguments);
    va_end(arguments);
    return length;
}

UINT16 AddStringInAllLanguages(VOID* hiiHandle, const CHAR16* text) {
    if (gLanguageCount == 0 || !gLanguageTable)
        return 0xFFFF;
    const UINT16 firstId = UINT16(SetHiiStringForLanguage(hiiHandle, 0, gLanguageTable[0].WideCode, text));
    // 0xFFFF is the failure id, both from the HII call and to the caller.
    if (firstId == 0xFFFF)
        return 0xFFFF;
    UINT16 id = firstId;
    UINT64 created = 0xFFFFFFFFFFFFFFFFULL;  // the language whose string was made anew
    // A language that refuses the id gets a string of its own, whose id then serves every
    // language again. Each language is given that chance once, so the loop ends.
    for (UINT64 restarts = 0; restarts <= gLanguageCount; restarts++) {
        UINT64 failed = 0;
        for (failed = 1; failed < gLanguageCount; failed++) {
            // This language already owns the current id, because its string was created under it.
            if (failed == created)
                continue;
            if (UINT16(SetHiiStringForLanguage(hiiHandle, id, gLanguageTable[failed].WideCode, text)) == 0xFFFF)
                break;
        }
        if (failed >= gLanguageCount)
            return id;
        UINT16 newId = UINT16(SetHiiStringForLanguage(hiiHandle, 0, gLanguageTable[failed].WideCode, text));
        // Without a new string the first id is still usable, at least for language 0.
        if (newId == 0xFFFF)
            return firstId;
        id = newId;
        created = failed;
    }
    return id;
}

EFI_STATUS CreateTimerEvent(EFI_EVENT* outEvent, EFI_EVENT_NOTIFY notify, VOID* context, EFI_TIMER_DELAY type,
                            UINT64 trigger, EFI_TPL tpl) {
    // Without a notify function the event is a plain timer that the caller polls or waits on, and
    // the TPL is passed as 0.
    UINT32 eventType = EVT_TIMER | (notify ? EVT_NOTIFY_SIGNAL : 0);
    EFI_STATUS status = gBS->CreateEvent(eventType, notify ? tpl : 0, notify, context, outEvent);
    if (IsError(status))
        return status;
    status = gBS->SetTimer(*outEvent, type, trigger);
    // An event whose timer could not be set is closed here, so the caller gets an error and a null
    // event, with nothing to release.
    if (IsError(status)) {
        gBS->CloseEvent(*outEvent);
        *outEvent = nullptr;
    }
    return status;
}

VOID CloseEventAndClear(EFI_EVENT* event) {
    // Clearing the handle after the close makes a second call on the same variable do nothing.
    if (!event || !*event)
        return;
    gBS->CloseEvent(*event);
    *event = nullptr;
}
