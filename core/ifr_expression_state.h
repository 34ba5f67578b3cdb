// The state that the expression evaluator's units share: the evaluator (core/ifr_expression.cpp)
// and its string operators (core/ifr_string_operators.cpp). Only those units include it.
#pragma once

#include "core/expression_value.h"
#include "platform/lib/memory.h"
#include "uefi/base.h"
#include "uefi/hii.h"

namespace ifr_expression {

// A pool array with its base, top and end, as entry indexes. `Frame` is where the running
// evaluation's part starts: a nested rule works above its caller's entries.
struct EXPRESSION_STACK {
    EXPRESSION_VALUE* Entries;
    UINTN Top;
    UINTN Capacity;
    UINTN Frame;
};

// The running evaluation's values.
extern EXPRESSION_STACK gValueStack;

EFI_STATUS Push(EXPRESSION_STACK* stack, const EXPRESSION_VALUE* value);
EFI_STATUS Pop(EXPRESSION_STACK* stack, EXPRESSION_VALUE* out);
// Pops a value whose type `accept` takes, else `refusal`.
EFI_STATUS PopTyped(EXPRESSION_VALUE* out, bool (*accept)(UINT8), EFI_STATUS refusal);
inline EFI_STATUS PushResult(const EXPRESSION_VALUE& value) { return Push(&gValueStack, &value); }

inline UINT64 Number(const EXPRESSION_VALUE& value) {
    UINT64 number;
    MoveBytes(&number, value.Value, 8);
    return number;
}

inline EXPRESSION_VALUE MakeValue(UINT8 type, UINT64 number) {
    EXPRESSION_VALUE value = {};
    value.Type = type;
    MoveBytes(value.Value, &number, 8);
    return value;
}

inline EXPRESSION_VALUE MakeBoolean(bool truth) { return MakeValue(kValueBoolean, truth ? 1 : 0); }
inline EXPRESSION_VALUE MakeString(UINT16 id) { return MakeValue(kValueString, id); }
inline UINT16 StringIdOf(const EXPRESSION_VALUE& value) { return UINT16(value.Value[0] | value.Value[1] << 8); }

inline bool IsNumberType(UINT8 type) { return type <= kValueUint64; }
inline bool IsScalarType(UINT8 type) { return type <= kValueDate; }


inline bool AcceptBoolean(UINT8 type) { return type == kValueBoolean; }
inline bool AcceptString(UINT8 type) { return type == kValueString; }
inline bool AcceptNumber(UINT8 type) { return IsNumberType(type); }
inline bool AcceptScalar(UINT8 type) { return IsScalarType(type); }
inline bool AcceptComparable(UINT8 type) { return type <= kValueBoolean || type == kValueString; }

// ---- string operators (core/ifr_string_operators.cpp) ----

// The text of a STRING value, a new pool string the caller frees; null when the string is
// missing.
CHAR16* FetchText(const EXPRESSION_VALUE& value, EFI_HII_HANDLE handle);
// Adds a new string in every language; the id, or EFI_OUT_OF_RESOURCES.
EFI_STATUS NewString(EFI_HII_HANDLE handle, const CHAR16* text, EXPRESSION_VALUE* out);
// TO_UPPER and TO_LOWER.
EFI_STATUS ExecuteCase(UINT8 op, EFI_HII_HANDLE handle);
EFI_STATUS ExecuteMatch(EFI_HII_HANDLE handle);
EFI_STATUS ExecuteToString(UINT8 format, EFI_HII_HANDLE handle);
EFI_STATUS ExecuteToUint(EFI_HII_HANDLE handle);
EFI_STATUS ExecuteToBoolean(EFI_HII_HANDLE handle);
EFI_STATUS ExecuteCatenate(EFI_HII_HANDLE handle);
EFI_STATUS ExecuteFind(UINT8 format, EFI_HII_HANDLE handle);
EFI_STATUS ExecuteMid(EFI_HII_HANDLE handle);
EFI_STATUS ExecuteToken(EFI_HII_HANDLE handle);
EFI_STATUS ExecuteSpan(UINT8 flags, EFI_HII_HANDLE handle);
// Forgets the collation protocol (host tests).
VOID ResetStringOperators();

}  // namespace ifr_expression
