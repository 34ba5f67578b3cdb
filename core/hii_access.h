// The core's access to the HII services: the four HII protocols, the string getter with its
// language fallback, setting strings in the best-matching language, and display widths of
// text in the HII font (19 units per narrow glyph, 38 per wide glyph: one text cell is 19).
#pragma once

#include "platform/lib/pool_ptr.h"
#include "uefi/hii.h"
#include "uefi/protocol/hii_config_routing.h"
#include "uefi/protocol/hii_database.h"
#include "uefi/protocol/hii_font.h"
#include "uefi/protocol/hii_string.h"

// The system's own package list (nine languages), registered at start-up.
extern EFI_HII_HANDLE gHiiHandle;
// All ones: callers of GetHiiString name the system's own package list with it.
#define HII_HANDLE_SYSTEM ((EFI_HII_HANDLE)~(UINTN)0)

extern EFI_HII_FONT_PROTOCOL* gHiiFont;
extern EFI_HII_DATABASE_PROTOCOL* gHiiDatabase;
extern EFI_HII_STRING_PROTOCOL* gHiiString;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL* gHiiConfigRouting;

// One byte per UCS-2 code: the glyph width in pixels, 0 = not asked yet. Allocated on first
// use, freed by FreeGlyphWidthCache (setup resource release).
extern UINT8* gGlyphWidthCache;

// Size of the cached language: the ASCII "PlatformLang" as first read.
constexpr UINTN kHiiCachedLanguageSize = 40;
extern CHAR8 gHiiCachedLanguage[kHiiCachedLanguageSize];

// Result of SetHiiStringForLanguage on failure (low 16 bits).
constexpr UINTN kHiiStringIdFailed = 0xFFFF;

// Opens EFI_HII_PACKAGE_LIST_PROTOCOL on the image handle and registers that package list
// with the HII database; gHiiHandle is the handle it gets back. Failures leave gHiiHandle
// null: every own string lookup then fails, and start-up goes on.
EFI_STATUS RegisterSystemPackageList(EFI_HANDLE imageHandle);

// Font, database and string protocol (looked up on every call), then configuration routing
// (once found, kept). The status of the first lookup that failed.
EFI_STATUS LocateHiiProtocols();

// A new pool string, owned by the caller, or empty. The language is tried
// in this order: `language` (or, when null, the cached "PlatformLang", read once), the
// build's default language, then "en-US". Without "PlatformLang" the build's default
// language stands in for it.
PoolPtr<CHAR16> GetHiiString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16* language = nullptr);

// Sets string `id` (or, with id 0, adds a new string) in the package list's language that
// best matches `language`. The id in the low 16 bits, kHiiStringIdFailed on any failure
// (a null text included: nothing changes then).
UINTN SetHiiStringForLanguage(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16* language, const CHAR16* text);

// Blanks string `id` in every language of the package list. Used after a temporary string
// (a typed password or text handed to a form driver) has served: its text does not stay
// behind in the HII database.
VOID ClearStringInAllLanguages(EFI_HII_HANDLE handle, EFI_STRING_ID id);

// (sum of glyph widths in pixels / 8) x 19; 0 for null. A character without a glyph counts
// as a blank.
UINTN GetStringDisplayWidth(const CHAR16* text);

// Whether the system font has a glyph of its own for every character of `text` (none is
// replaced by the unknown-glyph image or left out); FALSE for null or without the font.
BOOLEAN FontHasEveryGlyph(const CHAR16* text);

// EFI_UNICODE_COLLATION2_PROTOCOL, else EFI_UNICODE_COLLATION_PROTOCOL.
EFI_STATUS LocateUnicodeCollation(VOID** outInterface);

// Replaces the cached language (the string getter's choice when none is given); null or an
// over-long code empties it, so "PlatformLang" is read again.
VOID SetHiiCachedLanguage(const CHAR8* language);

VOID FreeGlyphWidthCache();

// Back to the start state: no protocols, no handle, empty caches (host tests).
VOID ResetHiiAccess();

// RFC 4646 lookup of `wanted` in a ';'-separated list: the longest prefix of `wanted` (cut
// at a '-') that some entry equals, ignoring case; failing that, a Chinese region or script
// (zh-CN, zh-Hans, zh-TW ...) names zh-chs or zh-cht; failing that, the first entry with the
// same primary subtag. Copies the match into `out` (capacity in bytes). EFI_NOT_FOUND when
// nothing matches or it does not fit.
EFI_STATUS FindBestLanguage(const CHAR8* supported, const CHAR8* wanted, CHAR8* out, UINTN outCapacity);

// Display width of a string in text cells of 19 units; 0 for id 0xFFFF or a missing string.
UINTN GetStringIdColumns(EFI_HII_HANDLE handle, UINT16 id);
UINTN GetStringIdMaxLineColumns(EFI_HII_HANDLE handle, UINT16 id);
// One new string id carrying `text` in every language of gLanguageTable: a language that
// refuses the id the first one gave gets a string of its own, whose id then serves every
// language. The id (the first one's when a language also refuses a string of its own), or
// 0xFFFF when the first language refuses.
UINT16 AddStringInAllLanguages(EFI_HII_HANDLE handle, const CHAR16* text);
// Sets the text of string `id` in every language of gLanguageTable; a language that fails
// leaves the id as it was. With id 0 a new string is added by AddStringInAllLanguages's
// rule. The id, or 0 when no language took the text.
UINT16 SetStringInAllLanguages(EFI_HII_HANDLE handle, UINT16 id, const CHAR16* text);
