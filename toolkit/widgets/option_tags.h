// The two tags another driver's option text may begin with, read by the option list and the
// drop-down. Option texts come from other drivers' strings: every position is read only
// inside the text (up to its terminator), and a length in a tag never reaches past it.
//
// Colour tag, "[:C" at 0: characters 4-5 the visible length N (two hexadecimal digits),
// 7-14 the text colour and 16-23 the background colour (eight digits each, ARGB), the
// visible text from 25 on; 3, 6, 15 and 24 separate and may be anything. Digits are 0-9
// and upper-case A-F; any other character counts as 0.
//
// Hidden tag, 13 characters: "[" at 0, ":" at 1, "]" at 12; the mode letter at 2 ("N" the
// normal mode, any other the tagged mode), a two-digit length L at 4-5 and the colour letter
// at 7 ("R" red, any other white); up to 128 characters after the tag are its text.
#pragma once

#include "uefi/base.h"

constexpr UINTN kColourTagHeaderLength = 25;
constexpr UINTN kHiddenTagLength = 13;
constexpr UINTN kHiddenTagMostText = 128;
constexpr UINT32 kHiddenTagRed = 0xFFFF0037;
constexpr UINT32 kHiddenTagWhite = 0xFFFFFFFF;

struct OPTION_COLOUR_TAG {
    UINTN Length;          // characters of Text to show: N, cut to what the text holds
    UINT32 TextColour;
    UINT32 BackgroundColour;
    const CHAR16* Text;    // borrowed: inside the tagged text; null when Length is 0
};

struct OPTION_HIDDEN_TAG {
    BOOLEAN Tagged;        // the tagged mode (a well-formed tag whose mode letter is not N)
    UINTN Length;          // L, cut to TextLength
    UINT32 Colour;
    const CHAR16* Text;    // borrowed: the characters after the tag
    UINTN TextLength;      // at most kHiddenTagMostText
};

// The value of a tag's hexadecimal digit (0 for any other character).
UINT32 TagHexDigit(CHAR16 character);

// TRUE when the text begins with "[:C"; the tag's fields in *out. A text too short to hold
// the header (25 characters) is a colour tag that shows nothing.
BOOLEAN ParseColourTag(const CHAR16* text, OPTION_COLOUR_TAG* out);

// The option list's test for a hidden third option: "[:" at 0 and "]" at 12.
BOOLEAN IsTaggedOptionText(const CHAR16* text);

// The drop-down's reading of a hidden third option. Anything that is not a whole tag
// (shorter than 13 characters, no "[" at 0, ":" at 1 or "]" at 12) is the normal mode.
VOID ParseHiddenTag(const CHAR16* text, OPTION_HIDDEN_TAG* out);
