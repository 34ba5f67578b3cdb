#include "platform/board/demo_board_registers.h"

#include "platform/board/board_sensors/demo_board.h"
#include "platform/lib/board_registers.h"
#include "platform/lib/globals.h"
#include "uefi/protocol/pci_root_bridge_io.h"

namespace {

constexpr UINT8 kDramDevice = 0x18;
constexpr UINT32 kChannelSelect = 0x10C;
constexpr UINT32 kExtendedIndex = 0x98, kExtendedData = 0x9C;
constexpr UINT32 kSmnIndex = 0xB8, kSmnData = 0xBC;
constexpr UINT32 kExtendedReady = 1u << 31;

// The modelled registers that writes change.
UINT32 gChannelSelect = 0;
UINT32 gExtendedIndex = 0;
UINT32 gSmnIndex = 0;

struct CONFIG_PLACE {
    UINT8 Bus, Device, Function;
    UINT32 Offset;
};
CONFIG_PLACE PlaceOf(UINT64 address) {
    const UINT64 offset = address - kPciExpressWindowBase;
    return {UINT8(offset >> 20), UINT8((offset >> 15) & 0x1F), UINT8((offset >> 12) & 7), UINT32(offset & 0xFFF)};
}

bool IsDramController(const CONFIG_PLACE& place) { return place.Bus == 0 && place.Device == kDramDevice; }
bool IsSmnPair(const CONFIG_PLACE& place) {
    return place.Bus == 0 && place.Device == 0 && place.Function == 0 &&
           (place.Offset & ~3u) >= kSmnIndex && (place.Offset & ~3u) <= kSmnData;
}

UINT32 DramRegister(UINT8 function, UINT32 offset) {
    const UINTN channel = gChannelSelect & 1;
    if (function == 1)
        return offset == kChannelSelect ? gChannelSelect : 0;
    if (function != 2)
        return 0;
    if (offset == kExtendedIndex)
        return gExtendedIndex | kExtendedReady;
    if (offset == kExtendedData) {
        for (const auto& reg : demo_board::kDramExtendedRegisters) {
            if (reg.Index == (gExtendedIndex & ~kExtendedReady))
                return reg.Channel[channel];
        }
        return 0;
    }
    for (const auto& reg : demo_board::kDramRegisters) {
        if (reg.Offset == offset)
            return reg.Channel[channel];
    }
    return 0;
}

UINT32 SmnRegister(UINT32 offset) {
    if (offset == kSmnIndex)
        return gSmnIndex;
    for (const auto& reg : demo_board::kSmnRegisters) {
        if (reg.Address == gSmnIndex)
            return reg.Value;
    }
    return 0;
}

// The width's bytes of the dword that holds them.
UINT32 Narrow(UINT32 dword, UINT32 offset, UINT8 width) {
    const UINT32 shifted = dword >> (8 * (offset & 3));
    return width == 4 ? shifted : shifted & ((1u << (8 * width)) - 1);
}

EFI_STATUS ReadRealConfig(const CONFIG_PLACE& place, UINT8 width, UINT32* outValue) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* rootBridge = nullptr;
    if (!gBS || IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kPciRootBridgeIoProtocolGuid), nullptr,
                                            reinterpret_cast<VOID**>(&rootBridge))) ||
        !rootBridge || !rootBridge->PciRead)
        return EFI_NOT_FOUND;
    const EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH kind =
        width == 1 ? EfiPciWidthUint8 : width == 2 ? EfiPciWidthUint16 : EfiPciWidthUint32;
    *outValue = 0;
    return rootBridge->PciRead(rootBridge, kind, PciRootBridgeAddress(place.Bus, place.Device, place.Function, place.Offset),
                               1, outValue);
}

EFI_STATUS ReadConfig(UINT64 address, UINT8 width, UINT32* outValue) {
    const CONFIG_PLACE place = PlaceOf(address);
    if (IsDramController(place)) {
        *outValue = Narrow(DramRegister(place.Function, place.Offset & ~3u), place.Offset, width);
        return EFI_SUCCESS;
    }
    if (IsSmnPair(place)) {
        *outValue = Narrow(SmnRegister(place.Offset & ~3u), place.Offset, width);
        return EFI_SUCCESS;
    }
    return ReadRealConfig(place, width, outValue);
}

// Only the modelled registers take writes: the real devices' configuration is the
// firmware's, never changed from here.
EFI_STATUS WriteConfig(UINT64 address, UINT8 width, UINT32 value) {
    const CONFIG_PLACE place = PlaceOf(address);
    if (width != 4)
        return EFI_UNSUPPORTED;
    if (IsDramController(place) && place.Function == 1 && place.Offset == kChannelSelect) {
        gChannelSelect = value;
        return EFI_SUCCESS;
    }
    if (IsDramController(place) && place.Function == 2 && place.Offset == kExtendedIndex) {
        gExtendedIndex = value & ~kExtendedReady;
        return EFI_SUCCESS;
    }
    if (IsSmnPair(place) && place.Offset == kSmnIndex) {
        gSmnIndex = value;
        return EFI_SUCCESS;
    }
    return IsDramController(place) || IsSmnPair(place) ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

EFI_STATUS ReadStrap(UINT64 address, UINT8* outValue) {
    for (const auto& strap : demo_board::kStraps) {
        if (strap.Address == address) {
            *outValue = strap.Value;
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

CPUID_RESULT BoardCpuid(UINT32 leaf) {
    CPUID_RESULT result = ReadCpuid(leaf);
    if (leaf == 0x80000001) {
        result.Eax = demo_board::kCpuSignature;
        result.Ebx = (result.Ebx & 0x0FFFFFFF) | demo_board::kCpuPackage;
    }
    return result;
}

}  // namespace

VOID ResetDemoBoardRegisters() {
    gChannelSelect = 0;
    gExtendedIndex = 0;
    gSmnIndex = 0;
}

VOID InstallDemoBoardRegisters() {
    ResetDemoBoardRegisters();
    gBoardByteReader = ReadStrap;
    gBoardConfigReader = ReadConfig;
    gBoardConfigWriter = WriteConfig;
    gBoardCpuidReader = BoardCpuid;
}
