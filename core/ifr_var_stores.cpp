// The IFR walk's variable stores: each VARSTORE opcode's variable in the build table.
#include "core/ifr_walk_state.h"

#include "core/config_string.h"
#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "uefi/hii_ifr.h"

namespace ifr_walk {

namespace {

// The longest ASCII name an opcode holds: its 7-bit length less the shortest header.
constexpr UINTN kLongestOpcodeName = 0x7F - 22;

// The ASCII name at `name` (up to the opcode's end), widened and whole: the routing and the
// UEFI variable services know the store by its whole name.
EFI_STATUS TakeAsciiName(SETUP_VARIABLE* record, const UINT8* name, const UINT8* opcodeEnd) {
    CHAR16 wide[kLongestOpcodeName + 1];
    UINTN i = 0;
    for (; name + i < opcodeEnd && name[i] && i < kLongestOpcodeName; i++)
        wide[i] = name[i];
    wide[i] = 0;
    return SetVariableStoreName(record, wide);
}

}  // namespace


bool NameIs(const SETUP_VARIABLE* variable, const CHAR16* name) { return VariableStoreNameIs(variable, name); }

bool FindSetupVariableByName(const EFI_GUID* guid, UINT32* outIndex) {
    const UINT32 count = GetBuildVariableCount();
    for (UINT32 i = 0; i < count; i++) {
        const SETUP_VARIABLE* variable = BuildVariable(i);
        if (variable->Guid == *guid && (NameIs(variable, u"Setup") || NameIs(variable, u"setup"))) {
            *outIndex = i;
            return true;
        }
    }
    return false;
}

EFI_STATUS AppendVarStore(WALK* walk, UINT32 varStoreId, UINT32 variableIndex) {
    if (walk->VarStoreCount == walk->VarStoreCapacity) {
        const UINTN capacity = walk->VarStoreCapacity + 16;
        auto* grown = static_cast<VARSTORE_NODE*>(ReallocatePoolCopy(
            walk->VarStores, walk->VarStoreCapacity * sizeof(VARSTORE_NODE), capacity * sizeof(VARSTORE_NODE)));
        if (!grown)
            return EFI_OUT_OF_RESOURCES;
        walk->VarStores = grown;
        walk->VarStoreCapacity = capacity;
    }
    walk->VarStores[walk->VarStoreCount++] = {varStoreId, variableIndex, walk->HiiHandle};
    return EFI_SUCCESS;
}

EFI_STATUS AddVarStore(WALK* walk, const UINT8* p) {
    const UINT8 op = p[0];
    const UINTN length = IfrLength(p);
    const UINT8* opcodeEnd = p + length;
    SETUP_VARIABLE record = {};
    UINT32 kind = 0;
    if (op == EFI_IFR_VARSTORE_OP) {
        if (length < 22)
            return EFI_SUCCESS;
        MoveBytes(&record.Guid, p + 2, sizeof(EFI_GUID));
        record.VarStoreId = U16(p + 18);
        record.Size = U16(p + 20);
        RETURN_IF_ERROR(TakeAsciiName(&record, p + 22, opcodeEnd));
    } else if (op == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
        if (length < 20)
            return EFI_SUCCESS;
        record.VarStoreId = U16(p + 2);
        MoveBytes(&record.Guid, p + 4, sizeof(EFI_GUID));
        kind = kVariableNameValue;
    } else {
        if (length < 26)
            return EFI_SUCCESS;
        record.VarStoreId = U16(p + 2);
        MoveBytes(&record.Guid, p + 4, sizeof(EFI_GUID));
        record.Attributes = U32(p + 20);
        record.Size = U16(p + 24);
        RETURN_IF_ERROR(TakeAsciiName(&record, p + 26, opcodeEnd));
        kind = kVariableEfiStore;
    }
    record.Flags = kind;
    record.HiiHandle = walk->HiiHandle;
    const UINT32 count = GetBuildVariableCount();
    UINT32 taken = count;
    for (UINT32 i = 0; i < count && taken == count; i++) {
        SETUP_VARIABLE* variable = BuildVariable(i);
        if (!(variable->Guid == record.Guid))
            continue;
        if (op == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
            taken = i;
            break;
        }
        if (!NameIs(variable, GetVariableStoreName(&record)))
            continue;
        if (variable->HiiHandle == walk->HiiHandle || i == 0 || IsEfiVariableStore(i, variable) ||
            (variable->HiiHandle == 0 && variable->Size == record.Size))
            taken = i;
    }
    if (taken < count) {
        SETUP_VARIABLE* variable = BuildVariable(taken);
        variable->HiiHandle = walk->HiiHandle;
        variable->Flags |= kind;
        variable->VarStoreId = record.VarStoreId;
        if (op == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
            variable->Name[0] = 0;
            variable->LongNameSlot = 0;
        } else
            variable->Size = record.Size;
    } else {
        record.Flags |= kVariableAddedByFormSet;
        RETURN_IF_ERROR(AddSetupVariable(&record));
    }
    return AppendVarStore(walk, record.VarStoreId, taken);
}

// The variable of a question: the varstore's, or for a name/value store a variable of that
// question's name, or for a question without a store its own cache-only value.
namespace {
// A question without a store keeps its value in a variable of its own that only the cache
// holds, so the value its driver gives on RETRIEVE, its defaults and an edit have a place;
// before, they went to offset 0xFFFF of variable 0 (growing that variable's defaults to
// 64 KiB). A password stays without one: its text is never kept.
UINT32 QuestionValueVariableIndex(WALK* walk, const UINT8* question, UINTN width) {
    if (!HasQuestionValueVariable(question) || width == 0 || width > 0xFFFF || IfrLength(question) < 12)
        return 0;
    const UINT16 questionId = U16(question + 2 + 2 + 2);
    const UINT32 count = GetBuildVariableCount();
    for (UINT32 v = 0; v < count; v++) {
        const SETUP_VARIABLE* variable = BuildVariable(v);
        if ((variable->Flags & kVariableQuestionValue) && variable->HiiHandle == walk->HiiHandle &&
            variable->NameStringId == questionId)
            return v;
    }
    SETUP_VARIABLE record = {};
    // Added by the form set: whatever index it gets, it is no fixed role of the image.
    record.Flags = kVariableCacheOnly | kVariableQuestionValue | kVariableAddedByFormSet;
    record.HiiHandle = walk->HiiHandle;
    record.NameStringId = questionId;
    record.Size = UINT16(width);
    if (IsError(AddSetupVariable(&record)))
        return 0;
    return count;
}
}  // namespace

UINT32 GetQuestionVariableIndex(WALK* walk, UINT16 varStoreId, const UINT8* question, UINTN width) {
    if (varStoreId == 0)
        return QuestionValueVariableIndex(walk, question, width);
    for (UINTN i = 0; i < walk->VarStoreCount; i++) {
        const VARSTORE_NODE& node = walk->VarStores[i];
        if (node.VarStoreId != varStoreId || node.HiiHandle != walk->HiiHandle)
            continue;
        SETUP_VARIABLE* variable = BuildVariable(node.VariableIndex);
        if (!variable || !(variable->Flags & kVariableNameValue) || IfrLength(question) < 12)
            return node.VariableIndex;
        PoolPtr<CHAR16> name = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(walk->HiiHandle), U16(question + 10));
        if (!name)
            return node.VariableIndex;
        UINT32 index = node.VariableIndex;
        if (variable->Name[0] == 0) {
            if (IsError(SetVariableStoreName(variable, name.Get())))
                return node.VariableIndex;  // out of pool: the store stays unnamed
            variable->Size = UINT16(width);
        } else if (!NameIs(variable, name.Get())) {
            // One variable per name: an earlier question of the same name shares it.
            const UINT32 count = GetBuildVariableCount();
            index = count;
            for (UINT32 v = 0; v < count; v++) {
                const SETUP_VARIABLE* other = BuildVariable(v);
                if (other->Guid == variable->Guid && other->HiiHandle == walk->HiiHandle &&
                    (other->Flags & kVariableNameValue) && NameIs(other, name.Get()))
                    index = v;
            }
            if (index == count) {
                SETUP_VARIABLE copy = *variable;
                copy.Size = UINT16(width);
                if (IsError(SetVariableStoreName(&copy, name.Get())) || IsError(AddSetupVariable(&copy)))
                    index = node.VariableIndex;
            }
        }
        return index;
    }
    return 0;
}

}  // namespace ifr_walk
