#include "core/setup_tables.h"

#include "core/limit_messages.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "platform/lib/strings.h"

UINT8* gSetupData = nullptr;
UINT32* gPageTable = nullptr;
UINT8* gControlTable = nullptr;
UINT32* gVariableTable = nullptr;
UINT32* gFormSetIdTable = nullptr;
SETUP_TABLE_BUILD gSetupTableBuild = {};

namespace {

// The store names that do not fit a record's name field, whole, for the boot: records are
// copied byte for byte between the build buffers and the tables, so they carry a number
// into this list rather than a pointer. Equal names share an entry, so taking form sets in
// again adds none.
PoolArray<CHAR16*> gLongStoreNames = {};

constexpr UINTN kNameFieldLength = sizeof(SETUP_VARIABLE::Name) / sizeof(CHAR16);

const CHAR16* LongStoreName(const SETUP_VARIABLE* variable) {
    const UINTN slot = variable->LongNameSlot;
    return slot != 0 && slot <= gLongStoreNames.Count ? gLongStoreNames[slot - 1] : nullptr;
}

constexpr UINTN kControlBlockStep = 4096;
constexpr UINTN kPageBlockStep = 4096;
constexpr UINTN kPageOffsetsFirst = 512;
constexpr UINTN kOffsetTableStep = 128;
constexpr UINTN kVariableBlockStep = 256;
constexpr UINTN kFormSetIdBlockStep = 256;

// A block grows by at least its step, and by half its size once that is more: a form set of
// 100,000 controls then costs a few dozen copies of its block, not thousands.
UINTN GrownCapacity(UINTN capacity, UINTN step) {
    const UINTN half = capacity / 2;
    return capacity + (half > step ? half : step);
}

EFI_STATUS Grow(GROWABLE_BLOCK* block, UINTN newCapacity) {
    auto* grown = static_cast<UINT8*>(ReallocatePoolCopy(block->Buffer, block->Capacity, newCapacity));
    if (!grown)
        return EFI_OUT_OF_RESOURCES;
    block->Buffer = grown;
    block->Capacity = newCapacity;
    return EFI_SUCCESS;
}

// Appends one UINT32 offset to an offset table, whose count leads the buffer.
EFI_STATUS AppendOffset(GROWABLE_BLOCK* table, UINTN firstCapacity, UINT32 initialCount, UINT32 offset) {
    if (table->Capacity == 0) {
        RETURN_IF_ERROR(Grow(table, firstCapacity));
        MoveBytes(table->Buffer, &initialCount, 4);
        table->Used = 4 + 4 * UINTN(initialCount);
    }
    if (table->Used + 4 >= table->Capacity)
        RETURN_IF_ERROR(Grow(table, GrownCapacity(table->Capacity, kOffsetTableStep)));
    MoveBytes(table->Buffer + table->Used, &offset, 4);
    table->Used += 4;
    UINT32 count;
    MoveBytes(&count, table->Buffer, 4);
    count++;
    MoveBytes(table->Buffer, &count, 4);
    return EFI_SUCCESS;
}

// Appends one fixed-size record to a block (grown by `step` when full) and its offset to
// the block's offset table.
EFI_STATUS AppendIndexedRecord(GROWABLE_BLOCK* block, UINTN step, GROWABLE_BLOCK* offsets, const VOID* record,
                               UINTN size) {
    if (block->Used + size >= block->Capacity)
        RETURN_IF_ERROR(Grow(block, GrownCapacity(block->Capacity, step)));
    const UINTN offset = block->Used;
    RETURN_IF_ERROR(AppendOffset(offsets, kOffsetTableStep, 0, UINT32(offset)));
    MoveBytes(block->Buffer + offset, record, size);
    block->Used += size;
    return EFI_SUCCESS;
}

// In dynamic-update mode a control of a removed page (HII handle 0) of the same size gives
// its slot to the new record. A root entry keeps its slot for its form set's return.
bool FindReusableControl(UINTN size, UINT32* outOffset) {
    const GROWABLE_BLOCK& block = gSetupTableBuild.Controls;
    UINTN offset = 0;
    while (offset + sizeof(SETUP_CONTROL) <= block.Used) {
        SETUP_CONTROL control;
        MoveBytes(&control, block.Buffer + offset, sizeof(control));
        const UINTN recordSize = AlignControlSize(ControlRecordSize(&control));
        if (control.HiiHandle == 0 && recordSize == size && !(control.Flags & kControlRootEntry)) {
            *outOffset = UINT32(offset);
            return true;
        }
        offset += recordSize;
    }
    return false;
}

// Copies a page record into its block, zero-padded to its stored size: every page then
// starts at a multiple of 8, as its 64-bit HII handle needs.
VOID StorePageRecord(UINT8* at, const SETUP_PAGE* page, UINTN size) {
    MoveBytes(at, page, size);
    ZeroBytes(at + size, AlignPageSize(size) - size);
}

}  // namespace

UINT32 GetOffsetTableCount(const GROWABLE_BLOCK* table) {
    UINT32 count = 0;
    if (table->Buffer)
        MoveBytes(&count, table->Buffer, 4);
    return count;
}

UINT32 GetPageCount() { return gPageTable ? gPageTable[0] : 0; }
UINT32 GetVariableCount() { return gVariableTable ? gVariableTable[0] : 0; }

SETUP_VARIABLE* GetSetupVariable(UINTN index) {
    if (!gVariableTable || index >= gVariableTable[0])
        return nullptr;
    return reinterpret_cast<SETUP_VARIABLE*>(reinterpret_cast<UINT8*>(gVariableTable) + gVariableTable[1 + index]);
}

SETUP_PAGE* GetSetupPage(UINTN index) {
    if (!gPageTable || !gSetupData || index >= gPageTable[0])
        return nullptr;
    return reinterpret_cast<SETUP_PAGE*>(gSetupData + gPageTable[1 + index]);
}

SETUP_CONTROL* GetPageControl(const SETUP_PAGE* page, UINTN position) {
    if (!page || !gControlTable || position >= page->ControlCount)
        return nullptr;
    UINT32 offset;
    MoveBytes(&offset, reinterpret_cast<const UINT8*>(page) + sizeof(SETUP_PAGE) + 4 * position, 4);
    return reinterpret_cast<SETUP_CONTROL*>(gControlTable + offset);
}

SETUP_VARIABLE* GetBuildVariable(UINT32 index) {
    if (index >= GetOffsetTableCount(&gSetupTableBuild.VariableOffsets))
        return nullptr;
    UINT32 offset;
    MoveBytes(&offset, gSetupTableBuild.VariableOffsets.Buffer + 4 + 4 * index, 4);
    return reinterpret_cast<SETUP_VARIABLE*>(gSetupTableBuild.Variables.Buffer + offset);
}

UINT32 GetBuildVariableCount() { return GetOffsetTableCount(&gSetupTableBuild.VariableOffsets); }

UINT32 GetBuildPageCount() {
    const UINT32 count = GetOffsetTableCount(&gSetupTableBuild.PageOffsets);
    return count ? count : 1;
}

VOID FreeSetupTableBuild() {
    GROWABLE_BLOCK* blocks[] = {&gSetupTableBuild.Controls,  &gSetupTableBuild.Pages,
                                &gSetupTableBuild.PageOffsets, &gSetupTableBuild.Variables,
                                &gSetupTableBuild.VariableOffsets, &gSetupTableBuild.FormSetIds,
                                &gSetupTableBuild.FormSetIdOffsets};
    for (GROWABLE_BLOCK* block : blocks)
        FreePoolAndClear(&block->Buffer);
    gSetupTableBuild = {};
}

EFI_STATUS AddControlRecord(const SETUP_CONTROL* record, UINTN size, UINT32* outOffset) {
    if (!record || !outOffset || size < sizeof(SETUP_CONTROL))
        return EFI_INVALID_PARAMETER;
    GROWABLE_BLOCK& block = gSetupTableBuild.Controls;
    const UINTN pad = (0 - size) & 7;
    if (gSetupTableBuild.DynamicUpdate) {
        UINT32 reused;
        if (FindReusableControl(size + pad, &reused)) {
            MoveBytes(block.Buffer + reused, record, size);
            ZeroBytes(block.Buffer + reused + size, pad);
            *outOffset = reused;
            return EFI_SUCCESS;
        }
    }
    while (block.Used + pad + size >= block.Capacity)
        RETURN_IF_ERROR(Grow(&block, GrownCapacity(block.Capacity, kControlBlockStep)));
    const UINTN offset = block.Used;
    MoveBytes(block.Buffer + offset, record, size);
    ZeroBytes(block.Buffer + offset + size, pad);
    block.Used += size + pad;
    *outOffset = UINT32(offset);
    return EFI_SUCCESS;
}

EFI_STATUS ReusePageSlot(const SETUP_PAGE* page, UINTN size) {
    if (!page || !gSetupTableBuild.PageOffsets.Buffer)
        return EFI_NOT_FOUND;
    auto* offsets = reinterpret_cast<UINT32*>(gSetupTableBuild.PageOffsets.Buffer);
    const UINT32 index = page->PageIndex;
    if (index == 0 || index >= offsets[0])
        return EFI_NOT_FOUND;
    const auto* slot = reinterpret_cast<const SETUP_PAGE*>(gSetupTableBuild.Pages.Buffer + offsets[1 + index]);
    if (slot->HiiHandle != kPagePlaceholderHandle || slot->FormId != page->FormId)
        return EFI_NOT_FOUND;
    // The page keeps the removed page's index: its record goes to the end of the block and
    // the index's offset points there, whatever its control count.
    GROWABLE_BLOCK& block = gSetupTableBuild.Pages;
    const UINTN stored = AlignPageSize(size);
    if (block.Used + stored >= block.Capacity) {
        auto* grown = static_cast<UINT8*>(ReallocatePoolCopy(block.Buffer, block.Capacity, block.Used + stored + 4096));
        if (!grown)
            return EFI_OUT_OF_RESOURCES;
        block.Buffer = grown;
        block.Capacity = block.Used + stored + 4096;
    }
    StorePageRecord(block.Buffer + block.Used, page, size);
    offsets[1 + index] = UINT32(block.Used);
    block.Used += stored;
    return EFI_SUCCESS;
}

EFI_STATUS AddPageRecord(const SETUP_PAGE* page, UINTN size) {
    if (!page || size < sizeof(SETUP_PAGE))
        return EFI_INVALID_PARAMETER;
    // In dynamic-update mode a page of a removed form that comes back keeps its index.
    if (gSetupTableBuild.DynamicUpdate) {
        const EFI_STATUS reused = ReusePageSlot(page, size);
        if (reused != EFI_NOT_FOUND)
            return reused;
    }
    GROWABLE_BLOCK& block = gSetupTableBuild.Pages;
    const UINTN stored = AlignPageSize(size);
    while (block.Used + stored >= block.Capacity) {
        const UINTN step = size >= 4097 ? (size & ~UINTN(0xFFF)) + 4096 : kPageBlockStep;
        RETURN_IF_ERROR(Grow(&block, GrownCapacity(block.Capacity, step)));
    }
    const UINTN offset = block.Used;
    // Entry 0 stays 0 until the merge writes the root page there.
    RETURN_IF_ERROR(AppendOffset(&gSetupTableBuild.PageOffsets, kPageOffsetsFirst, 1, UINT32(offset)));
    StorePageRecord(block.Buffer + offset, page, size);
    block.Used += stored;
    return EFI_SUCCESS;
}

EFI_STATUS AddSetupVariable(const SETUP_VARIABLE* record) {
    if (!record)
        return EFI_INVALID_PARAMETER;
    RETURN_IF_ERROR(AppendIndexedRecord(&gSetupTableBuild.Variables, kVariableBlockStep,
                                        &gSetupTableBuild.VariableOffsets, record, sizeof(SETUP_VARIABLE)));
    const UINT32 count = GetOffsetTableCount(&gSetupTableBuild.VariableOffsets);
    gSetupTableBuild.LastVariableIndex = count - 1;
    if (count > kVariableSoftLimit)
        ShowVariableLimitMessage();
    return EFI_SUCCESS;
}

EFI_STATUS AddFormSetIdRecord(const FORM_SET_ID_ENTRY* record) {
    if (!record)
        return EFI_INVALID_PARAMETER;
    return AppendIndexedRecord(&gSetupTableBuild.FormSetIds, kFormSetIdBlockStep, &gSetupTableBuild.FormSetIdOffsets,
                               record, sizeof(FORM_SET_ID_ENTRY));
}

UINT16 FindOrAddFormSetId(const EFI_GUID* guid, UINT16 formClass, UINT16 subClass) {
    const GROWABLE_BLOCK& table = gSetupTableBuild.FormSetIdOffsets;
    const UINT32 count = GetOffsetTableCount(&table);
    for (UINT32 i = 0; i < count; i++) {
        UINT32 offset;
        MoveBytes(&offset, table.Buffer + 4 + 4 * i, 4);
        FORM_SET_ID_ENTRY entry;
        MoveBytes(&entry, gSetupTableBuild.FormSetIds.Buffer + offset, sizeof(entry));
        if (entry.Guid == *guid && entry.Class == formClass && entry.SubClass == subClass)
            return UINT16(i);
    }
    FORM_SET_ID_ENTRY entry = {*guid, formClass, subClass};
    if (IsError(AddFormSetIdRecord(&entry)))
        return UINT16(-1);
    return UINT16(count);
}

EFI_STATUS AppendToBuffer(UINT8** buffer, UINTN* capacity, UINTN* used, const VOID* data, UINTN size) {
    if (!buffer || !capacity || !used || !data)
        return EFI_INVALID_PARAMETER;
    if (*capacity == 0) {
        // The walk hands a 40-byte template: the 32-byte SETUP_PAGE header and room for the
        // first offsets. An empty page's offsets start right after the header.
        if (size < sizeof(SETUP_PAGE))
            return EFI_INVALID_PARAMETER;
        auto* first = static_cast<UINT8*>(AllocateCopyBuffer(size, data));
        if (!first)
            return EFI_OUT_OF_RESOURCES;
        *buffer = first;
        *capacity = size;
        *used = reinterpret_cast<const SETUP_PAGE*>(first)->ControlCount == 0 ? sizeof(SETUP_PAGE) : size;
        return EFI_SUCCESS;
    }
    while (*used + size >= *capacity) {
        const UINTN grownCapacity = GrownCapacity(*capacity, 128);
        auto* grown = static_cast<UINT8*>(ReallocatePoolCopy(*buffer, *capacity, grownCapacity));
        if (!grown)
            return EFI_OUT_OF_RESOURCES;
        *buffer = grown;
        *capacity = grownCapacity;
    }
    MoveBytes(*buffer + *used, data, size);
    *used += size;
    reinterpret_cast<SETUP_PAGE*>(*buffer)->ControlCount++;
    return EFI_SUCCESS;
}

const CHAR16* GetVariableStoreName(const SETUP_VARIABLE* variable) {
    if (!variable)
        return nullptr;
    const CHAR16* whole = LongStoreName(variable);
    return whole ? whole : variable->Name;
}

BOOLEAN VariableStoreNameIs(const SETUP_VARIABLE* variable, const CHAR16* name) {
    if (!variable || !name)
        return FALSE;
    if (const CHAR16* whole = LongStoreName(variable))
        return StringsEqual(whole, name);
    // The field has no terminator of its own when it is full.
    const UINTN length = StringLengthBounded(variable->Name, kNameFieldLength);
    return StringLength(name) == length && CompareStringsAtMost(variable->Name, name, length) == 0;
}

EFI_STATUS SetVariableStoreName(SETUP_VARIABLE* variable, const CHAR16* name) {
    if (!variable || !name)
        return EFI_INVALID_PARAMETER;
    variable->LongNameSlot = 0;
    if (CopyString(variable->Name, kNameFieldLength, name) == EFI_SUCCESS)
        return EFI_SUCCESS;
    for (UINTN i = 0; i < gLongStoreNames.Count; i++) {
        if (StringsEqual(gLongStoreNames[i], name)) {
            variable->LongNameSlot = UINT16(i + 1);
            return EFI_SUCCESS;
        }
    }
    CHAR16* copy = DuplicateString(name);
    if (!copy || gLongStoreNames.Count >= 0xFFFF || IsError(gLongStoreNames.Resize(gLongStoreNames.Count + 1))) {
        FreeBuffer(copy);
        variable->Name[0] = 0;
        return EFI_OUT_OF_RESOURCES;
    }
    gLongStoreNames[gLongStoreNames.Count - 1] = copy;
    variable->LongNameSlot = UINT16(gLongStoreNames.Count);
    return EFI_SUCCESS;
}

VOID ResetSetupTables() {
    gLongStoreNames.FreeEach([](CHAR16* name) { FreeBuffer(name); });
    FreeSetupTableBuild();
    gSetupData = nullptr;
    gPageTable = nullptr;
    gControlTable = nullptr;
    gVariableTable = nullptr;
    gFormSetIdTable = nullptr;
}
