// The option texts' colour tag and hidden tag.
#include "toolkit/widgets/option_tags.h"

#include "platform/lib/strings.h"

namespace {

// Tags are short: a text is measured only as far as any of them reads.
constexpr UINTN kMeasuredLength = kHiddenTagLength + kHiddenTagMostText;

UINT32 HexNumber(const CHAR16* digits, UINTN count) {
    UINT32 number = 0;
    for (UINTN i = 0; i < count; i++)
        number = number << 4 | TagHexDigit(digits[i]);
    return number;
}

}  // namespace

UINT32 TagHexDigit(CHAR16 character) {
    if (character >= u'0' && character <= u'9')
        return character - u'0';
    if (character >= u'A' && character <= u'F')
        return character - u'A' + 10;
    return 0;
}

BOOLEAN ParseColourTag(const CHAR16* text, OPTION_COLOUR_TAG* out) {
    *out = {};
    if (text == nullptr || text[0] != u'[' || text[1] != u':' || text[2] != u'C')
        return FALSE;
    // The visible text may be long; its length is only needed up to N (at most 255).
    const UINTN length = StringLengthBounded(text, kColourTagHeaderLength + 0xFF);
    if (length < kColourTagHeaderLength)
        return TRUE;
    out->TextColour = HexNumber(text + 7, 8);
    out->BackgroundColour = HexNumber(text + 16, 8);
    const UINTN wanted = HexNumber(text + 4, 2);
    const UINTN available = length - kColourTagHeaderLength;
    out->Length = wanted < available ? wanted : available;
    out->Text = out->Length != 0 ? text + kColourTagHeaderLength : nullptr;
    return TRUE;
}

BOOLEAN IsTaggedOptionText(const CHAR16* text) {
    return text != nullptr && StringLengthBounded(text, kHiddenTagLength) == kHiddenTagLength && text[0] == u'[' &&
           text[1] == u':' && text[12] == u']';
}

VOID ParseHiddenTag(const CHAR16* text, OPTION_HIDDEN_TAG* out) {
    *out = {};
    out->Colour = kHiddenTagWhite;
    if (!IsTaggedOptionText(text) || text[2] == u'N')
        return;
    out->Tagged = TRUE;
    out->Colour = text[7] == u'R' ? kHiddenTagRed : kHiddenTagWhite;
    out->Text = text + kHiddenTagLength;
    out->TextLength = StringLengthBounded(text, kMeasuredLength) - kHiddenTagLength;
    const UINTN wanted = HexNumber(text + 4, 2);
    out->Length = wanted < out->TextLength ? wanted : out->TextLength;
}
