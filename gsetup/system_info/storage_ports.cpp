// The storage port lines: which disk sits on which of the board's SATA and M.2 ports, found
// from each disk's information, its controller's path and the board's straps.
#include "board/root_port_record.h"
#include "gsetup/system_info/board_info.h"
#include "gsetup/system_info/board_info_internal.h"
#include "gsetup/system_info/processor_identification.h"
#include "platform/lib/board_registers.h"
#include "platform/lib/checked_math.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "platform/lib/print.h"
#include "uefi/protocol/disk_info.h"
#include "uefi/protocol/pci_root_bridge_io.h"

namespace {

constexpr UINTN kPortLineLength = 128;
constexpr UINTN kM2FirstLine = 6;
constexpr UINTN kM2SecondLine = 7;

constexpr UINT32 kGeneration660 = 0x00660F00;
constexpr UINT32 kGeneration800 = 0x00800F00;
constexpr UINT32 kGeneration810 = 0x00810F00;

struct PCI_LOCATION {
    UINT8 Device, Function;
};
struct GENERATION_PATHS {
    UINT32 Signature;
    PCI_LOCATION ProcessorSata;      // the controller itself, or the internal bridge to it
    PCI_LOCATION ChipsetRootPort;
    UINT32 M2FirstPort;              // the AHCI port that may be wired to M.2_1
};
constexpr GENERATION_PATHS kGenerationPaths[] = {
    {kGeneration660, {0x11, 0}, {2, 4}, 1},
    {kGeneration800, {8, 1}, {1, 3}, 3},
    {kGeneration810, {8, 2}, {1, 2}, 1},
};

// The processor's root ports in the configuration window, by the root-port record's index.
constexpr UINT32 kRootPortOffsets[] = {0x11000, 0x12000, 0x13000, 0x14000, 0x15000, 0x9000,
                                       0xA000,  0xB000,  0xC000,  0xD000,  0xE000,  0xF000};
constexpr UINT32 kSecondaryBusOffset = 0x19;

// AHCI port → line number + 1, behind the chipset (A) and on the processor (B).
constexpr UINT8 kPortLineTableA[] = {1, 2, 5, 6, 3, 4, 7, 8};
constexpr UINT8 kPortLineTableB[] = {5, 6, 5, 6, 1, 1, 1, 1};

constexpr UINT8 kIdeSubClass = 1;
constexpr UINT8 kM2StrapBits = 0x81;

// ATA identify data (words).
constexpr UINTN kIdentifySize = 512;
constexpr UINTN kModelWord = 27;
constexpr UINTN kModelBytes = 40;
// A disk's identify data larger than this is not another driver's honest answer.
constexpr UINT32 kMaxIdentifySize = 0x10000;

CHAR16 gPortLines[kStoragePortCount][kPortLineLength];
bool gPortLinesBuilt = false;

VOID PortLabel(UINTN line, CHAR16* label, UINTN capacity) {
    if (line < 6)
        FormatString(label, capacity, u"SATA6G_%u: ", UINT32(line + 1));
    else
        FormatString(label, capacity, line == kM2FirstLine ? u"M.2_1: " : u"M.2_2: ");
}

VOID WritePortLine(UINTN line, const CHAR16* value) {
    CHAR16 label[16];
    PortLabel(line, label, sizeof(label) / sizeof(label[0]));
    FormatString(gPortLines[line], kPortLineLength, u"%s%s%s%s", kGreyEscape, label, kValueEscape, value);
}

UINT8 StrapByte(UINT64 address) {
    UINT8 value = 0;
    // An unreadable strap counts as set: no M.2 wiring is assumed.
    return IsError(ReadBoardByte(address, &value)) ? 0xFF : value;
}

bool StrapClear(UINT64 address) { return (StrapByte(address) & kM2StrapBits) == 0; }

// The first hardware PCI node of the path, bounded by the path's own nodes.
const UINT8* FirstPciNode(const EFI_DEVICE_PATH_PROTOCOL* path) {
    UINTN remaining = kMaxDevicePathSize;
    for (const EFI_DEVICE_PATH_PROTOCOL* node = path; ValidDevicePathNode(node, remaining) && !IsDevicePathEnd(node);
         node = NextDevicePathNode(node)) {
        if (node->Type == HARDWARE_DEVICE_PATH && node->SubType == 1 && DevicePathNodeLength(node) >= 6)
            return reinterpret_cast<const UINT8*>(node);
        remaining -= DevicePathNodeLength(node);
    }
    return nullptr;
}

EFI_STATUS ReadSubClass(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* rootBridge, UINT8 bus, UINT8 device, UINT8 function,
                        UINT8* outSubClass) {
    *outSubClass = 0;
    return rootBridge->PciRead(rootBridge, EfiPciWidthUint8, PciRootBridgeAddress(bus, device, function, 0x0A), 1,
                               outSubClass);
}

EFI_STATUS SecondaryBus(UINT32 windowOffset, UINT8* outBus) {
    UINT32 value = 0;
    RETURN_IF_ERROR(ReadBoardConfig(kPciExpressWindowBase + windowOffset + kSecondaryBusOffset, 1, &value));
    *outBus = UINT8(value);
    return EFI_SUCCESS;
}

// The disk's identify data in a zeroed buffer of at least 512 bytes.
PoolPtr<UINT8> ReadIdentify(EFI_DISK_INFO_PROTOCOL* diskInfo) {
    if (!diskInfo->Identify)
        return PoolPtr<UINT8>();
    PoolPtr<UINT8> data = PoolPtr<UINT8>::AllocateZeroed(kIdentifySize);
    if (!data)
        return data;
    UINT32 size = kIdentifySize;
    EFI_STATUS status = diskInfo->Identify(diskInfo, data.Get(), &size);
    if (status == EFI_BUFFER_TOO_SMALL && size > kIdentifySize && size <= kMaxIdentifySize) {
        data = PoolPtr<UINT8>::AllocateZeroed(size);
        if (!data)
            return data;
        status = diskInfo->Identify(diskInfo, data.Get(), &size);
    }
    return IsError(status) ? PoolPtr<UINT8>() : static_cast<PoolPtr<UINT8>&&>(data);
}

UINT16 IdentifyWord(const UINT8* identify, UINTN word) { return ReadLittleEndian16(identify + 2 * word); }

// The value of a port line from the identify data: "<model> ATAPI" or "<model> (<GB>.<tenth>GB)";
// false when the capacity cannot be told.
bool FormatDiskValue(const UINT8* identify, CHAR16* value, UINTN capacity) {
    // The model: 40 bytes, each word's two bytes exchanged; it ends at its first NUL or the
    // field's end, so it always has its terminator.
    CHAR8 model[kModelBytes + 1] = {};
    for (UINTN i = 0; i < kModelBytes; i += 2) {
        model[i] = CHAR8(identify[2 * kModelWord + i + 1]);
        model[i + 1] = CHAR8(identify[2 * kModelWord + i]);
    }
    UINTN length = 0;
    while (length < kModelBytes && model[length])
        length++;
    while (length > 0 && model[length - 1] == ' ')
        length--;
    model[length] = 0;

    if (IdentifyWord(identify, 0) & 0x8000) {
        FormatString(value, capacity, u"%a ATAPI", model);
        return true;
    }
    UINT64 sectors = 0;
    UINT64 sectorSize = 512;
    if (IdentifyWord(identify, 83) & (1u << 10)) {
        for (UINTN w = 0; w < 4; w++)
            sectors |= UINT64(IdentifyWord(identify, 100 + w)) << (16 * w);
        const UINT16 word106 = IdentifyWord(identify, 106);
        const UINT64 logicalWords = UINT64(IdentifyWord(identify, 117)) | (UINT64(IdentifyWord(identify, 118)) << 16);
        // A long logical sector of 0 words is no sector size: 512 stands.
        if ((word106 & 0xD000) == 0x5000 && logicalWords != 0)
            sectorSize = 2 * logicalWords;
    } else {
        sectors = UINT64(IdentifyWord(identify, 60)) | (UINT64(IdentifyWord(identify, 61)) << 16);
    }
    UINT64 bytes = 0;
    if (!CheckedMultiply(sectors, sectorSize, &bytes))
        return false;
    FormatString(value, capacity, u"%a (%lu.%luGB)", model, bytes / 1000000000ull, (bytes % 1000000000ull) / 100000000ull);
    return true;
}

struct PORT_CONTEXT {
    const GENERATION_PATHS* Paths;
    UINT8 GenerationCode;
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* RootBridge;
};

enum PORT_RESULT { kPortListed, kPortSkipped, kStopBuild };

// The line of a disk whose PCI node is the chipset root port or the processor's SATA path;
// kStopBuild where the board's records say nothing more can be found.
PORT_RESULT PlaceDisk(const PORT_CONTEXT& context, EFI_HANDLE handle) {
    EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
    EFI_DISK_INFO_PROTOCOL* diskInfo = nullptr;
    if (IsError(gBS->HandleProtocol(handle, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), reinterpret_cast<VOID**>(&path))) ||
        !path ||
        IsError(gBS->HandleProtocol(handle, const_cast<EFI_GUID*>(&kDiskInfoProtocolGuid), reinterpret_cast<VOID**>(&diskInfo))) ||
        !diskInfo)
        return kPortSkipped;
    const UINT8* pci = FirstPciNode(path);
    if (!pci)
        return kPortSkipped;
    const UINT8 function = pci[4], device = pci[5];
    const GENERATION_PATHS& paths = *context.Paths;
    const bool chipsetPath = device == paths.ChipsetRootPort.Device && function == paths.ChipsetRootPort.Function;
    const bool processorPath = device == paths.ProcessorSata.Device && function == paths.ProcessorSata.Function;
    if (!chipsetPath && !processorPath)
        return kPortSkipped;

    UINT8 subClass = 0;
    if (chipsetPath) {
        if (GetPciStorageClassCode(path) & 0xFF)
            return kPortSkipped;
        VOID* interface = nullptr;
        if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kRootPortRecordProtocolGuid), nullptr, &interface)) ||
            !interface)
            return kStopBuild;
        // The record's index is the other driver's: anything outside the table names no port.
        const UINT8 index = static_cast<const ROOT_PORT_RECORD_PROTOCOL*>(interface)->ChipsetRootPort;
        if (index >= sizeof(kRootPortOffsets) / sizeof(kRootPortOffsets[0]))
            return kStopBuild;
        UINT8 bus = 0;
        if (IsError(SecondaryBus(kRootPortOffsets[index], &bus)) ||
            IsError(ReadSubClass(context.RootBridge, bus, 0, 1, &subClass)))
            return kPortSkipped;
    } else if (paths.Signature == kGeneration660) {
        if (IsError(ReadSubClass(context.RootBridge, 0, 0x11, 0, &subClass)))
            return kPortSkipped;
    } else {
        UINT8 bus = 0;
        const UINT8 bridgeFunction = paths.ProcessorSata.Function;
        if (IsError(SecondaryBus(UINT32((8 * 8 + bridgeFunction) << 12), &bus)) ||
            IsError(ReadSubClass(context.RootBridge, bus, 0, paths.Signature == kGeneration800 ? 2 : 0, &subClass)))
            return kPortSkipped;
    }

    UINT32 channel = 0, ideDevice = 0;
    if (!diskInfo->WhichIde || IsError(diskInfo->WhichIde(diskInfo, &channel, &ideDevice)))
        return kPortSkipped;
    UINTN line = 0;
    if (subClass == kIdeSubClass) {
        // Channel and device are the other driver's: a place beyond the board's ports is none.
        if (channel > 1 || ideDevice > 1)
            return kPortSkipped;
        line = ideDevice + 2 * channel;
        if (line == 1 || line == 2)
            line = 3 - line;
        if (function == 5)
            line += 4;
    } else {
        const UINT32 port = channel;
        if (port >= sizeof(kPortLineTableA))
            return kPortSkipped;
        if (chipsetPath) {
            const UINT64 strap = context.GenerationCode == 1 || context.GenerationCode == 2 ? 0xFED81632 : 0xFED81576;
            line = port == 4 && StrapClear(strap) ? kM2SecondLine : UINTN(kPortLineTableA[port] - 1);
        } else {
            const UINT64 strap = paths.Signature == kGeneration660 ? 0xFED81676 : 0xFED8161A;
            line = StrapClear(strap) && port == paths.M2FirstPort && StrapClear(0xFED816D2) ? kM2FirstLine
                                                                                             : UINTN(kPortLineTableB[port] - 1);
        }
    }
    if (line >= kStoragePortCount)
        return kPortSkipped;

    PoolPtr<UINT8> identify = ReadIdentify(diskInfo);
    CHAR16 value[kPortLineLength] = {};
    if (!identify || !FormatDiskValue(identify.Get(), value, kPortLineLength))
        return kPortSkipped;
    WritePortLine(line, value);
    return kPortListed;
}

const GENERATION_PATHS* FindGenerationPaths() {
    const CPUID_RESULT id = ReadBoardCpuid(0x80000001);
    if ((id.Ebx & 0xF0000000) != 0x20000000)
        return nullptr;
    for (const GENERATION_PATHS& paths : kGenerationPaths) {
        if ((id.Eax & 0x0FFF0F00) == paths.Signature)
            return &paths;
    }
    return nullptr;
}

}  // namespace

VOID FreeStoragePortLines() {
    ZeroBytes(gPortLines, sizeof(gPortLines));
    gPortLinesBuilt = false;
}

EFI_STATUS BuildStoragePortList() {
    for (UINTN line = 0; line < kStoragePortCount; line++)
        WritePortLine(line, u"N/A");
    gPortLinesBuilt = true;
    PORT_CONTEXT context = {};
    context.Paths = FindGenerationPaths();
    if (!context.Paths)
        return EFI_SUCCESS;
    context.GenerationCode = GetCpuGenerationCode();
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kPciRootBridgeIoProtocolGuid), nullptr,
                                    reinterpret_cast<VOID**>(&context.RootBridge))) ||
        !context.RootBridge || !context.RootBridge->PciRead)
        return EFI_SUCCESS;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&kDiskInfoProtocolGuid), nullptr, &count, &handles)))
        return EFI_SUCCESS;
    for (UINTN i = 0; i < count; i++) {
        if (PlaceDisk(context, handles[i]) == kStopBuild)
            break;
    }
    FreePoolAndClear(&handles);
    return EFI_SUCCESS;
}

EFI_STATUS GetStoragePortText(UINT32 port, const CHAR16** outText) {
    if (!outText || port >= kStoragePortCount)
        return EFI_INVALID_PARAMETER;
    if (!gPortLinesBuilt)
        (void)BuildStoragePortList();  // always succeeds: a line stays "N/A" where nothing is found
    *outText = gPortLines[port];
    return EFI_SUCCESS;
}
