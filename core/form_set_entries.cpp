/*
 * Holds the tables an intake fills and reads the raw IFR bytes behind them. A package list is
 * exported into a temporary buffer, its first form package is copied out, and the class numbers
 * are read from that copy into its entry. Later lookups walk the same copies to match a form set's
 * GUID and a form id. These walks take the package's length from its own header, so an entry must
 * hold a whole package, as LoadFormPackage copies it.
 */
#include "core/form_set_entries.h"

#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "platform/lib/memory.h"
#include "uefi/hii_ifr.h"

FORM_SET_ENTRY* gFormSetEntries = nullptr;
UINT64 gFormSetCount = 0;
UINT64* gFormSetHandles = nullptr;
UINT64 gDynamicPageCount = 0;
EFI_HII_HANDLE* gSendFormHandles = nullptr;
UINT64 gSendFormHandleCount = 0;
const EFI_GUID* gSendFormRequestedFormSet = nullptr;
INTAKE_BUILD gIntakeBuild = {};

namespace {

constexpr UINTN kExportFirstSize = 10;

UINT16 U16(const UINT8* p) { return UINT16(p[0] | p[1] << 8); }
UINT32 PackageLength(const UINT8* package) { return UINT32(package[0] | package[1] << 8 | package[2] << 16); }

}  // namespace

UINT8* ExportFormPackage(EFI_HII_HANDLE handle, UINTN reserved, UINTN* outSize) {
    (void)reserved;
    UINT8* package = nullptr;
    (void)LoadFormPackage(handle, &package, outSize);  // its reason goes: null says there is none
    return package;
}

// Exports at most twice: a 10-byte buffer is tried first, and when it is too small the database
// has put the needed size in `size` for the second try. On success the caller owns the pool copy;
// on failure the outputs stay null and 0.
EFI_STATUS LoadFormPackage(EFI_HII_HANDLE handle, UINT8** outPackage, UINTN* outSize) {
    *outPackage = nullptr;
    if (outSize)
        *outSize = 0;
    RETURN_IF_ERROR(LocateHiiProtocols());
    UINTN size = kExportFirstSize;
    auto* list = static_cast<UINT8*>(AllocateZeroedBuffer(size));
    if (!list)
        return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = gHiiDatabase->ExportPackageLists(gHiiDatabase, handle, &size,
                                                         reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list));
    if (status == EFI_BUFFER_TOO_SMALL) {
        FreePoolAndClear(&list);
        list = static_cast<UINT8*>(AllocateZeroedBuffer(size));
        if (!list)
            return EFI_OUT_OF_RESOURCES;
        status = gHiiDatabase->ExportPackageLists(gHiiDatabase, handle, &size,
                                                  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list));
    }
    // A good export without a usable form package ends as EFI_NOT_FOUND; only the copy below
    // changes that.
    EFI_STATUS result = IsError(status) ? status : EFI_NOT_FOUND;
    if (!IsError(status) && size >= sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
        UINT32 listLength;
        // The list header is a 16-byte GUID followed by the 32-bit total length.
        MoveBytes(&listLength, list + 16, 4);
        // The list's length and each package's are checked against what was exported.
        const UINTN end = listLength < size ? listLength : size;
        for (UINTN at = sizeof(EFI_HII_PACKAGE_LIST_HEADER); at + 4 <= end;) {
            const UINT32 length = PackageLength(list + at);
            const UINT8 type = list[at + 3];
            // A length below 4 does not even cover the package's own header, and 0 would keep the
            // walk in place; one past the end would read outside the export.
            if (type == EFI_HII_PACKAGE_END || length < 4 || length > end - at)
                break;
            if (type == EFI_HII_PACKAGE_FORMS) {
                // Byte 4 is the first opcode after the package header. The walk stops at the first
                // form package even when this test fails.
                if (length >= 6 && list[at + 4] == EFI_IFR_FORM_SET_OP) {
                    *outPackage = static_cast<UINT8*>(AllocateCopyBuffer(length, list + at));
                    result = *outPackage ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
                    if (*outPackage && outSize)
                        *outSize = length;
                }
                break;
            }
            at += length;
        }
    }
    FreePoolAndClear(&list);
    return result;
}

VOID ReadFormSetClass(FORM_SET_ENTRY* entry) {
    if (!entry || !entry->Package)
        return;
    entry->Class = entry->SubClass = 0;
    const UINT8* end = entry->Package + PackageLength(entry->Package);
    const UINT8* p = entry->Package + 4;
    // The form set must open a scope (the top bit of the length byte), so depth is 1 before the
    // first END and cannot wrap below 0.
    if (!IfrOpcodeFits(p, end) || p[0] != EFI_IFR_FORM_SET_OP || !(p[1] & 0x80))
        return;
    UINTN depth = 0;
    for (; IfrOpcodeFits(p, end); p += IfrLength(p)) {
        if (p[0] == EFI_IFR_END_OP) {
            if (--depth == 0)
                return;
            continue;
        }
        // Depth 1 is directly inside the form set, outside its forms. The 21 bytes are a 2-byte
        // opcode header, a 16-byte GUID, the extension number at 18 and a 16-bit value at 19.
        if (depth == 1 && p[0] == EFI_IFR_GUID_OP && IfrLength(p) >= 21) {
            if (p[18] == 3)
                entry->Class = U16(p + 19);
            else if (p[18] == 4) {
                // The walk ends at the subclass, so a class opcode placed after it is not read.
                entry->SubClass = U16(p + 19);
                return;
            }
        }
        if (p[1] & 0x80)
            depth++;
    }
}

// The last entry is not searched, as its index is the not-found answer: with 4 entries, 0 to 2 are
// searched and 3 means no match, also for a null record. With no entries the answer is 0, which is
// no valid index then.
UINTN FindFormSetEntry(const FORM_SET_ID_ENTRY* record, UINT16 formClass, UINT16 subClass, UINT16 formId) {
    for (UINT64 i = 0; record && i + 1 < gFormSetCount; i++) {
        const FORM_SET_ENTRY& entry = gFormSetEntries[i];
        if (!entry.Package || PackageLength(entry.Package) <= 4 || entry.Class != formClass || entry.SubClass != subClass)
            continue;
        const UINT8* end = entry.Package + PackageLength(entry.Package);
        const UINT8* formSet = entry.Package + 4;
        if (!IfrOpcodeFits(formSet, end) || IfrLength(formSet) < 18)
            continue;
        // Copied out because the GUID inside the IFR bytes need not be aligned.
        EFI_GUID guid;
        MoveBytes(&guid, formSet + 2, sizeof(guid));
        if (!(guid == record->Guid))
            continue;
        UINTN depth = 0;
        for (const UINT8* p = formSet; IfrOpcodeFits(p, end); p += IfrLength(p)) {
            if (p[0] == EFI_IFR_END_OP) {
                if (--depth == 0)
                    break;
                continue;
            }
            if ((p[0] == EFI_IFR_FORM_OP || p[0] == EFI_IFR_FORM_MAP_OP) && IfrLength(p) >= 4 && U16(p + 2) == formId)
                return UINTN(i);
            if (p[1] & 0x80)
                depth++;
        }
    }
    return gFormSetCount ? UINTN(gFormSetCount - 1) : 0;
}
