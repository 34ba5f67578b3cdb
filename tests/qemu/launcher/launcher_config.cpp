// The test launcher's configuration: \launcher.cfg read into gConfig, and the boot-variable
// directives carried out.
//
// \launcher.cfg, one directive a line ('#' starts a comment):
//   volume \path.fv     a volume to process (default: \setup.fv alone)
//   app \path.efi       an application to run after the driver, in order, before slot 0
//   post-manager off    do not call the POST manager's slot 0
//   wait-key            wait for a key before powering off (interactive runs)
//   quiet-boot N        before the volumes: "VXAKVLSetup" with its quiet-boot byte N (0 text
//                       screen, 1 logo, 2 native logo with the boot-graphics table), as a
//                       board's NVRAM would hold it
//   boot-timing N       N rounds of each boot path to the timing app (boot_timing.h)
//   boot-timing order   the road reaches the timing app as the first "BootOrder" entry
//                       rather than through "BootNext"
// The boot variables, written before the volumes (as a board's NVRAM holds them before its
// drivers load), in order (numbers are four hex digits):
//   boot-option NNNN \path.efi DESCRIPTION [| TEXT]
//                       an active Boot#### for a file on the launcher's disk; TEXT, when
//                       given, is its optional data as UCS-2 with a terminating NUL
//   boot-disks NNNN     an active Boot#### for \EFI\BOOT\BOOTX64.EFI on every file system
//                       that is not on the launcher's disk, NNNN upward ("Disk image"),
//                       each appended to "BootOrder"
//   boot-order NNNN ... "BootOrder", exactly these numbers
//   boot-next NNNN      "BootNext"
//   key-option NNNN BOOT SCAN CHAR
//                       Key#### for Boot#### BOOT (which must be written already): one key
//                       of scan code SCAN and character CHAR (hex), no shift state
//   other-boot-options off
//                       after the others: every boot-category Boot#### they did not write
//                       is made inactive (OVMF's shell and disk options); applications
//                       (OVMF's front page) stay active, as the boot manager skips them
//   variable NAME GUID ATTRIBUTES HEX
//                       any variable: GUID as 8-4-4-4-12 hex or "global", attributes hex,
//                       the data as hex bytes (none deletes it)
//   clear-boot-options  before the volumes: every Boot#### and "BootOrder" deleted, so the
//                       boot manager meets only what the test writes (OVMF's own boot
//                       phase, which ran before us, made its options and its order)
//   connect-all         before slot 0: every controller connected, as a board's boot-device
//                       selection does before its boot manager runs (OVMF connects only the
//                       devices QEMU's boot order names)
#include "launcher.h"

namespace launcher {

// ---- Configuration ---------------------------------------------------------------------

bool StartsWith(const char* line, UINTN length, const char* word) {
    UINTN i = 0;
    for (; word[i]; i++)
        if (i >= length || line[i] != word[i])
            return false;
    return i == length || line[i] == ' ' || line[i] == '\t';
}

// Copies the argument after a directive word; false when it is missing or too long.
bool TakeArgument(const char* line, UINTN length, UINTN skip, CHAR16* out) {
    while (skip < length && (line[skip] == ' ' || line[skip] == '\t'))
        skip++;
    if (skip >= length || length - skip >= kMaxPath)
        return false;
    UINTN n = 0;
    for (; skip < length; skip++)
        out[n++] = line[skip] == '/' ? u'\\' : CHAR16(UINT8(line[skip]));
    out[n] = 0;
    return true;
}

void ParseLine(const char* line, UINTN length, UINTN number) {
    while (length && (line[length - 1] == ' ' || line[length - 1] == '\t' || line[length - 1] == '\r'))
        length--;
    while (length && (*line == ' ' || *line == '\t')) {
        line++;
        length--;
    }
    if (length == 0 || line[0] == '#')
        return;
    bool ok = false;
    if (StartsWith(line, length, "volume")) {
        ok = gConfig.volumeCount < kMaxEntries && TakeArgument(line, length, 6, gConfig.volumes[gConfig.volumeCount]);
        gConfig.volumeCount += ok;
    } else if (StartsWith(line, length, "app")) {
        ok = gConfig.appCount < kMaxEntries && TakeArgument(line, length, 3, gConfig.apps[gConfig.appCount]);
        gConfig.appCount += ok;
    } else if (length == 16 && CompareBytes(line, "post-manager off", 16) == 0) {
        gConfig.callPostManager = false;
        ok = true;
    } else if (length == 22 && CompareBytes(line, "other-boot-options off", 22) == 0) {
        gConfig.otherBootOptionsOff = true;
        ok = true;
    } else if (length == 8 && CompareBytes(line, "wait-key", 8) == 0) {
        gConfig.waitKey = true;
        ok = true;
    } else if (length == 18 && CompareBytes(line, "clear-boot-options", 18) == 0) {
        gConfig.clearBootOptions = true;
        ok = true;
    } else if (length == 11 && CompareBytes(line, "connect-all", 11) == 0) {
        gConfig.connectAll = true;
        ok = true;
    } else if (length == 12 && CompareBytes(line, "quiet-boot ", 11) == 0 && line[11] >= '0' && line[11] <= '9') {
        gConfig.quietBoot = line[11] - '0';
        ok = true;
    } else if (StartsWith(line, length, "boot-option") || StartsWith(line, length, "boot-disks") ||
               StartsWith(line, length, "boot-order") || StartsWith(line, length, "boot-next") ||
               StartsWith(line, length, "key-option") || StartsWith(line, length, "variable")) {
        ok = gConfig.bootLineCount < kMaxEntries && length < kMaxLine;
        if (ok) {
            MoveBytes(gConfig.bootLines[gConfig.bootLineCount], line, length);
            gConfig.bootLines[gConfig.bootLineCount][length] = 0;
            gConfig.bootLineNumbers[gConfig.bootLineCount++] = number;
        }
    } else if (length == 17 && CompareBytes(line, "boot-timing order", 17) == 0) {
        gConfig.bootTimingByOrder = true;
        ok = true;
    } else if (StartsWith(line, length, "boot-timing") && length > 12 && length <= 15) {
        UINT32 rounds = 0;
        ok = true;
        for (UINTN i = 12; i < length; i++) {
            ok &= line[i] >= '0' && line[i] <= '9';
            rounds = rounds * 10 + UINT32(line[i] - '0');
        }
        ok &= rounds > 0;
        if (ok)
            gConfig.bootTimingRounds = rounds;
    }
    if (!ok)
        PrintLineStatus("launcher.cfg line not understood: ", nullptr, "", number);
}

// The password variable's quiet-boot byte, written before our driver loads.
void ReadConfig() {
    gConfig.callPostManager = true;
    gConfig.quietBoot = -1;
    PageBuffer buffer;
    if (!IsError(ReadFileToPages(u"\\launcher.cfg", kPageSize, &buffer))) {
        const char* text = static_cast<const char*>(buffer.data);
        UINTN start = 0, number = 1;
        for (UINTN i = 0; i <= buffer.size; i++) {
            if (i == buffer.size || text[i] == '\n') {
                ParseLine(text + start, i - start, number++);
                start = i + 1;
            }
        }
        FreePageBuffer(buffer);
    }
    if (gConfig.volumeCount == 0) {
        MoveBytes(gConfig.volumes[0], u"\\setup.fv", sizeof(u"\\setup.fv"));
        gConfig.volumeCount = 1;
    }
}

// ---- Boot variables ----------------------------------------------------------------------

// The next blank-separated word of `line` from *at on; false at the end.
bool NextWord(const char* line, UINTN* at, const char** outWord, UINTN* outLength) {
    while (line[*at] == ' ' || line[*at] == '\t')
        (*at)++;
    if (!line[*at])
        return false;
    *outWord = line + *at;
    UINTN n = 0;
    while (line[*at + n] && line[*at + n] != ' ' && line[*at + n] != '\t')
        n++;
    *outLength = n;
    *at += n;
    return true;
}

bool ParseHex(const char* word, UINTN length, UINT64* out) {
    if (length == 0 || length > 16)
        return false;
    UINT64 value = 0;
    for (UINTN i = 0; i < length; i++) {
        int digit = HexDigitValue(word[i]);
        if (digit < 0)
            return false;
        value = value << 4 | UINT64(digit);
    }
    *out = value;
    return true;
}

bool NextHex(const char* line, UINTN* at, UINT64* out) {
    const char* word = nullptr;
    UINTN length = 0;
    return NextWord(line, at, &word, &length) && ParseHex(word, length, out);
}

bool ParseGuid(const char* word, UINTN length, EFI_GUID* out) {
    if (length == 6 && CompareBytes(word, "global", 6) == 0) {
        *out = kGlobalVariableGuid;
        return true;
    }
    UINT64 a = 0, b = 0, c = 0, d = 0, e = 0;
    if (length != 36 || word[8] != '-' || word[13] != '-' || word[18] != '-' || word[23] != '-' ||
        !ParseHex(word, 8, &a) || !ParseHex(word + 9, 4, &b) || !ParseHex(word + 14, 4, &c) ||
        !ParseHex(word + 19, 4, &d) || !ParseHex(word + 24, 12, &e))
        return false;
    out->Data1 = UINT32(a);
    out->Data2 = UINT16(b);
    out->Data3 = UINT16(c);
    out->Data4[0] = UINT8(d >> 8);
    out->Data4[1] = UINT8(d);
    for (int i = 0; i < 6; i++)
        out->Data4[2 + i] = UINT8(e >> (40 - 8 * i));
    return true;
}

// "Boot" or "Key" and the number as four upper-case hex digits.
void OptionName(const CHAR16* prefix, UINT16 number, CHAR16 out[9]) {
    UINTN n = 0;
    for (; prefix[n] && n < 4; n++)
        out[n] = prefix[n];
    for (int i = 0; i < 4; i++)
        out[n++] = u"0123456789ABCDEF"[(number >> (12 - 4 * i)) & 15];
    out[n] = 0;
}

constexpr UINTN kMaxWrittenOptions = 64;
UINT16 gWrittenOptions[kMaxWrittenOptions];
UINTN gWrittenOptionCount;

// EFI_LOAD_OPTION: attributes, path length, description, path, optional data.
EFI_STATUS WriteBootOption(UINT16 number, const char* description, UINTN descriptionLength,
                           const EFI_DEVICE_PATH_PROTOCOL* path, const char* text, UINTN textLength) {
    const UINTN pathSize = DevicePathSize(path);
    const UINTN optionalSize = text ? (textLength + 1) * sizeof(CHAR16) : 0;
    const UINTN size = 6 + (descriptionLength + 1) * sizeof(CHAR16) + pathSize + optionalSize;
    if (pathSize == 0 || pathSize > 0xFFFF)
        return EFI_INVALID_PARAMETER;
    auto* option = static_cast<UINT8*>(AllocateZeroedBuffer(size));
    if (!option)
        return EFI_OUT_OF_RESOURCES;
    const UINT32 active = 1;
    MoveBytes(option, &active, 4);
    const UINT16 pathLength = UINT16(pathSize);
    MoveBytes(option + 4, &pathLength, 2);
    UINT8* at = option + 6;
    for (UINTN i = 0; i <= descriptionLength; i++, at += 2) {
        const CHAR16 c = i < descriptionLength ? CHAR16(UINT8(description[i])) : 0;
        MoveBytes(at, &c, 2);
    }
    MoveBytes(at, path, pathSize);
    at += pathSize;
    for (UINTN i = 0; text && i <= textLength; i++, at += 2) {
        const CHAR16 c = i < textLength ? CHAR16(UINT8(text[i])) : 0;
        MoveBytes(at, &c, 2);
    }
    CHAR16 name[9];
    OptionName(u"Boot", number, name);
    EFI_STATUS status = gRT->SetVariable(name, &kGlobalVariableGuid, kNvBsRt, size, option);
    FreeBuffer(option);
    if (!IsError(status) && gWrittenOptionCount < kMaxWrittenOptions)
        gWrittenOptions[gWrittenOptionCount++] = number;
    return status;
}

// other-boot-options off: every boot-category Boot#### this file did not write loses its
// active bit, so the road boots only what the test chose, never OVMF's shell or the
// launcher's own disk. Application options (OVMF's front page) stay active: a boot manager
// leaves them out of the boot, and the tests check that the road does.
// The numbers of every Boot#### in the store, up to kMaxWrittenOptions. The names come first:
// a write in the middle of a name walk may end it.
UINTN StoredBootOptionNumbers(UINT16* numbers) {
    UINTN count = 0;
    CHAR16 name[64] = {};
    for (;;) {
        EFI_GUID vendor;
        UINTN nameSize = sizeof(name);
        if (IsError(gRT->GetNextVariableName(&nameSize, name, &vendor)))
            break;
        if (!(vendor == kGlobalVariableGuid) || Length16(name) != 8 || CompareBytes(name, u"Boot", 8) != 0)
            continue;
        UINT64 number = 0;
        char digits[4];
        for (int i = 0; i < 4; i++)
            digits[i] = name[4 + i] < 0x80 ? char(name[4 + i]) : 'x';
        if (ParseHex(digits, 4, &number) && count < kMaxWrittenOptions)
            numbers[count++] = UINT16(number);
    }
    return count;
}

// clear-boot-options: every Boot#### and "BootOrder" deleted, before anything is written.
void ClearBootOptions() {
    if (!gConfig.clearBootOptions)
        return;
    UINT16 numbers[kMaxWrittenOptions];
    const UINTN count = StoredBootOptionNumbers(numbers);
    for (UINTN n = 0; n < count; n++) {
        CHAR16 name[9];
        OptionName(u"Boot", numbers[n], name);
        (void)gRT->SetVariable(name, &kGlobalVariableGuid, kNvBsRt, 0, nullptr);
    }
    (void)gRT->SetVariable(const_cast<CHAR16*>(u"BootOrder"), &kGlobalVariableGuid, kNvBsRt, 0, nullptr);
    PrintLineStatus("boot options cleared: ", nullptr, "", count);
}

void DeactivateOtherBootOptions() {
    UINT16 numbers[kMaxWrittenOptions];
    const UINTN count = StoredBootOptionNumbers(numbers);
    CHAR16 name[9];
    for (UINTN n = 0; n < count; n++) {
        const UINT16 number = numbers[n];
        OptionName(u"Boot", number, name);
        bool written = false;
        for (UINTN i = 0; i < gWrittenOptionCount; i++)
            written = written || gWrittenOptions[i] == number;
        UINT8 option[1024];
        UINTN size = sizeof(option);
        UINT32 attributes = 0;
        if (written || IsError(gRT->GetVariable(name, &kGlobalVariableGuid, &attributes, &size, option)) || size < 4 ||
            !(option[0] & 1))
            continue;
        if (option[1] & 0x1F) {  // bits 8-12: the category, not boot
            PrintAscii("LAUNCHER: kept active (application): ");
            Print(name);
            PrintAscii("\r\n");
            continue;
        }
        option[0] &= ~UINT8(1);
        (void)gRT->SetVariable(name, &kGlobalVariableGuid, attributes, size, option);
        PrintAscii("LAUNCHER: made inactive: ");
        Print(name);
        PrintAscii("\r\n");
    }
}

UINT16 gBootOrder[kMaxEntries * 4];
UINTN gBootOrderCount;
bool gBootOrderSet;

EFI_STATUS WriteBootOrder() {
    gBootOrderSet = true;
    return gRT->SetVariable(const_cast<CHAR16*>(u"BootOrder"), &kGlobalVariableGuid, kNvBsRt,
                            gBootOrderCount * sizeof(UINT16), gBootOrder);
}

// boot-option NNNN \path.efi DESCRIPTION [| TEXT]
EFI_STATUS RunBootOptionLine(const char* line, UINTN at) {
    UINT64 number = 0;
    const char* path = nullptr;
    UINTN pathLength = 0;
    if (!NextHex(line, &at, &number) || number > 0xFFFF || !NextWord(line, &at, &path, &pathLength) ||
        pathLength >= kMaxPath)
        return EFI_INVALID_PARAMETER;
    while (line[at] == ' ' || line[at] == '\t')
        at++;
    const char* description = line + at;
    UINTN descriptionLength = 0;
    while (description[descriptionLength] && description[descriptionLength] != '|')
        descriptionLength++;
    const char* text = nullptr;
    UINTN textLength = 0;
    if (description[descriptionLength] == '|') {
        text = description + descriptionLength + 1;
        while (*text == ' ')
            text++;
        while (text[textLength])
            textLength++;
    }
    while (descriptionLength && description[descriptionLength - 1] == ' ')
        descriptionLength--;
    if (descriptionLength == 0)
        return EFI_INVALID_PARAMETER;
    CHAR16 file[kMaxPath];
    for (UINTN i = 0; i < pathLength; i++)
        file[i] = path[i] == '/' ? u'\\' : CHAR16(UINT8(path[i]));
    file[pathLength] = 0;
    EFI_DEVICE_PATH_PROTOCOL* full = FileDevicePath(file);
    if (!full)
        return EFI_NOT_FOUND;
    EFI_STATUS status = WriteBootOption(UINT16(number), description, descriptionLength, full, text, textLength);
    FreeBuffer(full);
    return status;
}

// boot-disks NNNN: every file system not on the launcher's disk.
EFI_STATUS RunBootDisksLine(const char* line, UINTN at) {
    UINT64 first = 0;
    if (!NextHex(line, &at, &first) || first > 0xFFFF)
        return EFI_INVALID_PARAMETER;
    EFI_DEVICE_PATH_PROTOCOL* own = nullptr;
    if (IsError(gBS->HandleProtocol(gDeviceHandle, &kDevicePathProtocolGuid, reinterpret_cast<VOID**>(&own))))
        return EFI_NOT_FOUND;
    // The launcher's disk is the device its file system's path runs through: a file system
    // whose path starts with the same disk nodes (before the partition) is on it too.
    UINTN ownPrefix = 0;
    for (const EFI_DEVICE_PATH_PROTOCOL* node = own;
         !(node->Type == END_DEVICE_PATH_TYPE) && !(node->Type == MEDIA_DEVICE_PATH && node->SubType == MEDIA_HARDDRIVE_DP);) {
        const UINTN length = NodeLength(node);
        if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL))
            return EFI_INVALID_PARAMETER;
        ownPrefix += length;
        node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<const UINT8*>(own) + ownPrefix);
    }
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    // OVMF connects only the devices QEMU names a boot index for: the other disks' drivers
    // have to be connected first.
    if (!IsError(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) {
        for (UINTN i = 0; i < count; i++)
            (void)gBS->ConnectController(handles[i], nullptr, nullptr, TRUE);
        (void)gBS->FreePool(handles);
    }
    RETURN_IF_ERROR(gBS->LocateHandleBuffer(ByProtocol, &kSimpleFileSystemProtocolGuid, nullptr, &count, &handles));
    UINT64 number = first;
    EFI_STATUS status = EFI_NOT_FOUND;
    for (UINTN i = 0; i < count && number <= 0xFFFF; i++) {
        EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
        if (handles[i] == gDeviceHandle ||
            IsError(gBS->HandleProtocol(handles[i], &kDevicePathProtocolGuid, reinterpret_cast<VOID**>(&path))))
            continue;
        const UINTN size = DevicePathSize(path);
        if (size >= ownPrefix && CompareBytes(path, own, ownPrefix) == 0)
            continue;
        EFI_DEVICE_PATH_PROTOCOL* full = FileDevicePath(u"\\EFI\\BOOT\\BOOTX64.EFI", handles[i]);
        if (!full)
            continue;
        status = WriteBootOption(UINT16(number), "Disk image", 10, full, nullptr, 0);
        FreeBuffer(full);
        if (IsError(status))
            break;
        CHAR16 name[9];
        OptionName(u"Boot", UINT16(number), name);
        PrintAscii("LAUNCHER: boot option for a disk image: ");
        Print(name);
        PrintAscii("\r\n");
        if (gBootOrderCount < sizeof(gBootOrder) / sizeof(gBootOrder[0]))
            gBootOrder[gBootOrderCount++] = UINT16(number);
        number++;
    }
    (void)gBS->FreePool(handles);
    if (IsError(status))
        return status;
    return WriteBootOrder();
}

// key-option NNNN BOOT SCAN CHAR
EFI_STATUS RunKeyOptionLine(const char* line, UINTN at) {
    UINT64 number = 0, boot = 0, scan = 0, character = 0;
    if (!NextHex(line, &at, &number) || !NextHex(line, &at, &boot) || !NextHex(line, &at, &scan) ||
        !NextHex(line, &at, &character) || number > 0xFFFF || boot > 0xFFFF)
        return EFI_INVALID_PARAMETER;
    CHAR16 name[9];
    OptionName(u"Boot", UINT16(boot), name);
    UINT8 option[1024];
    UINTN size = sizeof(option);
    RETURN_IF_ERROR(gRT->GetVariable(name, &kGlobalVariableGuid, nullptr, &size, option));
    UINT8 key[14] = {};
    const UINT32 keyData = 1u << 30;  // one key, no shift state
    UINT32 crc = 0;
    RETURN_IF_ERROR(gBS->CalculateCrc32(option, size, &crc));
    const UINT16 bootNumber = UINT16(boot), scanCode = UINT16(scan), unicode = UINT16(character);
    MoveBytes(key, &keyData, 4);
    MoveBytes(key + 4, &crc, 4);
    MoveBytes(key + 8, &bootNumber, 2);
    MoveBytes(key + 10, &scanCode, 2);
    MoveBytes(key + 12, &unicode, 2);
    OptionName(u"Key", UINT16(number), name);
    return gRT->SetVariable(name, &kGlobalVariableGuid, kNvBsRt, sizeof(key), key);
}

// variable NAME GUID ATTRIBUTES HEX
EFI_STATUS RunVariableLine(const char* line, UINTN at) {
    const char* nameWord = nullptr;
    const char* guidWord = nullptr;
    UINTN nameLength = 0, guidLength = 0;
    UINT64 attributes = 0;
    EFI_GUID guid;
    if (!NextWord(line, &at, &nameWord, &nameLength) || nameLength >= kMaxPath ||
        !NextWord(line, &at, &guidWord, &guidLength) || !ParseGuid(guidWord, guidLength, &guid) ||
        !NextHex(line, &at, &attributes))
        return EFI_INVALID_PARAMETER;
    CHAR16 name[kMaxPath];
    for (UINTN i = 0; i < nameLength; i++)
        name[i] = CHAR16(UINT8(nameWord[i]));
    name[nameLength] = 0;
    UINT8 data[kMaxLine / 2];
    UINTN size = 0;
    for (;;) {
        while (line[at] == ' ' || line[at] == '\t')
            at++;
        if (!line[at])
            break;
        const int high = HexDigitValue(line[at]), low = line[at + 1] ? HexDigitValue(line[at + 1]) : -1;
        if (high < 0 || low < 0 || size == sizeof(data))
            return EFI_INVALID_PARAMETER;
        data[size++] = UINT8(high << 4 | low);
        at += 2;
    }
    return gRT->SetVariable(name, &guid, UINT32(attributes), size, size ? data : nullptr);
}

void WriteBootVariables() {
    for (UINTN i = 0; i < gConfig.bootLineCount; i++) {
        const char* line = gConfig.bootLines[i];
        const char* word = nullptr;
        UINTN at = 0, length = 0;
        (void)NextWord(line, &at, &word, &length);
        EFI_STATUS status = EFI_INVALID_PARAMETER;
        if (length == 11 && CompareBytes(word, "boot-option", 11) == 0) {
            status = RunBootOptionLine(line, at);
        } else if (length == 10 && CompareBytes(word, "boot-disks", 10) == 0) {
            status = RunBootDisksLine(line, at);
        } else if (length == 10 && CompareBytes(word, "boot-order", 10) == 0) {
            gBootOrderCount = 0;
            UINT64 number = 0;
            status = EFI_SUCCESS;
            while (gBootOrderCount < sizeof(gBootOrder) / sizeof(gBootOrder[0]) && NextHex(line, &at, &number) &&
                   number <= 0xFFFF)
                gBootOrder[gBootOrderCount++] = UINT16(number);
            while (line[at] == ' ')
                at++;
            status = line[at] ? EFI_INVALID_PARAMETER : WriteBootOrder();
        } else if (length == 9 && CompareBytes(word, "boot-next", 9) == 0) {
            UINT64 number = 0;
            if (NextHex(line, &at, &number) && number <= 0xFFFF) {
                const UINT16 next = UINT16(number);
                status = gRT->SetVariable(const_cast<CHAR16*>(u"BootNext"), &kGlobalVariableGuid, kNvBsRt,
                                          sizeof(next), const_cast<UINT16*>(&next));
            }
        } else if (length == 10 && CompareBytes(word, "key-option", 10) == 0) {
            status = RunKeyOptionLine(line, at);
        } else if (length == 8 && CompareBytes(word, "variable", 8) == 0) {
            status = RunVariableLine(line, at);
        }
        if (IsError(status)) {
            PrintAscii("LAUNCHER: launcher.cfg line ");
            PrintHex(gConfig.bootLineNumbers[i]);
            PrintAscii(" failed: ");
            PrintHex(status);
            PrintAscii("\r\n");
        }
    }
    if (gConfig.otherBootOptionsOff)
        DeactivateOtherBootOptions();
    if (gConfig.bootLineCount)
        PrintLine("boot variables written");
}

}  // namespace launcher
