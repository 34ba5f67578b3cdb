// The value the IFR expression evaluator computes with, and which the question accessors
// read a question's value into.
#pragma once

#include "uefi/base.h"

// One entry of the value stack and of the opcode stack: the IFR value type, then the value
// laid out as the IFR type value.
#pragma pack(push, 1)
struct EXPRESSION_VALUE {
    UINT8 Type;
    UINT8 Value[22];
};
#pragma pack(pop)
static_assert(sizeof(EXPRESSION_VALUE) == 23 && offsetof(EXPRESSION_VALUE, Value) == 1);

enum : UINT8 {
    kValueUint8 = 0,
    kValueUint16 = 1,
    kValueUint32 = 2,
    kValueUint64 = 3,
    kValueBoolean = 4,
    kValueTime = 5,
    kValueDate = 6,
    kValueString = 7,
    kValueOther = 8,
    kValueUndefined = 9,
    kValueAction = 10,
    kValueBuffer = 11,
    kValueRef = 12,
};
