// The standard and manufacturing defaults of every setup variable, and the reader of the raw
// NVRAM variable-store images ("NVAR" records) that the platform keeps as "StdDefaults" and
// "MfgDefaults". Also the user defaults kept in setup variable index 3.
//
// The store images are untrusted: every record, name, GUID index and next link is checked
// against the store before it is read, and a damaged store is read only as far as it is
// whole.
#pragma once

#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "system/setup_guids.h"
#include "uefi/base.h"

// 4599D26F-1A11-49B8-B91F-858745CFF824: vendor of "StdDefaults" and "MfgDefaults".
constexpr EFI_GUID kDefaultsImageGuid = {0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}};
constexpr EFI_GUID kDefaultBootOrderGuid = {0x45CF35F6, 0x0D6E, 0x4D04, {0x85, 0x6A, 0x03, 0x70, 0xA5, 0xB1, 0x6F, 0x53}};
constexpr EFI_GUID kDefaultDriverOrderGuid = {0xDE788BED, 0xB6E2, 0x4290, {0xBD, 0xC8, 0x2A, 0xBB, 0x65, 0xD6, 0x21, 0x78}};
constexpr EFI_GUID kDefaultLegacyDevOrderGuid = {0x3C4EAD08, 0x45AE, 0x4315, {0x8D, 0x15, 0xA6, 0x0E, 0xAA, 0x8C, 0xAF, 0x69}};

// One variable record of the store (packed, little-endian); name and data follow.
#pragma pack(push, 1)
struct NVAR_RECORD {
    UINT32 Signature;  // "NVAR"
    UINT16 Size;       // header included; 0xFFFF or <= 10 is invalid
    UINT8 Next[3];     // offset to a newer record of the same variable; 0xFFFFFF none
    UINT8 Flags;       // 0xFF (erased) is invalid
};
// One entry of setup variable index 3, followed by Size bytes of data.
struct USER_DEFAULTS_RECORD {
    UINT32 VariableIndex;
    UINT16 Size;
    EFI_GUID Guid;
    CHAR16 Name[40];
};
#pragma pack(pop)
static_assert(sizeof(NVAR_RECORD) == 10 && offsetof(NVAR_RECORD, Size) == 4 && offsetof(NVAR_RECORD, Next) == 6 &&
              offsetof(NVAR_RECORD, Flags) == 9);
static_assert(sizeof(USER_DEFAULTS_RECORD) == 102 && offsetof(USER_DEFAULTS_RECORD, Size) == 4 &&
              offsetof(USER_DEFAULTS_RECORD, Guid) == 6 && offsetof(USER_DEFAULTS_RECORD, Name) == 22);

constexpr UINT32 kNvarSignature = 0x5241564E;
constexpr UINT32 kNvarNoNext = 0xFFFFFF;
enum : UINT8 {
    kNvarFlagAsciiName = 0x02,
    kNvarFlagGuidInline = 0x04,
    kNvarFlagDataOnly = 0x08,
    kNvarFlagExtendedHeader = 0x10,
    kNvarFlagValid = 0x80,
};
constexpr UINT8 kNvarExtendedChecksum = 0x01;

// The reader's descriptor of one store image.
struct NVAR_STORE {
    const UINT8* Start;
    UINTN Size;
    const UINT8* GuidTable;  // GUID index 0: Start + Size - 16; the table grows backwards
    const UINT8* End;
    const UINT8* Current;  // first record to look at
    UINT8 Flag;
    UINTN StartOffset;
};

// The language value read by LoadDefaultCaches; previous values and defaults restore it.
extern UINT8* gSavedLanguageValue;
extern UINTN gSavedLanguageSize;

EFI_STATUS LoadDefaultCaches();
EFI_STATUS LoadDefaultsImages();
EFI_STATUS ApplyControlDefaults(const SETUP_PAGE* page, UINTN oldCount);
VOID ReadDefaultsImageValue(UINTN index, const NVAR_STORE* store, VARIABLE_CACHE_ENTRY* entry);
UINT8* FilterDefaultLegacyDevOrder(const UINT8* defaultOrder, UINTN size);
BOOLEAN IsUsbDevicePath(EFI_HANDLE handle);
VOID SaveUserDefaults();
VOID RestoreUserDefaults();

// `store` has Start and Size filled.
VOID InitNvarStore(NVAR_STORE* store, UINTN startOffset, UINT8 flag);
BOOLEAN IsValidNvarRecord(const UINT8* record, const NVAR_STORE* store);
const UINT8* FirstNvarVariable(const NVAR_STORE* store);
const UINT8* NextNvarVariable(const UINT8* record, const NVAR_STORE* store);
BOOLEAN MatchNvarRecordName(const UINT8* record, const CHAR16* name, const EFI_GUID* guid, UINTN* outNameLength,
                            const NVAR_STORE* store);
const UINT8* FindNvarVariable(const CHAR16* name, const EFI_GUID* guid, UINTN* outNameLength, const NVAR_STORE* store);
// Null when the newest record's data does not fit it.
const UINT8* GetNvarNewestData(const UINT8* first, UINTN nameLength, UINTN* outDataSize, const NVAR_STORE* store);
EFI_STATUS ReadNvarStoreVariable(const CHAR16* name, const EFI_GUID* guid, UINTN* inOutSize, VOID* buffer,
                                 const NVAR_STORE* store);

// Fills a default cache from the control records: flag 0x20 takes the manufacturing value,
// any other flag the standard one. What `cache` held before is freed.
EFI_STATUS LoadIfrDefaults(CACHE_ARRAY* cache, UINT32 flag);

// Frees the saved language (host tests).
VOID ResetDefaultsImages();
