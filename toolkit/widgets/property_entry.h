// A widget's attribute list: the entries the item trees build from a screen's property table
// (one group of rows per node), each {code, size, next, value bytes}. The readers never look
// past an entry's size, so a short or long value from a table or NVRAM cannot be over-read.
#pragma once

#include "uefi/base.h"

struct PROPERTY_ENTRY {
    UINT32 Code;
    UINT16 Size;  // bytes of Value
    PROPERTY_ENTRY* Next;
    UINT8 Value[1];  // Size bytes, in the same allocation
};

// A walk stops at a null next or at one of these codes.
constexpr UINT32 kPropertyListEnd = 0;
constexpr UINT32 kPropertyListPoison = 0xAFAFAFAF;

// The entry after `entry` that a walk reaches, or null (also for a null entry).
const PROPERTY_ENTRY* NextPropertyEntry(const PROPERTY_ENTRY* entry);
// The list's first entry a walk reaches (null when the head already ends it).
const PROPERTY_ENTRY* FirstPropertyEntry(const PROPERTY_ENTRY* head);

#define FOR_EACH_PROPERTY_ENTRY(entry, head) \
    for (const PROPERTY_ENTRY* entry = FirstPropertyEntry(head); entry != nullptr; entry = NextPropertyEntry(entry))

// The value's first four bytes, little-endian; fewer are zero-extended.
UINT32 PropertyU32(const PROPERTY_ENTRY* entry);
inline INT32 PropertyI32(const PROPERTY_ENTRY* entry) { return static_cast<INT32>(PropertyU32(entry)); }
// The first 16-bit word (zero-extended from one byte), and the first byte (0 when empty).
UINT16 PropertyU16(const PROPERTY_ENTRY* entry);
UINT8 PropertyByte(const PROPERTY_ENTRY* entry);
// Copies a 16-byte GUID: FALSE (out untouched) when the value holds fewer than 16 bytes; a
// longer value gives its first 16.
BOOLEAN PropertyGuid(const PROPERTY_ENTRY* entry, EFI_GUID* out);

// Building lists (the item trees, tests and the demo). Each entry is one toolkit-heap
// allocation; the list is freed with FreePropertyList. Appends at the end of *head's list;
// EFI_OUT_OF_RESOURCES leaves the list as it was.
EFI_STATUS AppendPropertyEntry(PROPERTY_ENTRY** head, UINT32 code, const VOID* value, UINT16 size);
EFI_STATUS AppendPropertyU32(PROPERTY_ENTRY** head, UINT32 code, UINT32 value);
EFI_STATUS AppendPropertyByte(PROPERTY_ENTRY** head, UINT32 code, UINT8 value);
EFI_STATUS AppendPropertyU16(PROPERTY_ENTRY** head, UINT32 code, UINT16 value);
VOID FreePropertyList(PROPERTY_ENTRY* head);
