/*
 * Keeps a ring of byte-addressed device records, one per drive, and publishes it as a protocol for
 * code that reads it at fixed offsets. AddAtaListDevice creates the list on first use and links
 * each record, RunCommand changes a record's enabled-features word, and
 * AtaListDevicePreservesSettings reads that word back. RefreshAtaListDevice must be called after a
 * drive's state changes, because the security word is a copy. All of it works on gList, which is
 * null until the first drive is added.
 */
#include "platform/board/hdd_security/ata_device_list.h"

#include "boot/boot_manager_hooks.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"

namespace {

constexpr UINTN kIdentifyWords = 256;
constexpr UINTN kSataCapabilitiesWord = 76, kSataFeaturesWord = 78, kSataEnabledWord = 79, kSecurityWord = 128;
constexpr UINT16 kSettingsPreservation = 0x40;  // bit 6 of words 78 and 79
constexpr UINT8 kSetFeatures = 0xEF, kDisableSataFeature = 0x90, kEnableSataFeature = 0x10;
constexpr UINT16 kSettingsPreservationCount = 6;

// The list's record: its head and its command function where the hooks read them.
struct ATA_LIST {
    // Raw bytes, since readers find the head and the function by offset; the record ends right
    // after the function pointer.
    UINT8 Bytes[kAtaCommandOffset + sizeof(VOID*)];
};
// The list head must end before the command pointer begins, or writing one would damage the other.
static_assert(kAtaListHeadOffset + sizeof(ATA_LIST_LINK) <= kAtaCommandOffset);

// One device: its IDENTIFY data at byte 35, its link at byte 0x398.
struct ATA_LIST_DEVICE {
    // Drive lies behind the link, outside the offsets the readers use. The record refers to the
    // drive but does not own it.
    UINT8 Bytes[kAtaDeviceLinkOffset];
    ATA_LIST_LINK Link;
    const ATA_SECURITY_DRIVE* Drive;
};
// The 512 bytes of IDENTIFY data from byte 35 end at 547, below the link at 0x398 (920).
static_assert(kAtaIdentifyOffset + 2 * kIdentifyWords <= kAtaDeviceLinkOffset &&
              offsetof(ATA_LIST_DEVICE, Link) == kAtaDeviceLinkOffset);

ATA_LIST* gList = nullptr;
EFI_HANDLE gListHandle = nullptr;

// The head is a link without a record around it: an empty ring points to itself, and a walk ends
// on reaching it. Needs gList to be set.
ATA_LIST_LINK* Head() { return reinterpret_cast<ATA_LIST_LINK*>(gList->Bytes + kAtaListHeadOffset); }
// Word 128 lies at 35 + 256 = 291. The address is odd, so words go through the little-endian
// helpers rather than a UINT16 pointer.
UINT8* Word(ATA_LIST_DEVICE* device, UINTN word) { return device->Bytes + kAtaIdentifyOffset + 2 * word; }

// Matches by the drive's address, not its contents. Null when the drive has no record or there is
// no list.
ATA_LIST_DEVICE* DeviceOf(const ATA_SECURITY_DRIVE* drive) {
    if (!gList)
        return nullptr;
    for (ATA_LIST_LINK* link = Head()->Forward; link != Head(); link = link->Forward) {
        // The ring joins the links inside the records, so the record's start is found by stepping
        // back over the link's offset.
        auto* device = reinterpret_cast<ATA_LIST_DEVICE*>(reinterpret_cast<UINT8*>(link) - kAtaDeviceLinkOffset);
        if (device->Drive == drive)
            return device;
    }
    return nullptr;
}

// ATA's security word: supported, then enabled, locked, frozen, count expired (bits 1-4).
VOID WriteSecurityWord(ATA_LIST_DEVICE* device) {
    const ATA_SECURITY_DRIVE* drive = device->Drive;
    // Built from scratch each time, so a flag that no longer holds disappears. An enabled, locked
    // drive with tries left gives 1 + 2 + 4 = 7.
    UINT16 word = 1;
    if (drive->Enabled)
        word |= 1u << 1;
    if (drive->Locked)
        word |= 1u << 2;
    if (drive->Frozen)
        word |= 1u << 3;
    if (drive->TriesLeft == 0)
        word |= 1u << 4;
    WriteLittleEndian16(Word(device, kSecurityWord), word);
}

// SET FEATURES of software settings preservation, on or off; any other command is refused
// as a drive aborts what it does not know.
EFI_STATUS EFIAPI RunCommand(VOID* record, UINT8* block) {
    auto* device = static_cast<ATA_LIST_DEVICE*>(record);
    // The record comes from outside, so it must be the very one the list holds for its drive.
    if (!device || !block || DeviceOf(device->Drive) != device)
        return EFI_INVALID_PARAMETER;
    // The block has the feature code at byte 12, the 16-bit count at 14 and the command at 23; all
    // three must match.
    const UINT8 features = block[12];
    if (block[23] != kSetFeatures || ReadLittleEndian16(block + 14) != kSettingsPreservationCount ||
        (features != kDisableSataFeature && features != kEnableSataFeature))
        return EFI_UNSUPPORTED;
    UINT16 enabled = ReadLittleEndian16(Word(device, kSataEnabledWord));
    // Only this feature's bit changes. The effect stays in the record: no command goes to the
    // drive from here.
    enabled = features == kDisableSataFeature ? UINT16(enabled & ~kSettingsPreservation)
                                              : UINT16(enabled | kSettingsPreservation);
    WriteLittleEndian16(Word(device, kSataEnabledWord), enabled);
    // One zeroed byte more than the name, so %a finds an end even when the name fills its field.
    CHAR8 model[kHddModelNameLength + 1] = {};
    MoveBytes(model, device->Drive->Device.ModelName, kHddModelNameLength);
    DebugPrint(DEBUG_INFO, "ATA device list: %a software settings preservation %a\n", model,
               features == kDisableSataFeature ? "off" : "on");
    return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS AddAtaListDevice(ATA_SECURITY_DRIVE* drive) {
    if (!drive)
        return EFI_INVALID_PARAMETER;
    // Adding a drive twice succeeds and leaves its existing record untouched.
    if (DeviceOf(drive))
        return EFI_SUCCESS;
    // Tells the failure paths whether this call made the list. Only then may they tear it down;
    // otherwise it holds the records of other drives.
    bool created = false;
    if (!gList) {
        gList = static_cast<ATA_LIST*>(AllocateZeroedBuffer(sizeof(ATA_LIST)));
        if (!gList)
            return EFI_OUT_OF_RESOURCES;
        // An empty ring, which lets the first record be linked by the same code as later ones.
        Head()->Forward = Head()->Back = Head();
        const ATA_DEVICE_COMMAND command = RunCommand;
        MoveBytes(gList->Bytes + kAtaCommandOffset, &command, sizeof(command));
        created = true;
    }
    auto* device = static_cast<ATA_LIST_DEVICE*>(AllocateZeroedBuffer(sizeof(ATA_LIST_DEVICE)));
    if (!device) {
        if (created)
            StopAtaDeviceList();
        return EFI_OUT_OF_RESOURCES;
    }
    device->Drive = drive;
    WriteLittleEndian16(Word(device, kSataCapabilitiesWord), 0x0106);  // SATA 1.5 and 3 Gb/s, NCQ
    WriteLittleEndian16(Word(device, kSataFeaturesWord), kSettingsPreservation);
    WriteLittleEndian16(Word(device, kSataEnabledWord), kSettingsPreservation);
    WriteSecurityWord(device);
    // Appends at the end. The old last record is reached through the head's Back, so that pointer
    // must be changed last.
    device->Link.Back = Head()->Back;
    device->Link.Forward = Head();
    Head()->Back->Forward = &device->Link;
    Head()->Back = &device->Link;
    // Published only after the first record is linked, so readers do not meet an empty list. Later
    // records join the same published ring and need no new install.
    if (created) {
        const EFI_STATUS status = gBS->InstallProtocolInterface(&gListHandle, const_cast<EFI_GUID*>(&kAtaDeviceListProtocolGuid),
                                                                EFI_NATIVE_INTERFACE, gList);
        if (IsError(status)) {
            StopAtaDeviceList();
            return status;
        }
    }
    return EFI_SUCCESS;
}

// Does nothing for a drive without a record.
VOID RefreshAtaListDevice(const ATA_SECURITY_DRIVE* drive) {
    if (ATA_LIST_DEVICE* device = DeviceOf(drive))
        WriteSecurityWord(device);
}

// Also false for a drive that was never added.
BOOLEAN AtaListDevicePreservesSettings(const ATA_SECURITY_DRIVE* drive) {
    ATA_LIST_DEVICE* device = DeviceOf(drive);
    return device && (ReadLittleEndian16(Word(device, kSataEnabledWord)) & kSettingsPreservation) != 0;
}

VOID StopAtaDeviceList() {
    if (!gList)
        return;
    // The handle is null if the list was not published yet, as when AddAtaListDevice fails
    // halfway. Withdrawing comes before the records are freed, so nobody can look up a list that
    // is being taken apart.
    if (gListHandle)
        (void)gBS->UninstallProtocolInterface(gListHandle, const_cast<EFI_GUID*>(&kAtaDeviceListProtocolGuid), gList);
    gListHandle = nullptr;
    for (ATA_LIST_LINK* link = Head()->Forward; link != Head();) {
        // Read before the free, since the link lies inside the record being released.
        ATA_LIST_LINK* next = link->Forward;
        FreeBuffer(reinterpret_cast<UINT8*>(link) - kAtaDeviceLinkOffset);
        link = next;
    }
    // AddAtaListDevice builds a new list only while gList is null, so the pointer has to be
    // cleared along with the free.
    FreePoolAndClear(&gList);
}
