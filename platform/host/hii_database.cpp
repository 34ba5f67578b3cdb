// The host HII database: package lists checked and stored, the database protocol with its
// notifications, and the publishing of package lists on image handles.
#include <cstring>

#include "platform/host/hii_state.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "uefi/protocol/hii_package_list.h"

namespace host {

// The protocol functions ignore their This argument and reach the database through this pointer.
// HostHii sets it to its own state and clears it on destruction, so one HostHii can serve at a
// time, and the protocol functions may run just while it exists.
HostHii::State* gHostHii = nullptr;

namespace {

// A sanity limit on a package list's stated length; real lists are far smaller.
constexpr UINT32 kMaxPackageListLength = 64u << 20;

// Decodes a string package into an editable form. The caller has already checked that `length`
// bytes are readable; the offsets stored inside the package are checked here before they are used.
EFI_STATUS ParseStringPackage(const uint8_t* bytes, size_t length, HiiStringPackage* out) {
    if (length < kHiiStringPackageFixedSize + 1)
        return EFI_INVALID_PARAMETER;
    uint32_t headerSize = ReadLittleEndian32(bytes + 4);
    uint32_t infoOffset = ReadLittleEndian32(bytes + 8);
    // The header must reach past its fixed part, and the string blocks must start at or after its
    // end. An offset equal to the length passes this test and hands the decoder zero bytes.
    if (headerSize < kHiiStringPackageFixedSize + 1 || headerSize > length || infoOffset < headerSize ||
        infoOffset > length)
        return EFI_INVALID_PARAMETER;
    const char* language = reinterpret_cast<const char*>(bytes + kHiiStringPackageFixedSize);
    size_t languageLength = strnlen(language, headerSize - kHiiStringPackageFixedSize);
    if (languageLength == headerSize - kHiiStringPackageFixedSize || languageLength == 0)
        return EFI_INVALID_PARAMETER;  // no terminator inside the header, or no language
    out->language.assign(language, languageLength);
    // Keeps the part before the first ';', so "en-US;fr" gives "en-US". Without a ';' the search
    // returns npos and the whole language is taken.
    out->primary = out->language.substr(0, out->language.find(';'));
    std::memcpy(out->languageWindow, bytes + 12, sizeof(out->languageWindow));
    std::memcpy(&out->languageName, bytes + 44, 2);
    std::vector<std::pair<uint16_t, std::u16string>> strings;
    // Decoding goes into a local list first, so a damaged block leaves the package's string table
    // untouched.
    RETURN_IF_ERROR(DecodeStringBlocks(bytes + infoOffset, length - infoOffset, &strings));
    // When an id occurs twice, the later text replaces the earlier one.
    for (auto& [id, text] : strings)
        out->strings[id] = std::move(text);
    return EFI_SUCCESS;
}

// Checks every package of a list and copies it; the list is refused whole when one fails.
EFI_STATUS ParsePackageList(const EFI_HII_PACKAGE_LIST_HEADER* header, std::vector<HiiPackage>* out) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(header);
    // The stated length follows the 16-byte GUID. It is read byte-wise as little-endian, so the
    // caller's data need not be aligned.
    uint32_t length = ReadLittleEndian32(bytes + 16);
    if (length < sizeof(EFI_HII_PACKAGE_LIST_HEADER) || length > kMaxPackageListLength)
        return EFI_INVALID_PARAMETER;
    size_t position = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
    // The walk ends at an END package or when the stated length is used up, so a list without an
    // END package is accepted as well.
    while (position < length) {
        if (length - position < sizeof(EFI_HII_PACKAGE_HEADER))
            return EFI_INVALID_PARAMETER;
        EFI_HII_PACKAGE_HEADER packageHeader{ReadLittleEndian32(bytes + position)};
        uint32_t packageLength = packageHeader.Length();
        // A package at least as long as its header makes the walk move forward, and comparing with
        // the bytes left keeps it inside the list.
        if (packageLength < sizeof(EFI_HII_PACKAGE_HEADER) || packageLength > length - position)
            return EFI_INVALID_PARAMETER;
        // The END package is not stored; AppendListBytes writes a new one on export.
        if (packageHeader.Type() == EFI_HII_PACKAGE_END)
            break;
        const uint8_t* package = bytes + position;
        // The raw bytes are copied, so the caller may release its list afterwards. String packages
        // also get the decoded form, which takes precedence from then on.
        HiiPackage stored{packageHeader.Type(), std::vector<uint8_t>(package, package + packageLength), nullptr};
        switch (packageHeader.Type()) {
        case EFI_HII_PACKAGE_STRINGS:
            stored.text = std::make_shared<HiiStringPackage>();
            RETURN_IF_ERROR(ParseStringPackage(package, packageLength, stored.text.get()));
            break;
        // The package must really hold the number of narrow and wide glyphs it states. The counts
        // are 16-bit and widened before the multiplication, so the sum cannot wrap.
        case EFI_HII_PACKAGE_SIMPLE_FONTS: {
            if (packageLength < sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR))
                return EFI_INVALID_PARAMETER;
            uint16_t narrow, wide;
            std::memcpy(&narrow, package + 4, 2);
            std::memcpy(&wide, package + 6, 2);
            if (sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) + size_t(narrow) * sizeof(EFI_NARROW_GLYPH) +
                    size_t(wide) * sizeof(EFI_WIDE_GLYPH) >
                packageLength)
                return EFI_INVALID_PARAMETER;
            break;
        }
        case EFI_HII_PACKAGE_TYPE_GUID:
            // PackageGuidOf reads the GUID without a length check of its own and depends on this
            // one.
            if (packageLength < sizeof(EFI_HII_PACKAGE_HEADER) + sizeof(EFI_GUID))
                return EFI_INVALID_PARAMETER;
            break;
        case EFI_HII_PACKAGE_DEVICE_PATH: {
            // The measured size is not needed; the call is here to refuse a device path that does
            // not end inside the package.
            UINTN size = 0;
            RETURN_IF_ERROR(MeasureDevicePathWithin(
                reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(package + sizeof(EFI_HII_PACKAGE_HEADER)),
                packageLength - sizeof(EFI_HII_PACKAGE_HEADER), &size));
            break;
        }
        default:
            break;  // forms, images, fonts, keyboard layouts, animations: kept as they are
        }
        // If a later package fails, `out` still holds the ones read so far. Both callers pass a
        // fresh vector and drop it on error.
        out->push_back(std::move(stored));
        position += packageLength;
    }
    return EFI_SUCCESS;
}

// Returns null for other package types. Otherwise the result is `storage` itself, so the caller's
// variable has to live as long as the pointer is used; copying also avoids reading an unaligned
// GUID in place.
const EFI_GUID* PackageGuidOf(const HiiPackage& package, EFI_GUID* storage) {
    if (package.type != EFI_HII_PACKAGE_TYPE_GUID)
        return nullptr;
    std::memcpy(storage, package.bytes.data() + sizeof(EFI_HII_PACKAGE_HEADER), sizeof(EFI_GUID));
    return storage;
}

// The decoded text wins over the stored bytes because strings can be changed or added after
// parsing. A package made by AddStringPackage has no bytes at all.
std::vector<uint8_t> CurrentBytes(const HiiPackage& package) {
    return package.text ? EncodeStringPackage(*package.text) : package.bytes;
}

// Calls the registered functions whose type mask, package type and, for GUID packages, GUID match.
// The package bytes passed on live until this call returns. Callers have to look up list pointers
// again afterwards, because a notify function may call back into the database.
void Notify(EFI_HII_DATABASE_NOTIFY_TYPE type, EFI_HII_HANDLE handle, const HiiPackage& package) {
    EFI_GUID guidStorage;
    const EFI_GUID* guid = PackageGuidOf(package, &guidStorage);
    // Copies: a notify function may change the database (and so these vectors) under us.
    std::vector<HiiNotify> notifies = gHostHii->notifies;
    std::vector<uint8_t> bytes = CurrentBytes(package);
    for (const HiiNotify& notify : notifies) {
        if (!(notify.types & type) || notify.packageType != package.type)
            continue;
        // The guid is set for GUID packages alone, and registration demands a GUID for that type,
        // so packageGuid holds a real value whenever it is compared.
        if (guid && notify.packageGuid != *guid)
            continue;
        (void)notify.function(package.type, guid, reinterpret_cast<const EFI_HII_PACKAGE_HEADER*>(bytes.data()),
                              handle, type);
    }
}

// EFI_HII_PACKAGE_TYPE_ALL matches even a list without packages. A guid may be passed just with
// the GUID type, since PackageGuidOf returns null for the others and the result is dereferenced.
bool ListHasType(const HiiPackageList& list, UINT8 type, const EFI_GUID* guid) {
    if (type == EFI_HII_PACKAGE_TYPE_ALL)
        return true;
    for (const HiiPackage& package : list.packages) {
        EFI_GUID storage;
        if (package.type == type && (!guid || *PackageGuidOf(package, &storage) == *guid))
            return true;
    }
    return false;
}

// Appends one complete list to `out`, which may already hold others. The header's space is
// reserved first and filled last, when the length is known. It is reached by offset because the
// inserts may move the vector's storage.
void AppendListBytes(const HiiPackageList& list, std::vector<uint8_t>& out) {
    size_t start = out.size();
    out.resize(start + sizeof(EFI_HII_PACKAGE_LIST_HEADER));
    for (const HiiPackage& package : list.packages) {
        std::vector<uint8_t> bytes = CurrentBytes(package);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    EFI_HII_PACKAGE_HEADER end;
    end.Set(sizeof(end), EFI_HII_PACKAGE_END);
    const uint8_t* endBytes = reinterpret_cast<const uint8_t*>(&end);
    out.insert(out.end(), endBytes, endBytes + sizeof(end));
    // The length covers the header, the packages and the END package: a list without packages
    // takes 20 + 4 = 24 bytes.
    uint32_t length = uint32_t(out.size() - start);
    std::memcpy(out.data() + start, &list.guid, sizeof(EFI_GUID));
    std::memcpy(out.data() + start + 16, &length, 4);
}

// Checks and builds the list completely before adding it, so a refused list leaves the database as
// it was. The same GUID may be registered again under a different driver handle, but not twice
// under the same one.
EFI_STATUS EFIAPI DbNewPackageList(const EFI_HII_DATABASE_PROTOCOL*, const EFI_HII_PACKAGE_LIST_HEADER* packageList,
                                   EFI_HANDLE driverHandle, EFI_HII_HANDLE* outHandle) {
    if (!packageList || !outHandle)
        return EFI_INVALID_PARAMETER;
    EFI_GUID guid;
    std::memcpy(&guid, packageList, sizeof(guid));
    for (const auto& list : gHostHii->lists)
        if (list->guid == guid && list->driverHandle == driverHandle)
            return EFI_INVALID_PARAMETER;
    auto list = std::make_unique<HiiPackageList>();
    RETURN_IF_ERROR(ParsePackageList(packageList, &list->packages));
    list->guid = guid;
    list->driverHandle = driverHandle;
    // The driver's device path joins the list as its device-path package.
    EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
    // A device-path package that came with the list is kept and no second one is added. A driver
    // handle without a device path is not an error.
    if (driverHandle && !ListHasType(*list, EFI_HII_PACKAGE_DEVICE_PATH, nullptr) &&
        !IsError(gBS->HandleProtocol(driverHandle, &kDevicePathProtocolGuid, reinterpret_cast<VOID**>(&path)))) {
        UINTN size = MeasureDevicePath(path);
        if (size) {
            HiiPackage package{EFI_HII_PACKAGE_DEVICE_PATH, std::vector<uint8_t>(4 + size), nullptr};
            EFI_HII_PACKAGE_HEADER header;
            header.Set(uint32_t(4 + size), EFI_HII_PACKAGE_DEVICE_PATH);
            std::memcpy(package.bytes.data(), &header, 4);
            std::memcpy(package.bytes.data() + 4, path, size);
            list->packages.push_back(std::move(package));
        }
    }
    // Handles are plain numbers that go up by 0x10, not pointers to the list, so the handle of a
    // removed list is not given to a later one.
    list->handle = reinterpret_cast<EFI_HII_HANDLE>(gHostHii->nextHandle);
    gHostHii->nextHandle += 0x10;
    EFI_HII_HANDLE handle = list->handle;
    // The notifications below walk this copy, because a notify function may remove or update the
    // new list while the loop is running.
    std::vector<HiiPackage> packages = list->packages;
    gHostHii->lists.push_back(std::move(list));
    // The glyph index was built from the earlier lists and has to be rebuilt before it is used
    // again.
    gHostHii->glyphIndexValid = false;
    *outHandle = handle;
    // Sent after the list is stored and outHandle is written, so a notify function can already
    // look the handle up.
    for (const HiiPackage& package : packages)
        Notify(EFI_HII_DATABASE_NOTIFY_NEW_PACK, handle, package);
    return EFI_SUCCESS;
}

// Notifies first and erases afterwards, so a notify function can still read the list through its
// handle.
EFI_STATUS EFIAPI DbRemovePackageList(const EFI_HII_DATABASE_PROTOCOL*, EFI_HII_HANDLE handle) {
    HiiPackageList* list = FindPackageList(handle);
    if (!list)
        return EFI_NOT_FOUND;
    std::vector<HiiPackage> packages = list->packages;
    for (const HiiPackage& package : packages)
        Notify(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, handle, package);
    auto& lists = gHostHii->lists;
    // The list is searched for again by handle because the notify functions may have changed the
    // vector. If one of them already removed the list, the loop finds nothing and the call still
    // succeeds.
    for (auto it = lists.begin(); it != lists.end(); ++it) {
        if ((*it)->handle == handle) {
            lists.erase(it);
            break;
        }
    }
    gHostHii->glyphIndexValid = false;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DbUpdatePackageList(const EFI_HII_DATABASE_PROTOCOL*, EFI_HII_HANDLE handle,
                                      const EFI_HII_PACKAGE_LIST_HEADER* packageList) {
    if (!packageList)
        return EFI_INVALID_PARAMETER;
    if (!FindPackageList(handle))
        return EFI_NOT_FOUND;
    std::vector<HiiPackage> added;
    // Parsed before the stored list is touched, so a damaged update changes nothing.
    RETURN_IF_ERROR(ParsePackageList(packageList, &added));
    // Each package type the new list carries replaces every old package of that type.
    for (const HiiPackage& package : added) {
        // Looked up anew for each package because the notifications of the previous round may have
        // removed the list.
        HiiPackageList* list = FindPackageList(handle);
        if (!list)
            return EFI_NOT_FOUND;  // a notify function removed it
        // When the update carries two packages of one type, the first round takes out the old ones
        // and the second finds none. The new packages are not in the list yet, so they cannot be
        // removed by their own update.
        std::vector<HiiPackage> removed;
        std::vector<HiiPackage> kept;
        for (HiiPackage& old : list->packages)
            (old.type == package.type ? removed : kept).push_back(std::move(old));
        // The shortened list is put back before the notifications, which then find the old
        // packages already gone.
        list->packages = std::move(kept);
        for (const HiiPackage& old : removed)
            Notify(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, handle, old);
    }
    HiiPackageList* list = FindPackageList(handle);
    if (!list)
        return EFI_NOT_FOUND;
    list->packages.insert(list->packages.end(), added.begin(), added.end());
    gHostHii->glyphIndexValid = false;
    for (const HiiPackage& package : added)
        Notify(EFI_HII_DATABASE_NOTIFY_ADD_PACK, handle, package);
    return EFI_SUCCESS;
}

// A length of 0 with a null buffer asks for the size; the needed size comes back in bytes, not in
// handles. No match gives EFI_NOT_FOUND before the buffer is considered.
EFI_STATUS EFIAPI DbListPackageLists(const EFI_HII_DATABASE_PROTOCOL*, UINT8 packageType, const EFI_GUID* packageGuid,
                                     UINTN* handleBufferLength, EFI_HII_HANDLE* handles) {
    if (!handleBufferLength || (*handleBufferLength > 0 && !handles))
        return EFI_INVALID_PARAMETER;
    // The two conditions must agree: a GUID is required for the GUID package type and refused for
    // the others.
    if ((packageType == EFI_HII_PACKAGE_TYPE_GUID) != (packageGuid != nullptr))
        return EFI_INVALID_PARAMETER;
    std::vector<EFI_HII_HANDLE> found;
    for (const auto& list : gHostHii->lists)
        if (ListHasType(*list, packageType, packageGuid))
            found.push_back(list->handle);
    if (found.empty())
        return EFI_NOT_FOUND;
    return CopyToCaller(found.data(), found.size() * sizeof(EFI_HII_HANDLE), handles, handleBufferLength);
}

// A null handle exports the stored lists one after another, each with its own header and END
// package.
EFI_STATUS EFIAPI DbExportPackageLists(const EFI_HII_DATABASE_PROTOCOL*, EFI_HII_HANDLE handle, UINTN* bufferSize,
                                       EFI_HII_PACKAGE_LIST_HEADER* buffer) {
    if (!bufferSize || (*bufferSize > 0 && !buffer))
        return EFI_INVALID_PARAMETER;
    if (handle && !FindPackageList(handle))
        return EFI_NOT_FOUND;
    std::vector<uint8_t> bytes;
    std::vector<const HiiPackageList*> exported;
    for (const auto& list : gHostHii->lists) {
        if (handle && list->handle != handle)
            continue;
        AppendListBytes(*list, bytes);
        exported.push_back(list.get());
    }
    // A buffer that is too small returns here, so a size query sends no export notifications.
    RETURN_IF_ERROR(CopyToCaller(bytes.data(), bytes.size(), buffer, bufferSize));
    // The handles and packages are copied out before the first notification, because a notify
    // function may remove a list and leave the pointers in `exported` dangling.
    std::vector<std::pair<EFI_HII_HANDLE, HiiPackage>> told;
    for (const HiiPackageList* list : exported)
        for (const HiiPackage& package : list->packages)
            told.emplace_back(list->handle, package);
    for (const auto& [owner, package] : told)
        Notify(EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, owner, package);
    return EFI_SUCCESS;
}

// Stores the function with its filter and returns a number as the handle, which
// DbUnregisterPackageNotify looks up again. Packages already in the database are not reported to
// it.
EFI_STATUS EFIAPI DbRegisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL*, UINT8 packageType,
                                          const EFI_GUID* packageGuid, EFI_HII_DATABASE_NOTIFY function,
                                          EFI_HII_DATABASE_NOTIFY_TYPE types, EFI_HANDLE* outNotifyHandle) {
    if (!function || !outNotifyHandle)
        return EFI_INVALID_PARAMETER;
    if ((packageType == EFI_HII_PACKAGE_TYPE_GUID) != (packageGuid != nullptr))
        return EFI_INVALID_PARAMETER;
    HiiNotify notify{reinterpret_cast<EFI_HANDLE>(gHostHii->nextNotifyHandle), packageType,
                     packageGuid ? *packageGuid : EFI_GUID{}, function, types};
    gHostHii->nextNotifyHandle += 0x10;
    gHostHii->notifies.push_back(notify);
    *outNotifyHandle = notify.handle;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DbUnregisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL*, EFI_HANDLE notifyHandle) {
    auto& notifies = gHostHii->notifies;
    for (auto it = notifies.begin(); it != notifies.end(); ++it) {
        if (it->handle == notifyHandle) {
            notifies.erase(it);
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

// The three keyboard layout functions check their required argument and then report that nothing
// was found; keyboard layout packages are stored but not interpreted.
EFI_STATUS EFIAPI DbFindKeyboardLayouts(const EFI_HII_DATABASE_PROTOCOL*, UINT16* length, EFI_GUID*) {
    return length ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI DbGetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL*, const EFI_GUID*, UINT16* length,
                                      EFI_HII_KEYBOARD_LAYOUT*) {
    return length ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI DbSetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL*, const EFI_GUID* guid) {
    return guid ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

// Unlike the other lookups by handle, an unknown list handle gives EFI_INVALID_PARAMETER here.
EFI_STATUS EFIAPI DbGetPackageListHandle(const EFI_HII_DATABASE_PROTOCOL*, EFI_HII_HANDLE handle,
                                         EFI_HANDLE* outDriverHandle) {
    HiiPackageList* list = FindPackageList(handle);
    if (!list || !outDriverHandle)
        return EFI_INVALID_PARAMETER;
    *outDriverHandle = list->driverHandle;
    return EFI_SUCCESS;
}

}  // namespace

// The lists are held by unique pointers, so the result stays valid when others are added and
// becomes invalid when its own list is removed. A null handle, or a call without a live HostHii,
// gives null.
HiiPackageList* FindPackageList(EFI_HII_HANDLE handle) {
    if (!handle || !gHostHii)
        return nullptr;
    for (const auto& list : gHostHii->lists)
        if (list->handle == handle)
            return list.get();
    return nullptr;
}

// Compares without regard to case, so "en-US" equals "EN-us"; a prefix such as "en" does not
// match. The casts are needed because tolower is undefined for negative char values.
bool SameLanguage(const std::string& a, const char* b) {
    size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The package starts without raw bytes, and CurrentBytes encodes it from the text when it is
// needed. The returned reference stays good while a copy of the package exists, since copies share
// the text object. No notification is sent from here.
HiiStringPackage& AddStringPackage(HiiPackageList& list, const std::string& language, UINT16 languageName) {
    auto text = std::make_shared<HiiStringPackage>();
    text->language = language;
    text->primary = language;
    text->languageName = languageName;
    list.packages.push_back(HiiPackage{EFI_HII_PACKAGE_STRINGS, {}, text});
    return *text;
}

// Gives data to a caller in boot services pool memory, which the caller releases with FreePool.
// Null means that the allocation failed.
void* PoolCopy(const void* data, size_t size) {
    void* buffer = nullptr;
    if (IsError(gBS->AllocatePool(EfiBootServicesData, size, &buffer)))
        return nullptr;
    std::memcpy(buffer, data, size);
    return buffer;
}

// The usual two-call size exchange: with 24 bytes to return and 16 offered, *ioSize becomes 24 and
// nothing is copied. A caller then repeats the call with a larger buffer.
EFI_STATUS CopyToCaller(const void* data, UINTN size, void* out, UINTN* ioSize) {
    if (*ioSize < size) {
        *ioSize = size;
        return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(out, data, size);
    *ioSize = size;
    return EFI_SUCCESS;
}

// The order matters. gHostHii must be set before the font list is added, because DbNewPackageList
// works through it, and the tables must be filled before the protocols are installed and become
// visible to others.
HostHii::HostHii() : mState(std::make_unique<State>()) {
    gHostHii = mState.get();
    EFI_HII_DATABASE_PROTOCOL& db = mState->database;
    db.NewPackageList = DbNewPackageList;
    db.RemovePackageList = DbRemovePackageList;
    db.UpdatePackageList = DbUpdatePackageList;
    db.ListPackageLists = DbListPackageLists;
    db.ExportPackageLists = DbExportPackageLists;
    db.RegisterPackageNotify = DbRegisterPackageNotify;
    db.UnregisterPackageNotify = DbUnregisterPackageNotify;
    db.FindKeyboardLayouts = DbFindKeyboardLayouts;
    db.GetKeyboardLayout = DbGetKeyboardLayout;
    db.SetKeyboardLayout = DbSetKeyboardLayout;
    db.GetPackageListHandle = DbGetPackageListHandle;
    InstallStringServices(*mState);
    InstallFontServices(*mState);
    InstallRoutingServices(*mState);

    // The built-in font goes in as an ordinary package list with a null driver, so no device path
    // is added to it.
    const std::vector<uint8_t>& font = BuiltInFontPackageList();
    (void)DbNewPackageList(&db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(font.data()), nullptr,
                           &mState->fontList);
    (void)gBS->InstallMultipleProtocolInterfaces(&mState->servicesHandle, &kHiiDatabaseProtocolGuid, &mState->database,
                                                 &kHiiStringProtocolGuid, &mState->string, &kHiiFontProtocolGuid, &mState->font,
                                                 &kHiiConfigRoutingProtocolGuid, &mState->routing, nullptr);
    // Without an image handle there is nothing to publish the system package list on, and that
    // step is left out.
    if (gImageHandle)
        (void)PublishSystemPackageList(gImageHandle);
}

// Takes the published lists and the services back while their memory still exists; mState is
// destroyed after this body has run. gHostHii is cleared last, so the functions still have their
// state during the uninstall calls.
HostHii::~HostHii() {
    for (State::Published& published : mState->published)
        if (gBS)
            (void)gBS->UninstallProtocolInterface(published.imageHandle, &kHiiPackageListProtocolGuid, published.interface);
    if (gBS && mState->servicesHandle)
        (void)gBS->UninstallMultipleProtocolInterfaces(mState->servicesHandle, &kHiiDatabaseProtocolGuid, &mState->database,
                                                       &kHiiStringProtocolGuid, &mState->string, &kHiiFontProtocolGuid, &mState->font,
                                                       &kHiiConfigRoutingProtocolGuid, &mState->routing, nullptr);
    gHostHii = nullptr;
}

EFI_HII_DATABASE_PROTOCOL* HostHii::Database() { return &mState->database; }
EFI_HII_STRING_PROTOCOL* HostHii::String() { return &mState->string; }
EFI_HII_FONT_PROTOCOL* HostHii::Font() { return &mState->font; }
EFI_HII_CONFIG_ROUTING_PROTOCOL* HostHii::ConfigRouting() { return &mState->routing; }
EFI_HANDLE HostHii::ServicesHandle() { return mState->servicesHandle; }
EFI_HII_HANDLE HostHii::FontPackageList() { return mState->fontList; }
size_t HostHii::PackageListCount() const { return mState->lists.size(); }
void HostHii::RefuseStringSizeProbe(bool refuse) { mState->refuseSizeProbe = refuse; }
size_t HostHii::GlyphRequests() const { return mState->glyphRequests; }

// Installs a private copy of the list on the image handle, so the caller's data may go away
// afterwards. The list is not parsed here; just its size is compared with that of the header.
EFI_STATUS HostHii::PublishPackageList(EFI_HANDLE imageHandle, const void* packageList, size_t size) {
    if (!imageHandle || !packageList || size < sizeof(EFI_HII_PACKAGE_LIST_HEADER))
        return EFI_INVALID_PARAMETER;
    // 8-byte aligned, as the image loader hands out the resource data.
    auto bytes = std::make_unique<std::vector<uint8_t>>(size + 8);
    // The extra 8 bytes leave room for this shift. An address that is 4 past a multiple of 8 moves
    // up by 4; the outer remainder turns a shift of 8 into 0 when the address is already aligned.
    uint8_t* start = bytes->data() + ((8 - reinterpret_cast<uintptr_t>(bytes->data()) % 8) % 8);
    std::memcpy(start, packageList, size);
    EFI_HANDLE handle = imageHandle;
    EFI_STATUS status = gBS->InstallProtocolInterface(&handle, &kHiiPackageListProtocolGuid, EFI_NATIVE_INTERFACE, start);
    // The installed interface points into `bytes`, so the buffer is kept until the destructor
    // uninstalls it. The vector sits behind a unique pointer, so its data stays in place when
    // `published` grows. If the installation failed, the copy is freed on return.
    if (!IsError(status))
        mState->published.push_back(State::Published{handle, std::move(bytes), start});
    return status;
}

EFI_STATUS HostHii::PublishSystemPackageList(EFI_HANDLE imageHandle) {
    return PublishPackageList(imageHandle, kSystemPackageList, kSystemPackageListSize);
}

}  // namespace host
