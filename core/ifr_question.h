// Reading IFR question properties. Every SETUP_CONTROL points at its IFR opcode; the rest of
// the system reads prompt, help and title strings, ranges, storage width and offset, and the
// visible options of a question only through these accessors and never decodes IFR itself.
//
// The opcodes come from other drivers' forms packages. An accessor reads a field only when
// it lies inside the opcode's own length, and answers 0 otherwise; the walks over a scope
// stop at an opcode too short to be one. The opcodes themselves must lie in a forms package
// the intake has checked.
#pragma once

#include "core/setup_tables.h"
#include "uefi/hii.h"
#include "uefi/protocol/simple_text.h"

// The page whose HII handle decides whether a question lives in a name/value store, while
// no text-mode application page is open: the defaults loader sets it to each page in turn,
// and it keeps the last value so set.
extern UINT32 gQuestionCurrentPage;
// The INCONSISTENT_IF or NO_SUBMIT_IF the expression evaluator is evaluating; null
// otherwise. A check control answers a question lookup only for its own condition.
extern const UINT8* gCurrentCheckCondition;

// String ids; 0 for null and for opcodes that have none.
UINT16 GetQuestionHelpId(const VOID* opcode);
UINT16 GetQuestionPromptId(const VOID* opcode);  // 0 for TEXT
UINT16 GetTitleStringId(const VOID* opcode);      // FORM, SUBTITLE, FORM_SET

// NUMERIC by its size; PASSWORD and STRING sizes in characters; 0 otherwise.
UINT64 GetQuestionMinimum(const VOID* opcode);
UINT64 GetQuestionMaximum(const VOID* opcode);
UINT64 GetQuestionStep(const VOID* opcode);

// Bytes the question stores: ONE_OF and NUMERIC by size, CHECKBOX 1, PASSWORD and STRING
// 2 x the maximum size, DATE 4, TIME 3; 0 otherwise (ORDERED_LIST included).
UINTN GetQuestionStorageWidth(const VOID* opcode);
// The varstore offset; 0 for non-questions and for questions of a name/value store of the
// current page's form set (each of those is alone in its own variable).
UINT16 GetQuestionStorageOffset(const VOID* opcode);

// The EQ_ID_VAL value of the innermost SUPPRESS_IF that encloses `later`, searched from
// `suppressIf`, whose scope must enclose `later` too; 0xFFFF otherwise. Nothing at or after
// `later` is read.
UINT16 GetSuppressIfCompareValue(const VOID* suppressIf, const VOID* later);

// Opcode helpers shared with the form engine.
inline UINT8 IfrOpcode(const VOID* opcode) { return static_cast<const UINT8*>(opcode)[0]; }
inline UINT8 IfrLength(const VOID* opcode) { return static_cast<const UINT8*>(opcode)[1] & 0x7F; }
inline bool IfrOpensScope(const VOID* opcode) { return (static_cast<const UINT8*>(opcode)[1] & 0x80) != 0; }
// A little-endian field of `size` bytes at `offset`, read only inside the opcode's own
// length: a shorter opcode (or null) answers 0.
UINT64 ReadIfrField(const VOID* opcode, UINTN offset, UINTN size);
// True for ONE_OF, CHECKBOX, NUMERIC, PASSWORD, ACTION, RESET_BUTTON, REF, DATE, TIME,
// STRING and ORDERED_LIST; false for null.
BOOLEAN IsQuestionOpcode(const VOID* opcode);
// A CHECKBOX's control type: kControlGuidCheckbox when a GUID opcode of the GUID-checkbox
// kind lies in its own scope, else kControlCheckbox.
UINT16 GetCheckboxControlType(const SETUP_CONTROL* control);

// ---- question lookup and values, for expressions and the form engine ----

struct EXPRESSION_VALUE;

// The control that stores question `questionId` on the page, then on the other pages of the
// page's HII handle; null when none.
SETUP_CONTROL* FindQuestionControl(UINT16 questionId, UINT16 pageIndex);
// A question without a variable store (varstore id 0) whose value the cache keeps in a
// variable of its own (every kind but a password, whose text is never kept).
BOOLEAN HasQuestionValueVariable(const VOID* opcode);
// The byte offset of a control's question in its variable: 0 in a name/value store and in
// a question's own value variable (each such question is a variable of its own), else the
// varstore info.
UINT16 GetControlStorageOffset(const SETUP_CONTROL* control);
// Reads the question's cached value (at most 8 bytes) into the 64-bit number of `value`,
// keeping the type the caller set. An id found nowhere leaves 0 and gives EFI_SUCCESS.
EFI_STATUS GetQuestionValueById(UINT16 questionId, UINT16 pageIndex, EXPRESSION_VALUE* value);
EFI_STATUS SetQuestionValueById(UINT16 questionId, UINT16 pageIndex, const EXPRESSION_VALUE* value);
// The first page with a HII handle whose form set has that GUID.
EFI_STATUS FindPageByFormSetGuid(const EFI_GUID* guid, UINT16* outPageIndex);

// An INCONSISTENT_IF or NO_SUBMIT_IF control.
bool IsCheckControl(const SETUP_CONTROL* control);
// The question a check control belongs to: the nearest control before it on its page that
// is not a check control.
const SETUP_CONTROL* FindCheckOwner(const SETUP_CONTROL* check);
// The whole text of a STRING question as a new string of the form set; EFI_NOT_STARTED for an
// empty text.
EFI_STATUS ReadStringQuestion(const SETUP_CONTROL* control, EXPRESSION_VALUE* value);
// The question's cached value, at most 8 bytes, into the 64-bit number of `value`.
EFI_STATUS ReadQuestionValue(const SETUP_CONTROL* control, EXPRESSION_VALUE* value);
