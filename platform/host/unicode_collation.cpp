/*
 * Implements the collation table's text routines with ASCII-only case folding and publishes the
 * table through boot services. The constructor fills mProtocol and installs it on a new handle,
 * and the destructor takes it off again. Comparison and matching fold both sides through Upper, so
 * characters outside a-z compare by their plain code value.
 */
#include "platform/host/unicode_collation.h"

#include "platform/lib/globals.h"

namespace host {
namespace {

char gLanguages[] = "en";

CHAR16 Upper(CHAR16 c) { return c >= u'a' && c <= u'z' ? CHAR16(c - 32) : c; }

bool Match(const CHAR16* s, const CHAR16* p) {
    for (; *p; p++) {
        switch (*p) {
        case u'*':
            // Tries the rest of the pattern at each remaining position, the terminator included,
            // so a trailing '*' also matches nothing.
            for (const CHAR16* at = s;; at++) {
                if (Match(at, p + 1))
                    return true;
                if (!*at)
                    return false;
            }
        case u'?':
            if (!*s++)
                return false;
            break;
        case u'[': {
            if (!*s)
                return false;
            const CHAR16 c = Upper(*s++);
            bool found = false;
            CHAR16 previous = 0;
            for (p++; *p && *p != u']'; p++) {
                // A '-' first or last in the set stands for itself. For [a-c] against 'b', the
                // test is 'B' between 'A' and 'C'.
                if (*p == u'-' && previous && p[1] && p[1] != u']') {
                    found |= c >= Upper(previous) && c <= Upper(p[1]);
                    previous = *++p;
                    continue;
                }
                found |= c == Upper(*p);
                previous = *p;
            }
            // An unclosed set leaves p on the terminator and fails, which also keeps the outer p++
            // from stepping past it.
            if (!found || !*p)
                return false;
            break;
        }
        default:
            if (Upper(*s++) != Upper(*p))
                return false;
        }
    }
    return *s == 0;
}

BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* string, CHAR16* pattern) {
    return string && pattern && Match(string, pattern);
}

INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* a, CHAR16* b) {
    // Checking only a's end is enough: if b ends first, its zero differs from *a.
    while (*a && Upper(*a) == Upper(*b)) {
        a++;
        b++;
    }
    return INTN(Upper(*a)) - INTN(Upper(*b));
}

VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* s) {
    for (; *s; s++)
        if (*s >= u'A' && *s <= u'Z')
            *s = CHAR16(*s + 32);
}

VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL*, CHAR16* s) {
    for (; *s; s++)
        *s = Upper(*s);
}

}  // namespace

HostUnicodeCollation::HostUnicodeCollation() : mProtocol{} {
    mProtocol.StriColl = StriColl;
    mProtocol.MetaiMatch = MetaiMatch;
    mProtocol.StrLwr = StrLwr;
    mProtocol.StrUpr = StrUpr;
    mProtocol.SupportedLanguages = gLanguages;
    (void)gBS->InstallMultipleProtocolInterfaces(&mHandle, &kUnicodeCollation2ProtocolGuid, &mProtocol, nullptr);
}

HostUnicodeCollation::~HostUnicodeCollation() {
    // A failed install leaves no handle to undo.
    if (gBS && mHandle)
        (void)gBS->UninstallMultipleProtocolInterfaces(mHandle, &kUnicodeCollation2ProtocolGuid, &mProtocol, nullptr);
}

}  // namespace host
