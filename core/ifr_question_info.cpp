// The IFR walk's question reading: a question's width, defaults, flags, refresh and checks
// from its opcode and scope, and the values of IFR typed values.
#include "core/ifr_walk_state.h"

#include "core/ifr_walk.h"
#include "core/question_defaults.h"
#include "core/question_options.h"
#include "platform/lib/memory.h"
#include "uefi/hii_ifr.h"

namespace ifr_walk {

namespace {

// Without an own width, defaults of 1, 4 and 2 bytes leave Width at 4. A size of 0 changes
// nothing, and kValueBytes caps it at what a default slot can hold.
void NoteDefaultWidth(QUESTION_INFO* info, UINTN size) {
    // A question with a width of its own keeps it; others take their widest default.
    if (info->QuestionWidth)
        info->Width = info->QuestionWidth;
    else if (size > info->Width)
        info->Width = size < kValueBytes ? size : kValueBytes;
}

}  // namespace

// A STRING value is a 2-byte string id, not text. BUFFER, REF and OTHER give 0 because their size
// doesn't follow from the type; ReadIfrTypedValue gets it another way.
UINTN TypeWidth(UINT8 type) {
    switch (type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN: return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_STRING: return 2;
    case EFI_IFR_TYPE_TIME: return 3;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_DATE: return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
    default: return 0;
    }
}

// Reads the question at `q` and its scope.
VOID ReadQuestionInfo(WALK* walk, const UINT8* q, const SETUP_CONTROL* outer, QUESTION_INFO* info) {
    // First takes what the question's own opcode says, then walks its scope, where nested opcodes
    // add to it or override it. That order matters for Refresh, which a REFRESH opcode in the
    // scope replaces.
    const UINT8 op = q[0];
    const UINTN length = IfrLength(q);
    const UINT8 questionFlags = length > 12 ? q[12] : 0;
    const UINT16 varStoreId = length >= 10 ? U16(q + 8) : 0;
    switch (op) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
        info->QuestionWidth = length > 13 ? UINTN(1) << (q[13] & EFI_IFR_NUMERIC_SIZE) : 1;
        break;
    case EFI_IFR_CHECKBOX_OP: info->QuestionWidth = 1; break;
    case EFI_IFR_DATE_OP: info->QuestionWidth = 4; break;
    case EFI_IFR_TIME_OP: info->QuestionWidth = 3; break;
    case EFI_IFR_ORDERED_LIST_OP: {
        // GetOrderedListWidth works on a control, so a copy of `outer` is pointed at this opcode.
        // The copy keeps `outer` itself unchanged.
        SETUP_CONTROL probe = *outer;
        probe.Opcode = reinterpret_cast<UINT64>(q);
        info->QuestionWidth = GetOrderedListWidth(&probe);
        break;
    }
    default: break;
    }
    // Must follow the switch, because ORDERED_LIST has a storage width of 0 and needs the
    // QuestionWidth found there. REF and RESET_BUTTON get no variable.
    if (IsQuestionOpcode(q) && op != EFI_IFR_REF_OP && op != EFI_IFR_RESET_BUTTON_OP)
        info->VariableIndex = GetQuestionVariableIndex(walk, varStoreId, q, GetQuestionStorageWidth(q) ? GetQuestionStorageWidth(q) : info->QuestionWidth);
    info->QuestionFlags = questionFlags;
    if (op == EFI_IFR_CHECKBOX_OP) {
        // The checkbox's own flags (after the question header) carry its two defaults.
        const UINT8 checkboxFlags = length > 13 ? q[13] : 0;
        // A checkbox has both defaults from the start: a clear flag means a default of 0, not a
        // missing one. DEFAULT opcodes in its scope may still overwrite them.
        info->Width = 1;
        info->Standard[0] = (checkboxFlags & EFI_IFR_CHECKBOX_DEFAULT) ? 1 : 0;
        info->Manufacturing[0] = (checkboxFlags & EFI_IFR_CHECKBOX_DEFAULT_MFG) ? 1 : 0;
        info->HasStandard = info->HasManufacturing = true;
    }
    if ((op == EFI_IFR_DATE_OP || op == EFI_IFR_TIME_OP) && length > 13 && (q[13] & 0x30) == 0x10) {
        info->Refresh = 5;
        info->RefreshSet = true;
    }
    // The 0xFFFF that means no usable compare value can't equal 11, so an action outside such a
    // SUPPRESS_IF is left alone.
    if (op == EFI_IFR_ACTION_OP && outer->ConditionScope &&
        GetSuppressIfCompareValue(reinterpret_cast<const VOID*>(outer->ConditionScope), q) == 11) {
        info->Refresh = 1;
        info->RefreshSet = true;
    }
    if (!(q[1] & 0x80))
        return;
    UINTN depth = 0;
    // The walk starts on the question itself, which raises depth to 1. Its direct children are
    // thus seen at depth 1, and the END that returns depth to 0 closes the question.
    for (const UINT8* p = q;; p += IfrLength(p)) {
        if (!Fits(p, walk->End))
            return;
        const UINT8 code = p[0];
        const UINTN len = IfrLength(p);
        if (code == EFI_IFR_END_OP) {
            if (--depth == 0)
                return;
            continue;
        }
        const bool opens = (p[1] & 0x80) != 0;
        const bool firstLevel = depth == 1;
        switch (code) {
        case EFI_IFR_ONE_OF_OPTION_OP:
            // The flags are at 4, the type at 5 and the value from 6, so 7 bytes hold at least one
            // value byte. One option can be the default of both stores.
            if (len >= 7 && (p[4] & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG))) {
                UINTN size = 0;
                UINT8 value[kValueBytes] = {};
                ReadIfrTypedValue(p[5], p + 6, &size, value, p, p + len);
                NoteDefaultWidth(info, size);
                if (p[4] & EFI_IFR_OPTION_DEFAULT) {
                    MoveBytes(info->Standard, value, kValueBytes);
                    info->HasStandard = true;
                }
                if (p[4] & EFI_IFR_OPTION_DEFAULT_MFG) {
                    MoveBytes(info->Manufacturing, value, kValueBytes);
                    info->HasManufacturing = true;
                }
            }
            break;
        case EFI_IFR_LOCKED_OP: info->ReadOnly = true; break;
        case EFI_IFR_REFRESH_OP:
            if (len >= 3) {
                const UINT32 refresh = 5 * UINT32(p[2]);
                // Capped because ControlFlagsOf keeps only 8 bits. A period byte of 60 gives 300,
                // stored as 255; uncapped, the mask would turn it into 44.
                info->Refresh = refresh > 255 ? 255 : refresh;
                info->RefreshSet = true;
            }
            break;
        case EFI_IFR_REFRESH_ID_OP:
            if (len >= 18) {
                MoveBytes(&info->RefreshId, p + 2, sizeof(EFI_GUID));
                info->Flags |= kControlRefreshId;
            }
            break;
        case EFI_IFR_VARSTORE_DEVICE_OP:
            if (len >= 4)
                info->DevicePath = U16(p + 2);
            break;
        case EFI_IFR_INCONSISTENT_IF_OP:
        case EFI_IFR_NO_SUBMIT_IF_OP:
            // Only a check directly in the question's scope counts, not one nested in a deeper
            // scope.
            if (firstLevel)
                info->CheckConditions = true;
            break;
        case EFI_IFR_DEFAULT_OP: {
            if (len < 5)
                break;
            const UINT16 defaultId = U16(p + 2);
            const UINT8 type = p[4];
            UINTN size = 0;
            // BUFFER and REF pass their size in, because the type alone doesn't give it. A
            // buffer's value is what follows the 5 leading bytes, so a length of 13 means 8 bytes.
            if (type == EFI_IFR_TYPE_BUFFER)
                size = len - 5;
            else if (type == EFI_IFR_TYPE_REF)
                size = 22;
            UINT8 value[kValueBytes] = {};
            if (opens && type > EFI_IFR_TYPE_BUFFER) {
                info->Flags |= kControlDefaultExpression;
                size = 0;
            } else {
                // The limit is the end of the walk, not of this opcode, because a value of type
                // OTHER is found in the opcodes nested after it.
                ReadIfrTypedValue(type, p + 5, &size, value, p, walk->End);
                if (type == EFI_IFR_TYPE_OTHER && size == 0)
                    info->Flags |= kControlDefaultExpression;  // computed by its expression
                if (size) {
                    NoteDefaultWidth(info, size);
                    if (defaultId == kDefaultStoreStandard) {
                        MoveBytes(info->Standard, value, kValueBytes);
                        info->HasStandard = true;
                    } else if (IsManufacturingStore(defaultId)) {
                        MoveBytes(info->Manufacturing, value, kValueBytes);
                        info->HasManufacturing = true;
                    }
                }
            }
            // A default with no value of its own (its expression is evaluated per store when
            // the defaults are loaded and at a reset) is not recorded: a zero in its place would
            // be taken for the store's default.
            NoteDefaultWidth(info, size);
            // Defaults beyond kMaxDefaults are left out of the list, but have already counted for
            // the width and for the standard and manufacturing values. DefaultCount grows last,
            // once the slot is filled.
            if (size && info->DefaultCount < kMaxDefaults) {
                info->DefaultIds[info->DefaultCount] = defaultId;
                MoveBytes(info->DefaultValues[info->DefaultCount], value, kValueBytes);
                info->DefaultSizes[info->DefaultCount] = size;
                info->DefaultCount++;
            }
            break;
        }
        default: break;
        }
        // Raised after the switch, so an opcode is judged by the depth it stands at and its
        // children by the next one.
        if (opens)
            depth++;
        if (depth == 0)
            return;
    }
}

UINT32 ControlFlagsOf(const QUESTION_INFO& info, bool readOnlyForm) {
    const UINT8 question = info.QuestionFlags;
    UINT32 flags = info.Flags | kControlMadeByWalk;
    // Read-only can come from three places: the question's flag, a LOCKED opcode in its scope, or
    // the form as a whole.
    if ((question & EFI_IFR_FLAG_READ_ONLY) || info.ReadOnly || readOnlyForm)
        flags |= kControlReadOnly;
    if (question & EFI_IFR_FLAG_CALLBACK)
        flags |= kControlCallback;
    if (question & EFI_IFR_FLAG_RESET_REQUIRED)
        flags |= kControlResetRequired;
    // The period goes into bits 8 to 15, so 5 becomes 0x500. Without RefreshSet those bits stay as
    // info.Flags had them, which keeps an explicit period of 0 apart from none.
    if (info.RefreshSet)
        flags = (flags & ~kControlRefreshPeriodMask) | ((info.Refresh & 0xFF) << 8);
    return flags;
}

bool IsFormMapExpressionScope(const UINT8* q, const UINT8* end) {
    if (!(q[1] & 0x80))
        return false;
    UINTN depth = 0;
    for (const UINT8* p = q; Fits(p, end); p += IfrLength(p)) {
        if (p[0] == EFI_IFR_END_OP) {
            if (--depth == 0)
                return false;
            continue;
        }
        // `q` itself is left out, so only an opcode inside its scope, at any depth, gives true.
        if (p != q && (p[0] == EFI_IFR_MAP_OP || p[0] == EFI_IFR_READ_OP || p[0] == EFI_IFR_WRITE_OP))
            return true;
        if (p[1] & 0x80)
            depth++;
    }
    return false;
}

// 0xFFFF marks an opcode that makes no control. CHECKBOX gives the plain type here; telling the
// GUID kind apart needs its scope, which GetCheckboxControlType reads.
UINT16 ControlTypeOf(UINT8 op) {
    switch (op) {
    case EFI_IFR_SUBTITLE_OP: return kControlSubtitle;
    case EFI_IFR_TEXT_OP: return kControlText;
    case EFI_IFR_ONE_OF_OP: return kControlOneOf;
    case EFI_IFR_CHECKBOX_OP: return kControlCheckbox;
    case EFI_IFR_NUMERIC_OP: return kControlNumeric;
    case EFI_IFR_PASSWORD_OP: return kControlPassword;
    case EFI_IFR_LOCKED_OP: return kControlLocked;
    case EFI_IFR_ACTION_OP: return kControlAction;
    case EFI_IFR_RESET_BUTTON_OP: return kControlResetButton;
    case EFI_IFR_REF_OP: return kControlRef;
    case EFI_IFR_NO_SUBMIT_IF_OP: return kControlNoSubmitIf;
    case EFI_IFR_INCONSISTENT_IF_OP: return kControlInconsistentIf;
    case EFI_IFR_RULE_OP: return kControlRule;
    case EFI_IFR_DATE_OP: return kControlDate;
    case EFI_IFR_TIME_OP: return kControlTime;
    case EFI_IFR_STRING_OP: return kControlString;
    case EFI_IFR_ORDERED_LIST_OP: return kControlOrderedList;
    default: return 0xFFFF;
    }
}

// One form's walk state.

}  // namespace ifr_walk

using namespace ifr_walk;

// On entry the size matters only for BUFFER and REF; on return it is the number of bytes written,
// 0 for no value. Bytes of `out` past that are not cleared, so callers pass a zeroed buffer of
// kValueBytes.
VOID ReadIfrTypedValue(UINT8 type, const UINT8* value, UINTN* inOutSize, UINT8* out, const UINT8* opcode,
                       const UINT8* opcodeEnd) {
    UINTN size = 0;
    switch (type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_NUM_SIZE_64:
    case EFI_IFR_TYPE_BOOLEAN:
    case EFI_IFR_TYPE_TIME:
    case EFI_IFR_TYPE_DATE:
    case EFI_IFR_TYPE_STRING: size = TypeWidth(type); break;
    case EFI_IFR_TYPE_BUFFER:
    case EFI_IFR_TYPE_REF: size = *inOutSize; break;
    case EFI_IFR_TYPE_OTHER: {
        // DEFAULT { VALUE { constant } }: the constant.
        const UINT8* inner = opcode + IfrLength(opcode);
        if ((opcode[1] & 0x80) && Fits(inner, opcodeEnd) && inner[0] == EFI_IFR_VALUE_OP) {
            const UINT8* constant = inner + IfrLength(inner);
            // Only a lone constant is the value; anything more is an expression for the
            // evaluator (taking its first constant would give a wrong default).
            const UINT8* after = Fits(constant, opcodeEnd) ? constant + IfrLength(constant) : nullptr;
            // The opcode after the constant must be the END that closes VALUE. For VALUE { UINT16
            // } it is, and the constant is used; with a second operand it isn't, and the size
            // stays 0.
            if (after && Fits(after, opcodeEnd) && after[0] == EFI_IFR_END_OP && constant[0] >= EFI_IFR_UINT8_OP &&
                constant[0] <= EFI_IFR_UINT64_OP) {
                // The constant opcodes are consecutive, so the distance from UINT8 is the power of
                // two: UINT32 is 2 further on and gives 4 bytes.
                size = UINTN(1) << (constant[0] - EFI_IFR_UINT8_OP);
                if (IfrLength(constant) >= 2 + size)
                    MoveBytes(out, constant + 2, size);
                else
                    size = 0;
            }
        }
        *inOutSize = size;
        return;
    }
    default:
        *inOutSize = 0;
        out[0] = 0;
        return;
    }
    if (size > kValueBytes)
        size = kValueBytes;
    // The value must lie inside its own opcode.
    const UINT8* ownEnd = opcode + IfrLength(opcode);
    // Limited twice: by the opcode's own length and by the end the caller gave. A 7-byte DEFAULT
    // with its value at 5 has 2 bytes available, so a 4-byte type is cut to 2.
    if (ownEnd > opcodeEnd)
        ownEnd = opcodeEnd;
    const UINTN available = value < ownEnd ? UINTN(ownEnd - value) : 0;
    if (size > available)
        size = available;
    MoveBytes(out, value, size);
    *inOutSize = size;
}
