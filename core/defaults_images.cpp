/*
 * Builds the standard and manufacturing defaults arrays. LoadDefaultCaches is the outer path:
 * LoadDefaultsImages fills both arrays from the stored variables, lays the questions' defaults
 * over them and then the values of the two defaults images, after which the order entries are
 * emptied and the standard ones refilled from their own default variables. The images are NVAR
 * stores held in memory; InitNvarStore must prepare a store before the record functions walk it.
 * The rest saves and restores the user defaults as a list in one variable, and fills a caller's
 * array with question defaults.
 */
#include "core/defaults_images.h"

#include "core/config_string.h"
#include "core/hooks.h"
#include "core/ifr_question.h"
#include "core/question_defaults.h"
#include "pi/legacy_bios.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "platform/lib/variables.h"

// The stored language value as LoadDefaultCaches last read it, null with size 0 when the variable
// is absent. The buffer is owned here: the next load or ResetDefaultsImages frees it.
UINT8* gSavedLanguageValue = nullptr;
UINTN gSavedLanguageSize = 0;

namespace {

constexpr UINTN kNvarHeaderSize = sizeof(NVAR_RECORD);

// A decoded copy of a record header. Records can start at any byte of the store, so the fields are
// assembled from bytes and not read through a struct pointer.
struct RECORD_VIEW {
    UINT32 Signature;
    UINT16 Size;
    UINT32 Next;
    UINT8 Flags;
};

// The header of a record whose 10 bytes lie inside the store.
bool ReadHeader(const UINT8* record, const NVAR_STORE* store, RECORD_VIEW* out) {
    // The order of the tests matters: the pointer must be known to lie between Start and End
    // before End - record is a meaningful distance.
    if (!record || record < store->Start || record >= store->End || UINTN(store->End - record) < kNvarHeaderSize)
        return false;
    MoveBytes(&out->Signature, record, 4);
    out->Size = ReadLittleEndian16(record + 4);
    // Next is a 24-bit little-endian number: the bytes 34 12 00 give 0x1234, counted from the
    // start of this record.
    out->Next = UINT32(record[6] | record[7] << 8 | record[8] << 16);
    out->Flags = record[9];
    return true;
}

// A size passes when it is larger than the header and ends inside the store. Stepping by such a
// size always moves forward and never past End, which is what ends the walk in NextNvarVariable.
bool SaneSize(const UINT8* record, UINT16 size, const NVAR_STORE* store) {
    return size != 0xFFFF && size > kNvarHeaderSize && size <= UINTN(store->End - record);
}

// Size of the extended header at the record's end; 0 without one, ~0 when it does not fit.
UINTN ExtendedHeaderSize(const UINT8* record, const RECORD_VIEW& header) {
    if (!(header.Flags & kNvarFlagExtendedHeader))
        return 0;
    // The last two bytes of the record hold the extended header's size, so header.Size must have
    // passed SaneSize before this reads them.
    const UINTN size = UINTN(ReadLittleEndian16(record + header.Size - 2));
    // The smallest extended header is 3 bytes, its flag byte and the two size bytes. The upper
    // bound keeps it from reaching back into the record header: a record of 40 bytes allows at
    // most 30.
    if (size < 3 || size > header.Size - kNvarHeaderSize)
        return ~UINTN(0);
    return size;
}

// Where the name starts (after the inline GUID or the GUID index).
UINTN NameOffset(UINT8 flags) { return kNvarHeaderSize + ((flags & kNvarFlagGuidInline) ? sizeof(EFI_GUID) : 1); }

// Gets the GUID either from the 16 bytes after the header or, through a one-byte index, from the
// table that grows downwards from the store's end. False means the record or the store is too
// small to hold it.
bool RecordGuid(const UINT8* record, const RECORD_VIEW& header, const NVAR_STORE* store, EFI_GUID* out) {
    if (header.Flags & kNvarFlagGuidInline) {
        if (header.Size < kNvarHeaderSize + sizeof(EFI_GUID))
            return false;
        MoveBytes(out, record + kNvarHeaderSize, sizeof(EFI_GUID));
        return true;
    }
    if (header.Size < kNvarHeaderSize + 1)
        return false;
    // Index i is the 16 bytes at end - 16 - 16i; it must lie inside the store.
    const UINTN index = record[kNvarHeaderSize];
    // Index 0 is the last 16 bytes and index 2 starts 48 bytes before the end, so index 2 needs a
    // store of at least 48 bytes. The end is taken from Size, because InitNvarStore may pull End
    // back.
    if (16 * (index + 1) > store->Size)
        return false;
    MoveBytes(out, store->Start + store->Size - 16 * (index + 1), sizeof(EFI_GUID));
    return true;
}

// Live means a valid record that carries a name and is still in force. Data-only records are left
// out since they hold a newer value of another record and are reached through its Next link.
bool IsLiveVariable(const UINT8* record, const NVAR_STORE* store) {
    RECORD_VIEW header;
    return IsValidNvarRecord(record, store) && ReadHeader(record, store, &header) && (header.Flags & kNvarFlagValid) &&
           !(header.Flags & kNvarFlagDataOnly);
}

bool IsPasswordIndex(UINTN index) { return index == kVariableIndexPassword; }

// The record's name into a terminated buffer; false when the field holds no terminator.
bool CopyRecordName(const UINT8* nameBytes, CHAR16 (&name)[41]) {
    // At most 40 characters are read and the terminator must be among them, so a name that fills
    // all 40 places is refused and not cut short.
    for (UINTN i = 0; i < 40; i++) {
        name[i] = CHAR16(ReadLittleEndian16(nameBytes + 2 * i));
        if (name[i] == 0)
            return true;
    }
    return false;
}

// Identity is GUID plus name. A null variable compares unequal, so the result of GetSetupVariable
// can be passed in unchecked.
bool SameVariable(const SETUP_VARIABLE* variable, const EFI_GUID& guid, const CHAR16* name) {
    return variable && variable->Guid == guid && StringsEqual(variable->Name, name);
}

}  // namespace

// The gate for every other record function: once it returns true, the record's size, its Next link
// and its extended header can be followed without leaving the store.
BOOLEAN IsValidNvarRecord(const UINT8* record, const NVAR_STORE* store) {
    RECORD_VIEW header;
    if (!store || !ReadHeader(record, store, &header))
        return false;
    if (header.Signature != kNvarSignature || header.Flags == 0xFF || !SaneSize(record, header.Size, store))
        return false;
    // Next must skip at least this whole record and leave room for a full header at its target. A
    // link back into the record itself would let the walk in GetNvarNewestData loop or read data
    // as a header.
    if (header.Next != kNvarNoNext &&
        (header.Next < header.Size || header.Next > UINTN(store->End - record) ||
         UINTN(store->End - record) - header.Next < kNvarHeaderSize))
        return false;
    const UINTN extended = ExtendedHeaderSize(record, header);
    if (extended == ~UINTN(0))
        return false;
    // The checksum is tested only while the valid flag is set. Flags is part of the sum, so
    // clearing that bit changes the result, and a dead record must still pass here to be stepped
    // over.
    if (extended && (header.Flags & kNvarFlagValid) && (record[header.Size - extended] & kNvarExtendedChecksum)) {
        // The flags, the two size bytes and all bytes after the header must add up to 0 modulo
        // 256. The signature and Next stay out of the sum, so a link can change without touching
        // the checksum.
        UINT8 sum = UINT8(header.Flags + record[4] + record[5]);
        for (UINTN i = kNvarHeaderSize; i < header.Size; i++)
            sum = UINT8(sum + record[i]);
        if (sum != 0)
            return false;
    }
    return true;
}

// Walks by position, adding each record's size, and does not follow Next links. The record given
// must itself be valid, otherwise the walk has no trustworthy size to start from and returns null.
const UINT8* NextNvarVariable(const UINT8* record, const NVAR_STORE* store) {
    RECORD_VIEW header;
    if (!IsValidNvarRecord(record, store) || !ReadHeader(record, store, &header))
        return nullptr;
    const UINT8* at = record + header.Size;
    while (ReadHeader(at, store, &header)) {
        if (IsLiveVariable(at, store))
            return at;
        // Step over a dead or damaged record while its size is sane.
        if (!SaneSize(at, header.Size, store))
            return nullptr;
        at += header.Size;
    }
    return nullptr;
}

// Starts at store->Current. A first record that is valid but not live is skipped by the walk; one
// that is not valid ends the search at once, even if good records follow.
const UINT8* FirstNvarVariable(const NVAR_STORE* store) {
    if (!store || !IsValidNvarRecord(store->Current, store))
        return nullptr;
    if (IsLiveVariable(store->Current, store))
        return store->Current;
    return NextNvarVariable(store->Current, store);
}

// Compares GUID first and then the name character by character. On a match outNameLength gets the
// name's bytes with its terminator, which GetNvarNewestData needs to find the data: "Setup" gives
// 6 in ASCII form and 12 in UCS-2.
BOOLEAN MatchNvarRecordName(const UINT8* record, const CHAR16* name, const EFI_GUID* guid, UINTN* outNameLength,
                            const NVAR_STORE* store) {
    RECORD_VIEW header;
    if (!name || !guid || !IsValidNvarRecord(record, store) || !ReadHeader(record, store, &header) ||
        (header.Flags & kNvarFlagDataOnly))
        return false;
    EFI_GUID recordGuid;
    if (!RecordGuid(record, header, store, &recordGuid) || recordGuid != *guid)
        return false;
    const UINTN extended = ExtendedHeaderSize(record, header);
    const UINTN nameStart = NameOffset(header.Flags);
    // The name field ends where the extended header begins, so a record without room for a single
    // name byte cannot match.
    if (nameStart >= header.Size - extended)
        return false;
    const UINT8* at = record + nameStart;
    const UINT8* end = record + header.Size - extended;
    const UINTN width = (header.Flags & kNvarFlagAsciiName) ? 1 : 2;
    // The name must end inside the record: one without a terminator is refused.
    for (UINTN i = 0;; i++) {
        if (UINTN(end - at) < width * (i + 1))
            return false;
        const UINT16 c = width == 1 ? at[i] : ReadLittleEndian16(at + 2 * i);
        // Leaving at the first difference also protects the caller's name: it is never read past
        // its terminator, because a zero there either differs or completes the match.
        if (c != name[i])
            return false;
        if (c == 0) {
            if (outNameLength)
                *outNameLength = width * (i + 1);
            return true;
        }
    }
}

// The first live record with this GUID and name wins, in store order. The result points into the
// store and is not the caller's to free.
const UINT8* FindNvarVariable(const CHAR16* name, const EFI_GUID* guid, UINTN* outNameLength, const NVAR_STORE* store) {
    for (const UINT8* record = FirstNvarVariable(store); record; record = NextNvarVariable(record, store))
        if (MatchNvarRecordName(record, name, guid, outNameLength, store))
            return record;
    return nullptr;
}

// Follows the Next links from the named record to the last valid one and returns the data there,
// as a pointer into the store. nameLength is the value MatchNvarRecordName gave for the first
// record.
const UINT8* GetNvarNewestData(const UINT8* first, UINTN nameLength, UINTN* outDataSize, const NVAR_STORE* store) {
    *outDataSize = 0;
    RECORD_VIEW header;
    if (!IsValidNvarRecord(first, store) || !ReadHeader(first, store, &header))
        return nullptr;
    const UINT8* newest = first;
    // Each link points forward by at least the record's size, so the walk ends.
    while (header.Next != kNvarNoNext) {
        const UINT8* next = newest + header.Next;
        RECORD_VIEW nextHeader;
        // A link to a damaged record ends the chain, and the last good record supplies the value.
        if (!IsValidNvarRecord(next, store) || !ReadHeader(next, store, &nextHeader))
            break;
        newest = next;
        header = nextHeader;
    }
    // A data-only record has its data straight after the header. A full one has GUID and name
    // before it: with a GUID index and the ASCII name "Setup" the data starts at 10 + 1 + 6 = 17.
    const UINTN start = (header.Flags & kNvarFlagDataOnly) ? kNvarHeaderSize : NameOffset(header.Flags) + nameLength;
    const UINTN extended = ExtendedHeaderSize(newest, header);
    // Without this test the unsigned subtraction below would wrap to a huge size when name and
    // extended header do not fit the record.
    if (start + extended > header.Size)
        return nullptr;
    *outDataSize = header.Size - extended - start;
    return newest + start;
}

// Works like a GetVariable call on the image. A size of 0 with a null buffer asks for the size and
// gets EFI_BUFFER_TOO_SMALL; a variable with no data succeeds with size 0.
EFI_STATUS ReadNvarStoreVariable(const CHAR16* name, const EFI_GUID* guid, UINTN* inOutSize, VOID* buffer,
                                 const NVAR_STORE* store) {
    if (!name || !guid || !inOutSize || (!buffer && *inOutSize != 0) || !store)
        return EFI_INVALID_PARAMETER;
    UINTN nameLength = 0;
    const UINT8* record = FindNvarVariable(name, guid, &nameLength, store);
    if (!record)
        return EFI_NOT_FOUND;
    UINTN dataSize = 0;
    const UINT8* data = GetNvarNewestData(record, nameLength, &dataSize, store);
    if (!data)
        return EFI_NOT_FOUND;
    if (*inOutSize < dataSize) {
        *inOutSize = dataSize;
        return EFI_BUFFER_TOO_SMALL;
    }
    MoveBytes(buffer, data, dataSize);
    *inOutSize = dataSize;
    return EFI_SUCCESS;
}

// The caller sets Start and Size first; everything else is derived from them. A start offset
// beyond the store is cut to its size, which leaves Current at End and the store empty.
VOID InitNvarStore(NVAR_STORE* store, UINTN startOffset, UINT8 flag) {
    store->End = store->Start + store->Size;
    store->GuidTable = store->Size >= 16 ? store->End - 16 : store->Start;
    store->StartOffset = startOffset < store->Size ? startOffset : store->Size;
    store->Current = store->Start + store->StartOffset;
    store->Flag = flag;
    const UINT8* first = FirstNvarVariable(store);
    // Current moves up to the first live variable. When there is not even a valid record at
    // Current, End is pulled back to it so that later walks find nothing; a store with only dead
    // records keeps its End.
    if (first != store->Current) {
        if (first)
            store->Current = first;
        else if (!IsValidNvarRecord(store->Current, store))
            store->End = store->Current;
    }
}

// Lays one variable of the image over its array entry. A variable that the image lacks or holds
// without data leaves the entry as it was.
VOID ReadDefaultsImageValue(UINTN index, const NVAR_STORE* store, VARIABLE_CACHE_ENTRY* entry) {
    const SETUP_VARIABLE* variable = GetSetupVariable(index);
    if (!variable || !entry)
        return;
    UINTN size = 0;
    if (ReadNvarStoreVariable(variable->Name, &variable->Guid, &size, nullptr, store) != EFI_BUFFER_TOO_SMALL ||
        size == 0)
        return;
    auto* value = static_cast<UINT8*>(AllocateZeroedBuffer(size));
    if (!value)
        return;
    if (IsError(ReadNvarStoreVariable(variable->Name, &variable->Guid, &size, value, store))) {
        FreeBuffer(value);
        return;
    }
    // Defaults never carry the passwords, whatever the image's record size: the bytes of the
    // image's value that fall in the two fields are replaced by the entry's own (zero where
    // the entry has none).
    if (IsPasswordIndex(index)) {
        const UINTN fields = size < kPasswordFieldsSize ? size : kPasswordFieldsSize;
        const UINTN own = entry->Buffer ? (entry->Size < fields ? UINTN(entry->Size) : fields) : 0;
        ZeroBytes(value, fields);
        if (own)
            MoveBytes(value, entry->Buffer, own);
    }
    // An entry shorter than the image's value is replaced and takes over the new buffer. A longer
    // one is overwritten only at its front: with an entry of 100 bytes and a value of 80, bytes 80
    // to 99 stay.
    if (entry->Size < size) {
        FreePoolAndClear(&entry->Buffer);
        entry->Buffer = value;
        entry->Size = size;
    } else {
        MoveBytes(entry->Buffer, value, size);
        // The buffer is zeroed before it is freed because it may hold password bytes taken from
        // the entry.
        ZeroBytes(value, size);
        FreeBuffer(value);
    }
}

namespace {

// A question's computed defaults go into the array of their store, over the zero the record
// holds in their place: the standard store's into the standard defaults (and into the
// edited values of a variable just added), the manufacturing store's into the manufacturing
// defaults. Their expressions are evaluated now, over the values they read at this point.
EFI_STATUS ApplyComputedDefaults(const SETUP_CONTROL* control, UINT32 index, UINT16 offset, bool intoCache) {
    struct STORE_ARRAY {
        UINT16 DefaultId;
        CACHE_ARRAY* Array;
    };
    // Both manufacturing stores write to the same array in this order, so where both yield a value
    // the second one stays.
    const STORE_ARRAY stores[] = {
        {kDefaultStoreStandard, &gStdDefaultsCache},
        {kDefaultStoreManufacturing, &gMfgDefaultsCache},
        {kDefaultStoreManufacturingOfThisSystem, &gMfgDefaultsCache},
    };
    EFI_STATUS result = EFI_SUCCESS;
    for (const STORE_ARRAY& store : stores) {
        UINT8 value[8] = {};
        const UINTN bytes = EvaluateDefaultExpression(control, store.DefaultId, value);
        // Zero bytes means there is no value to write for this store, and what the array holds is
        // kept.
        if (bytes == 0)
            continue;
        EFI_STATUS status = CopyCacheEntryBytes(true, *store.Array, index, offset, bytes, value);
        if (!IsError(status) && intoCache && store.Array == &gStdDefaultsCache)
            status = CopyCacheEntryBytes(true, gVariableCache, index, offset, bytes, value);
        if (IsError(status))
            result = status;
    }
    return result;
}

// Copies each question's default bytes from its control into the arrays. Variables numbered
// oldCount and up count as new, and only those get the standard default as edited value as well,
// if touchCache is set.
EFI_STATUS ApplyDefaultsToArrays(const SETUP_PAGE* page, UINTN oldCount, bool touchCache) {
    if (!page)
        return EFI_SUCCESS;
    EFI_STATUS result = EFI_SUCCESS;
    for (UINT32 c = 0; c < page->ControlCount; c++) {
        const SETUP_CONTROL* control = GetPageControl(page, c);
        if (!control)
            continue;
        const UINT32 index = control->VariableIndex;
        // The language and these two orders get no default from a question; LoadDefaultCaches
        // handles them as whole variables.
        if (index == kVariableIndexLanguage || index == kVariableIndexBootOrder || index == kVariableIndexLegacyDevOrder)
            continue;
        if (control->DefaultWidth == 0 || control->Opcode == 0)
            continue;
        const UINTN width = control->DefaultWidth;
        const UINT16 offset = GetControlStorageOffset(control);
        // Values holds two sets of DefaultWidth bytes, manufacturing first. With a width of 2,
        // bytes 0 and 1 are the manufacturing default and bytes 2 and 3 the standard one.
        auto* manufacturing = const_cast<UINT8*>(control->Values);
        auto* standard = const_cast<UINT8*>(control->Values + width);
        // The password fields of index 5 are never replaced by defaults.
        if (IsPasswordIndex(index) && offset < kPasswordFieldsSize)
            continue;
        // A question outside an array is not that array's; an array that cannot take the
        // bytes fails the load, after the other questions had theirs.
        const EFI_STATUS statuses[3] = {
            CopyCacheEntryBytes(true, gMfgDefaultsCache, index, offset, width, manufacturing),
            CopyCacheEntryBytes(true, gStdDefaultsCache, index, offset, width, standard),
            touchCache && index >= oldCount ? CopyCacheEntryBytes(true, gVariableCache, index, offset, width, standard)
                                            : EFI_SUCCESS,
        };
        // Only a lack of memory is reported. Other errors are dropped, and the loop goes on to the
        // next question in either case.
        for (EFI_STATUS status : statuses)
            if (status == EFI_OUT_OF_RESOURCES)
                result = status;
        // This must follow the plain copies: the control holds zero in place of a computed
        // default, and copying it afterwards would wipe the result.
        if (control->Flags & kControlDefaultExpression) {
            const EFI_STATUS status = ApplyComputedDefaults(control, index, offset, touchCache && index >= oldCount);
            if (status == EFI_OUT_OF_RESOURCES)
                result = status;
        }
    }
    return result;
}

// A defaults image read whole: absent is no image (null, success); a read error is returned.
EFI_STATUS LoadDefaultsImage(const CHAR16* name, VOID** outImage, UINTN* outSize) {
    const EFI_STATUS status = LoadNvramVariable(name, &kDefaultsImageGuid, nullptr, outImage, outSize);
    return status == EFI_NOT_FOUND ? EFI_SUCCESS : status;
}

VOID ApplyDefaultsImage(const VOID* image, UINTN size, const CACHE_ARRAY& array) {
    if (!image || !size)
        return;
    NVAR_STORE store = {};
    store.Start = static_cast<const UINT8*>(image);
    store.Size = size;
    // The store only points into the image, so the image must stay allocated until the loop below
    // is done. Values are copied out of it.
    InitNvarStore(&store, 0, 1);
    for (UINT32 i = 0; i < GetVariableCount() && i < array.Count; i++)
        ReadDefaultsImageValue(i, &store, &array[i]);
}

VOID EmptyEntry(const CACHE_ARRAY& array, UINTN index) {
    if (index < array.Count) {
        FreePoolAndClear(&array[index].Buffer);
        array[index].Size = 0;
    }
}

// Makes a read variable entry 7, 8 or 23 of the standard defaults.
VOID SetStdDefault(UINTN index, UINT8* value, UINTN size) {
    if (index >= gStdDefaultsCache.Count) {
        FreePoolAndClear(&value);
        return;
    }
    FreePoolAndClear(&gStdDefaultsCache[index].Buffer);
    gStdDefaultsCache[index].Buffer = value;
    gStdDefaultsCache[index].Size = value ? size : 0;
}

}  // namespace

// With oldCount 30, a question on variable 12 changes the two defaults arrays and leaves its
// edited bytes alone, while one on variable 30 also sets the edited bytes to the standard default.
EFI_STATUS ApplyControlDefaults(const SETUP_PAGE* page, UINTN oldCount) {
    CacheTplGuard guard;
    return ApplyDefaultsToArrays(page, oldCount, /*touchCache=*/true);
}

// Layers three sources, each over the one before: the stored values, the questions' defaults, the
// defaults images. The later layers cover only the bytes they know, so the rest of a variable
// keeps its stored value.
EFI_STATUS LoadDefaultsImages() {
    CacheTplGuard guard;
    const UINT32 count = GetVariableCount();
    // Everything is read before the old arrays go: a failed read or allocation leaves the
    // defaults as they were, never an array whose entries lack stored values (the password
    // record's defaults would lack the passwords, and a load of defaults would clear them).
    CACHE_ARRAY standard, manufacturing;
    // At least one element is allocated even without variables; the true count is set after the
    // arrays are installed.
    EFI_STATUS status = standard.Resize(count ? count : 1);
    if (!IsError(status))
        status = manufacturing.Resize(count ? count : 1);
    for (UINT32 i = 0; !IsError(status) && i < count; i++) {
        UINT8* value = nullptr;
        UINTN size = 0;
        status = LoadVariableByIndex(i, &value, &size);
        // A variable that is not stored is no failure. Its entry stays empty in both arrays.
        if (status == EFI_NOT_FOUND) {
            status = EFI_SUCCESS;
            continue;
        }
        if (IsError(status))
            break;
        standard[i] = {value, size};
        // Each array needs a buffer of its own, since the entries are changed and freed separately
        // later.
        manufacturing[i] = {static_cast<UINT8*>(AllocateCopyBuffer(size, value)), size};
        if (!manufacturing[i].Buffer)
            status = EFI_OUT_OF_RESOURCES;
    }
    VOID* standardImage = nullptr;
    VOID* manufacturingImage = nullptr;
    UINTN standardImageSize = 0, manufacturingImageSize = 0;
    if (!IsError(status))
        status = LoadDefaultsImage(u"StdDefaults", &standardImage, &standardImageSize);
    if (!IsError(status))
        status = LoadDefaultsImage(u"MfgDefaults", &manufacturingImage, &manufacturingImageSize);
    // Nothing has been installed yet, so freeing the local arrays and images is all the undoing a
    // failure needs.
    if (IsError(status)) {
        FreeCacheEntries(&standard);
        FreeCacheEntries(&manufacturing);
        FreePoolAndClear(&standardImage);
        FreePoolAndClear(&manufacturingImage);
        return status;
    }
    // A reload replaces the arrays of an earlier load; their entries go with them.
    InstallCacheArray(&gStdDefaultsCache, &standard);
    InstallCacheArray(&gMfgDefaultsCache, &manufacturing);
    gStdDefaultsCache.Count = gMfgDefaultsCache.Count = count;

    EFI_STATUS applied = EFI_SUCCESS;
    for (UINT32 p = 0; p < GetPageCount(); p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (!page || page->HiiHandle == 0)
            continue;
        // The page must be current before its controls are handled, because the storage offset of
        // a question can depend on it.
        gQuestionCurrentPage = p;
        // The edited values are left alone here; only the two defaults arrays change.
        const EFI_STATUS pageStatus = ApplyDefaultsToArrays(page, count, /*touchCache=*/false);
        if (IsError(pageStatus))
            applied = pageStatus;
    }

    // The images come after the questions, so where both give a byte the image decides. They are
    // applied even if a page reported an error, which is returned at the end.
    ApplyDefaultsImage(standardImage, standardImageSize, gStdDefaultsCache);
    ApplyDefaultsImage(manufacturingImage, manufacturingImageSize, gMfgDefaultsCache);
    FreePoolAndClear(&standardImage);
    FreePoolAndClear(&manufacturingImage);
    return applied;
}

// Can return an error after the arrays have been replaced, for example when the language or a
// default order cannot be read. The order entries may then be empty.
EFI_STATUS LoadDefaultCaches() {
    CacheTplGuard guard;
    RETURN_IF_ERROR(LoadDefaultsImages());
    static const UINTN kOrderIndexes[] = {kVariableIndexBootOrder, kVariableIndexLegacyDevOrder, kVariableIndexDriverOrder};
    // LoadDefaultsImages filled these entries from the stored variables, which are the current
    // orders and not defaults. They are emptied so that only the variables read below can supply
    // one; the manufacturing entries stay empty.
    for (UINTN index : kOrderIndexes) {
        EmptyEntry(gStdDefaultsCache, index);
        EmptyEntry(gMfgDefaultsCache, index);
    }

    // As everywhere, only an absent value is no value: a read error ends the load.
    FreePoolAndClear(&gSavedLanguageValue);
    gSavedLanguageSize = 0;
    EFI_STATUS status = LoadVariableByIndex(kVariableIndexLanguage, &gSavedLanguageValue, &gSavedLanguageSize);
    if (IsError(status) && status != EFI_NOT_FOUND)
        return status;

    struct DefaultOrder {
        const CHAR16* name;
        const EFI_GUID* guid;
        UINTN index;
    };
    const DefaultOrder orders[] = {
        {u"DefaultBootOrder", &kDefaultBootOrderGuid, kVariableIndexBootOrder},
        {u"DefaultDriverOrder", &kDefaultDriverOrderGuid, kVariableIndexDriverOrder},
        {u"DefaultLegacyDevOrder", &kDefaultLegacyDevOrderGuid, kVariableIndexLegacyDevOrder},
    };
    for (const DefaultOrder& order : orders) {
        VOID* value = nullptr;
        UINTN size = 0;
        status = LoadNvramVariable(order.name, order.guid, nullptr, &value, &size);
        if (status == EFI_NOT_FOUND)
            continue;
        if (IsError(status))
            return status;
        auto* bytes = static_cast<UINT8*>(value);
        if (order.index == kVariableIndexLegacyDevOrder) {
            // The filter returns a separate buffer of the same size or null, so the value read is
            // freed here. Null makes the entry empty.
            SetStdDefault(order.index, FilterDefaultLegacyDevOrder(bytes, size), size);
            FreePoolAndClear(&bytes);
        } else {
            // The buffer now belongs to the entry and must not be freed here.
            SetStdDefault(order.index, bytes, size);
        }
    }
    RunHook(HOOK_DEFAULT_CACHES_BUILT, EmptyHook);
    return EFI_SUCCESS;
}

// Walks the handle's device path node by node, and one matching messaging node anywhere on it is
// enough. A null handle or one without a device path gives false.
BOOLEAN IsUsbDevicePath(EFI_HANDLE handle) {
    EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
    if (!handle || IsError(gBS->HandleProtocol(handle, &kDevicePathProtocolGuid, reinterpret_cast<VOID**>(&path))) || !path)
        return false;
    const UINTN size = MeasureDevicePath(path);
    const auto* bytes = reinterpret_cast<const UINT8*>(path);
    for (UINTN at = 0; size && at + 4 <= size;) {
        const UINT8 type = bytes[at];
        const UINT8 subType = bytes[at + 1];
        const UINT16 length = ReadLittleEndian16(bytes + at + 2);
        // A node length counts its own 4-byte header. A smaller value would stall the walk or land
        // inside the header, so it ends the search.
        if (type == END_DEVICE_PATH_TYPE || length < 4)
            break;
        if (type == MESSAGING_DEVICE_PATH && (subType == 5 || subType == 15 || subType == 16))
            return true;
        at += length;
    }
    return false;
}

// Arranges the default groups in the sequence of the current LegacyDevOrder. With current types 3,
// 1 and default types 1, 3, each group 10 bytes long, the result is the default's group 3 and then
// its group 1. The caller owns the result and keeps defaultOrder; null means no order could be
// made.
UINT8* FilterDefaultLegacyDevOrder(const UINT8* defaultOrder, UINTN size) {
    EFI_LEGACY_BIOS_PROTOCOL* legacyBios = nullptr;
    if (!defaultOrder || IsError(gBS->LocateProtocol(&kLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID**>(&legacyBios))))
        return nullptr;
    UINT16 hddCount = 0, bbsCount = 0;
    VOID* hddInfo = nullptr;
    UINT8* bbsTable = nullptr;
    if (IsError(legacyBios->GetBbsInfo(legacyBios, &hddCount, &hddInfo, &bbsCount, &bbsTable)) || !bbsTable)
        return nullptr;
    UINTN currentSize = 0;
    PoolPtr<UINT8> currentOwner = ReadNvramVariable(u"LegacyDevOrder", &kLegacyDevOrderVariableGuid, nullptr, &currentSize);
    UINT8* current = currentOwner.Get();
    // Both lists must have the same size, since one size bounds both walks below and also
    // describes whichever buffer is returned.
    if (!current || currentSize != size || size == 0) {
        return nullptr;
    }
    auto* result = static_cast<UINT8*>(AllocateZeroedBuffer(size));
    if (!result) {
        return nullptr;
    }
    auto firstIsUsb = [&](const UINT8* group, UINT16 length) -> bool {
        // The length counts its own 2 bytes, so a group with a first 2-byte entry has at least 4.
        // That entry starts at offset 6, after the type and the length.
        if (length < 4)
            return false;
        const UINTN bbsIndex = group[6];
        if (bbsIndex >= bbsCount)
            return false;
        UINT64 vendor = 0;
        MoveBytes(&vendor, bbsTable + bbsIndex * kBbsEntrySize + kBbsEntryVendorOffset, sizeof(vendor));
        return IsUsbDevicePath(reinterpret_cast<EFI_HANDLE>(vendor));
    };
    UINTN used = 0;
    bool failed = false;
    for (UINTN at = 0; !failed && at + 6 <= size;) {
        UINT32 type;
        MoveBytes(&type, current + at, 4);
        const UINT16 length = ReadLittleEndian16(current + at + 4);
        // A malformed group in the current order only ends the walk; the result then stays short
        // and the current order is returned. In the default order the same fault gives up with
        // null.
        if (length == 0 || length >= size || at + 4 + length > size)
            break;
        for (UINTN d = 0; d + 6 <= size;) {
            UINT32 defaultType;
            MoveBytes(&defaultType, defaultOrder + d, 4);
            const UINT16 defaultLength = ReadLittleEndian16(defaultOrder + d + 4);
            if (defaultLength == 0 || defaultLength >= size || d + 4 + defaultLength > size) {
                failed = true;
                break;
            }
            // The type alone decides the match, except for type 2, where both groups must also
            // agree on whether their first device is USB.
            if (defaultType == type &&
                (type != 2 || firstIsUsb(current + at, length) == firstIsUsb(defaultOrder + d, defaultLength))) {
                // Two current groups may match the same default group, so the total can outgrow
                // the buffer even though both lists have the same size.
                if (used + 4 + defaultLength > size) {
                    failed = true;
                    break;
                }
                MoveBytes(result + used, defaultOrder + d, 4 + defaultLength);
                used += 4 + defaultLength;
                break;
            }
            d += 4 + UINTN(defaultLength);
        }
        at += 4 + UINTN(length);
    }
    if (failed) {
        FreePoolAndClear(&result);
        return nullptr;
    }
    // A current group without a partner leaves the result short: in the example of 20 bytes, one
    // match fills only 10. The current order is then handed out whole, and Release keeps its owner
    // from freeing it.
    if (used < size) {
        FreePoolAndClear(&result);
        return currentOwner.Release();
    }
    return result;
}

// Packs the edited values into one list: a 4-byte record count, then for each variable a fixed
// record with index, size, GUID and name, followed by the value bytes.
VOID SaveUserDefaults() {
    CacheTplGuard guard;
    if (kVariableIndexUserDefaults >= gVariableCache.Count)
        return;
    // Emptied before the cache is read, so that an earlier list cannot end up inside the new one.
    EmptyEntry(gVariableCache, kVariableIndexUserDefaults);
    auto skipped = [](UINTN i) { return i == 3 || i == 4 || i == 7 || i == 8 || i == 11 || i == 12; };
    const UINTN count = GetVariableCount() < gVariableCache.Count ? GetVariableCount() : UINTN(gVariableCache.Count);
    UINTN total = 4;
    UINT32 records = 0;
    for (UINTN i = 0; i < count; i++) {
        // The record's size field has 16 bits, so larger values are left out. The second loop must
        // use the same test, or the count and the allocated total would no longer fit what is
        // written.
        if (skipped(i) || gVariableCache[i].Size > 0xFFFF)
            continue;
        total += sizeof(USER_DEFAULTS_RECORD) + UINTN(gVariableCache[i].Size);
        records++;
    }
    auto* list = static_cast<UINT8*>(AllocateZeroedBuffer(total));
    if (!list)
        return;
    MoveBytes(list, &records, 4);
    UINTN at = 4;
    for (UINTN i = 0; i < count; i++) {
        if (skipped(i) || gVariableCache[i].Size > 0xFFFF)
            continue;
        const SETUP_VARIABLE* variable = GetSetupVariable(i);
        const UINT32 index = UINT32(i);
        const UINT16 size = UINT16(gVariableCache[i].Size);
        MoveBytes(list + at + offsetof(USER_DEFAULTS_RECORD, VariableIndex), &index, 4);
        MoveBytes(list + at + offsetof(USER_DEFAULTS_RECORD, Size), &size, 2);
        MoveBytes(list + at + offsetof(USER_DEFAULTS_RECORD, Guid), &variable->Guid, sizeof(EFI_GUID));
        MoveBytes(list + at + offsetof(USER_DEFAULTS_RECORD, Name), variable->Name, sizeof(variable->Name));
        at += sizeof(USER_DEFAULTS_RECORD);
        // An entry without a buffer still gets its record; its bytes stay zero from the
        // allocation.
        if (gVariableCache[i].Buffer)
            MoveBytes(list + at, gVariableCache[i].Buffer, size);
        // User defaults carry no passwords: the two password fields stay blank.
        if (IsPasswordIndex(i))
            ZeroBytes(list + at, size < kPasswordFieldsSize ? size : kPasswordFieldsSize);
        at += size;
    }
    const EFI_STATUS written = WriteVariableByIndex(kVariableIndexUserDefaults, list, total);
    if (IsError(written))
        (void)LogError(written, u"saving the user defaults");  // the old user defaults stay
    FreePoolAndClear(&list);
}

// Writes the saved list back into the edited values, record by record. A record that matches no
// present variable is passed over and the others are still restored.
VOID RestoreUserDefaults() {
    CacheTplGuard guard;
    if (kVariableIndexUserDefaults >= gVariableCache.Count)
        return;
    // This copies the entry but not its bytes: Buffer still belongs to the cache and must not be
    // freed here.
    const VARIABLE_CACHE_ENTRY list = gVariableCache[kVariableIndexUserDefaults];
    if (!list.Buffer || list.Size < 4)
        return;
    UINT32 records;
    MoveBytes(&records, list.Buffer, 4);
    // The list is NVRAM input: every record must lie inside it.
    UINTN at = 4;
    for (UINT32 r = 0; r < records && list.Size - at >= sizeof(USER_DEFAULTS_RECORD); r++) {
        const UINT8* recordBytes = list.Buffer + at;
        UINT32 index;
        UINT16 size;
        EFI_GUID guid;
        MoveBytes(&index, recordBytes + offsetof(USER_DEFAULTS_RECORD, VariableIndex), 4);
        MoveBytes(&size, recordBytes + offsetof(USER_DEFAULTS_RECORD, Size), 2);
        MoveBytes(&guid, recordBytes + offsetof(USER_DEFAULTS_RECORD, Guid), sizeof(guid));
        const UINT8* data = recordBytes + sizeof(USER_DEFAULTS_RECORD);
        // The header was checked by the loop condition, which also makes this subtraction unable
        // to wrap. A value that runs past the list ends the restore.
        if (list.Size - at - sizeof(USER_DEFAULTS_RECORD) < size)
            break;
        // Advanced before the tests below, so that each continue goes on at the next record.
        at += sizeof(USER_DEFAULTS_RECORD) + size;
        CHAR16 name[41];
        if (!CopyRecordName(recordBytes + offsetof(USER_DEFAULTS_RECORD, Name), name))
            continue;
        UINTN target = ~UINTN(0);
        // The saved index is only a first guess and counts when size, GUID and name agree.
        // Otherwise the variables are searched by identity, so a list still fits after the
        // numbering has changed.
        if (index < gVariableCache.Count && index < GetVariableCount() && gVariableCache[index].Size == size &&
            SameVariable(GetSetupVariable(index), guid, name)) {
            target = index;
        } else {
            for (UINTN i = 0; i < GetVariableCount() && i < gVariableCache.Count; i++) {
                const SETUP_VARIABLE* variable = GetSetupVariable(i);
                if (variable->Size == size && SameVariable(variable, guid, name)) {
                    target = i;
                    break;
                }
            }
        }
        if (target == ~UINTN(0) || size == 0)
            continue;
        // The cached passwords stay: only the bytes after the two fields are restored.
        const UINTN skip = IsPasswordIndex(target) ? kPasswordFieldsSize : 0;
        // A variable the cache cannot take (no pool to load it) keeps its edited value.
        if (size > skip)
            (void)CopyCacheEntryBytes(true, gVariableCache, target, skip, size - skip, const_cast<UINT8*>(data + skip));
    }
    RunHook(HOOK_USER_DEFAULTS_RESTORED, EmptyHook);
    // Set whenever the list was walked, even if no record found its variable.
    gResetRequired = 1;
}

// Starts from the NVRAM values and overwrites the bytes of each question that has a default, so
// bytes no question covers keep what is stored. Flag 0x20 picks the manufacturing defaults, any
// other value the standard ones.
EFI_STATUS LoadIfrDefaults(CACHE_ARRAY* cache, UINT32 flag) {
    RETURN_IF_ERROR(CopyVariablesFromNvram(cache));
    EFI_STATUS result = EFI_SUCCESS;
    const UINT32 variableCount = GetVariableCount();
    for (UINT32 p = 0; p < GetPageCount(); p++) {
        const SETUP_PAGE* page = GetSetupPage(p);
        if (!page || page->HiiHandle == 0)
            continue;
        // The storage offset of a name/value question depends on the page's package list.
        gQuestionCurrentPage = p;
        for (UINT32 c = 0; c < page->ControlCount; c++) {
            const SETUP_CONTROL* control = GetPageControl(page, c);
            if (!control || control->DefaultWidth == 0 || control->VariableIndex >= variableCount)
                continue;
            // Questions on these stores get no default here and keep the value copied from NVRAM.
            if (IsEfiVariableStore(control->VariableIndex, GetSetupVariable(control->VariableIndex)))
                continue;
            const auto* opcode = reinterpret_cast<const UINT8*>(control->Opcode);
            const UINT16 offset = GetControlStorageOffset(control);
            UINTN width = GetQuestionStorageWidth(opcode);
            // The record holds DefaultWidth bytes per value; never read past them.
            if (width == 0 || width > control->DefaultWidth)
                width = control->DefaultWidth;
            const UINT8* value = control->Values + (flag == 0x20 ? 0 : control->DefaultWidth);
            // As in the defaults arrays: outside the array is not its question; no room fails.
            const EFI_STATUS copied =
                CopyCacheEntryBytes(true, *cache, control->VariableIndex, offset, width, const_cast<UINT8*>(value));
            if (copied == EFI_OUT_OF_RESOURCES)
                result = copied;
        }
    }
    return result;
}

// Resets only the saved language value; the two defaults arrays are not freed here.
VOID ResetDefaultsImages() {
    FreePoolAndClear(&gSavedLanguageValue);
    gSavedLanguageSize = 0;
}
