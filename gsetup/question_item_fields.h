// What the units of the question items share: fields of a control's IFR opcode and the
// board's answer on live values beside a question.
#pragma once

#include "core/ifr_question.h"
#include "core/setup_tables.h"
#include "uefi/hii_ifr.h"

namespace question_item_fields {

// The offset of a TEXT's prompt inside its opcode (after the 2-byte header).
constexpr UINTN kTextPromptOffset = 2;

inline const UINT8* OpcodeOf(const SETUP_CONTROL* control) { return reinterpret_cast<const UINT8*>(control->Opcode); }

// A 16-bit field of the opcode, or 0 when the opcode is too short to hold it.
inline UINT16 OpcodeWord(const UINT8* opcode, UINTN offset) {
    if (!opcode || IfrLength(opcode) < offset + 2)
        return 0;
    return UINT16(opcode[offset] | opcode[offset + 1] << 8);
}

inline EFI_HII_HANDLE HandleOf(const SETUP_CONTROL* control) { return reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle); }

inline UINT64 ReadUnsigned(const UINT8* bytes, UINTN width) {
    UINT64 value = 0;
    for (UINTN i = 0; i < width && i < 8; i++)
        value |= UINT64(bytes[i]) << (8 * i);
    return value;
}

inline VOID WriteUnsigned(UINT8* bytes, UINTN width, UINT64 value) {
    for (UINTN i = 0; i < width && i < 8; i++)
        bytes[i] = UINT8(value >> (8 * i));
}

// Whether the question of that prompt shows live values, and how many (the hook's answer).
BOOLEAN AskLiveSettingValue(UINT16 promptId, UINT8* outAnswer);

}  // namespace question_item_fields
