// The test application the boot options boot: it says where it came from (its load options
// as ASCII text) and with which access level the boot's password prompt left it (the
// volatile "SystemAccess"), and checks that the ready-to-boot event group was signalled
// before it started (the scenario app or the launcher counts the signals in a volatile
// variable). When the test named passwords ("PasswordsToFind", below) it looks through every
// variable, volatile ones too, for any of them as text. Then it returns, or, when its options
// end in '!', powers the machine off: a boot manager that goes on after a returning
// application never gives the launcher back. Options ending in "os!" make it act as an
// operating system would: it leaves the boot services and then, through the runtime
// services alone, tries to delete or replace the password record, plants a spare record,
// and writes "BootFlow" and "TPMBootFlow", printing each status on the serial port
// ("OS: ...") before it powers off. Options ending in "hold!" leave the boot services and
// stay, so that a test can read the memory an operating system gets. Every RAM disk the
// firmware's RAM disk driver made (a block device whose path holds a RAM-disk node) is
// listed with its size and the memory type of its pages ("ram disk: ...").
#include "boot_scenario_shared.h"
#include "platform/lib/globals.h"
#include "platform/lib/io_ports.h"
#include "platform/lib/print.h"
#include "qemu_app.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/loaded_image.h"

namespace {

// The passwords a test looks for: ASCII words, each ended by a NUL, in a volatile variable of
// the boot scenarios' GUID that the launcher wrote. The search skips that one variable.
constexpr const CHAR16* kPasswordsToFindName = u"PasswordsToFind";

UINT8 LowerAscii(UINT8 c) { return c >= 'A' && c <= 'Z' ? UINT8(c - 'A' + 'a') : c; }

// `word` in `data`, ignoring ASCII case, as 8-bit text (stride 1) or as UCS-2 (stride 2).
bool HoldsWord(const UINT8* data, UINTN size, const char* word, UINTN length, UINTN stride) {
    if (length == 0 || length * stride > size)
        return false;
    for (UINTN at = 0; at + length * stride <= size; at++) {
        UINTN i = 0;
        for (; i < length; i++) {
            const UINT8* unit = data + at + i * stride;
            if (LowerAscii(unit[0]) != LowerAscii(UINT8(word[i])) || (stride == 2 && unit[1] != 0))
                break;
        }
        if (i == length)
            return true;
    }
    return false;
}

bool IsWordsVariable(const CHAR16* name, const EFI_GUID& vendor) {
    if (!(vendor == kBootScenarioGuid))
        return false;
    UINTN i = 0;
    for (; name[i] && kPasswordsToFindName[i]; i++)
        if (name[i] != kPasswordsToFindName[i])
            return false;
    return name[i] == kPasswordsToFindName[i];
}

VOID ScanVariablesForPasswords() {
    char words[256] = {};
    UINTN wordsSize = sizeof(words) - 1;
    if (IsError(gRT->GetVariable(const_cast<CHAR16*>(kPasswordsToFindName), &kBootScenarioGuid, nullptr, &wordsSize,
                                 words)))
        return;
    CHAR16 name[512] = {};
    EFI_GUID vendor = {};
    UINTN variables = 0;
    bool clean = true;
    for (;;) {
        UINTN nameSize = sizeof(name);
        const EFI_STATUS walk = gRT->GetNextVariableName(&nameSize, name, &vendor);
        if (walk == EFI_NOT_FOUND)
            break;
        if (IsError(walk)) {
            clean = AppCheck("bootee", false, "every variable name read");
            break;
        }
        if (IsWordsVariable(name, vendor))
            continue;
        UINTN size = 0;
        if (gRT->GetVariable(name, &vendor, nullptr, &size, nullptr) != EFI_BUFFER_TOO_SMALL)
            continue;
        UINT8* data = nullptr;
        if (IsError(gBS->AllocatePool(EfiBootServicesData, size, reinterpret_cast<VOID**>(&data))))
            continue;
        if (!IsError(gRT->GetVariable(name, &vendor, nullptr, &size, data))) {
            variables++;
            for (UINTN start = 0; start < wordsSize && words[start];) {
                UINTN length = 0;
                while (start + length < wordsSize && words[start + length])
                    length++;
                if (HoldsWord(data, size, words + start, length, 1) || HoldsWord(data, size, words + start, length, 2)) {
                    CHAR8 line[96];
                    FormatString(line, sizeof(line), "FAIL variable %s holds a password as text", name);
                    AppLog("bootee", line);
                    clean = false;
                }
                start += length + 1;
            }
        }
        (void)gBS->FreePool(data);
    }
    CHAR8 line[80];
    FormatString(line, sizeof(line), "no variable holds a password as text (%d read)", UINT32(variables));
    AppCheck("bootee", clean && variables > 0, line);
}

// After ExitBootServices only the serial port's registers are left to print with.
VOID SerialWrite(const char* text) {
    constexpr UINT16 kCom1 = 0x3F8;
    for (; *text; text++) {
        for (int wait = 0; wait < 100000 && !(IoRead8(kCom1 + 5) & 0x20); wait++)
            ;
        IoWrite8(kCom1, UINT8(*text));
    }
}

VOID ReportRuntimeWrite(const char* what, EFI_STATUS status) {
    CHAR8 line[96];
    FormatString(line, sizeof(line), "OS: %a %r\r\n", what, status);
    SerialWrite(line);
}

// Takes the machine over as an operating system's loader does.
VOID LeaveBootServices(EFI_HANDLE imageHandle) {
    UINTN mapSize = 0, mapKey = 0, descriptorSize = 0;
    UINT32 descriptorVersion = 0;
    UINT8* map = nullptr;
    for (int attempt = 0; attempt < 8; attempt++) {
        (void)gBS->GetMemoryMap(&mapSize, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map), &mapKey, &descriptorSize,
                                &descriptorVersion);
        mapSize += 4096;
        if (map)
            (void)gBS->FreePool(map);
        map = nullptr;
        if (IsError(gBS->AllocatePool(EfiLoaderData, mapSize, reinterpret_cast<VOID**>(&map))))
            break;
        if (!IsError(gBS->GetMemoryMap(&mapSize, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map), &mapKey,
                                       &descriptorSize, &descriptorVersion)) &&
            !IsError(gBS->ExitBootServices(imageHandle, mapKey)))
            break;
    }
    SerialWrite("OS: boot services left\r\n");
}

// An operating system that has started and stays: the test looks through its memory.
[[noreturn]] VOID HoldAsOperatingSystem(EFI_HANDLE imageHandle) {
    LeaveBootServices(imageHandle);
    SerialWrite("OS: holding\r\n");
    for (;;)
        __asm__ volatile("pause");
}

// What any operating system may do with the runtime services once it owns the machine.
[[noreturn]] VOID ActAsOperatingSystem(EFI_HANDLE imageHandle) {
    EFI_RUNTIME_SERVICES* runtime = gRT;
    LeaveBootServices(imageHandle);
    constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    EFI_GUID record = {0xa677b49d, 0xf229, 0x45dd, {0x95, 0x96, 0x72, 0x9d, 0xab, 0x51, 0x27, 0x7f}};
    EFI_GUID bootFlow = {0xef152fb4, 0x7b2f, 0x427d, {0xbd, 0xb4, 0x7e, 0x0a, 0x05, 0x82, 0x6e, 0x64}};
    EFI_GUID tpmBootFlow = {0xb6460a49, 0x0ac1, 0x484f, {0xae, 0x58, 0xf1, 0x6e, 0xb2, 0x39, 0xdb, 0x3d}};
    UINT8 plain[81] = {};
    for (UINTN i = 0; i < 4; i++) {
        plain[2 * i] = UINT8("OPEN"[i]);           // the user slot as old plain text
        plain[40 + 2 * i] = UINT8("OPEN"[i]);      // and the administrator's
    }
    ReportRuntimeWrite("record delete",
                       runtime->SetVariable(const_cast<CHAR16*>(u"VXAKVLSetup"), &record, 0, 0, nullptr));
    ReportRuntimeWrite("record plant",
                       runtime->SetVariable(const_cast<CHAR16*>(u"VXAKVLSetup"), &record, kNvBsRt, sizeof(plain), plain));
    ReportRuntimeWrite("spare plant", runtime->SetVariable(const_cast<CHAR16*>(u"VXAKVLSetupSpare"), &record, kNvBsRt,
                                                           sizeof(plain), plain));
    UINT32 setupFlow = 1, fastFlow = 7;
    ReportRuntimeWrite("BootFlow 1", runtime->SetVariable(const_cast<CHAR16*>(u"BootFlow"), &bootFlow, kNvBsRt,
                                                          sizeof(setupFlow), &setupFlow));
    ReportRuntimeWrite("TPMBootFlow 7", runtime->SetVariable(const_cast<CHAR16*>(u"TPMBootFlow"), &tpmBootFlow,
                                                             kNvBsRt, sizeof(fastFlow), &fastFlow));
    SerialWrite("OS: powering off\r\n");
    runtime->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    for (;;)
        ;
}

// The memory type of the page at `address`, from the memory map; -1 when it is in none.
INT32 MemoryTypeAt(UINT64 address) {
    UINTN size = 0, key = 0, descriptorSize = 0;
    UINT32 version = 0;
    (void)gBS->GetMemoryMap(&size, nullptr, &key, &descriptorSize, &version);
    size += 8 * sizeof(EFI_MEMORY_DESCRIPTOR);
    VOID* map = nullptr;
    if (descriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR) || IsError(gBS->AllocatePool(EfiBootServicesData, size, &map)))
        return -1;
    INT32 type = -1;
    if (!IsError(gBS->GetMemoryMap(&size, static_cast<EFI_MEMORY_DESCRIPTOR*>(map), &key, &descriptorSize, &version)))
        for (UINTN at = 0; at + descriptorSize <= size; at += descriptorSize) {
            const auto* d = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR*>(static_cast<UINT8*>(map) + at);
            if (address >= d->PhysicalStart && address - d->PhysicalStart < d->NumberOfPages * 4096)
                type = INT32(d->Type);
        }
    gBS->FreePool(map);
    return type;
}

// A RAM-disk node (media type 4, subtype 9): its start and end address, then its disk type.
VOID ReportRamDisks() {
    constexpr UINT8 kRamDiskSubtype = 9;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&kBlockIoProtocolGuid), nullptr, &count,
                                        &handles)))
        return;
    for (UINTN i = 0; i < count; i++) {
        const UINT8* node = nullptr;
        if (IsError(gBS->HandleProtocol(handles[i], const_cast<EFI_GUID*>(&kDevicePathProtocolGuid),
                                        reinterpret_cast<VOID**>(const_cast<UINT8**>(&node)))))
            continue;
        for (UINTN steps = 0; node && node[0] != END_DEVICE_PATH_TYPE && steps < 64; steps++) {
            const UINT16 length = UINT16(node[2] | node[3] << 8);
            if (length < 4)
                break;
            if (node[0] == MEDIA_DEVICE_PATH && node[1] == kRamDiskSubtype && length >= 20) {
                UINT64 start = 0, end = 0;
                for (UINTN b = 0; b < 8; b++) {
                    start |= UINT64(node[4 + b]) << (8 * b);
                    end |= UINT64(node[12 + b]) << (8 * b);
                }
                CHAR8 line[96];
                FormatString(line, sizeof(line), "ram disk: size 0x%lx memory type %d", end - start + 1,
                             MemoryTypeAt(start));
                AppLog("bootee", line);
            }
            node += length;
        }
    }
    gBS->FreePool(handles);
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE*) {
    EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
    char options[64] = "none";
    if (!IsError(gBS->HandleProtocol(imageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&loaded))) &&
        loaded->LoadOptions && loaded->LoadOptionsSize) {
        UINTN n = 0;
        for (; n < loaded->LoadOptionsSize && n + 1 < sizeof(options); n++)
            options[n] = static_cast<const char*>(loaded->LoadOptions)[n];
        options[n] = 0;
    }
    char line[96] = "started with options ";
    UINTN at = 0;
    while (line[at])
        at++;
    for (UINTN i = 0; options[i] && at + 1 < sizeof(line); i++)
        line[at++] = options[i];
    line[at] = 0;
    AppLog("bootee", line);
    UINT32 signals = 0;
    UINTN size = sizeof(signals);
    const bool seen = !IsError(gRT->GetVariable(const_cast<CHAR16*>(kReadyToBootCountName), &kBootScenarioGuid, nullptr,
                                                &size, &signals)) &&
                      signals > 0;
    AppCheck("bootee", seen, "ready-to-boot signalled before the start");

    constexpr EFI_GUID kSystemAccessGuid = {0xe770bb69, 0xbcb4, 0x4d04, {0x9e, 0x97, 0x23, 0xff, 0x94, 0x56, 0xfe, 0xac}};
    UINT8 access = 0;
    UINT32 attributes = 0;
    size = sizeof(access);
    const EFI_STATUS read =
        gRT->GetVariable(const_cast<CHAR16*>(u"SystemAccess"), &kSystemAccessGuid, &attributes, &size, &access);
    CHAR8 accessLine[64] = "SystemAccess absent";
    if (!IsError(read))
        FormatString(accessLine, sizeof(accessLine), "SystemAccess %d size %d attributes %d", UINT32(access),
                     UINT32(size), attributes);
    AppLog("bootee", accessLine);
    ScanVariablesForPasswords();
    ReportRamDisks();

    UINTN length = 0;
    while (options[length])
        length++;
    if (length >= 3 && options[length - 3] == 'o' && options[length - 2] == 's' && options[length - 1] == '!')
        ActAsOperatingSystem(imageHandle);
    if (length >= 5 && options[length - 5] == 'h' && options[length - 4] == 'o' && options[length - 3] == 'l' &&
        options[length - 2] == 'd' && options[length - 1] == '!')
        HoldAsOperatingSystem(imageHandle);
    if (length && options[length - 1] == '!') {
        AppLog("bootee", "powering off");
        gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    }
    return EFI_SUCCESS;
}
