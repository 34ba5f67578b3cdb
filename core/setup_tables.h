// The setup tables: pages (one per IFR form), controls (one per IFR statement, question or
// condition), variables (one per variable store) and form-set ids. Every table is a UINT32
// count followed by UINT32 offsets into a block of records. The records are stored values:
// the build-time setup-data image carries them byte for byte, so their layouts never change.
#pragma once

#include "uefi/base.h"

// Natural layouts: each field lies at a multiple of its size, which the asserts below prove.
// Pages are packed to 4 bytes because tables made elsewhere may hold them at 4-byte steps (32
// bytes and then 4 per control); the intake's page block pads each page to 8 bytes, as the
// control block pads its controls, so that the pages it makes start at a multiple of 8.

// One IFR form. The header is 32 bytes; the control offsets follow it.
#pragma pack(push, 4)
struct SETUP_PAGE {
    UINT64 HiiHandle;  // 0: build-time page no run-time form set matched; 0xFFFF: being replaced
    UINT16 FormSetIndex;
    UINT16 FormId;
    UINT16 Reserved12;
    UINT16 TitleStringId;
    UINT16 PageIndex;
    UINT16 ParentPageIndex;
    UINT32 Flags;
    UINT32 Reserved24;
    UINT32 ControlCount;
    UINT32 ControlOffsets[];  // into gControlTable, in form order
};
#pragma pack(pop)

// One statement, question or condition: a 64-byte header, then the manufacturing default,
// the standard default and the DEFAULT opcodes' values.
struct SETUP_CONTROL {
    UINT64 HiiHandle;  // (UINT64)-1: the system's own package list
    UINT32 VariableIndex;
    UINT16 QuestionId;
    UINT16 DevicePathStringId;
    UINT8 DefaultOpcodeCount;
    UINT8 Reserved17;
    UINT16 TargetQuestionId;
    UINT16 ControlType;
    UINT16 PageIndex;
    UINT16 DestinationPageIndex;  // 0xFFFF: none
    UINT16 Reserved26;
    UINT32 Flags;
    UINT16 HelpStringId;
    UINT16 Reserved34;
    UINT16 SkippedOpcodeCount;
    UINT16 Reserved38;
    UINT64 Opcode;          // pointer; in the setup-data image an offset into the form package
    UINT64 ConditionScope;  // pointer; in the image an offset from the opcode
    UINT16 ValueWidth;
    UINT16 DefaultWidth;  // the record size is computed from this field
    UINT16 PromptStringId;
    UINT16 Reserved62;
    UINT8 Values[];  // mfg default, std default, then {UINT16 id, value} per DEFAULT opcode
};

struct SETUP_VARIABLE {
    EFI_GUID Guid;
    CHAR16 Name[40];
    UINT32 Attributes;  // 0 reads as 7
    UINT32 VarStoreId;  // low 16 bits used
    UINT32 Flags;
    UINT16 NameStringId;
    // A name of 40 characters or more keeps its first 39 in Name and is whole in the store
    // names of this boot (GetVariableStoreName): its number there plus one, else 0. The
    // setup-data image's records name none.
    UINT16 LongNameSlot;
    UINT64 HiiHandle;
    UINT16 Size;
    UINT8 Reserved122[6];
};

struct FORM_SET_ID_ENTRY {
    EFI_GUID Guid;
    UINT16 Class;
    UINT16 SubClass;
};

static_assert(sizeof(SETUP_PAGE) == 32 && offsetof(SETUP_PAGE, FormSetIndex) == 8 && offsetof(SETUP_PAGE, FormId) == 10 &&
              offsetof(SETUP_PAGE, TitleStringId) == 14 && offsetof(SETUP_PAGE, PageIndex) == 16 &&
              offsetof(SETUP_PAGE, ParentPageIndex) == 18 && offsetof(SETUP_PAGE, Flags) == 20 &&
              offsetof(SETUP_PAGE, ControlCount) == 28 && offsetof(SETUP_PAGE, ControlOffsets) == 32);
static_assert(sizeof(SETUP_CONTROL) == 64 && offsetof(SETUP_CONTROL, VariableIndex) == 8 &&
              offsetof(SETUP_CONTROL, QuestionId) == 12 && offsetof(SETUP_CONTROL, DevicePathStringId) == 14 &&
              offsetof(SETUP_CONTROL, DefaultOpcodeCount) == 16 && offsetof(SETUP_CONTROL, TargetQuestionId) == 18 &&
              offsetof(SETUP_CONTROL, ControlType) == 20 && offsetof(SETUP_CONTROL, PageIndex) == 22 &&
              offsetof(SETUP_CONTROL, DestinationPageIndex) == 24 && offsetof(SETUP_CONTROL, Flags) == 28 &&
              offsetof(SETUP_CONTROL, HelpStringId) == 32 && offsetof(SETUP_CONTROL, SkippedOpcodeCount) == 36 &&
              offsetof(SETUP_CONTROL, Opcode) == 40 && offsetof(SETUP_CONTROL, ConditionScope) == 48 &&
              offsetof(SETUP_CONTROL, ValueWidth) == 56 && offsetof(SETUP_CONTROL, DefaultWidth) == 58 &&
              offsetof(SETUP_CONTROL, PromptStringId) == 60 && offsetof(SETUP_CONTROL, Values) == 64);
static_assert(sizeof(SETUP_VARIABLE) == 128 && offsetof(SETUP_VARIABLE, Name) == 16 &&
              offsetof(SETUP_VARIABLE, Attributes) == 96 && offsetof(SETUP_VARIABLE, VarStoreId) == 100 &&
              offsetof(SETUP_VARIABLE, Flags) == 104 && offsetof(SETUP_VARIABLE, NameStringId) == 108 &&
              offsetof(SETUP_VARIABLE, LongNameSlot) == 110 &&
              offsetof(SETUP_VARIABLE, HiiHandle) == 112 && offsetof(SETUP_VARIABLE, Size) == 120);
static_assert(sizeof(FORM_SET_ID_ENTRY) == 20 && offsetof(FORM_SET_ID_ENTRY, Class) == 16);
static_assert(alignof(SETUP_PAGE) == 4 && alignof(SETUP_CONTROL) == 8 && alignof(SETUP_VARIABLE) == 8);

// Page flags.
constexpr UINT32 kPageTopLevel = 0x01;
constexpr UINT32 kPageModal = 0x10;
constexpr UINT32 kPageRunTimeTopLevel = 0x20;
constexpr UINT32 kPageFormMapStandard = 0x40;

// Control flags.
constexpr UINT32 kControlMadeByWalk = 0x1;
constexpr UINT32 kControlAccessLevelMask = 0x6;
constexpr UINT32 kControlResetRequired = 0x8;
constexpr UINT32 kControlReadOnly = 0x10;
constexpr UINT32 kControlCallback = 0x20;
constexpr UINT32 kControlDefaultExpression = 0x40;
constexpr UINT32 kControlRefreshPeriodMask = 0xFF00;
constexpr UINT32 kControlRefreshId = 0x10000;
constexpr UINT32 kControlFormMapExpression = 0x20000;
// A REF entry of the root page: kept for its form set across updates, never given to
// another record.
constexpr UINT32 kControlRootEntry = 0x40000;

// Control types.
enum : UINT16 {
    kControlLocked = 0,
    kControlRef = 1,
    kControlPromptLine = 2,
    kControlText = 3,
    kControlDate = 4,
    kControlTime = 5,
    kControlOneOf = 6,
    kControlSubtitle = 8,
    kControlInconsistentIf = 9,
    kControlCheckbox = 10,
    kControlNumeric = 11,
    kControlPassword = 13,
    kControlListLine = 14,
    kControlOrderedList = 15,
    kControlString = 19,
    kControlNoSubmitIf = 22,
    kControlAction = 27,
    kControlResetButton = 28,
    kControlRule = 29,
    kControlGuidCheckbox = 31,
};

// Variable kind flags.
constexpr UINT32 kVariableNeverWritten = 0x02;
constexpr UINT32 kVariableCacheOnly = 0x04;
constexpr UINT32 kVariableEfiStore = 0x1000;
constexpr UINT32 kVariableNameValue = 0x2000;
// The value of one question that names no variable store (varstore id 0): the form driver
// gives it through its callback, and the cache entry is where it is kept (at offset 0, with
// the question id in NameStringId).
constexpr UINT32 kVariableQuestionValue = 0x4000;
// A store that a form set's intake added (not one of the setup-data image's variables): its
// index is no fixed role, whatever number it got.
constexpr UINT32 kVariableAddedByFormSet = 0x8000;

constexpr UINT16 kNoDestinationPage = 0xFFFF;
constexpr UINT64 kPagePlaceholderHandle = 0xFFFF;
constexpr UINT32 kVariableSoftLimit = 299;
constexpr UINT32 kPageControlSoftLimit = 65533;

// The tables in use: the setup-data image's until the intake replaces them. A page is found
// at gSetupData + its offset, a control at gControlTable + its offset, a variable at
// (UINT8*)gVariableTable + its offset, a form-set id at (UINT8*)gFormSetIdTable + offset.
extern UINT8* gSetupData;
extern UINT32* gPageTable;
extern UINT8* gControlTable;
extern UINT32* gVariableTable;
extern UINT32* gFormSetIdTable;

// The record size of a control: 64 + 2w + n(w + 2), from its default width.
constexpr UINTN ControlRecordSize(const SETUP_CONTROL* control) {
    const UINTN width = control->DefaultWidth;
    return sizeof(SETUP_CONTROL) + 2 * width + UINTN(control->DefaultOpcodeCount) * (width + 2);
}
constexpr UINTN AlignControlSize(UINTN size) { return (size + 7) & ~UINTN(7); }
// A page record's size in its block: padded to a multiple of 8, as controls are.
constexpr UINTN AlignPageSize(UINTN size) { return (size + 7) & ~UINTN(7); }

UINT32 GetPageCount();
UINT32 GetVariableCount();

// The variable's whole store name: the name field, or the long name it numbers.
const CHAR16* GetVariableStoreName(const SETUP_VARIABLE* variable);
// Whether the variable's whole store name is `name`.
BOOLEAN VariableStoreNameIs(const SETUP_VARIABLE* variable, const CHAR16* name);
// Gives the variable `name` whole: a name that does not fit the field is kept among the long
// names of this boot (an equal one is shared). EFI_OUT_OF_RESOURCES leaves the variable
// unnamed.
EFI_STATUS SetVariableStoreName(SETUP_VARIABLE* variable, const CHAR16* name);
// Null for an index out of range or a missing table.
SETUP_VARIABLE* GetSetupVariable(UINTN index);
SETUP_PAGE* GetSetupPage(UINTN index);
SETUP_CONTROL* GetPageControl(const SETUP_PAGE* page, UINTN position);

// ---- Building tables (the intake keeps these buffers until it merges them) ----

// A growable byte block. An offset table keeps its UINT32 count at the start of Buffer.
struct GROWABLE_BLOCK {
    UINT8* Buffer;
    UINTN Capacity;
    UINTN Used;
};

// The entry count of an offset table (its first UINT32); 0 before it has a buffer.
UINT32 GetOffsetTableCount(const GROWABLE_BLOCK* table);

struct SETUP_TABLE_BUILD {
    GROWABLE_BLOCK Controls;
    GROWABLE_BLOCK Pages;
    GROWABLE_BLOCK PageOffsets;
    GROWABLE_BLOCK Variables;
    GROWABLE_BLOCK VariableOffsets;
    GROWABLE_BLOCK FormSetIds;
    GROWABLE_BLOCK FormSetIdOffsets;
    UINT32 LastVariableIndex;
    BOOLEAN DynamicUpdate;  // a dynamic form set is being taken in: cleared control slots are reused
};
extern SETUP_TABLE_BUILD gSetupTableBuild;

// A variable of the build buffers by index; null past their end.
SETUP_VARIABLE* GetBuildVariable(UINT32 index);
UINT32 GetBuildVariableCount();
// The page count of the build buffers (1 before the first page: entry 0 is the root page).
UINT32 GetBuildPageCount();

// Frees every build buffer and clears gSetupTableBuild.
VOID FreeSetupTableBuild();

// From AddPageRecord while gDynamicUpdate is set: EFI_SUCCESS when the page took a removed
// page's slot (it is then not appended), EFI_NOT_FOUND otherwise.
EFI_STATUS ReusePageSlot(const SETUP_PAGE* page, UINTN size);
// Offset of the stored copy in the control block, or EFI_OUT_OF_RESOURCES.
EFI_STATUS AddControlRecord(const SETUP_CONTROL* record, UINTN size, UINT32* outOffset);
EFI_STATUS AddPageRecord(const SETUP_PAGE* page, UINTN size);
EFI_STATUS AddSetupVariable(const SETUP_VARIABLE* record);
EFI_STATUS AddFormSetIdRecord(const FORM_SET_ID_ENTRY* record);
// The entry number; (UINT16)-1 when memory runs out.
UINT16 FindOrAddFormSetId(const EFI_GUID* guid, UINT16 formClass, UINT16 subClass);
// The buffer in which one page is assembled. The first call (capacity 0) copies the page
// header; the control offsets always start at 32, after the SETUP_PAGE header.
EFI_STATUS AppendToBuffer(UINT8** buffer, UINTN* capacity, UINTN* used, const VOID* data, UINTN size);

// Returns the tables to their start state (host tests).
VOID ResetSetupTables();
