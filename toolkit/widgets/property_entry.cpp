// Attribute list walks, bounded readers and builders.
#include "toolkit/widgets/property_entry.h"

#include <stddef.h>

#include "platform/lib/heap.h"
#include "platform/lib/memory.h"

namespace {

// Reads and builds the linked attribute lists that widgets are set up from. Readers walk with
// FirstPropertyEntry and NextPropertyEntry, which stop at a null link or an end code, and assemble
// numbers low byte first. The typed appenders go through AppendPropertyEntry, which copies the
// value into a new entry at the tail. The caller holds the head and frees the whole list at once.
BOOLEAN EndsWalk(const PROPERTY_ENTRY* entry) {
    return entry == nullptr || entry->Code == kPropertyListEnd || entry->Code == kPropertyListPoison;
}

}  // namespace

const PROPERTY_ENTRY* FirstPropertyEntry(const PROPERTY_ENTRY* head) { return EndsWalk(head) ? nullptr : head; }

const PROPERTY_ENTRY* NextPropertyEntry(const PROPERTY_ENTRY* entry) {
    if (entry == nullptr)
        return nullptr;
    return EndsWalk(entry->Next) ? nullptr : entry->Next;
}

UINT32 PropertyU32(const PROPERTY_ENTRY* entry) {
    UINT32 value = 0;
    if (entry == nullptr)
        return 0;
    // The loop also stops at Size, so a two-byte value 34 12 gives 0x1234.
    for (UINT32 i = 0; i < 4 && i < entry->Size; i++)
        value |= static_cast<UINT32>(entry->Value[i]) << (8 * i);
    return value;
}

UINT16 PropertyU16(const PROPERTY_ENTRY* entry) { return static_cast<UINT16>(entry != nullptr && entry->Size >= 2 ? PropertyU32(entry) & 0xFFFF : PropertyByte(entry)); }

UINT8 PropertyByte(const PROPERTY_ENTRY* entry) { return entry != nullptr && entry->Size >= 1 ? entry->Value[0] : 0; }

BOOLEAN PropertyGuid(const PROPERTY_ENTRY* entry, EFI_GUID* out) {
    if (entry == nullptr || out == nullptr || entry->Size < sizeof(EFI_GUID))
        return FALSE;
    MoveBytes(out, entry->Value, sizeof(EFI_GUID));
    return TRUE;
}

EFI_STATUS AppendPropertyEntry(PROPERTY_ENTRY** head, UINT32 code, const VOID* value, UINT16 size) {
    if (head == nullptr || (value == nullptr && size != 0))
        return EFI_INVALID_PARAMETER;
    // Counted from the offset of Value, whose declared byte is part of the payload; an empty value
    // still gets that one byte.
    UINTN bytes = offsetof(PROPERTY_ENTRY, Value) + (size != 0 ? size : 1);
    // Next is not assigned below: the zeroed memory is what ends the list at this entry.
    auto* entry = static_cast<PROPERTY_ENTRY*>(HeapAllocateZeroed(bytes));
    if (entry == nullptr)
        return EFI_OUT_OF_RESOURCES;
    entry->Code = code;
    entry->Size = size;
    if (size != 0)
        MoveBytes(entry->Value, value, size);
    // Walking the links instead of the entries lets an empty list, where *head itself is filled,
    // take the same path.
    PROPERTY_ENTRY** link = head;
    while (*link != nullptr)
        link = &(*link)->Next;
    *link = entry;
    return EFI_SUCCESS;
}

EFI_STATUS AppendPropertyU32(PROPERTY_ENTRY** head, UINT32 code, UINT32 value) {
    UINT8 bytes[4] = {static_cast<UINT8>(value), static_cast<UINT8>(value >> 8), static_cast<UINT8>(value >> 16),
                      static_cast<UINT8>(value >> 24)};
    return AppendPropertyEntry(head, code, bytes, 4);
}

EFI_STATUS AppendPropertyByte(PROPERTY_ENTRY** head, UINT32 code, UINT8 value) {
    return AppendPropertyEntry(head, code, &value, 1);
}

EFI_STATUS AppendPropertyU16(PROPERTY_ENTRY** head, UINT32 code, UINT16 value) {
    UINT8 bytes[2] = {static_cast<UINT8>(value), static_cast<UINT8>(value >> 8)};
    return AppendPropertyEntry(head, code, bytes, 2);
}

VOID FreePropertyList(PROPERTY_ENTRY* head) {
    // Follows Next directly, so entries behind a kPropertyListEnd entry are freed too.
    while (head != nullptr) {
        PROPERTY_ENTRY* next = head->Next;
        HeapFree(head);
        head = next;
    }
}
