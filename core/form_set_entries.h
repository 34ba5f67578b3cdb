// The form sets an intake took in and what it builds besides the setup tables: the entries,
// the SendForm candidates, the root page under assembly; a list's form package, a form
// set's class and the lookup of a form set by one of its forms. The IFR walk, the build-time
// image and the dynamic pages read these; the intake itself (core/form_set_intake.h) fills
// them.
#pragma once

#include "core/setup_tables.h"
#include "uefi/hii.h"

// One package list taken in. The last entry of gFormSetEntries stands for the build-time
// image (its package is the synthetic form package of the root page's REF entries).
struct FORM_SET_ENTRY {
    UINT8* Package;     // pool copy of the list's first form package, header included
    UINT64 HiiHandle;   // 0 when no form package was found
    UINT16 Class;       // GUID-opcode extension 3; 0 when absent
    UINT8 Reserved18[6];
    UINT64 ExportSize;  // 0: nothing to free
    UINT8 Parsed;       // set when the form set's pages are in the tables
    UINT8 Reserved33;
    UINT16 SubClass;    // GUID-opcode extension 4; 0 when absent
    UINT8 Reserved36[12];
};
static_assert(sizeof(FORM_SET_ENTRY) == 48 && offsetof(FORM_SET_ENTRY, HiiHandle) == 8 &&
              offsetof(FORM_SET_ENTRY, Class) == 16 && offsetof(FORM_SET_ENTRY, ExportSize) == 24 &&
              offsetof(FORM_SET_ENTRY, Parsed) == 32 && offsetof(FORM_SET_ENTRY, SubClass) == 34);

// What one intake builds besides the setup tables' build buffers: the root page under
// assembly, its count of REF entries, and the form sets the build-time image describes.
struct INTAKE_BUILD {
    UINT8* RootPage;  // a page buffer of AppendToBuffer
    UINTN RootCapacity;
    UINTN RootUsed;
    UINT32 RootRefCount;
    EFI_GUID* BuildTimeGuids;  // one per build-time page
    UINTN BuildTimeGuidCount;
    UINT8* RefArea;  // nine 15-byte REF opcodes of the built-in root entries
    UINTN RefAreaUsed;
};
extern INTAKE_BUILD gIntakeBuild;

extern FORM_SET_ENTRY* gFormSetEntries;
extern UINT64 gFormSetCount;
extern UINT64* gFormSetHandles;
extern UINT64 gDynamicPageCount;
// While SendForm runs: the handles it was given (the intake's only candidates) and the form
// set it asked for (null: none). Both borrowed from SendForm's caller for its call.
extern EFI_HII_HANDLE* gSendFormHandles;
extern UINT64 gSendFormHandleCount;
extern const EFI_GUID* gSendFormRequestedFormSet;

// A pool copy of the list's first form package when it starts with FORM_SET, else null
// (size 0).
UINT8* ExportFormPackage(EFI_HII_HANDLE handle, UINTN reserved, UINTN* outSize);
// ExportFormPackage with its reason: EFI_NOT_FOUND for a list without a form package (or
// whose first one is not a whole form set), EFI_OUT_OF_RESOURCES, or the export's error.
EFI_STATUS LoadFormPackage(EFI_HII_HANDLE handle, UINT8** outPackage, UINTN* outSize);
VOID ReadFormSetClass(FORM_SET_ENTRY* entry);
// The first entry (but the last) whose form set has that id record and holds that form;
// gFormSetCount - 1 when none.
UINTN FindFormSetEntry(const FORM_SET_ID_ENTRY* record, UINT16 formClass, UINT16 subClass, UINT16 formId);
