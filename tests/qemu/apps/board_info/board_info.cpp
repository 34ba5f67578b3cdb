// The system-information providers on OVMF: the storage port lines from the disk
// information of QEMU's disks, the processor name from the board's name service (the
// processor's own brand string), and the board sensor driver's readings moving over time.
// The providers run in this image over the board access layer's demo answers; the setup
// stores come from the driver's test build through its setup service.
#include "boot_test_protocol.h"
#include "gsetup/system_info/board_info.h"
#include "platform/board/demo_board_registers.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/processor.h"
#include "platform/lib/strings.h"
#include "qemu_app.h"
#include "system/setup_service_protocol.h"
#include "uefi/protocol/device_path_to_text.h"
#include "uefi/protocol/disk_info.h"

namespace {

constexpr const char* kApp = "board_info";

// A provider's text on one ASCII line: colour escapes dropped, line breaks as " | ".
VOID LogText(const char* label, const CHAR16* text) {
    CHAR16* plain = text ? StripEscapeSequences(text) : nullptr;
    CHAR8 line[200] = {};
    UINTN used = FormatString(line, sizeof(line), "%a: ", label);
    for (UINTN i = 0; plain && plain[i] && used + 4 < sizeof(line); i++) {
        if (plain[i] == u'\n') {
            line[used++] = ' ';
            line[used++] = '|';
            line[used++] = ' ';
        } else {
            line[used++] = plain[i] < 0x80 ? CHAR8(plain[i]) : '?';
        }
    }
    AppLog(kApp, line);
    FreePoolAndClear(&plain);
}

// What each disk-information handle is, for the log.
VOID LogDiskInfoHandles() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&kDiskInfoProtocolGuid), nullptr, &count, &handles)))
        return;
    EFI_DEVICE_PATH_TO_TEXT_PROTOCOL* toText = nullptr;
    (void)gBS->LocateProtocol(const_cast<EFI_GUID*>(&kDevicePathToTextProtocolGuid), nullptr, reinterpret_cast<VOID**>(&toText));
    for (UINTN i = 0; i < count; i++) {
        EFI_DISK_INFO_PROTOCOL* info = nullptr;
        EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
        (void)gBS->HandleProtocol(handles[i], const_cast<EFI_GUID*>(&kDiskInfoProtocolGuid), reinterpret_cast<VOID**>(&info));
        (void)gBS->HandleProtocol(handles[i], const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), reinterpret_cast<VOID**>(&path));
        CHAR16* text = toText && path ? toText->ConvertDevicePathToText(path, FALSE, FALSE) : nullptr;
        UINT32 channel = 0, device = 0;
        const EFI_STATUS which = info && info->WhichIde ? info->WhichIde(info, &channel, &device) : EFI_UNSUPPORTED;
        CHAR8 line[240];
        FormatString(line, sizeof(line), "disk info %g at %s: WhichIde %r (%u, %u)", info ? &info->Interface : nullptr,
                     text ? text : u"?", which, channel, device);
        AppLog(kApp, line);
        FreePoolAndClear(&text);
    }
    FreePoolAndClear(&handles);
}

// The processor's brand string as the processor gives it, leading blanks dropped.
VOID BrandString(CHAR16* out, UINTN capacity) {
    CHAR8 brand[49] = {};
    if (ReadCpuid(0x80000000).Eax >= 0x80000004) {
        for (UINT32 i = 0; i < 3; i++) {
            const CPUID_RESULT r = ReadCpuid(0x80000002 + i);
            const UINT32 words[4] = {r.Eax, r.Ebx, r.Ecx, r.Edx};
            for (UINT32 w = 0; w < 16; w++)
                brand[16 * i + w] = CHAR8(words[w / 4] >> (8 * (w % 4)));
        }
    }
    const CHAR8* start = brand;
    while (*start == ' ')
        start++;
    FormatString(out, capacity, u"%a", start);
}

// The boot manager has connected only what it boots from; setup runs where every
// controller is connected, so connect them all (the AHCI controller among them).
VOID ConnectEveryController() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles)))
        return;
    for (UINTN i = 0; i < count; i++)
        (void)gBS->ConnectController(handles[i], nullptr, nullptr, TRUE);  // most handles have no driver to start
    FreePoolAndClear(&handles);
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    BOOT_TEST_PROTOCOL* test = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kBootTestProtocolGuid), nullptr, reinterpret_cast<VOID**>(&test))))
        return AppCheck(kApp, false, "the driver's test build is loaded"), EFI_NOT_FOUND;
    bool ok = AppCheck(kApp, test->InstallSetupService() == EFI_SUCCESS, "the setup service is installed");
    InstallDemoBoardRegisters();
    ConnectEveryController();
    SETUP_SERVICE_PROTOCOL* service = nullptr;
    (void)gBS->LocateProtocol(const_cast<EFI_GUID*>(&kSetupServiceProtocolGuid), nullptr, reinterpret_cast<VOID**>(&service));
    const CHAR16* names[] = {u"Setup", u"Aerix"};
    for (const CHAR16* name : names) {
        const EFI_GUID store = {0xec87d643, 0xeba4, 0x4bb5, {0xa1, 0xe5, 0x3f, 0x3e, 0x36, 0xb2, 0x0d, 0xa9}};
        VOID* buffer = nullptr;
        UINTN size = 0;
        const EFI_STATUS status = service ? service->FindVariable(name, &store, &buffer, &size) : EFI_NOT_FOUND;
        CHAR8 line[100];
        FormatString(line, sizeof(line), "store %s: %r, %u bytes", name, status, UINT32(size));
        AppLog(kApp, line);
    }
    ok &= AppCheck(kApp, InitBoardInfo() == EFI_SUCCESS, "the board information is set up");
    ok &= AppCheck(kApp, GetMemoryProfileService() != nullptr, "the memory-profile service is found");

    LogDiskInfoHandles();
    for (UINT32 port = 0; port < kStoragePortCount; port++) {
        const CHAR16* line = nullptr;
        if (!IsError(GetStoragePortText(port, &line)))
            LogText("port", line);
    }

    CHAR16* text = nullptr;
    ok &= AppCheck(kApp, FormatSystemInfoItem(kSystemInfoProcessorName, &text, nullptr) == EFI_SUCCESS && text,
                   "the processor name is given");
    LogText("processor", text);
    CHAR16 brand[49] = {};
    BrandString(brand, 49);
    for (UINTN i = 0; text && text[i]; i++)
        if (text[i] == u'\n')
            text[i] = u' ';
    ok &= AppCheck(kApp, text && brand[0] && StringsEqual(text, brand), "the processor name is the processor's brand string");
    FreePoolAndClear(&text);

    const UINT32 items[] = {kSystemInfoBoardLine, kSystemInfoProcessorClock, kSystemInfoApuClock, kSystemInfoCoreRatio,
                            kSystemInfoMemorySummary, kSystemInfoMemoryVoltage, kSystemInfo3Volt3, kSystemInfo5Volt,
                            kSystemInfo12Volt, kSystemInfoChassis1Fan, kSystemInfoChassis2Fan};
    for (UINT32 item : items) {
        ok &= AppCheck(kApp, FormatSystemInfoItem(item, &text, nullptr) == EFI_SUCCESS && text, "an item is given");
        LogText("item", text);
    }
    for (UINT32 slot = 0; slot < kMemorySlotCount; slot++) {
        FreePoolAndClear(&text);
        (void)FormatDimmInfo(slot, &text);  // the text is what is checked
        LogText("slot", text);
    }
    FreePoolAndClear(&text);

    // The sensors move: the CPU fan, the core voltage and the temperature over two seconds.
    UINT64 fans[12] = {}, volts[12] = {};
    UINTN fanChanges = 0, voltChanges = 0;
    for (UINTN i = 0; i < 12; i++) {
        (void)FormatSystemInfoItem(kSystemInfoCpuFan, &text, &fans[i]);  // the raw value is what is compared
        (void)ReadBoardValue(kBoardValueCoreMillivolts, &volts[i]);
        if (i > 0) {
            fanChanges += fans[i] != fans[i - 1];
            voltChanges += volts[i] != volts[i - 1];
        }
        gBS->Stall(200 * 1000);
    }
    LogText("cpu fan", text);
    FreePoolAndClear(&text);
    CHAR8 line[120];
    FormatString(line, sizeof(line), "readings changed: fan %u times (%lu to %lu), core voltage %u times", UINT32(fanChanges),
                 fans[0], fans[11], UINT32(voltChanges));
    AppLog(kApp, line);
    ok &= AppCheck(kApp, fanChanges >= 2 && voltChanges >= 2, "the board's sensors move");
    return ok ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}
