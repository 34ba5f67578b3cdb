// The build-time setup-data image: a FREEFORM_SUBTYPE_GUID section of the driver's own
// firmware file that lists the setup variables, the pages with their controls and defaults,
// and the tables the form-set intake uses. LoadSetupData reads it; BindSetupDataTables
// points the table globals into it, after checking every offset against the image.
#pragma once

#include "core/setup_tables.h"
#include "system/post_progress_bar.h"
#include "uefi/base.h"

// FE612B72-203C-47B1-8560-A66D946EB371: the section's sub-type GUID, its first 16 bytes.
constexpr EFI_GUID SETUP_DATA_SECTION_GUID = {
    0xFE612B72, 0x203C, 0x47B1, {0x85, 0x60, 0xA6, 0x6D, 0x94, 0x6E, 0xB3, 0x71}};

#pragma pack(push, 1)
// At gSetupData; every offset counts from gSetupData.
struct SETUP_DATA_HEADER {
    UINT8 BuildInfo[20];  // the build tool's; the core does not read it
    EFI_GUID RootFormSetGuid;
    UINT32 ImageSize;  // the tool's; the core bounds the image by the section size
    UINT32 ScreenStringsOffset;
    UINT32 PageTableOffset;
    UINT32 ControlBlockOffset;
    UINT32 VariableTableOffset;
    UINT32 FormsLengthListOffset;
    UINT32 ConditionGuidListOffset;
    UINT32 FormSetIdTableOffset;
};

struct SCREEN_STRINGS {
    UINT8 Reserved[8];
    UINT16 TitleStringId;
    UINT16 VersionStringId;
    UINT16 BannerStringId;
    UINT16 Reserved14;
};
#pragma pack(pop)

static_assert(sizeof(SETUP_DATA_HEADER) == 0x44 && offsetof(SETUP_DATA_HEADER, RootFormSetGuid) == 0x14 &&
              offsetof(SETUP_DATA_HEADER, ScreenStringsOffset) == 0x28 &&
              offsetof(SETUP_DATA_HEADER, PageTableOffset) == 0x2C &&
              offsetof(SETUP_DATA_HEADER, ControlBlockOffset) == 0x30 &&
              offsetof(SETUP_DATA_HEADER, VariableTableOffset) == 0x34 &&
              offsetof(SETUP_DATA_HEADER, FormsLengthListOffset) == 0x38 &&
              offsetof(SETUP_DATA_HEADER, ConditionGuidListOffset) == 0x3C &&
              offsetof(SETUP_DATA_HEADER, FormSetIdTableOffset) == 0x40);
static_assert(sizeof(SCREEN_STRINGS) == 16 && offsetof(SCREEN_STRINGS, TitleStringId) == 8 &&
              offsetof(SCREEN_STRINGS, VersionStringId) == 10 && offsetof(SCREEN_STRINGS, BannerStringId) == 12);


extern SCREEN_STRINGS* gScreenStrings;
// The image the build-time tables point into (gSetupData moves to the merged page table).
extern UINT8* gBuildTimeSetupData;
extern UINT32* gBuildTimePageTable;
extern UINT8* gBuildTimeControlBlock;
extern UINT32* gBuildTimeVariableTable;
extern UINT8* gFormsLengthList;
extern UINTN gFormsLengthListSize;
extern UINT32* gConditionGuidList;
extern UINT32* gBuildTimeFormSetIdTable;
extern UINT8* gFormSetRecordBlock;
extern UINT8* gBuildTimeFormSetRecordBlock;
extern POST_PROGRESS_BAR* gPostProgressBar;
// Byte size of the image behind gSetupData (the section data after its GUID).
extern UINTN gSetupDataSize;

// Reads the image from the driver's own file through FV2 and sets gSetupData.
EFI_STATUS LoadSetupData(EFI_HANDLE imageHandle);
// The same, from a given volume and file (the driver's own, or a test app's look-up).
EFI_STATUS LoadSetupDataFromFile(VOID* firmwareVolume2, const EFI_GUID* fileGuid);

// Checks an image (the bytes after the section GUID): every table, offset, count and record
// inside it. EFI_SUCCESS or EFI_VOLUME_CORRUPTED.
EFI_STATUS ValidateSetupData(const UINT8* image, UINTN size);
// Sets the table globals from gSetupData and returns the new progress-bar record (null when
// memory runs out). The image was checked by LoadSetupData; null when none is loaded.
POST_PROGRESS_BAR* BindSetupDataTables();
// Uses `image` (borrowed; it must outlive the tables) as the loaded image, after checking it.
EFI_STATUS UseSetupDataImage(UINT8* image, UINTN size);

EFI_STATUS GetPageByIndex(UINTN pageIndex, SETUP_PAGE** outPage);
BOOLEAN IsModalPage(UINTN pageIndex);

// Returns the setup-data globals to their start state (host tests). The image stays: the
// tables of a running driver point into it for its lifetime.
VOID ResetSetupData();
// Frees the POST progress-bar record with its three pictures and clears gPostProgressBar.
VOID FreePostProgressBar();
// ResetSetupData, and frees the section buffer LoadSetupData read (a failed start-up: the
// firmware does not reclaim a failed driver's pool).
VOID ReleaseSetupData();
