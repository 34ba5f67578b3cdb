/*
 * Supplies the board's side of the setup core: small hooks that look up a protocol or variable,
 * act on it, and mostly end quietly when it is missing. Some hooks work in pairs through
 * file-level state. PrepareCsmDefaultsHook records the settings at entry, and
 * AdjustCsmSettingsOnSave uses them at the next save. CopyTablesToLegacyRegionHook records where
 * the RSDP copy landed, and ClearLegacyRsdpCopyHook wipes that place. UpdateSecureVarPresentHook
 * grades the key variables, stores the grades and then refreshes the browser. ResetPlatformHooks
 * returns the shared state to its starting values and closes events still pending.
 */
#include "platform/board/platform_hooks.h"

#include "boot/options/boot_order.h"
#include "boot/options/legacy_groups.h"
#include "boot/options/load_options.h"
#include "boot/launch/boot_launch.h"
#include "boot/road/post_boot_road.h"
#include "boot/setup_service.h"
#include "core/config_string.h"
#include "core/defaults_images.h"
#include "core/form_set_intake.h"
#include "core/save_changes.h"
#include "core/variable_cache.h"
#include "platform/board/demo_board_registers.h"
#include "platform/board/platform_protocols.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/device_path.h"
#include "platform/lib/events.h"
#include "platform/lib/variables.h"
#include "platform/lib/board_registers.h"
#include "platform/lib/globals.h"
#include "platform/lib/io_ports.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/processor.h"
#include "system/setup_guids.h"
#include "uefi/acpi.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/simple_file_system.h"
#include "uefi/protocol/simple_text.h"

UINT8 gCsmSettingAtEntry = 1;
UINT8 gForceCsmEnablePresent = 0;
// Element 0 is the address and element 1 the length. A zero address means that no copy was
// recorded, and ClearLegacyRsdpCopyHook then leaves memory alone.
UINT64 gLegacyRsdpCopy[2] = {};

namespace {

constexpr EFI_GUID kNetworkStackGuid = {0xD1405D16, 0x7AFC, 0x4695, {0xBB, 0x12, 0x41, 0x45, 0x9D, 0x36, 0x95, 0xA2}};
constexpr EFI_GUID kUpdateCountGuid = {0x81C76078, 0xBFDE, 0x4368, {0x97, 0x90, 0x57, 0x09, 0x14, 0xC0, 0x1A, 0x65}};
constexpr EFI_GUID kPcrBitmapGuid = {0x70FFF0FF, 0xA543, 0x45B9, {0x8B, 0xE3, 0x1B, 0xDB, 0x90, 0x41, 0x20, 0x80}};
constexpr EFI_GUID kImageSecurityGuid = {0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};
constexpr EFI_GUID kConsoleReadyGroup = {0x1BB13967, 0x8B24, 0x411B, {0x98, 0x28, 0x18, 0xD2, 0x85, 0xA9, 0xCC, 0x4D}};
constexpr EFI_GUID kCpuSetupGuid = {0x3A997502, 0x647A, 0x4C82, {0x99, 0x8E, 0x52, 0xEF, 0x94, 0x86, 0xA2, 0x47}};
constexpr EFI_GUID kAcpi10Guid = {0xEB9D2D30, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
constexpr EFI_GUID kSmbiosGuid = {0xEB9D2D31, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
constexpr EFI_GUID kX509Guid = {0xA5C059A1, 0x94E4, 0x4AA7, {0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72}};
constexpr EFI_GUID kRsa2048Guid = {0x3C5766E8, 0x269C, 0x4E34, {0xAA, 0x14, 0xED, 0x77, 0x6E, 0x85, 0xB3, 0xB6}};
constexpr EFI_GUID kSha256AlgorithmGuid = {0x51AA59DE, 0xFDF2, 0x4EA3, {0xBC, 0x63, 0x87, 0x5F, 0xB7, 0x84, 0x2E, 0xE9}};
// The signature types CountSignatureListEntries accepts. A list of another type makes the whole
// variable count as malformed, so a new type has to be added here before keys using it can be
// graded.
constexpr EFI_GUID kSignatureTypes[] = {
    {0x3BD2A492, 0x96C0, 0x4079, {0xB4, 0x20, 0xFC, 0xF9, 0x8E, 0xF1, 0x03, 0xED}},
    {0x7076876E, 0x80C2, 0x4EE6, {0xAA, 0xD2, 0x28, 0xB3, 0x49, 0xA6, 0x86, 0x5B}},
    {0x446DBF63, 0x2502, 0x4CDA, {0xBC, 0xFA, 0x24, 0x65, 0xD2, 0xB0, 0xFE, 0x9D}},
    {0xC1C41626, 0x504C, 0x4092, {0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28}},
    kX509Guid,
    kRsa2048Guid,
    {0xE2B36190, 0x879B, 0x4A3D, {0xAD, 0x8D, 0xF2, 0xE7, 0xBB, 0xA3, 0x27, 0x84}},
    {0x67F8444F, 0x8743, 0x48F1, {0xA3, 0x28, 0x1E, 0xAA, 0xB8, 0x73, 0x60, 0x80}},
    {0x452E8CED, 0xDFFF, 0x4B8C, {0xAE, 0x01, 0x51, 0x18, 0x86, 0x2E, 0x68, 0x2C}},
};
// Without the non-volatile bit the variable is lost at reset, and without the runtime bit the
// operating system cannot see it. The grades are therefore worked out afresh in each boot.
constexpr UINT32 kStateAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kCounterAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// The fixed part of an EFI_SIGNATURE_LIST: a 16-byte type GUID, then the list size at offset 16,
// the header size at 20 and the signature size at 24, each a UINT32.
constexpr UINTN kSignatureListHeaderSize = 28;
constexpr UINTN kMaxSignatureData = 0x20000;
// The digests of two certificates the board recognises in a key variable; values of the
// board's build (none set: no certificate is recognised).
constexpr UINT8 kKnownCertificateDigests[2][32] = {};

struct KEY_VARIABLE {
    const CHAR16* Name;
    const CHAR16* DefaultName;
    // Namespace of Name only. KeyVariableStatus reads DefaultName under the global variable GUID
    // for each key, including those whose own GUID is the image security one.
    const EFI_GUID* Guid;
};
// The order is the layout of "SecureVarPresent": byte 0 grades dbx and byte 5 grades PK.
// Reordering the rows changes what readers of that variable see, and adding one also means
// enlarging the array and loop in UpdateSecureVarPresentHook.
constexpr KEY_VARIABLE kKeyVariables[] = {
    {u"dbx", u"dbxDefault", &kImageSecurityGuid}, {u"dbt", u"dbtDefault", &kImageSecurityGuid},
    {u"dbr", u"dbrDefault", &kImageSecurityGuid}, {u"db", u"dbDefault", &kImageSecurityGuid},
    {u"KEK", u"KEKDefault", &kGlobalVariableGuid},        {u"PK", u"PKDefault", &kGlobalVariableGuid},
};

// Returns the interface LocateProtocol finds, or null when there is none. T is taken on trust from
// the caller, so the GUID and the type must belong together. The interface stays the property of
// the driver that installed it.
template <typename T>
T* Locate(const EFI_GUID& guid) {
    VOID* interface = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&guid), nullptr, &interface)))
        return nullptr;
    return static_cast<T*>(interface);
}

// The cached "Setup" of at least `size` bytes through the setup service, or null.
UINT8* CachedVariable(const CHAR16* name, const EFI_GUID& guid, UINTN minimumSize) {
    VOID* buffer = nullptr;
    UINTN size = 0;
    // The minimum size is what lets callers index fixed offsets without a check of their own: a
    // caller that reads byte 40 has to ask for 41 bytes.
    if (IsError(SetupServiceFindVariable(name, &guid, &buffer, &size)) || size < minimumSize)
        return nullptr;
    return static_cast<UINT8*>(buffer);
}

// An EVT_NOTIFY_SIGNAL event cannot be created without a notify function, so SignalGroup passes
// this empty one.
VOID EFIAPI NothingToDo(EFI_EVENT, VOID*) {}

// Signalling one member of an event group signals the others too. A temporary member is created
// for that purpose and closed at once, so nothing is left behind.
VOID SignalGroup(const EFI_GUID& group) {
    EFI_EVENT event = nullptr;
    if (IsError(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NothingToDo, nullptr, &group, &event)))
        return;
    (void)gBS->SignalEvent(event);
    (void)gBS->CloseEvent(event);
}

// Latch of the deferred path: once the notification has signalled the group, later notifications
// return at once.
UINT8 gConsoleReadySignalled = 0;
EFI_EVENT gConsoleInputEvent = nullptr;
VOID* gConsoleInputRegistration = nullptr;

// Runs both as a direct call from SignalConsoleReadyGroup and as the notification it registers
// itself. The first pass without console input creates the event; later passes find it existing
// and keep waiting until gST->ConIn is set.
VOID EFIAPI SignalConsoleReadyGroupWhenInput(EFI_EVENT, VOID*) {
    if (gConsoleReadySignalled)
        return;
    // A new text input protocol does not prove that the system table already has a console, so
    // ConIn is tested again at each notification.
    if (gST->ConIn) {
        SignalGroup(kConsoleReadyGroup);
        gConsoleReadySignalled = 1;
        CloseEventAndClear(&gConsoleInputEvent);
        return;
    }
    if (gConsoleInputEvent)
        return;
    if (!IsError(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SignalConsoleReadyGroupWhenInput, nullptr,
                                  &gConsoleInputEvent)))
        (void)gBS->RegisterProtocolNotify(const_cast<EFI_GUID*>(&kSimpleTextInputProtocolGuid), gConsoleInputEvent,
                                          &gConsoleInputRegistration);
}

// Returns the first table published under the GUID, or null, also when there is no system table
// yet. The table belongs to its publisher and must not be freed.
VOID* ConfigurationTable(const EFI_GUID& guid) {
    for (UINTN i = 0; gST && i < gST->NumberOfTableEntries; i++)
        if (CompareBytes(&gST->ConfigurationTable[i].VendorGuid, &guid, sizeof(EFI_GUID)) == 0)
            return gST->ConfigurationTable[i].VendorTable;
    return nullptr;
}

// Probes with a zero-sized buffer: an existing variable answers EFI_BUFFER_TOO_SMALL, so its
// contents need not be read. Other errors count as absent.
bool VariableExists(const CHAR16* name, const EFI_GUID& guid) {
    UINTN size = 0;
    return gRT->GetVariable(name, &guid, nullptr, &size, nullptr) == EFI_BUFFER_TOO_SMALL;
}

// Opens (or closes again) the legacy BIOS region E0000-FFFFF for writes to DRAM.
VOID SetLegacyRegionWritable(bool open) {
    static constexpr UINT32 kSysCfg = 0xC0010010;
    static constexpr UINT32 kFixedMtrrs[] = {0x26E, 0x26F, 0x26C, 0x26D};
    // Static because opening and closing are separate calls. An opening call must come first and
    // be followed by one closing call: closing alone would write zeros to the registers, and
    // opening twice would save the opened values over the original ones.
    static UINT64 saved[4];
    const UINT64 sysCfg = ReadMsr(kSysCfg);
    // Bits 18 and 19 are set only while the four registers are accessed; the value read on entry
    // is written back at the end. The registers cover 32 KB each, together the 128 KB from E0000
    // to FFFFF.
    WriteMsr(kSysCfg, sysCfg | 0xC0000);
    for (UINTN i = 0; i < 4; i++) {
        if (open) {
            saved[i] = ReadMsr(kFixedMtrrs[i]);
            WriteMsr(kFixedMtrrs[i], 0x1818181818181818ull);
        } else {
            WriteMsr(kFixedMtrrs[i], saved[i]);
        }
    }
    WriteMsr(kSysCfg, sysCfg);
}

// An unset digest (all zero) recognises nothing.
bool IsKnownDigest(const UINT8 (&digest)[32]) {
    for (UINT8 b : digest)
        if (b)
            return true;
    return false;
}

bool IsCertificateList(const UINT8* list) {
    return CompareBytes(list, &kX509Guid, sizeof(EFI_GUID)) == 0 || CompareBytes(list, &kRsa2048Guid, sizeof(EFI_GUID)) == 0;
}

// 0 absent, 1 present, 2 equal to its default, 3 its default followed by more, 4 a known
// certificate; EFI_SECURITY_VIOLATION for a malformed variable.
EFI_STATUS KeyVariableStatus(const KEY_VARIABLE& key, PLATFORM_HASH_PROTOCOL* hash, UINT8* outStatus) {
    *outStatus = 0;
    UINT8* data = nullptr;
    UINTN size = 0;
    const EFI_STATUS read = LoadNvramVariable(key.Name, key.Guid, nullptr, reinterpret_cast<VOID**>(&data), &size);
    if (IsError(read))
        return EFI_SUCCESS;  // absent (or unreadable): status 0
    *outStatus = 1;
    UINTN count = 0;
    // The chain is validated before it is compared or hashed. An empty variable fails here as
    // well, since a valid chain needs at least one list.
    EFI_STATUS status = CountSignatureListEntries(data, size, &count);
    if (IsError(status)) {
        FreePoolAndClear(&data);
        return status;
    }
    UINT8* defaults = nullptr;
    UINTN defaultSize = 0;
    // A missing or empty default is no error: the comparison is skipped and the status stays 1.
    if (!IsError(LoadNvramVariable(key.DefaultName, &kGlobalVariableGuid, nullptr, reinterpret_cast<VOID**>(&defaults), &defaultSize)) && defaultSize) {
        // The default is compared only at list boundaries. With a 1000-byte default, an equal
        // 1000-byte key gives 2 and a 1076-byte key that starts with it gives 3. A default found
        // behind a 76-byte list also gives 3, because the key is then longer than the default.
        for (UINTN at = 0; at + defaultSize <= size && at + kSignatureListHeaderSize <= size;) {
            if (CompareBytes(data + at, defaults, defaultSize) == 0) {
                *outStatus = size > defaultSize ? 3 : 2;
                break;
            }
            const UINT32 listSize = ReadLittleEndian32(data + at + 16);
            // 45 is the smallest list that holds anything: 28 header bytes, a 16-byte owner GUID
            // and one byte of data. The lower bound also keeps the walk moving forward.
            if (listSize < 45 || listSize > kMaxSignatureData)
                break;
            at += listSize;
        }
    }
    FreePoolAndClear(&defaults);
    // Without a hash protocol this pass is skipped and the status from the comparison stands. A
    // match here replaces it with 4, whether it was 1, 2 or 3.
    for (UINTN at = 0; hash && hash->Hash && at + kSignatureListHeaderSize <= size;) {
        const UINT32 listSize = ReadLittleEndian32(data + at + 16);
        const UINT32 headerSize = ReadLittleEndian32(data + at + 20);
        const UINT32 signatureSize = ReadLittleEndian32(data + at + 24);
        // 76 is 28 header bytes, a 16-byte owner GUID and 32 bytes of data. A shorter list ends
        // the walk, so lists behind it are not looked at.
        if (listSize < 76 || listSize > kMaxSignatureData || listSize > size - at)
            break;
        // Offset of the first signature's data within the list, past the list header and the owner
        // GUID: 28 + 0 + 16 = 44 when there is no extra header.
        const UINTN first = kSignatureListHeaderSize + UINTN(headerSize) + 16;
        // Only the first signature of each list is hashed, without its owner GUID, hence
        // signatureSize - 16. Testing signatureSize > 16 first keeps that subtraction from
        // wrapping around.
        if (IsCertificateList(data + at) && signatureSize > 16 && first + signatureSize - 16 <= listSize) {
            UINT8 digest[32] = {};
            if (!IsError(hash->Hash(&kSha256AlgorithmGuid, 1, data + at + first, signatureSize - 16, digest)))
                for (const auto& known : kKnownCertificateDigests)
                    if (IsKnownDigest(known) && CompareBytes(digest, known, sizeof(digest)) == 0) {
                        *outStatus = 4;
                        FreePoolAndClear(&data);
                        return EFI_SUCCESS;
                    }
        }
        at += listSize;
    }
    FreePoolAndClear(&data);
    return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS PendingResetHook() {
    auto* request = Locate<RESET_REQUEST_RECORD>(RESET_REQUEST_PROTOCOL_GUID);
    if (!request || !request->Pending)
        return EFI_SUCCESS;
    // Cleared before the reset, so that a reset call that does return cannot leave the same
    // request pending for the next pass.
    request->Pending = 0;
    gRT->ResetSystem(EFI_RESET_TYPE(request->ResetType), EFI_SUCCESS, 0, nullptr);
    return EFI_ABORTED;  // only a model of the firmware returns from the reset
}

// With a console present the group is signalled on each call, without touching the latch.
// Otherwise the notification path takes over and signals later; success then means only that the
// request was accepted.
EFI_STATUS SignalConsoleReadyGroup() {
    if (gST && gST->ConIn) {
        SignalGroup(kConsoleReadyGroup);
        return EFI_SUCCESS;
    }
    SignalConsoleReadyGroupWhenInput(nullptr, nullptr);
    return EFI_SUCCESS;
}

// Passes the news on to the fallback driver. EFI_NOT_FOUND covers both a missing protocol and an
// empty function pointer, as it does in the key poll and boot notify hooks.
EFI_STATUS SetupEntryNotifyHook() {
    auto* fallback = Locate<OS_LOADER_FALLBACK_PROTOCOL>(OS_LOADER_FALLBACK_PROTOCOL_GUID);
    return fallback && fallback->SetupEntered ? fallback->SetupEntered() : EFI_NOT_FOUND;
}

EFI_STATUS KeyPollPlatformHook(UINTN, UINTN) {
    auto* poll = Locate<PLATFORM_KEY_POLL_PROTOCOL>(PLATFORM_KEY_POLL_PROTOCOL_GUID);
    return poll && poll->Poll ? poll->Poll(poll, 0) : EFI_NOT_FOUND;
}

EFI_STATUS ClearLegacyRsdpCopyHook() {
    if (!gLegacyRsdpCopy[0])
        return EFI_SUCCESS;
    UINTN size = 0;
    const PoolPtr<UINT8> setupOwner = ReadNvramVariable(u"Setup", &kBoardSetupVariableGuid, nullptr, &size);
    UINT8* setup = setupOwner.Get();
    // Byte 434 exists only from a size of 435 bytes on, hence the strict comparison. The value is
    // read from the stored variable, so unsaved edits in the setup screens do not count.
    const bool csm = setup && size > 434 && setup[434] == 1;
    if (!csm)
        return EFI_SUCCESS;
    // The region must be writable before the copy is zeroed, and the earlier settings are restored
    // straight afterwards. The address and length are those recorded by
    // CopyTablesToLegacyRegionHook.
    SetLegacyRegionWritable(true);
    ZeroBytes(reinterpret_cast<VOID*>(UINTN(gLegacyRsdpCopy[0])), UINTN(gLegacyRsdpCopy[1]));
    SetLegacyRegionWritable(false);
    return EFI_SUCCESS;
}

EFI_STATUS RetryLegacyGroupHook() {
    BBS_INFO info;
    if (IsError(LocateLegacyBios()) || IsError(GetBbsInfo(&info)))
        return EFI_SUCCESS;
    UINT16 current = 0;
    UINTN size = sizeof(current);
    // The size is compared as well, because a shorter variable would be read without an error.
    if (IsError(gRT->GetVariable(u"BootCurrent", &kGlobalVariableGuid, nullptr, &size, &current)) || size != sizeof(current))
        return EFI_SUCCESS;
    const BOOT_OPTION_ENTRY* option = FindBootOption(current);
    if (!IsLegacyOption(option) || option->DeviceCount < 2 || !gLegacyBios)
        return EFI_SUCCESS;
    // Starts at 1, so a group of three devices gets two boot calls, each with the option's own
    // device path. A call that returns hands over to the next one, whatever its status.
    for (UINTN i = 1; i < option->DeviceCount; i++)
        (void)gLegacyBios->LegacyBoot(gLegacyBios, option->DevicePath, 0, nullptr);
    return EFI_SUCCESS;
}

EFI_STATUS CopyTablesToLegacyRegionHook() {
    // The ACPI 2.0 table is preferred; the 1.0 table serves only when the other is not published.
    VOID* rsdp = ConfigurationTable(kAcpi20TableGuid);
    if (!rsdp)
        rsdp = ConfigurationTable(kAcpi10Guid);
    if (!rsdp)
        return EFI_NOT_FOUND;
    auto* copy = Locate<LEGACY_TABLE_COPY_PROTOCOL>(LEGACY_TABLE_COPY_PROTOCOL_GUID);
    if (!copy || !copy->Copy)
        return EFI_SUCCESS;
    // The mere existence of "Exitflag" suppresses the copies; its value is not read.
    if (VariableExists(u"Exitflag", kLegacyTableCopyProtocolGuid))
        return EFI_SUCCESS;
    // Only this copy's place is kept, so only the RSDP can be wiped later. The marker and the
    // SMBIOS entry point report into a local that is dropped. The hook returns the status of the
    // last copy made.
    EFI_STATUS status = copy->Copy(rsdp, 36, 16, gLegacyRsdpCopy);
    static const UINT8 kMarker[5] = {'I', 'F', 'E', '$', 0};
    UINT64 place[2] = {};
    status = copy->Copy(kMarker, sizeof(kMarker), 16, place);
    if (VOID* smbios = ConfigurationTable(kSmbiosGuid))
        status = copy->Copy(smbios, 31, 16, place);
    return status;
}

EFI_STATUS BootNotifyBeforeEfiHook() {
    auto* notify = Locate<BOOT_NOTIFY_PROTOCOL>(BOOT_NOTIFY_PROTOCOL_GUID);
    return notify && notify->BeforeEfiBoot ? notify->BeforeEfiBoot() : EFI_NOT_FOUND;
}

EFI_STATUS BootNotifyAfterEfiHook() {
    auto* notify = Locate<BOOT_NOTIFY_PROTOCOL>(BOOT_NOTIFY_PROTOCOL_GUID);
    return notify && notify->AfterEfiBoot ? notify->AfterEfiBoot() : EFI_NOT_FOUND;
}

namespace {

// A file system on fixed media: its block device says so (one without a block device is
// not a disk the fallback looks at).
bool IsFixedFileSystem(EFI_HANDLE handle) {
    EFI_BLOCK_IO_PROTOCOL* blockIo = nullptr;
    return !IsError(gBS->HandleProtocol(handle, const_cast<EFI_GUID*>(&kBlockIoProtocolGuid), reinterpret_cast<VOID**>(&blockIo))) &&
           blockIo && blockIo->Media && !blockIo->Media->RemovableMedia;
}

// The file opens read-only on the volume.
bool VolumeHoldsFile(EFI_HANDLE handle, const CHAR16* path) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fileSystem = nullptr;
    EFI_FILE_PROTOCOL* root = nullptr;
    if (IsError(gBS->HandleProtocol(handle, const_cast<EFI_GUID*>(&kSimpleFileSystemProtocolGuid),
                                    reinterpret_cast<VOID**>(&fileSystem))) ||
        !fileSystem || IsError(fileSystem->OpenVolume(fileSystem, &root)) || !root)
        return false;
    EFI_FILE_PROTOCOL* file = nullptr;
    const bool found = !IsError(root->Open(root, &file, const_cast<CHAR16*>(path), EFI_FILE_MODE_READ, 0)) && file;
    if (found)
        (void)file->Close(file);  // read-only: closing cannot lose anything
    (void)root->Close(root);
    return found;
}

// Loads and starts the loader at `path` on the volume; when it returns, the caller goes on.
VOID StartLoaderOn(EFI_HANDLE handle, const CHAR16* path) {
    EFI_DEVICE_PATH_PROTOCOL* filePath = BuildFileDevicePath(handle, path);
    if (!filePath)
        return;
    EFI_HANDLE image = nullptr;
    // With no source buffer given, the firmware reads the image through the device path. That path
    // is released straight after the call, whether or not the load succeeded.
    const EFI_STATUS loaded = gBS->LoadImage(TRUE, gImageHandle, filePath, nullptr, 0, &image);
    FreePoolAndClear(&filePath);
    if (IsError(loaded) || !image) {
        DebugPrint(DEBUG_WARN, "OS loader fallback: %s not loaded: %r\n", path, loaded);
        return;
    }
    (void)NotifyProtocolListeners(&kBeforeImageStartGuid);  // news only: the start does not wait on it
    const EFI_STATUS started = gBS->StartImage(image, nullptr, nullptr);
    DebugPrint(DEBUG_INFO, "OS loader fallback: %s returned %r\n", path, started);
}

}  // namespace

EFI_STATUS LaunchOsLoaderFallbackHook() {
    auto* fallback = Locate<OS_LOADER_FALLBACK_PROTOCOL>(OS_LOADER_FALLBACK_PROTOCOL_GUID);
    if (!fallback || !fallback->GetFallback || !fallback->ShouldLaunch)
        return EFI_SUCCESS;
    OS_LOADER_FALLBACK_RECORD record = {};
    // The record is fetched and its flag checked before ShouldLaunch is asked, so the driver is
    // not asked about a fallback that is not set.
    if (IsError(fallback->GetFallback(&record)) || record.Flag != 1 || !fallback->ShouldLaunch())
        return EFI_SUCCESS;
    record.Directory[sizeof(record.Directory) / sizeof(CHAR16) - 1] = 0;  // another driver's text
    // Large enough for the longest result: 4 characters before the directory, at most 62 of
    // directory and 18 after it make 84, plus the terminator.
    CHAR16 path[128];
    FormatString(path, 128, u"EFI\\%s\\Boot\\bootmgfw.efi", record.Directory);
    // Every fixed disk's copy in turn: a loader that returns hands the boot to the next one.
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&kSimpleFileSystemProtocolGuid), nullptr, &count,
                                        &handles)))
        return EFI_SUCCESS;
    // The cheap media test comes first, so removable volumes are not opened at all.
    for (UINTN i = 0; i < count; i++)
        if (IsFixedFileSystem(handles[i]) && VolumeHoldsFile(handles[i], path))
            StartLoaderOn(handles[i], path);
    FreePoolAndClear(&handles);
    return EFI_SUCCESS;
}

EFI_STATUS CountBootOptionSavesHook() {
    UINT32 count = 0;
    UINTN size = sizeof(count);
    // A missing variable or one of another size restarts the count, so the first save stores 1.
    // The UINT32 wraps to 0 after its largest value.
    if (IsError(gRT->GetVariable(u"SetUpdateCountVar", &kUpdateCountGuid, nullptr, &size, &count)) || size != sizeof(count))
        count = 0;
    count++;
    return gRT->SetVariable(u"SetUpdateCountVar", &kUpdateCountGuid, kCounterAttributes, sizeof(count), &count);
}

// Walks the chain from list to list and adds up the signatures, refusing it at the first list that
// breaks a rule. On such a refusal *outCount may hold a partial sum, so use it only on success.
EFI_STATUS CountSignatureListEntries(const UINT8* data, UINTN size, UINTN* outCount) {
    if (!data || !outCount || size > kMaxSignatureData)
        return EFI_SECURITY_VIOLATION;
    *outCount = 0;
    bool passed = false;
    // Each accepted list lies within the data, so `at` never passes `size` and the subtraction
    // cannot wrap. A remainder shorter than a list header ends the walk without an error.
    for (UINTN at = 0; size - at >= kSignatureListHeaderSize;) {
        const UINT8* list = data + at;
        bool known = false;
        for (const EFI_GUID& type : kSignatureTypes)
            known = known || CompareBytes(list, &type, sizeof(EFI_GUID)) == 0;
        const UINT32 listSize = ReadLittleEndian32(list + 16);
        const UINT32 headerSize = ReadLittleEndian32(list + 20);
        const UINT32 signatureSize = ReadLittleEndian32(list + 24);
        // These checks must precede the division below, which relies on a non-zero signature size
        // and a list of at least 28 bytes. A 76-byte list with 48-byte signatures then counts (76
        // - 28) / 48 = 1.
        if (!known || listSize < 45 || listSize > kMaxSignatureData || listSize > size - at || headerSize != 0 ||
            signatureSize == 0)
            return EFI_SECURITY_VIOLATION;
        *outCount += (listSize - kSignatureListHeaderSize) / signatureSize;
        passed = true;
        at += listSize;
    }
    return passed ? EFI_SUCCESS : EFI_SECURITY_VIOLATION;
}

EFI_STATUS UpdateSecureVarPresentHook() {
    auto* hash = Locate<PLATFORM_HASH_PROTOCOL>(PLATFORM_HASH_PROTOCOL_GUID);
    UINT8 present[6] = {};
    // All keys are graded before anything is stored, so one malformed key leaves the earlier
    // "SecureVarPresent" as it was instead of half updated.
    for (UINTN i = 0; i < 6; i++)
        RETURN_IF_ERROR(KeyVariableStatus(kKeyVariables[i], hash, &present[i]));  // a malformed key: nothing written
    RETURN_IF_ERROR(gRT->SetVariable(u"SecureVarPresent", &kMainSetupFormSetGuid, kStateAttributes, sizeof(present), present));
    RefreshSecureBootBrowserData();
    return EFI_SUCCESS;
}

VOID RefreshSecureBootBrowserData() {
    auto* browser = Locate<EFI_FORM_BROWSER2_PROTOCOL>(EFI_FORM_BROWSER2_PROTOCOL_GUID);
    if (!browser || !browser->BrowserCallback)
        return;
    struct STATE_VARIABLE {
        const CHAR16* Name;
        const EFI_GUID* Guid;
    };
    static constexpr STATE_VARIABLE kStates[] = {
        {u"SecureVarPresent", &kMainSetupFormSetGuid}, {u"SetupMode", &kGlobalVariableGuid},
        {u"SecureBoot", &kGlobalVariableGuid},        {u"VendorKeys", &kGlobalVariableGuid},
        {u"AuditMode", &kGlobalVariableGuid},         {u"DeployedMode", &kGlobalVariableGuid},
    };
    // Each state is a few bytes; one that is longer is no state of these and is skipped.
    constexpr UINTN kMaxState = 8;
    // The earlier value is put back at the end rather than zero, so a refresh made during a
    // running callback does not end that callback's state.
    const UINT8 wasInProgress = gCallbackInProgress;
    gCallbackInProgress = 1;
    for (const STATE_VARIABLE& state : kStates) {
        UINT8 value[kMaxState] = {};
        UINTN size = sizeof(value);
        if (IsError(gRT->GetVariable(const_cast<CHAR16*>(state.Name), const_cast<EFI_GUID*>(state.Guid), nullptr, &size,
                                     value)) ||
            size == 0)
            continue;
        // The browser's data of the store: the whole value as one block, its number written
        // most significant byte first.
        CHAR16 results[64];
        UINTN at = UINTN(FormatString(results, 40, u"OFFSET=0&WIDTH=%x&VALUE=", UINT32(size)));
        static constexpr CHAR16 kDigits[] = u"0123456789abcdef";
        // Starts from the last byte, which is the most significant one: the bytes 34 12 become
        // "OFFSET=0&WIDTH=2&VALUE=1234". An 8-byte value needs 23 + 16 = 39 characters, and the
        // bound leaves room for the terminator in any case.
        for (UINTN i = size; i-- > 0 && at + 3 < 64;) {
            results[at++] = kDigits[value[i] >> 4];
            results[at++] = kDigits[value[i] & 15];
        }
        results[at] = 0;
        // In bytes, terminator included, although `at` counts characters.
        UINTN resultsSize = (at + 1) * sizeof(CHAR16);
        // A store no open page shows is none of the browser's business: it says so, nothing more.
        (void)browser->BrowserCallback(browser, &resultsSize, results, FALSE, state.Guid, state.Name);
    }
    gCallbackInProgress = wasInProgress;
}

EFI_STATUS RefreshTpmStatusHook() {
    UINT8* setup = CachedVariable(u"Setup", kBoardSetupVariableGuid, 41);
    if (!setup)
        return EFI_SUCCESS;
    UINT8 tpmRegister = 0;
    // Absent is reported only when setup byte 40 is set, the read succeeds and it yields 0xFF. A
    // failed read therefore gives 0, the same as a TPM that answers.
    const UINT8 absent = setup[40] != 0 && !IsError(ReadBoardByte(0xFED40000, &tpmRegister)) && tpmRegister == 0xFF ? 1 : 0;
    auto* record = Locate<TPM_STATUS_RECORD>(TPM_STATUS_PROTOCOL_GUID);
    if (!record)
        return EFI_SUCCESS;
    UINT8 pcr[20] = {};
    UINTN pcrSize = sizeof(pcr);
    // A variable longer than the 20-byte buffer fails the read. The bytes from 28 to 32 then keep
    // their present values instead of being cleared.
    const bool havePcr = !IsError(gRT->GetVariable(u"PCRBitmap", &kPcrBitmapGuid, nullptr, &pcrSize, pcr)) && pcrSize >= 1;
    struct Copy {
        UINT8 Offset, Source;
    };
    // Pairs of target offset and record byte: {20, 19} puts record byte 19 at offset 20. The
    // offsets are part of the setup variable's layout and must change together with it.
    static constexpr Copy kCopies[] = {{20, 19}, {17, 3}, {9, 4}, {16, 8}, {10, 9}, {11, 10}, {12, 11}, {14, 12},
                                       {15, 13}, {19, 14}, {25, 23}};
    for (const Copy& c : kCopies)
        (void)WriteCachedValue(0, c.Offset, 1, &record->Bytes[c.Source]);
    (void)WriteCachedValue(0, 18, 1, &absent);
    for (UINT8 bit = 0; havePcr && bit < 5; bit++) {
        // The bit is masked but not moved down, so a set bit 3 is stored as 8, not as 1. A first
        // byte of 0x0A gives 0, 2, 0, 8, 0 at offsets 28 to 32. The flags at 33 to 36 work the
        // same way.
        const UINT8 value = pcr[0] & (1u << bit);
        (void)WriteCachedValue(0, 28 + bit, 1, &value);
    }
    for (UINT8 bit = 0; bit < 4; bit++) {
        const UINT8 value = UINT8(record->Flags & (1u << bit));
        (void)WriteCachedValue(0, 33 + bit, 1, &value);
    }
    // Unlike the bits before it, this one is shifted down and stored as 0 or 1.
    const UINT8 bit4 = (record->Flags >> 4) & 1;
    (void)WriteCachedValue(0, 37, 1, &bit4);
    return EFI_SUCCESS;
}

EFI_STATUS ClearCmosFlagHook() {
    // Port 0x72 selects the register and port 0x73 carries its data. The selection holds for both
    // the read and the write, and only bit 1 changes: 0x07 becomes 0x05.
    IoWrite8(0x72, 0x84);
    const UINT8 value = IoRead8(0x73);
    IoWrite8(0x73, UINT8(value & ~0x02));
    return EFI_SUCCESS;
}

namespace {
UINT8* gCpuSetupCopy = nullptr;
// Tells whether gCpuSetupCopy holds a copy; it is updated together with that pointer.
UINT8 gCpuSetupCopied = 0;

EFI_STATUS CopyCpuSetupVariableFor(UINT32 family) {
    const CPUID_RESULT id = ReadCpuid(0x80000001);
    // The mask keeps the extended family, extended model and base family and drops the low model
    // digit and the stepping: 0x00800F82 becomes 0x00800F00. The top four bits of Ebx must also be
    // 2. Another processor is no error, just nothing to do.
    if ((id.Eax & 0x0FFF0F00) != family || (id.Ebx >> 28) != 2)
        return EFI_SUCCESS;
    for (UINT32 i = 0; i < GetVariableCount(); i++) {
        const SETUP_VARIABLE* variable = GetSetupVariable(i);
        if (!variable || CompareBytes(&variable->Guid, &kCpuSetupGuid, sizeof(EFI_GUID)) != 0)
            continue;
        UINTN size = 0;
        // The earlier copy is released first, so repeated calls do not leak. Only the first
        // variable with this GUID is taken, even if copying it fails.
        FreePoolAndClear(&gCpuSetupCopy);
        gCpuSetupCopy = CopyCachedVariable(i, &size);
        gCpuSetupCopied = gCpuSetupCopy != nullptr;
        break;
    }
    return EFI_SUCCESS;
}
}  // namespace

// The two hooks differ only in the extended model they ask for. One processor can match at most
// one of them, so both may be run in either order.
EFI_STATUS CopyCpuSetupVariableHook() { return CopyCpuSetupVariableFor(0x00800F00); }
EFI_STATUS CopyCpuSetupVariableHookSecond() { return CopyCpuSetupVariableFor(0x00810F00); }

namespace {
EFI_EVENT gCsmSaveEvent = nullptr;
VOID* gCsmSaveRegistration = nullptr;

VOID EFIAPI AdjustCsmSettingsOnSave(EFI_EVENT, VOID*) {
    // Closing the event first makes the adjustment happen once per PrepareCsmDefaultsHook call,
    // even when the function returns early below.
    CloseEventAndClear(&gCsmSaveEvent);
    (void)CachedVariable(u"NetworkStackVar", kNetworkStackGuid, 0);
    // 444 bytes are needed because the five bytes stored from offset 439 end at 443.
    UINT8* setup = CachedVariable(u"Setup", kBoardSetupVariableGuid, 444);
    if (!setup)
        return;
    UINT8* secureBoot = CachedVariable(u"SecureBootSetup", kMainSetupFormSetGuid, 1);
    // A non-zero byte 433 is an explicit choice and is copied to byte 434. Zero lets the board
    // decide: 2 when secure boot setup is 1, otherwise 1, also when "SecureBootSetup" is missing.
    // An existing "ForceCsmEnable" turns the result back into 1.
    if (setup[433] != 0) {
        setup[434] = setup[433];
    } else {
        setup[434] = secureBoot && secureBoot[0] == 1 ? 2 : 1;
        static constexpr UINT8 kBytes[5] = {0, 5, 5, 2, 5};
        MoveBytes(setup + 439, kBytes, sizeof(kBytes));
        if (gForceCsmEnablePresent == 1)
            setup[434] = 1;
    }
    // Only a change from 2 at entry to 1 now drops the stored default orders. Writing a variable
    // with no data deletes it.
    if (gCsmSettingAtEntry == 2 && setup[434] == 1) {
        (void)gRT->SetVariable(u"DefaultBootOrder", &kDefaultBootOrderGuid, 0, 0, nullptr);
        (void)gRT->SetVariable(u"DefaultLegacyDevOrder", &kDefaultLegacyDevOrderGuid, 0, 0, nullptr);
    }
}
}  // namespace

EFI_STATUS PrepareCsmDefaultsHook() {
    (void)gRT->SetVariable(u"VgaNotFoundFlag", &kBoardSetupVariableGuid, 0, 0, nullptr);
    UINT8 setup[451] = {};
    UINTN size = sizeof(setup);
    // The read fails when "Setup" is longer than the buffer. That, a missing variable and one too
    // short to have byte 434 all give 1.
    gCsmSettingAtEntry = !IsError(gRT->GetVariable(u"Setup", &kBoardSetupVariableGuid, nullptr, &size, setup)) && size > 434 ? setup[434] : 1;
    UINT8 force = 0;
    size = sizeof(force);
    // Only a successful one-byte read matters here; the value itself is not used.
    gForceCsmEnablePresent = !IsError(gRT->GetVariable(u"ForceCsmEnable", &kBoardSetupVariableGuid, nullptr, &size, &force)) ? 1 : 0;
    // A second call replaces the pending event, so the adjustment cannot run twice for one save.
    CloseEventAndClear(&gCsmSaveEvent);
    RETURN_IF_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, AdjustCsmSettingsOnSave, nullptr, &gCsmSaveEvent));
    return gBS->RegisterProtocolNotify(const_cast<EFI_GUID*>(&kBeforeSaveGuid), gCsmSaveEvent, &gCsmSaveRegistration);
}

// Either output may be null when the caller does not need it. Both stay untouched when no form set
// has the handle.
EFI_STATUS GetFormSetClass(UINT64 hiiHandle, UINT16* outClass, UINT16* outSubClass) {
    for (UINT64 i = 0; gFormSetEntries && i < gFormSetCount; i++) {
        if (gFormSetEntries[i].HiiHandle != hiiHandle)
            continue;
        if (outClass)
            *outClass = gFormSetEntries[i].Class;
        if (outSubClass)
            *outSubClass = gFormSetEntries[i].SubClass;
        return EFI_SUCCESS;
    }
    return EFI_INVALID_PARAMETER;
}

EFI_STATUS ReadBoardStatusRegister(UINT8* outLowNibble, UINT8* outBit7) {
    auto* reader = Locate<BOARD_REGISTER_READER_PROTOCOL>(BOARD_REGISTER_READER_PROTOCOL_GUID);
    if (!reader)
        return EFI_NOT_FOUND;
    UINT8 value = 0;
    // A failed read leaves the outputs untouched and still returns EFI_SUCCESS, so callers should
    // preset them. A value of 0x8A gives a low nibble of 0x0A and a bit 7 of 1.
    if (reader->ReadByte && !IsError(reader->ReadByte(0x83B0, &value))) {
        if (outLowNibble)
            *outLowNibble = value & 0x0F;
        if (outBit7)
            *outBit7 = (value >> 7) & 1;
    }
    return EFI_SUCCESS;
}

// Closing the two events matters as much as clearing the values: a notification left registered
// would still run after the reset and act on state that has been given up.
VOID ResetPlatformHooks() {
    gCsmSettingAtEntry = 1;
    gForceCsmEnablePresent = 0;
    gLegacyRsdpCopy[0] = gLegacyRsdpCopy[1] = 0;
    gConsoleReadySignalled = 0;
    CloseEventAndClear(&gConsoleInputEvent);
    CloseEventAndClear(&gCsmSaveEvent);
    FreePoolAndClear(&gCpuSetupCopy);
    gCpuSetupCopied = 0;
    // The board access layer's answers go with the start-up that installed them.
    gBoardByteReader = nullptr;
    gBoardConfigReader = nullptr;
    gBoardConfigWriter = nullptr;
    gBoardCpuidReader = nullptr;
    ResetDemoBoardRegisters();
}
