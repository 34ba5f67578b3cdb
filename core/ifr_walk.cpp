#include "core/ifr_walk.h"

#include "core/config_string.h"
#include "core/core_helpers.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/ifr_expression.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/limit_messages.h"
#include "core/question_values.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "system/setup_page_parent.h"
#include "uefi/hii_ifr.h"

const EFI_GUID kPlatformSetupClassGuid = {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};
const EFI_GUID kDriverHealthClassGuid = {0xF22FC20C, 0x8CF4, 0x45EB, {0x8E, 0x06, 0xAD, 0x4E, 0x50, 0xB9, 0x5D, 0xD3}};
const EFI_GUID kUserCredentialClassGuid = {0x337F4407, 0x5AEE, 0x4B83, {0xB2, 0xA7, 0x4E, 0xAD, 0xCA, 0x30, 0x88, 0xCD}};

REFRESH_EVENT_ENTRY* gRefreshEvents = nullptr;
UINT64 gRefreshEventCount = 0;
BOOLEAN gSendFormIntake = false;

namespace {

constexpr EFI_GUID kStandardFormMethodGuid = {0x3BD2F4EC, 0xE524, 0x46E4, {0xA9, 0xD8, 0x51, 0x01, 0x17, 0x42, 0x55, 0x62}};
constexpr UINTN kPageTemplateSize = 40;
constexpr UINTN kFormMapStep = 50;
constexpr UINTN kFormMapFirst = 100;
constexpr UINTN kMaxDefaults = 255;  // the record's count is a byte
constexpr UINTN kValueBytes = 22;
constexpr UINT8 kManufacturingIdOfThisSystem = 0x20;

struct VARSTORE_NODE {
    UINT32 VarStoreId;
    UINT32 VariableIndex;
    UINT64 HiiHandle;
};

struct FORM_MAP_ENTRY {
    UINT16 FormId;
    UINT16 ParentPage;
    UINT16 PageIndex;
};

// State of one ParseFormPackage call.
struct WALK {
    UINT64 HiiHandle;
    const UINT8* Package;
    const UINT8* End;
    const UINT8* FormSet;
    EFI_GUID FormSetGuid;
    UINT16 FormSetTitle;
    UINT16 Class;
    UINT16 SubClass;
    bool DriverHealth;
    bool SpecialFormSet;  // driver health or user credential
    VARSTORE_NODE* VarStores;
    UINTN VarStoreCount;
    UINTN VarStoreCapacity;
    FORM_MAP_ENTRY* FormMap;
    UINTN FormMapCount;
    UINTN FormMapCapacity;
    const UINT8* FormSetCondition;  // the open form-set-level condition
    UINTN ScopesPushed;
    UINT16 FirstFormPage;
    EFI_STATUS Status;
};

UINT16 U16(const UINT8* p) { return UINT16(p[0] | p[1] << 8); }
UINT32 U32(const UINT8* p) { return UINT32(U16(p)) | UINT32(U16(p + 2)) << 16; }

bool Fits(const UINT8* p, const UINT8* end) { return IfrOpcodeFits(p, end); }

// The byte after the scope the opcode at `p` opens (after `p` itself when it opens none);
// null when the scope runs off the package. `outSkipped` counts the opcodes inside.
const UINT8* SkipScope(const UINT8* p, const UINT8* end, UINTN* outSkipped) {
    UINTN skipped = 0;
    if (!(p[1] & 0x80)) {
        if (outSkipped)
            *outSkipped = 0;
        return p + IfrLength(p);
    }
    UINTN depth = 0;
    do {
        if (!Fits(p, end))
            return nullptr;
        if (p[0] == EFI_IFR_END_OP)
            depth--;
        else if (p[1] & 0x80)
            depth++;
        p += IfrLength(p);
        skipped++;
    } while (depth > 0);
    if (outSkipped)
        *outSkipped = skipped - 1;
    return p;
}

// ---- build-table lookups ----

SETUP_VARIABLE* BuildVariable(UINT32 index) { return GetBuildVariable(index); }
UINT32 CurrentPageCount() { return GetBuildPageCount(); }

bool NameIs(const SETUP_VARIABLE* variable, const CHAR16* name) {
    return StringLengthBounded(variable->Name, 40) < 40 && StringsEqual(variable->Name, name);
}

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

// The ASCII name at `name` (up to the opcode's end), widened, at most 40 characters with the
// terminator inside.
VOID CopyAsciiName(CHAR16* out, const UINT8* name, const UINT8* opcodeEnd) {
    UINTN i = 0;
    for (; name + i < opcodeEnd && name[i] && i < 39; i++)
        out[i] = name[i];
    out[i] = 0;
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
        CopyAsciiName(record.Name, p + 22, opcodeEnd);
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
        CopyAsciiName(record.Name, p + 26, opcodeEnd);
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
        if (!NameIs(variable, record.Name))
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
        if (op == EFI_IFR_VARSTORE_NAME_VALUE_OP)
            variable->Name[0] = 0;
        else
            variable->Size = record.Size;
    } else {
        RETURN_IF_ERROR(AddSetupVariable(&record));
    }
    return AppendVarStore(walk, record.VarStoreId, taken);
}

// The variable of a question: the varstore's, or for a name/value store a variable of that
// question's name.
UINT32 GetQuestionVariableIndex(WALK* walk, UINT16 varStoreId, const UINT8* question, UINTN width) {
    for (UINTN i = 0; i < walk->VarStoreCount; i++) {
        const VARSTORE_NODE& node = walk->VarStores[i];
        if (node.VarStoreId != varStoreId || node.HiiHandle != walk->HiiHandle)
            continue;
        SETUP_VARIABLE* variable = BuildVariable(node.VariableIndex);
        if (!variable || !(variable->Flags & kVariableNameValue) || IfrLength(question) < 12)
            return node.VariableIndex;
        CHAR16* name = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(walk->HiiHandle), U16(question + 10));
        if (!name)
            return node.VariableIndex;
        UINT32 index = node.VariableIndex;
        if (variable->Name[0] == 0) {
            (void)CopyString(variable->Name, 40, name);
            variable->Size = UINT16(width);
        } else if (!NameIs(variable, name)) {
            // One variable per name: an earlier question of the same name shares it.
            const UINT32 count = GetBuildVariableCount();
            index = count;
            for (UINT32 v = 0; v < count; v++) {
                const SETUP_VARIABLE* other = BuildVariable(v);
                if (other->Guid == variable->Guid && other->HiiHandle == walk->HiiHandle &&
                    (other->Flags & kVariableNameValue) && NameIs(other, name))
                    index = v;
            }
            if (index == count) {
                SETUP_VARIABLE copy = *variable;
                (void)CopyString(copy.Name, 40, name);
                copy.Size = UINT16(width);
                if (IsError(AddSetupVariable(&copy)))
                    index = node.VariableIndex;
            }
        }
        FreePoolAndClear(&name);
        return index;
    }
    return 0;
}

// ---- the form-to-page map ----

FORM_MAP_ENTRY* FindFormEntry(WALK* walk, UINT16 formId) {
    for (UINTN i = 0; i < walk->FormMapCount; i++)
        if (walk->FormMap[i].FormId == formId)
            return &walk->FormMap[i];
    return nullptr;
}

EFI_STATUS AppendFormEntry(WALK* walk, FORM_MAP_ENTRY entry) {
    if (walk->FormMapCount == walk->FormMapCapacity) {
        const UINTN capacity = walk->FormMapCapacity ? walk->FormMapCapacity + kFormMapStep : kFormMapFirst;
        auto* grown = static_cast<FORM_MAP_ENTRY*>(ReallocatePoolCopy(
            walk->FormMap, walk->FormMapCapacity * sizeof(FORM_MAP_ENTRY), capacity * sizeof(FORM_MAP_ENTRY)));
        if (!grown)
            return EFI_OUT_OF_RESOURCES;
        walk->FormMap = grown;
        walk->FormMapCapacity = capacity;
    }
    walk->FormMap[walk->FormMapCount++] = entry;
    return EFI_SUCCESS;
}

UINT16 GetPageForFormId(WALK* walk, UINT16 formId) {
    const FORM_MAP_ENTRY* entry = FindFormEntry(walk, formId);
    return entry ? entry->PageIndex : 0;
}

// While a dynamic update runs, a form of a removed page comes back under that page's index.
UINT16 FindRemovedPageSlot(const EFI_GUID& formSet, UINT16 formId) {
    if (!gSetupTableBuild.DynamicUpdate || !gSetupTableBuild.PageOffsets.Buffer)
        return 0;
    const auto* offsets = reinterpret_cast<const UINT32*>(gSetupTableBuild.PageOffsets.Buffer);
    for (UINT32 p = 1; p < offsets[0]; p++) {
        const auto* page = reinterpret_cast<const SETUP_PAGE*>(gSetupTableBuild.Pages.Buffer + offsets[1 + p]);
        if (page->HiiHandle != kPagePlaceholderHandle || page->FormId != formId)
            continue;
        const UINT32 formSets = gSetupTableBuild.FormSetIdOffsets.Buffer ? reinterpret_cast<const UINT32*>(gSetupTableBuild.FormSetIdOffsets.Buffer)[0] : 0;
        if (page->FormSetIndex >= formSets)
            continue;
        UINT32 at;
        MoveBytes(&at, gSetupTableBuild.FormSetIdOffsets.Buffer + 4 + 4 * page->FormSetIndex, 4);
        const auto* record = reinterpret_cast<const FORM_SET_ID_ENTRY*>(gSetupTableBuild.FormSetIds.Buffer + at);
        if (record->Guid == formSet)
            return UINT16(p);
    }
    return 0;
}

EFI_STATUS BuildFormPageMap(WALK* walk, const UINT8* formSet, UINT16 firstPage) {
    const UINT8* scopeEnd = SkipScope(formSet, walk->End, nullptr);
    if (!scopeEnd)
        scopeEnd = walk->End;
    UINT16 nextPage = firstPage;
    UINT16 firstFormPage = 0;
    bool haveFirst = false;
    UINT16 holderPage = 0;
    UINT16 holderForm = 0;
    for (const UINT8* p = formSet + IfrLength(formSet); p < scopeEnd && Fits(p, walk->End); p += IfrLength(p)) {
        const UINT8 op = p[0];
        if ((op == EFI_IFR_FORM_OP || op == EFI_IFR_FORM_MAP_OP) && IfrLength(p) >= 4) {
            const UINT16 formId = U16(p + 2);
            const UINT16 slot = FindRemovedPageSlot(walk->FormSetGuid, formId);
            const UINT16 page = slot ? slot : nextPage++;
            if (!haveFirst) {
                haveFirst = true;
                firstFormPage = page;
                walk->FirstFormPage = page;
            }
            if (FORM_MAP_ENTRY* entry = FindFormEntry(walk, formId))
                entry->PageIndex = page;
            else
                RETURN_IF_ERROR(AppendFormEntry(walk, {formId, UINT16(page == firstFormPage ? 0 : firstFormPage), page}));
            holderPage = page;
            holderForm = formId;
        } else if (op == EFI_IFR_REF_OP && IfrLength(p) >= 15 && haveFirst) {
            const UINT16 target = U16(p + 13);
            FORM_MAP_ENTRY* entry = FindFormEntry(walk, target);
            if (!entry)
                RETURN_IF_ERROR(AppendFormEntry(walk, {target, holderPage, 0}));
            else if (entry->PageIndex != firstFormPage && target != holderForm)
                entry->ParentPage = holderPage;
        }
    }
    // A chain of parents that comes back on itself hangs under the first form.
    for (UINTN i = 0; i < walk->FormMapCount; i++) {
        UINT16 page = walk->FormMap[i].ParentPage;
        for (UINTN steps = 0; page != 0 && page != firstFormPage; steps++) {
            if (steps > walk->FormMapCount) {
                walk->FormMap[i].ParentPage = firstFormPage;
                break;
            }
            const FORM_MAP_ENTRY* parent = nullptr;
            for (UINTN j = 0; j < walk->FormMapCount && !parent; j++)
                if (walk->FormMap[j].PageIndex == page)
                    parent = &walk->FormMap[j];
            if (!parent)
                break;
            page = parent->ParentPage;
        }
    }
    return EFI_SUCCESS;
}

// ---- questions ----

struct QUESTION_INFO {
    UINTN Width;           // of every default value; 0 without a default
    UINTN QuestionWidth;   // the question's own value width, when its opcode gives one
    UINT8 Manufacturing[kValueBytes];
    UINT8 Standard[kValueBytes];
    bool HasManufacturing;
    bool HasStandard;
    UINT16 DefaultIds[kMaxDefaults];
    UINT8 DefaultValues[kMaxDefaults][kValueBytes];
    UINTN DefaultSizes[kMaxDefaults];
    UINTN DefaultCount;
    UINT8 QuestionFlags;
    UINT32 Flags;    // control flags found in the scope
    UINT32 Refresh;  // the refresh byte
    bool RefreshSet;
    EFI_GUID RefreshId;
    UINT32 VariableIndex;
    UINT16 DevicePath;
    bool CheckConditions;  // an INCONSISTENT_IF or NO_SUBMIT_IF at the first level
    bool ReadOnly;
};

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

void NoteDefaultWidth(QUESTION_INFO* info, UINTN size) {
    // A question with a width of its own keeps it; others take their widest default.
    if (info->QuestionWidth)
        info->Width = info->QuestionWidth;
    else if (size > info->Width)
        info->Width = size < kValueBytes ? size : kValueBytes;
}

// Reads the question at `q` and its scope.
VOID ReadQuestionInfo(WALK* walk, const UINT8* q, const SETUP_CONTROL* outer, QUESTION_INFO* info) {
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
        SETUP_CONTROL probe = *outer;
        probe.Opcode = reinterpret_cast<UINT64>(q);
        info->QuestionWidth = GetOrderedListWidth(&probe);
        break;
    }
    default: break;
    }
    if (IsQuestionOpcode(q) && op != EFI_IFR_REF_OP && op != EFI_IFR_RESET_BUTTON_OP)
        info->VariableIndex = GetQuestionVariableIndex(walk, varStoreId, q, GetQuestionStorageWidth(q) ? GetQuestionStorageWidth(q) : info->QuestionWidth);
    info->QuestionFlags = questionFlags;
    if (op == EFI_IFR_CHECKBOX_OP) {
        // The checkbox's own flags (after the question header) carry its two defaults.
        const UINT8 checkboxFlags = length > 13 ? q[13] : 0;
        info->Width = 1;
        info->Standard[0] = (checkboxFlags & EFI_IFR_CHECKBOX_DEFAULT) ? 1 : 0;
        info->Manufacturing[0] = (checkboxFlags & EFI_IFR_CHECKBOX_DEFAULT_MFG) ? 1 : 0;
        info->HasStandard = info->HasManufacturing = true;
    }
    if ((op == EFI_IFR_DATE_OP || op == EFI_IFR_TIME_OP) && length > 13 && (q[13] & 0x30) == 0x10) {
        info->Refresh = 5;
        info->RefreshSet = true;
    }
    if (op == EFI_IFR_ACTION_OP && outer->ConditionScope &&
        GetSuppressIfCompareValue(reinterpret_cast<const VOID*>(outer->ConditionScope), q) == 11) {
        info->Refresh = 1;
        info->RefreshSet = true;
    }
    if (!(q[1] & 0x80))
        return;
    UINTN depth = 0;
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
            if (firstLevel)
                info->CheckConditions = true;
            break;
        case EFI_IFR_DEFAULT_OP: {
            if (len < 5)
                break;
            const UINT16 defaultId = U16(p + 2);
            const UINT8 type = p[4];
            UINTN size = 0;
            if (type == EFI_IFR_TYPE_BUFFER)
                size = len - 5;
            else if (type == EFI_IFR_TYPE_REF)
                size = 22;
            UINT8 value[kValueBytes] = {};
            if (opens && type > EFI_IFR_TYPE_BUFFER) {
                info->Flags |= kControlDefaultExpression;
                size = 0;
            } else {
                ReadIfrTypedValue(type, p + 5, &size, value, p, walk->End);
                if (type == EFI_IFR_TYPE_OTHER && size == 0)
                    info->Flags |= kControlDefaultExpression;  // computed by its expression
                if (size) {
                    NoteDefaultWidth(info, size);
                    // Standard default stores: 0 standard, 1 manufacturing; this system's own
                    // forms name the manufacturing store 0x20.
                    if (defaultId == EFI_HII_DEFAULT_CLASS_STANDARD) {
                        MoveBytes(info->Standard, value, kValueBytes);
                        info->HasStandard = true;
                    } else if (defaultId == EFI_HII_DEFAULT_CLASS_MANUFACTURING || defaultId == kManufacturingIdOfThisSystem) {
                        MoveBytes(info->Manufacturing, value, kValueBytes);
                        info->HasManufacturing = true;
                    }
                }
            }
            if (info->DefaultCount < kMaxDefaults) {
                info->DefaultIds[info->DefaultCount] = defaultId;
                MoveBytes(info->DefaultValues[info->DefaultCount], value, kValueBytes);
                info->DefaultSizes[info->DefaultCount] = size;
                info->DefaultCount++;
                NoteDefaultWidth(info, size);
            }
            break;
        }
        default: break;
        }
        if (opens)
            depth++;
        if (depth == 0)
            return;
    }
}

UINT32 ControlFlagsOf(const QUESTION_INFO& info, bool readOnlyForm) {
    const UINT8 question = info.QuestionFlags;
    UINT32 flags = info.Flags | kControlMadeByWalk;
    if ((question & EFI_IFR_FLAG_READ_ONLY) || info.ReadOnly || readOnlyForm)
        flags |= kControlReadOnly;
    if (question & EFI_IFR_FLAG_CALLBACK)
        flags |= kControlCallback;
    if (question & EFI_IFR_FLAG_RESET_REQUIRED)
        flags |= kControlResetRequired;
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
        if (p != q && (p[0] == EFI_IFR_MAP_OP || p[0] == EFI_IFR_READ_OP || p[0] == EFI_IFR_WRITE_OP))
            return true;
        if (p[1] & 0x80)
            depth++;
    }
    return false;
}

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
struct FORM_WALK {
    UINT8* Page;
    UINTN Capacity;
    UINTN Used;
    UINT16 PageIndex;
    bool ReadOnly;
    UINT16 Skipped;
    const UINT8* Condition;  // the outermost open statement-level condition
    UINTN ConditionDepth;
    bool FormMap;
};

EFI_STATUS MakeControl(WALK* walk, FORM_WALK* form, const UINT8* q);

// Walks the statements in [p, until) of one form; `until` is the END of the form (or of the
// question scope walked a second time). Returns where the walk stopped.
EFI_STATUS WalkStatements(WALK* walk, FORM_WALK* form, const UINT8* p, const UINT8* until, bool checksOnly) {
    UINTN depth = 0;  // scopes opened inside this walk
    while (p < until) {
        if (!Fits(p, walk->End))
            return EFI_COMPROMISED_DATA;
        const UINT8 op = p[0];
        const UINTN length = IfrLength(p);
        if (op == EFI_IFR_END_OP) {
            if (depth == 0)
                return EFI_SUCCESS;
            depth--;
            UINT8 closed = 0;
            (void)PopScopeOpcode(&closed);
            walk->ScopesPushed--;
            if ((closed == EFI_IFR_SUPPRESS_IF_OP || closed == EFI_IFR_GRAY_OUT_IF_OP || closed == EFI_IFR_DISABLE_IF_OP) &&
                form->ConditionDepth && --form->ConditionDepth == 0)
                form->Condition = nullptr;
            p += length;
            continue;
        }
        if (op == EFI_IFR_INCONSISTENT_IF_OP || op == EFI_IFR_NO_SUBMIT_IF_OP) {
            if (checksOnly)
                RETURN_IF_ERROR(MakeControl(walk, form, p));
            const UINT8* next = SkipScope(p, walk->End, nullptr);
            if (!next)
                return EFI_COMPROMISED_DATA;
            p = next;
            continue;
        }
        if (checksOnly) {
            // Only the check conditions of the question's scope make controls here.
            if (p[1] & 0x80) {
                RETURN_IF_ERROR(PushScopeOpcode(op));
                walk->ScopesPushed++;
                depth++;
            }
            p += length;
            continue;
        }
        if (op == EFI_IFR_SUPPRESS_IF_OP || op == EFI_IFR_GRAY_OUT_IF_OP || op == EFI_IFR_DISABLE_IF_OP) {
            if (form->ConditionDepth == 0 && !walk->FormSetCondition)
                form->Condition = p;
            if (p[1] & 0x80) {
                form->ConditionDepth++;
                RETURN_IF_ERROR(PushScopeOpcode(op));
                walk->ScopesPushed++;
                depth++;
            }
            p += length;
            continue;
        }
        if (op == EFI_IFR_VARSTORE_OP || op == EFI_IFR_VARSTORE_NAME_VALUE_OP || op == EFI_IFR_VARSTORE_EFI_OP) {
            RETURN_IF_ERROR(AddVarStore(walk, p));
            p += length;
            continue;
        }
        if (op == EFI_IFR_MODAL_TAG_OP) {
            reinterpret_cast<SETUP_PAGE*>(form->Page)->Flags |= kPageModal;
            p += length;
            continue;
        }
        if (ControlTypeOf(op) != 0xFFFF) {
            if (op == EFI_IFR_LOCKED_OP)
                form->ReadOnly = true;
            RETURN_IF_ERROR(MakeControl(walk, form, p));
            // A SUBTITLE's scope holds statements of the same form.
            const bool subtitleScope = op == EFI_IFR_SUBTITLE_OP && (p[1] & 0x80) && Fits(p + length, walk->End) &&
                                       p[length] != EFI_IFR_END_OP;
            if (subtitleScope) {
                RETURN_IF_ERROR(PushScopeOpcode(op));
                walk->ScopesPushed++;
                depth++;
                p += length;
                continue;
            }
            UINTN skipped = 0;
            const UINT8* next = SkipScope(p, walk->End, &skipped);
            if (!next)
                return EFI_COMPROMISED_DATA;
            form->Skipped = UINT16(form->Skipped + skipped);
            p = next;
            continue;
        }
        // Anything else: its scope is walked for statements.
        if (p[1] & 0x80) {
            RETURN_IF_ERROR(PushScopeOpcode(op));
            walk->ScopesPushed++;
            depth++;
        }
        p += length;
    }
    return depth == 0 ? EFI_SUCCESS : EFI_COMPROMISED_DATA;
}

EFI_STATUS MakeControl(WALK* walk, FORM_WALK* form, const UINT8* q) {
    const UINT8 op = q[0];
    const UINTN length = IfrLength(q);
    SETUP_CONTROL header = {};
    header.HiiHandle = walk->HiiHandle;
    header.ControlType = ControlTypeOf(op);
    header.PageIndex = form->PageIndex;
    header.DestinationPageIndex = kNoDestinationPage;
    header.SkippedOpcodeCount = form->Skipped;
    header.Opcode = reinterpret_cast<UINT64>(q);
    header.ConditionScope = reinterpret_cast<UINT64>(walk->FormSetCondition ? walk->FormSetCondition : form->Condition);
    if (op == EFI_IFR_INCONSISTENT_IF_OP || op == EFI_IFR_NO_SUBMIT_IF_OP) {
        header.Opcode = 0;
        header.ConditionScope = reinterpret_cast<UINT64>(q);
    }
    if (op == EFI_IFR_RULE_OP) {
        if (length < 3)
            return EFI_SUCCESS;
        header.QuestionId = q[2];
        header.ConditionScope = reinterpret_cast<UINT64>(q + length);
    }
    if (IsQuestionOpcode(q) && length >= 8)
        header.QuestionId = U16(q + 6);
    if ((IsQuestionOpcode(q) || op == EFI_IFR_TEXT_OP) && length >= 6)
        header.HelpStringId = U16(q + 4);
    if ((IsQuestionOpcode(q) || op == EFI_IFR_SUBTITLE_OP || op == EFI_IFR_TEXT_OP) && length >= 4)
        header.PromptStringId = U16(q + 2);
    if (op == EFI_IFR_REF_OP) {
        if (length >= 15)
            header.DestinationPageIndex = GetPageForFormId(walk, U16(q + 13));
        if (length > 16)
            header.TargetQuestionId = U16(q + 15);
    }

    // The question's information is large; it lives in pool for the call.
    auto* info = static_cast<QUESTION_INFO*>(AllocateZeroedBuffer(sizeof(QUESTION_INFO)));
    if (!info)
        return EFI_OUT_OF_RESOURCES;
    if (header.Opcode)
        ReadQuestionInfo(walk, q, &header, info);
    header.VariableIndex = info->VariableIndex;
    header.DevicePathStringId = info->DevicePath;
    header.Flags = ControlFlagsOf(*info, form->ReadOnly);
    if (form->FormMap && IsFormMapExpressionScope(q, walk->End))
        header.Flags |= kControlFormMapExpression;
    if (op == EFI_IFR_CHECKBOX_OP)
        header.ControlType = GetCheckboxControlType(&header);
    const UINTN w = info->Width;
    const UINTN n = info->DefaultCount;
    header.ValueWidth = header.DefaultWidth = UINT16(w);
    header.DefaultOpcodeCount = UINT8(n);

    EFI_STATUS status = EFI_SUCCESS;
    if (header.Flags & kControlRefreshId)
        status = RegisterRefreshEvent(&header, &info->RefreshId);
    const UINTN size = sizeof(SETUP_CONTROL) + 2 * w + n * (w + 2);
    UINT8* record = IsError(status) ? nullptr : static_cast<UINT8*>(AllocateZeroedBuffer(size));
    if (!IsError(status) && !record)
        status = EFI_OUT_OF_RESOURCES;
    if (record) {
        MoveBytes(record, &header, sizeof(header));
        MoveBytes(record + 64, info->Manufacturing, w);
        MoveBytes(record + 64 + w, info->Standard, w);
        UINT8* entry = record + 64 + 2 * w;
        for (UINTN i = 0; i < n; i++, entry += 2 + w) {
            MoveBytes(entry, &info->DefaultIds[i], 2);
            MoveBytes(entry + 2, info->DefaultValues[i], w);
        }
        UINT32 offset = 0;
        status = AddControlRecord(reinterpret_cast<SETUP_CONTROL*>(record), size, &offset);
        if (!IsError(status))
            status = AppendToBuffer(&form->Page, &form->Capacity, &form->Used, &offset, 4);
    }
    FreePoolAndClear(&record);
    const bool checks = info->CheckConditions;
    FreePoolAndClear(&info);
    RETURN_IF_ERROR(status);
    if (checks && (q[1] & 0x80)) {
        // The question's INCONSISTENT_IF and NO_SUBMIT_IF become controls right after it.
        const UINT8* scopeEnd = SkipScope(q, walk->End, nullptr);
        if (!scopeEnd)
            return EFI_COMPROMISED_DATA;
        const UINT8* savedCondition = walk->FormSetCondition;
        walk->FormSetCondition = nullptr;
        status = WalkStatements(walk, form, q + length, scopeEnd - 2, /*checksOnly=*/true);
        walk->FormSetCondition = savedCondition;
    }
    return status;
}

// A FORM or FORM_MAP at `p`: its page. `outNext` is the byte after the form.
EFI_STATUS ParseForm(WALK* walk, const UINT8* p, const UINT8** outNext) {
    const UINT8 op = p[0];
    const UINTN length = IfrLength(p);
    UINT16 title = 0;
    bool standardMethod = false;
    if (op == EFI_IFR_FORM_MAP_OP) {
        if (length < 22)
            return EFI_INVALID_PARAMETER;
        title = U16(p + 4);
        for (UINTN at = 4; at + 18 <= length; at += 18) {
            EFI_GUID method;
            MoveBytes(&method, p + at + 2, sizeof(method));
            if (method == kStandardFormMethodGuid) {
                title = U16(p + at);
                standardMethod = true;
                break;
            }
        }
    } else {
        if (length < 6)
            return EFI_COMPROMISED_DATA;
        title = U16(p + 4);
    }
    const UINT16 formId = U16(p + 2);
    // The map numbered the forms (a returning form keeps its removed page's index).
    UINT16 pageIndex = GetPageForFormId(walk, formId);
    if (pageIndex == 0)
        pageIndex = UINT16(CurrentPageCount());
    alignas(8) UINT8 templateBytes[kPageTemplateSize] = {};
    auto* page = reinterpret_cast<SETUP_PAGE*>(templateBytes);
    page->HiiHandle = walk->HiiHandle;
    page->FormSetIndex = FindOrAddFormSetId(&walk->FormSetGuid, walk->Class, walk->SubClass);
    page->FormId = formId;
    page->TitleStringId = title;
    page->PageIndex = pageIndex;
    for (UINTN i = 0; i < walk->FormMapCount; i++)
        if (walk->FormMap[i].PageIndex == pageIndex) {
            page->ParentPageIndex = walk->FormMap[i].ParentPage;
            break;
        }
    if (standardMethod)
        page->Flags |= kPageFormMapStandard;
    bool buildTime = false;
    for (UINTN i = 0; i < gIntakeBuild.BuildTimeGuidCount && !buildTime; i++)
        buildTime = gIntakeBuild.BuildTimeGuids[i] == walk->FormSetGuid;
    if (!buildTime && page->ParentPageIndex == 0) {
        page->TitleStringId = walk->FormSetTitle;
        page->Flags |= kPageTopLevel;
        if (!gSendFormIntake && !walk->SpecialFormSet) {
            page->Flags |= kPageRunTimeTopLevel;
            page->ParentPageIndex = gDefaultParentPage;
        }
        // SendForm opens on the form set it asked for (or on every ordinary one).
        if (gSendFormIntake && (gSendFormRequestedFormSet ? *gSendFormRequestedFormSet == walk->FormSetGuid
                                                          : !walk->SpecialFormSet))
            page->Flags &= ~kPageTopLevel;
        if (walk->DriverHealth)
            walk->Status = EFI_ABORTED;
    }

    FORM_WALK form = {};
    form.PageIndex = pageIndex;
    form.FormMap = standardMethod;
    EFI_STATUS status = AppendToBuffer(&form.Page, &form.Capacity, &form.Used, templateBytes, sizeof(templateBytes));
    const UINT8* formEnd = (p[1] & 0x80) ? SkipScope(p, walk->End, nullptr) : p + length;
    if (!formEnd)
        status = IsError(status) ? status : EFI_COMPROMISED_DATA;
    if (!IsError(status) && (p[1] & 0x80)) {
        const UINTN scopesBefore = walk->ScopesPushed;
        status = WalkStatements(walk, &form, p + length, formEnd - 2, /*checksOnly=*/false);
        while (walk->ScopesPushed > scopesBefore) {
            (void)PopScopeOpcode(nullptr);
            walk->ScopesPushed--;
        }
    }
    // The page is stored with what it got, also when its walk failed.
    if (form.Page) {
        const EFI_STATUS stored = AddPageRecord(reinterpret_cast<SETUP_PAGE*>(form.Page), form.Used);
        if (!IsError(stored) && reinterpret_cast<SETUP_PAGE*>(form.Page)->ControlCount >= kPageControlSoftLimit + 1)
            ShowControlLimitMessage();
        if (!IsError(status))
            status = stored;
    }
    FreePoolAndClear(&form.Page);
    *outNext = formEnd;
    return status;
}

bool IsConditionOp(UINT8 op) {
    return op == EFI_IFR_SUPPRESS_IF_OP || op == EFI_IFR_GRAY_OUT_IF_OP || op == EFI_IFR_DISABLE_IF_OP;
}

// The root page's REF entry that a removed form set left behind (no handle now) leading to
// `destination`: it becomes this form set's entry again, so that updates of one form set do
// not add an entry each.
bool ReclaimRootEntry(UINT64 handle, UINT16 destination, UINT16 title) {
    const auto* root = reinterpret_cast<const SETUP_PAGE*>(gIntakeBuild.RootPage);
    if (!root || gIntakeBuild.RootUsed < sizeof(SETUP_PAGE))
        return false;
    const UINTN entries = (gIntakeBuild.RootUsed - sizeof(SETUP_PAGE)) / 4;
    const GROWABLE_BLOCK& controls = gSetupTableBuild.Controls;
    for (UINTN i = 0; i < entries && i < root->ControlCount; i++) {
        const UINT32 offset = root->ControlOffsets[i];
        if (offset == 0 || UINTN(offset) + sizeof(SETUP_CONTROL) > controls.Used)
            continue;
        auto* control = reinterpret_cast<SETUP_CONTROL*>(controls.Buffer + offset);
        if (control->HiiHandle != 0 || control->ControlType != kControlRef || !(control->Flags & kControlRootEntry) ||
            control->DestinationPageIndex != destination)
            continue;
        control->HiiHandle = handle;
        control->PromptStringId = title;
        return true;
    }
    return false;
}

EFI_STATUS OpenFormSet(WALK* walk, const UINT8* p, bool* outSkip) {
    const UINTN length = IfrLength(p);
    *outSkip = true;
    if (length < 23 + 16 || (p[22] & 3) == 0) {
        walk->Status = EFI_ABORTED;
        return EFI_SUCCESS;
    }
    EFI_GUID classGuid;
    MoveBytes(&classGuid, p + 23, sizeof(classGuid));
    const bool driverHealth = classGuid == kDriverHealthClassGuid;
    if (!(classGuid == kPlatformSetupClassGuid) && !driverHealth) {
        walk->Status = EFI_ABORTED;
        return EFI_SUCCESS;
    }
    *outSkip = false;
    walk->FormSet = p;
    MoveBytes(&walk->FormSetGuid, p + 2, sizeof(EFI_GUID));
    walk->FormSetTitle = U16(p + 18);
    walk->DriverHealth = driverHealth;
    for (UINTN i = 0; i + 1 < (p[22] & 3) + 1 && 23 + 16 * (i + 1) <= length; i++) {
        MoveBytes(&classGuid, p + 23 + 16 * i, sizeof(classGuid));
        if (classGuid == kUserCredentialClassGuid || classGuid == kDriverHealthClassGuid)
            walk->SpecialFormSet = true;
    }
    RETURN_IF_ERROR(PushScopeOpcode(EFI_IFR_FORM_SET_OP));
    walk->ScopesPushed++;
    UINT32 defaultStore = 0;
    if (!FindSetupVariableByName(&walk->FormSetGuid, &defaultStore)) {
        SETUP_VARIABLE setup = {};
        setup.Guid = walk->FormSetGuid;
        (void)CopyString(setup.Name, 40, u"Setup");
        setup.Attributes = 7;
        RETURN_IF_ERROR(AddSetupVariable(&setup));
        defaultStore = GetBuildVariableCount() - 1;
    }
    RETURN_IF_ERROR(AppendVarStore(walk, 0, defaultStore));
    const UINT32 firstPage = CurrentPageCount();
    RETURN_IF_ERROR(BuildFormPageMap(walk, p, UINT16(firstPage)));
    // The root page's entry for this form set: a separator, and a REF control to its first
    // page (a second separator keeps the eighth REF entry on a row of its own). A form set
    // updated in place finds its entry again.
    const UINT16 destination = walk->FirstFormPage ? walk->FirstFormPage : UINT16(firstPage);
    if (gIntakeBuild.RootPage && ReclaimRootEntry(walk->HiiHandle, destination, walk->FormSetTitle))
        return EFI_SUCCESS;
    if (gIntakeBuild.RootPage) {
        const UINT32 zero = 0;
        RETURN_IF_ERROR(AppendToBuffer(&gIntakeBuild.RootPage, &gIntakeBuild.RootCapacity, &gIntakeBuild.RootUsed, &zero, 4));
        if (gIntakeBuild.RootRefCount == 7)
            RETURN_IF_ERROR(AppendToBuffer(&gIntakeBuild.RootPage, &gIntakeBuild.RootCapacity, &gIntakeBuild.RootUsed, &zero, 4));
        SETUP_CONTROL ref = {};
        ref.HiiHandle = walk->HiiHandle;
        ref.ControlType = kControlRef;
        ref.DestinationPageIndex = destination;
        ref.Flags = kControlMadeByWalk | kControlRootEntry;
        ref.PromptStringId = walk->FormSetTitle;
        UINT32 offset = 0;
        RETURN_IF_ERROR(AddControlRecord(&ref, sizeof(ref), &offset));
        RETURN_IF_ERROR(AppendToBuffer(&gIntakeBuild.RootPage, &gIntakeBuild.RootCapacity, &gIntakeBuild.RootUsed, &offset, 4));
        gIntakeBuild.RootRefCount++;
    }
    return EFI_SUCCESS;
}

}  // namespace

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
            if (after && Fits(after, opcodeEnd) && after[0] == EFI_IFR_END_OP && constant[0] >= EFI_IFR_UINT8_OP &&
                constant[0] <= EFI_IFR_UINT64_OP) {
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
    if (ownEnd > opcodeEnd)
        ownEnd = opcodeEnd;
    const UINTN available = value < ownEnd ? UINTN(ownEnd - value) : 0;
    if (size > available)
        size = available;
    MoveBytes(out, value, size);
    *inOutSize = size;
}

UINTN GetOrderedListWidth(const SETUP_CONTROL* control) {
    if (!control || !control->Opcode)
        return 0;
    const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
    if (opcode[0] != EFI_IFR_ORDERED_LIST_OP || IfrLength(opcode) < 14)
        return 0;
    UINT8 type = 0, width = 1;
    if (FindIfrEnd(opcode))
        GetFirstOptionValueType(control, &type, &width);
    return UINTN(opcode[13]) * width;
}

EFI_STATUS ParseFormPackage(FORM_SET_ENTRY* entry) {
    if (!entry || !entry->Package)
        return EFI_INVALID_PARAMETER;
    const UINT8* package = entry->Package;
    const UINT32 packageLength = UINT32(package[0] | package[1] << 8 | package[2] << 16);
    if (packageLength < 4 || package[3] != EFI_HII_PACKAGE_FORMS)
        return EFI_UNSUPPORTED;
    WALK walk = {};
    walk.HiiHandle = entry->HiiHandle;
    walk.Package = package;
    walk.End = package + packageLength;
    walk.Status = EFI_SUCCESS;
    UINTN formSetConditionLevel = 0;  // the scope depth the form-set-level condition opened
    EFI_STATUS status = EFI_SUCCESS;
    bool skipRest = false;
    for (const UINT8* p = package + 4; p < walk.End && !skipRest && !IsError(status);) {
        if (!Fits(p, walk.End)) {
            status = EFI_COMPROMISED_DATA;
            break;
        }
        const UINT8 op = p[0];
        const UINTN length = IfrLength(p);
        switch (op) {
        case EFI_IFR_FORM_SET_OP:
            status = OpenFormSet(&walk, p, &skipRest);
            break;
        case EFI_IFR_VARSTORE_OP:
        case EFI_IFR_VARSTORE_NAME_VALUE_OP:
        case EFI_IFR_VARSTORE_EFI_OP:
            if (walk.FormSet)
                status = AddVarStore(&walk, p);
            break;
        case EFI_IFR_GUID_OP:
            if (walk.FormSet && length >= 21 && (p[18] == 3 || p[18] == 4)) {
                if (p[18] == 3)
                    walk.Class = U16(p + 19);
                else
                    walk.SubClass = U16(p + 19);
            }
            break;
        case EFI_IFR_FORM_OP:
        case EFI_IFR_FORM_MAP_OP: {
            if (!walk.FormSet)
                break;
            const UINT8* next = nullptr;
            status = ParseForm(&walk, p, &next);
            if (!IsError(status) && next) {
                p = next;
                continue;
            }
            break;
        }
        case EFI_IFR_END_OP: {
            UINT8 closed = 0;
            if (walk.ScopesPushed && !IsError(PopScopeOpcode(&closed))) {
                walk.ScopesPushed--;
                // The END of the form-set-level condition's own scope closes it.
                if (walk.FormSetCondition && walk.ScopesPushed < formSetConditionLevel)
                    walk.FormSetCondition = nullptr;
                if (closed == EFI_IFR_FORM_SET_OP)
                    skipRest = true;
            }
            break;
        }
        case EFI_IFR_DEFAULTSTORE_OP: break;
        default:
            if (p[1] & 0x80) {
                status = PushScopeOpcode(op);
                if (!IsError(status))
                    walk.ScopesPushed++;
            }
            if (IsConditionOp(op) && walk.FormSet && !walk.FormSetCondition && (p[1] & 0x80)) {
                walk.FormSetCondition = p;
                formSetConditionLevel = walk.ScopesPushed;
            }
            break;
        }
        p += length;
    }
    while (walk.ScopesPushed) {
        (void)PopScopeOpcode(nullptr);
        walk.ScopesPushed--;
    }
    FreePoolAndClear(&walk.VarStores);
    FreePoolAndClear(&walk.FormMap);
    entry->Parsed = 1;
    if (IsError(status))
        return status;
    return walk.Status;
}

EFI_STATUS RegisterRefreshEvent(const SETUP_CONTROL* control, const EFI_GUID* group) {
    if (!control || !group)
        return EFI_INVALID_PARAMETER;
    auto* context = static_cast<SETUP_CONTROL*>(AllocateCopyBuffer(sizeof(SETUP_CONTROL), control));
    auto* grown = static_cast<REFRESH_EVENT_ENTRY*>(
        ReallocatePoolCopy(gRefreshEvents, UINTN(gRefreshEventCount) * sizeof(REFRESH_EVENT_ENTRY),
                           UINTN(gRefreshEventCount + 1) * sizeof(REFRESH_EVENT_ENTRY)));
    if (!context || !grown) {
        FreePoolAndClear(&context);
        if (grown)
            gRefreshEvents = grown;
        return EFI_OUT_OF_RESOURCES;
    }
    gRefreshEvents = grown;
    EFI_EVENT event = nullptr;
    const EFI_STATUS status =
        gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RefreshEventHandler, context, group, &event);
    if (IsError(status) || !event) {
        FreePoolAndClear(&context);
        return EFI_UNSUPPORTED;
    }
    gRefreshEvents[gRefreshEventCount++] = {event, context};
    return EFI_SUCCESS;
}

VOID CloseRefreshEvents(UINT64 hiiHandle) {
    UINT64 kept = 0;
    for (UINT64 i = 0; i < gRefreshEventCount; i++) {
        REFRESH_EVENT_ENTRY& entry = gRefreshEvents[i];
        if (hiiHandle && entry.Context && entry.Context->HiiHandle != hiiHandle) {
            gRefreshEvents[kept++] = entry;
            continue;
        }
        // An event that could not be closed may still fire with its context: both stay.
        if (entry.Event && IsError(gBS->CloseEvent(entry.Event))) {
            gRefreshEvents[kept++] = entry;
            continue;
        }
        entry.Event = nullptr;
        FreePoolAndClear(&entry.Context);
    }
    gRefreshEventCount = kept;
    if (kept == 0)
        FreePoolAndClear(&gRefreshEvents);
}
