// Boot scenarios on OVMF, one app per scenario (BOOT_SCENARIO names it): each writes the
// Boot#### variables of its case, asks the setup driver's test build (BOOT_TEST_PROTOCOL)
// to enumerate and boot, and checks what NVRAM says afterwards. The booted program is the
// bootee app, which reports itself on the console.
//   gpt     BootNext once, then BootOrder past a lying FilePathListLength, a missing option
//           and an option whose file is missing, to the bootee on the GPT disk
//   usb     a USB class path (any device) reaches BOOTX64.EFI on a usb-storage stick
//   secure  under Secure Boot an unsigned option is refused (box, retry, no fallback for a
//           file path); the next option names the partition and boots its signed BOOTX64.EFI;
//           then a Boot#### naming the firmware's shell in its volume, and a legacy option,
//           are refused with the box
//   legacy  the board's stand-in legacy BIOS, loaded from the disk, gives the groups
#include "boot_scenario_shared.h"
#include "boot_test_protocol.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "platform/lib/little_endian.h"
#include "qemu_app.h"
#include "system/post_screen_override.h"
#include "uefi/protocol/simple_text.h"
#include "uefi/global_variable.h"
#include "pi/firmware_volume2.h"
#include "uefi/protocol/loaded_image.h"

namespace {

constexpr const char* kApp = BOOT_SCENARIO_NAME;
constexpr EFI_GUID kLegacyDevOrderGuid = {0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
constexpr EFI_GUID kLegacyBootRecordGuid = {0x5F0C6E12, 0x8B3D, 0x4E61, {0x9A, 0x27, 0x4C, 0x1D, 0x73, 0xB2, 0x05, 0xE8}};
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kActive = 1;

BOOT_TEST_PROTOCOL* gTest = nullptr;
UINT32 gReadyToBootCount = 0;

VOID EFIAPI CountReadyToBoot(EFI_EVENT, VOID*) {
    gReadyToBootCount++;
    (void)gRT->SetVariable(const_cast<CHAR16*>(kReadyToBootCountName), &kBootScenarioGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof(gReadyToBootCount), &gReadyToBootCount);
}

// A device path assembled node by node.
struct Path {
    UINT8 Bytes[256] = {};
    UINTN Size = 0;
    Path& Node(UINT8 type, UINT8 subType, const VOID* body, UINTN bodySize) {
        Bytes[Size] = type;
        Bytes[Size + 1] = subType;
        WriteLittleEndian16(Bytes + Size + 2, UINT16(4 + bodySize));
        MoveBytes(Bytes + Size + 4, body, bodySize);
        Size += 4 + bodySize;
        return *this;
    }
    // HD(1, GPT, the test partition).
    Path& Partition() {
        UINT8 body[38] = {};
        WriteLittleEndian32(body, 1);
        WriteLittleEndian32(body + 4, UINT32(kGptPartitionStart));
        WriteLittleEndian32(body + 12, UINT32(kGptPartitionSectors));
        MoveBytes(body + 20, &kGptPartitionGuid, 16);
        body[36] = 2;  // GPT
        body[37] = 2;  // GUID signature
        return Node(4, 1, body, sizeof(body));
    }
    Path& File(const CHAR16* name) { return Node(4, 4, name, (StringLength(name) + 1) * 2); }
    Path& End() { return Node(0x7F, 0xFF, nullptr, 0); }
};

// Boot#### with the path and the optional data (ASCII text); `lie` is added to
// FilePathListLength.
bool WriteOption(UINT16 number, const CHAR16* description, const Path& path, const char* optional, int lie = 0) {
    UINT8 option[512] = {};
    WriteLittleEndian32(option, kActive);
    WriteLittleEndian16(option + 4, UINT16(int(path.Size) + lie));
    UINTN at = 6;
    for (const CHAR16* c = description; *c; c++, at += 2)
        WriteLittleEndian16(option + at, *c);
    at += 2;
    MoveBytes(option + at, path.Bytes, path.Size);
    at += path.Size;
    const UINTN optionalSize = optional ? StringLength(optional) : 0;
    MoveBytes(option + at, optional, optionalSize);
    at += optionalSize;
    CHAR16 name[] = u"Boot0000";
    for (UINTN d = 0; d < 4; d++)
        name[4 + d] = u"0123456789ABCDEF"[(number >> (12 - 4 * d)) & 15];
    return !IsError(gRT->SetVariable(name, &kGlobalVariableGuid, kNvBsRt, at, option));
}

bool WriteNumbers(const CHAR16* name, const UINT16* numbers, UINTN count) {
    return !IsError(gRT->SetVariable(const_cast<CHAR16*>(name), &kGlobalVariableGuid, kNvBsRt, count * 2, const_cast<UINT16*>(numbers)));
}

// The first `count` numbers of the stored "BootOrder" are `expected`.
bool OrderStartsWith(const UINT16* expected, UINTN count) {
    UINT16 order[64];
    UINTN size = sizeof(order);
    if (IsError(gRT->GetVariable(const_cast<CHAR16*>(u"BootOrder"), &kGlobalVariableGuid, nullptr, &size, order)) || size < count * 2)
        return false;
    return CompareBytes(order, expected, count * 2) == 0;
}

bool OrderHas(UINT16 number) {
    UINT16 order[64];
    UINTN size = sizeof(order);
    if (IsError(gRT->GetVariable(const_cast<CHAR16*>(u"BootOrder"), &kGlobalVariableGuid, nullptr, &size, order)))
        return false;
    for (UINTN i = 0; i < size / 2; i++)
        if (order[i] == number)
            return true;
    return false;
}

// OVMF's own Boot#### options (numbers below 0x2000) and its order are removed, so a walk
// of "BootOrder" meets only the scenario's options and never starts the firmware's shell.
VOID DeleteFirmwareBootOptions() {
    CHAR16 names[32][9];
    UINTN count = 0;
    CHAR16 name[64] = {};
    EFI_GUID vendor = {};
    for (;;) {
        UINTN size = sizeof(name);
        if (IsError(gRT->GetNextVariableName(&size, name, &vendor)))
            break;
        UINT64 number = 0;
        const CHAR16* end = nullptr;
        if (count < 32 && vendor == kGlobalVariableGuid && StringLength(name) == 8 && StartsWith(name, u"Boot") &&
            !IsError(ParseHexNumber(name + 4, &number, &end)) && *end == 0 && number < 0x2000)
            CopyString(names[count++], 9, name);
    }
    for (UINTN i = 0; i < count; i++)
        (void)gRT->SetVariable(names[i], &kGlobalVariableGuid, kNvBsRt, 0, nullptr);
    (void)gRT->SetVariable(const_cast<CHAR16*>(u"BootOrder"), &kGlobalVariableGuid, kNvBsRt, 0, nullptr);
}

bool Exists(const CHAR16* name, const EFI_GUID* guid) {
    UINTN size = 0;
    return gRT->GetVariable(const_cast<CHAR16*>(name), guid, nullptr, &size, nullptr) == EFI_BUFFER_TOO_SMALL;
}

EFI_STATUS RunGpt() {
    const UINT16 kBroken = 0x2001, kMissingFile = 0x2002, kOrder = 0x2003, kNext = 0x2004, kAbsent = 0x2009;
    Path bootee;
    bootee.Partition().File(u"\\EFI\\TEST\\BOOTEE.EFI").End();
    Path missing;
    missing.Partition().File(u"\\EFI\\TEST\\MISSING.EFI").End();
    // OVMF's variable checks refuse a load option whose FilePathListLength lies, so the
    // harness put Boot2001 into the variable store before the boot, as an operating system
    // with another firmware's store could have left it.
    bool ok = AppCheck(kApp, !WriteOption(kBroken, u"Lying length", bootee, "broken", 60), "the firmware refuses to store a lying option");
    ok &= AppCheck(kApp, Exists(u"Boot2001", &kGlobalVariableGuid), "the lying option is in the store");
    ok &= AppCheck(kApp,
                   WriteOption(kMissingFile, u"Missing file", missing, "missing") &&
                       WriteOption(kOrder, u"Bootee", bootee, "order") && WriteOption(kNext, u"Bootee next", bootee, "bootnext"),
                   "options written");
    const UINT16 order[] = {kAbsent, kBroken, kMissingFile, kOrder, kNext};
    const UINT16 next = kNext;
    ok &= AppCheck(kApp, WriteNumbers(u"BootOrder", order, 5) && WriteNumbers(u"BootNext", &next, 1), "orders written");
    ok &= AppCheck(kApp, gTest->EnumerateLoadOptions() == EFI_SUCCESS, "enumerated");
    const UINT16 canonical[] = {kMissingFile, kOrder, kNext};
    ok &= AppCheck(kApp, OrderStartsWith(canonical, 3) && !OrderHas(kBroken) && !OrderHas(kAbsent),
                   "BootOrder rebuilt without the lying and the missing option");
    ok &= AppCheck(kApp, gTest->BootNextThenOrder() == EFI_SUCCESS, "BootNext booted");
    ok &= AppCheck(kApp, !Exists(u"BootNext", &kGlobalVariableGuid), "BootNext deleted");
    ok &= AppCheck(kApp, !Exists(u"BootCurrent", &kGlobalVariableGuid), "BootCurrent gone after the boot");
    ok &= AppCheck(kApp, gTest->BootNextThenOrder() == EFI_SUCCESS, "BootOrder booted past the failing option");
    ok &= AppCheck(kApp, gReadyToBootCount == 3, "ready-to-boot signalled once per launch");
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}

EFI_STATUS RunUsb() {
    const UINT16 kStick = 0x2005;
    // Any vendor, product, class, sub-class and protocol.
    const UINT8 anyUsb[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Path usb;
    usb.Node(3, 0x0F, anyUsb, sizeof(anyUsb)).End();
    bool ok = AppCheck(kApp, WriteOption(kStick, u"USB stick", usb, "usb"), "option written");
    ok &= AppCheck(kApp, gTest->EnumerateLoadOptions() == EFI_SUCCESS, "enumerated");
    ok &= AppCheck(kApp, gTest->LaunchBootOptionByNumber(kStick) == EFI_SUCCESS, "USB class path booted the stick");
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}

// A POST-screen override that shows the POST manager's message boxes as one console line,
// "BOX: <title>: <message>", and answers at once (no one presses a key in the test).
EFI_STATUS EFIAPI AcceptSharedData(UINT32, BOOLEAN, VOID*, VOID*) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI AcceptInitialize(EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI PrintMessageBox(CHAR16* title, CHAR16* message, CHAR16*, UINT32, UINT8, UINT16*, UINT16, POST_MSGBOX_KEY*,
                                  UINT16, UINT8* outButton, POST_MSGBOX_KEY*) {
    const CHAR16* const parts[] = {u"BOX: ", title ? title : u"", u": ", message ? message : u"", u"\r\n"};
    for (const CHAR16* part : parts)
        (void)gST->ConOut->OutputString(gST->ConOut, part);
    if (outButton)
        *outButton = 0;
    return EFI_SUCCESS;
}
POST_SCREEN_OVERRIDE_PROTOCOL gBoxOverride = {};

// What an operating system can write as a Boot#### under Secure Boot and the firmware's
// verification never sees: the firmware's own shell, named by its file in the firmware
// volume that holds it (such images pass by policy), and a legacy (BBS) option. Both are
// refused with the violation box.
bool RunSecureFirmwareVolumeAndLegacy() {
    constexpr EFI_GUID kShellFile = {0x7c04a583, 0x9e3e, 0x4f1c, {0xad, 0x65, 0xe0, 0x52, 0x68, 0xd0, 0xb4, 0xd1}};
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    (void)gBS->LocateHandleBuffer(ByProtocol, &kFirmwareVolume2ProtocolGuid, nullptr, &count, &handles);
    Path shell;
    for (UINTN i = 0; i < count && !shell.Size; i++) {
        EFI_FIRMWARE_VOLUME2_PROTOCOL* volume = nullptr;
        EFI_DEVICE_PATH_PROTOCOL* volumePath = nullptr;
        UINTN size = 0;
        EFI_FV_FILETYPE type = 0;
        EFI_FV_FILE_ATTRIBUTES attributes = 0;
        UINT32 authentication = 0;
        if (IsError(gBS->HandleProtocol(handles[i], &kFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID**>(&volume))) ||
            IsError(gBS->HandleProtocol(handles[i], &kDevicePathProtocolGuid, reinterpret_cast<VOID**>(&volumePath))) ||
            IsError(volume->ReadFile(volume, &kShellFile, nullptr, &size, &type, &attributes, &authentication)))
            continue;
        const UINTN volumeSize = MeasureDevicePath(volumePath) - kDevicePathNodeHeaderSize;
        if (volumeSize + 20 + 4 > sizeof(shell.Bytes))
            continue;
        MoveBytes(shell.Bytes, volumePath, volumeSize);
        shell.Size = volumeSize;
        shell.Node(4, 6, &kShellFile, sizeof(kShellFile)).End();
    }
    if (handles)
        (void)gBS->FreePool(handles);
    bool ok = AppCheck(kApp, shell.Size != 0, "the firmware's shell found in a firmware volume");
    const UINT8 bbs[] = {2, 0, 0, 0, 0};  // hard disk, no flags, empty description
    Path legacy;
    legacy.Node(5, 1, bbs, sizeof(bbs)).End();
    const UINT16 kShell = 0x2008, kLegacy = 0x2009;
    ok &= AppCheck(kApp, WriteOption(kShell, u"Shell", shell, "shell") && WriteOption(kLegacy, u"Legacy", legacy, "legacy"),
                   "shell and legacy options written");
    ok &= AppCheck(kApp, gTest->EnumerateLoadOptions() == EFI_SUCCESS, "enumerated again");
    ok &= AppCheck(kApp, gTest->LaunchBootOptionByNumber(kShell) == EFI_SECURITY_VIOLATION,
                   "the firmware's shell named by a Boot#### refused");
    ok &= AppCheck(kApp, gTest->LaunchBootOptionByNumber(kLegacy) == EFI_SECURITY_VIOLATION, "the legacy option refused");
    return ok;
}

// withOverride: the boxes go to the override above; without it the POST manager draws them
// in text mode and waits for a key, which the harness sends once the box is on the console.
EFI_STATUS RunSecure(bool withOverride) {
    gBoxOverride.SetSharedData = AcceptSharedData;
    gBoxOverride.Initialize = AcceptInitialize;
    gBoxOverride.MessageBoxEx = PrintMessageBox;
    EFI_HANDLE overrideHandle = nullptr;
    if (withOverride)
        (void)gBS->InstallMultipleProtocolInterfaces(&overrideHandle, &kPostScreenOverrideProtocolGuid, &gBoxOverride, nullptr);
    const UINT16 kUnsigned = 0x2006, kPartition = 0x2007;
    Path unsignedFile;
    unsignedFile.Partition().File(u"\\EFI\\TEST\\UNSIGNED.EFI").End();
    Path partition;
    partition.Partition().End();
    bool ok = AppCheck(kApp, WriteOption(kUnsigned, u"Unsigned", unsignedFile, "unsigned") &&
                                 WriteOption(kPartition, u"Partition", partition, "fallback"),
                       "options written");
    const UINT16 order[] = {kUnsigned, kPartition};
    ok &= AppCheck(kApp, WriteNumbers(u"BootOrder", order, 2), "order written");
    ok &= AppCheck(kApp, gTest->EnumerateLoadOptions() == EFI_SUCCESS, "enumerated");
    ok &= AppCheck(kApp, gTest->BootNextThenOrder() == EFI_SUCCESS, "the partition's signed default file booted");
    // In text mode each refusal waits for a key: the text run stops after the first box.
    if (withOverride) {
        ok &= RunSecureFirmwareVolumeAndLegacy();
        (void)gBS->UninstallMultipleProtocolInterfaces(overrideHandle, &kPostScreenOverrideProtocolGuid, &gBoxOverride, nullptr);
    }
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}

bool NameIs(UINTN index, const CHAR16* expected) {
    CHAR16 name[64];
    return gTest->GetBootNowEntryName(index, name, 64) == EFI_SUCCESS && StringsEqual(name, expected);
}

// The index of the first boot-now entry of option `number`'s group: the entries count one
// per UEFI option and one per legacy device, in enumeration order; found by name.
EFI_STATUS RunLegacy(EFI_HANDLE imageHandle) {
    EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
    EFI_STATUS status = gBS->HandleProtocol(imageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&loaded));
    EFI_DEVICE_PATH_PROTOCOL* driverPath =
        IsError(status) ? nullptr : BuildFileDevicePath(loaded->DeviceHandle, u"\\board\\legacy_bios.efi");
    EFI_HANDLE driver = nullptr;
    status = driverPath ? gBS->LoadImage(FALSE, imageHandle, driverPath, nullptr, 0, &driver) : EFI_NOT_FOUND;
    if (!IsError(status))
        status = gBS->StartImage(driver, nullptr, nullptr);
    bool ok = AppCheck(kApp, !IsError(status), "stand-in legacy BIOS driver started");
    if (!ok)
        return EFI_ABORTED;
    ok &= AppCheck(kApp, gTest->EnumerateLoadOptions() == EFI_SUCCESS, "enumerated");
    // The groups in "BootOrder" order of the legacy options 0100-0105, each type's devices
    // in table order.
    static const UINT8 kGroups[] = {1, 0, 0, 0, 4, 0, 0, 0,                                 // FDD {0}
                                    2, 0, 0, 0, 10, 0, 1, 0, 2, 0, 3, 0, 10, 0,              // HDD {1, 2, 3, 10}
                                    3, 0, 0, 0, 6, 0, 4, 0, 5, 0,                            // CD {4, 5}
                                    5, 0, 0, 0, 6, 0, 6, 0, 7, 0,                            // USB {6, 7}
                                    6, 0, 0, 0, 4, 0, 8, 0,                                  // network {8}
                                    0x80, 0, 0, 0, 4, 0, 9, 0};                              // BEV {9}
    UINT8 groups[128];
    UINTN size = sizeof(groups);
    ok &= AppCheck(kApp,
                   !IsError(gRT->GetVariable(const_cast<CHAR16*>(u"LegacyDevOrder"), &kLegacyDevOrderGuid, nullptr, &size, groups)) &&
                       size == sizeof(kGroups) && CompareBytes(groups, kGroups, size) == 0,
                   "LegacyDevOrder holds the stand-in's groups");
    // Names: find each expected one among the boot-now entries.
    const CHAR16* const expected[] = {u"Unknown FDD", u"SATA Device 0 HDD  (1024MB)  ", u"SATA 1 HDD",
                                      u"Secondary Master CD/DVD ROM", u"USB 5 USB  (512MB)  ",
                                      u"Mac: 52:54:00:12:34:56 Embedded Network", u"Unknown BEV"};
    const UINT16 count = gTest->CountBootNowEntries();
    for (const CHAR16* name : expected) {
        bool found = false;
        for (UINTN i = 0; i < count && !found; i++)
            found = NameIs(i, name);
        CHAR8 ascii[64];
        CopyWideToAscii(ascii, sizeof(ascii), name);
        ok &= AppCheck(kApp, found, ascii);
    }
    ok &= AppCheck(kApp, gTest->LaunchBootOptionByNumber(0x0102) == EFI_SUCCESS, "CD-ROM option launched");
    UINT8 record[4 + 2 + 2 * 11] = {};
    size = sizeof(record);
    status = gRT->GetVariable(const_cast<CHAR16*>(u"LegacyBootRecord"), &kLegacyBootRecordGuid, nullptr, &size, record);
    const UINT16 type = ReadLittleEndian16(record + 4);
    auto priority = [&record](UINTN i) { return ReadLittleEndian16(record + 6 + 2 * i); };
    ok &= AppCheck(kApp, !IsError(status) && type == 3, "legacy BIOS booted the CD-ROM type");
    ok &= AppCheck(kApp, priority(4) == 0 && priority(5) == 1 && priority(1) == 0xFFFE && priority(6) == 0xFFFE,
                   "the group's devices came first, the others unprioritised");
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE*) {
    if (!AppCheck(kApp, !IsError(gBS->LocateProtocol(&kBootTestProtocolGuid, nullptr, reinterpret_cast<VOID**>(&gTest))),
                  "boot test protocol of the driver's test build"))
        return EFI_NOT_FOUND;
    EFI_EVENT ready = nullptr;
    (void)gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountReadyToBoot, nullptr, &kReadyToBootGroup, &ready);
    (void)gRT->SetVariable(const_cast<CHAR16*>(kReadyToBootCountName), &kBootScenarioGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           0, nullptr);
    ConnectAllControllers();
    DeleteFirmwareBootOptions();
    EFI_STATUS status = EFI_INVALID_PARAMETER;
    if (StringsEqual(kApp, "boot_gpt"))
        status = RunGpt();
    else if (StringsEqual(kApp, "boot_usb"))
        status = RunUsb();
    else if (StringsEqual(kApp, "boot_secure"))
        status = RunSecure(/*withOverride=*/true);
    else if (StringsEqual(kApp, "boot_secure_text"))
        status = RunSecure(/*withOverride=*/false);
    else if (StringsEqual(kApp, "boot_legacy"))
        status = RunLegacy(imageHandle);
    (void)gBS->CloseEvent(ready);
    return status;
}
