#include "core/setup_data.h"

#include "pi/firmware_volume2.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/loaded_image.h"

SCREEN_STRINGS* gScreenStrings = nullptr;
UINT8* gBuildTimeSetupData = nullptr;
UINT32* gBuildTimePageTable = nullptr;
UINT8* gBuildTimeControlBlock = nullptr;
UINT32* gBuildTimeVariableTable = nullptr;
UINT8* gFormsLengthList = nullptr;
UINTN gFormsLengthListSize = 0;
UINT32* gConditionGuidList = nullptr;
UINT32* gBuildTimeFormSetIdTable = nullptr;
UINT8* gFormSetRecordBlock = nullptr;
UINT8* gBuildTimeFormSetRecordBlock = nullptr;
POST_PROGRESS_BAR* gPostProgressBar = nullptr;
UINTN gSetupDataSize = 0;

namespace {
// The section buffer LoadSetupData read (the image is its bytes after the GUID).
VOID* gSetupDataSection = nullptr;
}  // namespace

namespace {

// Sanity limit: a volume that keeps answering never ends the search otherwise.
constexpr UINTN kMaxSectionInstances = 1024;

// The range [offset, offset + length) lies inside the image (64-bit math, no wrap).
bool Fits(UINT64 offset, UINT64 length, UINTN size) { return offset <= size && length <= size - offset; }

// An offset table: a 4-aligned UINT32 count and its offsets inside the image.
bool TableFits(const UINT8* image, UINTN size, UINT32 offset, UINT32* outCount) {
    if ((offset & 3) != 0 || !Fits(offset, 4, size))
        return false;
    *outCount = ReadLittleEndian32(image + offset);
    return Fits(UINT64(offset) + 4, UINT64(*outCount) * 4, size);
}

// Entry `index` of an offset table whose offsets count from the table's start.
UINT64 TableEntry(const UINT8* image, UINT32 table, UINT32 index) {
    return UINT64(table) + ReadLittleEndian32(image + table + 4 + 4 * index);
}

// An offset table whose every record is `alignment`-aligned and `recordSize` bytes long
// inside the image.
bool RecordTableFits(const UINT8* image, UINTN size, UINT32 table, UINT64 alignment, UINT64 recordSize,
                     UINT32* outCount) {
    if (!TableFits(image, size, table, outCount))
        return false;
    for (UINT32 i = 0; i < *outCount; i++) {
        const UINT64 offset = TableEntry(image, table, i);
        if ((offset & (alignment - 1)) != 0 || !Fits(offset, recordSize, size))
            return false;
    }
    return true;
}

bool NameTerminated(const CHAR16* name, UINTN capacity) {
    for (UINTN i = 0; i < capacity; i++)
        if (name[i] == 0)
            return true;
    return false;
}

bool ControlFits(const UINT8* image, UINTN size, UINT64 controlOffset) {
    if ((controlOffset & 7) != 0 || !Fits(controlOffset, sizeof(SETUP_CONTROL), size))
        return false;
    SETUP_CONTROL control;
    MoveBytes(&control, image + controlOffset, sizeof(control));
    return Fits(controlOffset, ControlRecordSize(&control), size);
}

}  // namespace

EFI_STATUS ValidateSetupData(const UINT8* image, UINTN size) {
    // The records are read in place, so the image starts at a multiple of 8 (pool memory
    // plus the 16-byte GUID).
    if (!image || (reinterpret_cast<UINTN>(image) & 7) != 0 || size < sizeof(SETUP_DATA_HEADER))
        return EFI_VOLUME_CORRUPTED;
    SETUP_DATA_HEADER header;
    MoveBytes(&header, image, sizeof(header));

    if ((header.ScreenStringsOffset & 1) != 0 || !Fits(header.ScreenStringsOffset, sizeof(SCREEN_STRINGS), size))
        return EFI_VOLUME_CORRUPTED;
    if ((header.ControlBlockOffset & 7) != 0 || header.ControlBlockOffset > size)
        return EFI_VOLUME_CORRUPTED;

    UINT32 formSetCount = 0;
    if (!RecordTableFits(image, size, header.FormSetIdTableOffset, 4, sizeof(FORM_SET_ID_ENTRY), &formSetCount))
        return EFI_VOLUME_CORRUPTED;

    UINT32 pageCount = 0;
    if (!TableFits(image, size, header.PageTableOffset, &pageCount))
        return EFI_VOLUME_CORRUPTED;
    for (UINT32 i = 0; i < pageCount; i++) {
        const UINT32 pageOffset = ReadLittleEndian32(image + header.PageTableOffset + 4 + 4 * i);
        if ((pageOffset & 3) != 0 || !Fits(pageOffset, sizeof(SETUP_PAGE), size))
            return EFI_VOLUME_CORRUPTED;
        SETUP_PAGE page;
        MoveBytes(&page, image + pageOffset, sizeof(page));
        if (!Fits(UINT64(pageOffset) + sizeof(SETUP_PAGE), UINT64(page.ControlCount) * 4, size))
            return EFI_VOLUME_CORRUPTED;
        if (formSetCount != 0 && page.FormSetIndex >= formSetCount)
            return EFI_VOLUME_CORRUPTED;
        for (UINT32 c = 0; c < page.ControlCount; c++) {
            const UINT32 controlOffset = ReadLittleEndian32(image + pageOffset + sizeof(SETUP_PAGE) + 4 * c);
            if (!ControlFits(image, size, UINT64(header.ControlBlockOffset) + controlOffset))
                return EFI_VOLUME_CORRUPTED;
        }
    }

    UINT32 variableCount = 0;
    if (!RecordTableFits(image, size, header.VariableTableOffset, 8, sizeof(SETUP_VARIABLE), &variableCount))
        return EFI_VOLUME_CORRUPTED;
    for (UINT32 i = 0; i < variableCount; i++) {
        SETUP_VARIABLE variable;
        MoveBytes(&variable, image + TableEntry(image, header.VariableTableOffset, i), sizeof(variable));
        // The image's names fit their field: a long-name number is only given at run time.
        if (!NameTerminated(variable.Name, 40) || variable.LongNameSlot != 0)
            return EFI_VOLUME_CORRUPTED;
    }

    // The forms-length list runs up to the condition GUID list.
    if (header.FormsLengthListOffset > header.ConditionGuidListOffset)
        return EFI_VOLUME_CORRUPTED;
    UINT32 guidCount = 0;
    if (!RecordTableFits(image, size, header.ConditionGuidListOffset, 4, sizeof(EFI_GUID), &guidCount))
        return EFI_VOLUME_CORRUPTED;
    return EFI_SUCCESS;
}

EFI_STATUS UseSetupDataImage(UINT8* image, UINTN size) {
    RETURN_IF_ERROR(ValidateSetupData(image, size));
    gSetupData = image;
    gSetupDataSize = size;
    return EFI_SUCCESS;
}

EFI_STATUS LoadSetupDataFromFile(VOID* firmwareVolume2, const EFI_GUID* fileGuid) {
    auto* volume = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL*>(firmwareVolume2);
    if (!volume || !fileGuid)
        return EFI_INVALID_PARAMETER;
    for (UINTN instance = 0; instance < kMaxSectionInstances; instance++) {
        VOID* buffer = nullptr;
        UINTN size = 0;
        UINT32 authentication = 0;
        const EFI_STATUS status = volume->ReadSection(volume, fileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID, instance,
                                                      &buffer, &size, &authentication);
        if (IsError(status)) {
            if (buffer)
                gBS->FreePool(buffer);
            return status;
        }
        if (buffer && size >= sizeof(EFI_GUID) &&
            CompareBytes(buffer, &SETUP_DATA_SECTION_GUID, sizeof(EFI_GUID)) == 0) {
            // The section buffer stays for the driver's lifetime: the tables point into it.
            const EFI_STATUS valid =
                UseSetupDataImage(static_cast<UINT8*>(buffer) + sizeof(EFI_GUID), size - sizeof(EFI_GUID));
            if (IsError(valid)) {
                gBS->FreePool(buffer);
                return valid;
            }
            gSetupDataSection = buffer;
            return valid;
        }
        if (buffer)
            gBS->FreePool(buffer);
    }
    return EFI_NOT_FOUND;
}

EFI_STATUS LoadSetupData(EFI_HANDLE imageHandle) {
    EFI_LOADED_IMAGE_PROTOCOL* loadedImage = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(imageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&loadedImage)));
    VOID* volume = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(loadedImage->DeviceHandle, &kFirmwareVolume2ProtocolGuid, &volume));

    // The file name is the GUID of the firmware-volume file-path node; anything else (an
    // image loaded from a disk) has no file of its own to read.
    const auto* node = reinterpret_cast<const UINT8*>(loadedImage->FilePath);
    if (!node || node[0] != MEDIA_DEVICE_PATH || node[1] != MEDIA_PIWG_FW_FILE_DP ||
        ReadLittleEndian16(node + 2) < 4 + sizeof(EFI_GUID))
        return EFI_NOT_FOUND;
    EFI_GUID fileGuid;
    MoveBytes(&fileGuid, node + 4, sizeof(fileGuid));
    return LoadSetupDataFromFile(volume, &fileGuid);
}

POST_PROGRESS_BAR* BindSetupDataTables() {
    if (!gSetupData)
        return nullptr;
    SETUP_DATA_HEADER header;
    MoveBytes(&header, gSetupData, sizeof(header));
    gScreenStrings = reinterpret_cast<SCREEN_STRINGS*>(gSetupData + header.ScreenStringsOffset);
    gPageTable = reinterpret_cast<UINT32*>(gSetupData + header.PageTableOffset);
    gBuildTimePageTable = gPageTable;
    gBuildTimeSetupData = gSetupData;
    gBuildTimeControlBlock = gSetupData + header.ControlBlockOffset;
    // Build-time pages count their control offsets from this block until the intake merges
    // its own control table.
    gControlTable = gBuildTimeControlBlock;
    gVariableTable = reinterpret_cast<UINT32*>(gSetupData + header.VariableTableOffset);
    gBuildTimeVariableTable = gVariableTable;
    gFormsLengthList = gSetupData + header.FormsLengthListOffset;
    gFormsLengthListSize = header.ConditionGuidListOffset - header.FormsLengthListOffset;
    gConditionGuidList = reinterpret_cast<UINT32*>(gSetupData + header.ConditionGuidListOffset);
    gFormSetIdTable = reinterpret_cast<UINT32*>(gSetupData + header.FormSetIdTableOffset);
    gBuildTimeFormSetIdTable = gFormSetIdTable;
    // An empty form-set table has no record block.
    gFormSetRecordBlock = gFormSetIdTable[0] ? reinterpret_cast<UINT8*>(gFormSetIdTable) + gFormSetIdTable[1] : nullptr;
    gBuildTimeFormSetRecordBlock = gFormSetRecordBlock;
    if (!gPostProgressBar)
        gPostProgressBar = static_cast<POST_PROGRESS_BAR*>(AllocateZeroedBuffer(sizeof(POST_PROGRESS_BAR)));
    return gPostProgressBar;
}

EFI_STATUS GetPageByIndex(UINTN pageIndex, SETUP_PAGE** outPage) {
    if (!gPageTable || !gSetupData)
        return EFI_NOT_READY;
    if (pageIndex >= gPageTable[0])
        return EFI_INVALID_PARAMETER;
    *outPage = reinterpret_cast<SETUP_PAGE*>(gSetupData + gPageTable[1 + pageIndex]);
    return EFI_SUCCESS;
}

BOOLEAN IsModalPage(UINTN pageIndex) {
    SETUP_PAGE* page = nullptr;
    if (IsError(GetPageByIndex(pageIndex, &page)))
        return false;
    return (page->Flags & kPageModal) != 0;
}

VOID FreePostProgressBar() {
    if (gPostProgressBar) {
        // The bar's three pixels belong to the record (POST-manager slot 8 allocates them).
        FreeBuffer(gPostProgressBar->Background);
        FreeBuffer(gPostProgressBar->Frame);
        FreeBuffer(gPostProgressBar->Fill);
        FreeBuffer(gPostProgressBar);
    }
    gPostProgressBar = nullptr;
}

VOID ResetSetupData() {
    gSetupData = nullptr;
    gSetupDataSize = 0;
    gScreenStrings = nullptr;
    gPageTable = nullptr;
    gBuildTimePageTable = nullptr;
    gBuildTimeSetupData = nullptr;
    gBuildTimeControlBlock = nullptr;
    gControlTable = nullptr;
    gVariableTable = nullptr;
    gBuildTimeVariableTable = nullptr;
    gFormsLengthList = nullptr;
    gFormsLengthListSize = 0;
    gConditionGuidList = nullptr;
    gFormSetIdTable = nullptr;
    gBuildTimeFormSetIdTable = nullptr;
    gFormSetRecordBlock = nullptr;
    gBuildTimeFormSetRecordBlock = nullptr;
    FreePostProgressBar();
    // Forgotten, not freed: the pool it came from may be gone with its firmware.
    gSetupDataSection = nullptr;
}

VOID ReleaseSetupData() {
    VOID* section = gSetupDataSection;
    ResetSetupData();
    if (section)
        gBS->FreePool(section);
}
