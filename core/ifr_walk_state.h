// The state that the units of the IFR walk share: the walk itself (core/ifr_walk.cpp), its
// variable stores (core/ifr_var_stores.cpp), its form-to-page map (core/ifr_form_map.cpp)
// and its question reading (core/ifr_question_info.cpp). Only those units include it.
#pragma once

#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/setup_tables.h"
#include "uefi/base.h"

namespace ifr_walk {

constexpr UINTN kMaxDefaults = 255;  // the record's count is a byte
constexpr UINTN kValueBytes = 22;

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

inline UINT16 U16(const UINT8* p) { return UINT16(p[0] | p[1] << 8); }
inline UINT32 U32(const UINT8* p) { return UINT32(U16(p)) | UINT32(U16(p + 2)) << 16; }

inline bool Fits(const UINT8* p, const UINT8* end) { return IfrOpcodeFits(p, end); }

// The byte after the scope the opcode at `p` opens (after `p` itself when it opens none);
// null when the scope runs off the package. `outSkipped` counts the opcodes inside.
const UINT8* SkipScope(const UINT8* p, const UINT8* end, UINTN* outSkipped);

// ---- variable stores (core/ifr_var_stores.cpp) ----

inline SETUP_VARIABLE* BuildVariable(UINT32 index) { return GetBuildVariable(index); }
inline UINT32 CurrentPageCount() { return GetBuildPageCount(); }
// The variable's name is `name`, with its terminator inside the 40-character field.
bool NameIs(const SETUP_VARIABLE* variable, const CHAR16* name);
// The build table's "Setup" (or "setup") variable of the GUID.
bool FindSetupVariableByName(const EFI_GUID* guid, UINT32* outIndex);
EFI_STATUS AppendVarStore(WALK* walk, UINT32 varStoreId, UINT32 variableIndex);
// A VARSTORE, VARSTORE_NAME_VALUE or VARSTORE_EFI opcode: the variable it names, found in
// the build table or added, and the walk's varstore id for it.
EFI_STATUS AddVarStore(WALK* walk, const UINT8* p);
// The variable of a question: the varstore's, or for a name/value store a variable of that
// question's name.
UINT32 GetQuestionVariableIndex(WALK* walk, UINT16 varStoreId, const UINT8* question, UINTN width);

// ---- the form-to-page map (core/ifr_form_map.cpp) ----

FORM_MAP_ENTRY* FindFormEntry(WALK* walk, UINT16 formId);
UINT16 GetPageForFormId(WALK* walk, UINT16 formId);
// Gives every form of the form set its page, from `firstPage` on (a removed page's index
// while a dynamic update runs), and each form reached by a REF its parent page.
EFI_STATUS BuildFormPageMap(WALK* walk, const UINT8* formSet, UINT16 firstPage);

// ---- questions (core/ifr_question_info.cpp) ----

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

// The byte width of an IFR value type; 0 for a type without a fixed width.
UINTN TypeWidth(UINT8 type);
// Reads the question at `q` and its scope.
VOID ReadQuestionInfo(WALK* walk, const UINT8* q, const SETUP_CONTROL* outer, QUESTION_INFO* info);
UINT32 ControlFlagsOf(const QUESTION_INFO& info, bool readOnlyForm);
bool IsFormMapExpressionScope(const UINT8* q, const UINT8* end);
// The control type of a statement or question opcode; 0xFFFF for other opcodes.
UINT16 ControlTypeOf(UINT8 op);

}  // namespace ifr_walk
