// The IFR expression evaluator: a stack machine over the IFR bytes of the form sets. It
// computes the conditions of SUPPRESS_IF, GRAY_OUT_IF, DISABLE_IF, INCONSISTENT_IF and
// NO_SUBMIT_IF and the VALUE expressions of defaults. Strings are HII string ids of the form
// set's package list; an operation that makes a new string adds it to that list.
//
// The IFR comes from other drivers: every opcode is checked against the end of the range it
// lies in (core/ifr_ranges.h) and against its own length before a field is read.
#pragma once

#include "core/expression_value.h"
#include "core/ifr_question.h"  // the question lookup the evaluator reads through
#include "core/setup_tables.h"
#include "uefi/hii.h"

// Nested RULE_REFs deeper than this give an UNDEFINED value: a rule that refers to itself
// would otherwise recurse until the stack runs out.
constexpr UINTN kRuleNestingLimit = 8;

// `context` is a control's 64-byte header (HII handle, question id, page index, the start
// opcode in ConditionScope). `outConsumed` is the number of bytes from the start opcode to
// the end of its expression, its END included. A start opcode other than a condition or
// VALUE gives EFI_SUCCESS, 0 bytes and a result of type OTHER.
EFI_STATUS EvaluateExpression(const SETUP_CONTROL* context, EXPRESSION_VALUE* outResult, UINTN* outConsumed);

EFI_STATUS PushExpressionValue(const EXPRESSION_VALUE* value);
EFI_STATUS PopExpressionValue(EXPRESSION_VALUE* outValue);
EFI_STATUS PushScopeOpcode(UINT8 opcode);
EFI_STATUS PopScopeOpcode(UINT8* outOpcode);

// Unsigned for numbers, by text for strings: *outOrder is negative, 0 or positive.
// EFI_INVALID_PARAMETER for types that do not compare.
EFI_STATUS CompareExpressionValues(const EXPRESSION_VALUE* left, const EXPRESSION_VALUE* right,
                                   EFI_HII_HANDLE handle, INTN* outOrder);

// For a condition opcode: its own length plus the next opcode with that opcode's scope;
// 0 for any other opcode or when the bytes run out.
UINTN GetConditionScopeLength(const VOID* opcode);

// The operators shared with the form-map evaluator, on the value stack as EvaluateExpression
// runs them: the comparisons EQUAL ... LESS_EQUAL, BITWISE_AND, BITWISE_OR, SHIFT_LEFT ...
// MODULO and CONDITIONAL. EFI_UNSUPPORTED for any other opcode.
EFI_STATUS ApplyExpressionOperator(UINT8 opcode, EFI_HII_HANDLE handle);
// The number of values on the value stack; dropping back to a depth empties what lies above.
UINTN GetExpressionStackDepth();
VOID DropExpressionValues(UINTN depth);

// Frees both stacks (host tests).
VOID ResetExpressionEvaluator();
