/*
 * Classifies the processor from CPUID and a storage controller from its PCI configuration space.
 * The processor checks mask the signature and compare it with constants. The storage query goes
 * from device path to PCI handle, then to bus location, and reads the class through the board's
 * configuration window. No state is kept between calls, and failures come back as ordinary return
 * values.
 */
#include "gsetup/system_info/processor_identification.h"

#include "platform/lib/board_registers.h"
#include "platform/lib/globals.h"
#include "uefi/protocol/pci_io.h"

namespace {

constexpr UINT32 kExtendedSignatureLeaf = 0x80000001;
constexpr UINT32 kPackageTypeMask = 0xF0000000;
constexpr UINT32 kPackageTypeDesktop = 0x20000000;

struct GENERATION_ROW {
    UINT32 Signature;  // EAX AND 0x0FFF0F00
    UINT8 Code;
};
constexpr GENERATION_ROW kGenerations[] = {
    {0x00660F00, 1},
    {0x00800F00, 2},
    {0x00810F00, 3},
    {0x00820F00, 4},
};

// The chipset's own SATA functions (device 0, function 1 behind its root port).
constexpr UINT32 kChipsetSataIds[] = {0x43B51022, 0x43B61022, 0x43B71022, 0x43B81022, 0x43BD1022, 0x43C81022};

constexpr UINT16 kClassSataAhci = 0x0106;
constexpr UINT16 kClassNvmExpress = 0x0108;

}  // namespace

UINT8 GetCpuGenerationCode() {
    const CPUID_RESULT id = ReadBoardCpuid(kExtendedSignatureLeaf);
    if ((id.Ebx & kPackageTypeMask) != kPackageTypeDesktop)
        return kUnknownCpuGeneration;
    for (const GENERATION_ROW& row : kGenerations) {
        // The mask drops stepping and the low model digit: 0x00800F82 becomes 0x00800F00, code 2.
        if ((id.Eax & 0x0FFF0F00) == row.Signature)
            return row.Code;
    }
    return kUnknownCpuGeneration;
}

BOOLEAN IsCpuFamily17hModel08h() {
    // Unlike the generation lookup, this keeps the low model digit and ignores the package type:
    // 0x00800F82 matches, 0x00800F11 does not.
    return (ReadBoardCpuid(kExtendedSignatureLeaf).Eax & 0x00FF0FF0) == 0x00800F80 ? TRUE : FALSE;
}

UINT16 GetPciStorageClassCode(const EFI_DEVICE_PATH_PROTOCOL* devicePath) {
    if (!devicePath)
        return 0;
    // LocateDevicePath advances this pointer past the matched part, so a local copy is passed;
    // nodes below the controller, such as a disk's, may remain.
    EFI_DEVICE_PATH_PROTOCOL* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(devicePath);
    EFI_HANDLE controller = nullptr;
    EFI_PCI_IO_PROTOCOL* pciIo = nullptr;
    if (IsError(gBS->LocateDevicePath(const_cast<EFI_GUID*>(&kPciIoProtocolGuid), &remaining, &controller)) ||
        IsError(gBS->HandleProtocol(controller, const_cast<EFI_GUID*>(&kPciIoProtocolGuid),
                                    reinterpret_cast<VOID**>(&pciIo))) ||
        !pciIo || !pciIo->GetLocation)
        return 0;
    UINTN segment = 0, bus = 0, device = 0, function = 0;
    if (IsError(pciIo->GetLocation(pciIo, &segment, &bus, &device, &function)))
        return 0;
    // The window covers segment 0 only; another driver's numbers out of range name nothing.
    if (segment != 0 || bus > 0xFF || device > 0x1F || function > 7)
        return 0;
    UINT32 classWord = 0;
    if (IsError(ReadBoardConfig(PciExpressAddress(UINT8(bus), UINT8(device), UINT8(function), 0x0A), 2, &classWord)))
        return 0;
    // Clears the subclass byte, leaving the low byte free as a flag: 0x0106 gives 0x0100.
    const UINT16 result = UINT16((classWord >> 8) << 8);
    if (device == 0 && function == 1) {
        UINT32 id = 0;
        // If this read fails, the controller is treated as not the chipset's.
        if (!IsError(ReadBoardConfig(PciExpressAddress(UINT8(bus), 0, 1, 0), 4, &id))) {
            for (UINT32 chipsetId : kChipsetSataIds) {
                if (id == chipsetId)
                    return result;
            }
        }
    }
    // AHCI and NVM Express both end as 0x0101 here.
    if (classWord == kClassSataAhci || classWord == kClassNvmExpress)
        return UINT16(result + 1);
    return result;
}
