// The texts of legacy devices by the messaging nodes of their device paths.
#include "boot/options/legacy_groups.h"
#include "core/hii_access.h"
#include "platform/lib/device_path.h"
#include "platform/lib/globals.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "strings/string_ids.h"

namespace {

// Byte offset of word 76 in the identify data, at two bytes a word.
constexpr UINTN kIdentifyWord76 = 76 * 2;
constexpr UINTN kIdentifySize = 512;
constexpr UINTN kMacAddressField = 32;
constexpr UINTN kEthernetAddressSize = 6;

// `id` is a UINTN because va_start needs a last named parameter whose type does not change under
// the default argument promotions, as the 16-bit EFI_STRING_ID would. The format comes from the
// string package, so the arguments of each call must agree in width and order with that string.
// The result is null when the string or the memory is missing.
PoolPtr<CHAR16> FormatHii(UINTN id, ...) {
    PoolPtr<CHAR16> format = GetHiiString(HII_HANDLE_SYSTEM, EFI_STRING_ID(id));
    if (!format)
        return PoolPtr<CHAR16>();
    PoolPtr<CHAR16> text(static_cast<CHAR16*>(AllocateZeroedBuffer((kLegacyDeviceNameLength + 1) * sizeof(CHAR16))));
    if (text) {
        va_list arguments;
        va_start(arguments, id);
        FormatStringV(text.Get(), kLegacyDeviceNameLength + 1, format.Get(), arguments);
        va_end(arguments);
    }
    return text;
}

// ATAPI: a SATA port number when the drive's identify data says it is SATA, else the IDE
// position.
PoolPtr<CHAR16> AtapiText(const UINT8* node, const BBS_INFO& info) {
    const UINT8 channel = node[4], drive = node[5];
    // This range check guards both the offset into the identify data and the index into
    // kPositions.
    if (channel > 1 || drive > 1)
        return PoolPtr<CHAR16>();
    // Channel 1, drive 0 gives 2, the secondary master. The same number serves as the SATA port.
    const UINTN position = 2 * channel + drive;
    if (info.HddInfo && channel < info.HddCount) {
        // HddInfo is indexed by channel, and each record holds the identify blocks of its two
        // drives one after the other.
        const UINT16 word76 =
            ReadLittleEndian16(info.HddInfo + channel * kHddInfoSize + kHddInfoIdentifyOffset + drive * kIdentifySize + kIdentifyWord76);
        // Bits 1 and 2 of word 76 report the first two SATA speeds. 0xFFFF has them set as well,
        // so it must be ruled out separately.
        if (word76 != 0xFFFF && (word76 & 0x6))
            return FormatHii(STR_DEVICE_SATA_PORT, UINT32(position));
    }
    // The order must follow 2 * channel + drive.
    static constexpr EFI_STRING_ID kPositions[] = {STR_IDE_PRIMARY_MASTER, STR_IDE_PRIMARY_SLAVE,
                                                   STR_IDE_SECONDARY_MASTER, STR_IDE_SECONDARY_SLAVE};
    return GetHiiString(HII_HANDLE_SYSTEM, kPositions[position]);
}

// The address as hexadecimal pairs: six bytes for Ethernet (interface types 0 and 1), else
// the whole field.
PoolPtr<CHAR16> MacText(const UINT8* node) {
    // The interface type is the byte right after the 32-byte address field.
    const UINTN size = node[4 + kMacAddressField] <= 1 ? kEthernetAddressSize : kMacAddressField;
    // Each byte takes two digits plus a colon or, after the last one, the terminator. The full
    // field fills exactly 96 characters, and an Ethernet address uses 18.
    CHAR8 address[kMacAddressField * 3];
    UINTN at = 0;
    for (UINTN i = 0; i < size; i++) {
        if (i)
            address[at++] = ':';
        address[at++] = "0123456789ABCDEF"[node[4 + i] >> 4];
        address[at++] = "0123456789ABCDEF"[node[4 + i] & 15];
    }
    address[at] = 0;
    return FormatHii(STR_DEVICE_MAC, address);
}

// The text of one messaging node, or null when it has none (or is too short for its fields).
PoolPtr<CHAR16> NodeText(const UINT8* node, UINTN length, const BBS_INFO& info) {
    // Each length condition covers the last byte its case reads: InfiniBand takes 8 bytes at 40
    // and so needs 48, and a MAC node needs 4 + 32 + 1 = 37. The cases without a condition use a
    // fixed string and read nothing beyond the sub-type.
    switch (node[1]) {
    case 1:
        return length >= 8 ? AtapiText(node, info) : PoolPtr<CHAR16>();
    case 2:
        return length >= 8 ? FormatHii(STR_DEVICE_SCSI, UINT32(ReadLittleEndian16(node + 4)), UINT32(ReadLittleEndian16(node + 6)))
                           : PoolPtr<CHAR16>();
    case 3:
        return length >= 24 ? FormatHii(STR_DEVICE_FIBRE_CHANNEL, ReadLittleEndian64(node + 8), ReadLittleEndian64(node + 16))
                            : PoolPtr<CHAR16>();
    case 4:
        return GetHiiString(HII_HANDLE_SYSTEM, STR_DEVICE_1394);
    case 5:
        return length >= 6 ? FormatHii(STR_DEVICE_USB_PORT, UINT32(node[4])) : PoolPtr<CHAR16>();
    case 6:
        return length >= 8 ? FormatHii(STR_DEVICE_I2O, ReadLittleEndian32(node + 4)) : PoolPtr<CHAR16>();
    case 9:
        return length >= 48 ? FormatHii(STR_DEVICE_INFINIBAND, ReadLittleEndian64(node + 40)) : PoolPtr<CHAR16>();
    case 10:
        return GetHiiString(HII_HANDLE_SYSTEM, STR_DEVICE_VENDOR);
    case 11:
        return length >= 37 ? MacText(node) : PoolPtr<CHAR16>();
    case 12:
        return length >= 14 ? FormatHii(STR_DEVICE_IPV4, UINT32(ReadLittleEndian16(node + 12))) : PoolPtr<CHAR16>();
    case 13:
        return length >= 38 ? FormatHii(STR_DEVICE_IPV6, UINT32(ReadLittleEndian16(node + 36))) : PoolPtr<CHAR16>();
    case 14:
        return length >= 16 ? FormatHii(STR_DEVICE_UART, ReadLittleEndian64(node + 8)) : PoolPtr<CHAR16>();
    case 15: {
        if (length < 9)
            return PoolPtr<CHAR16>();
        // Byte 8 follows the vendor and product numbers. The class only selects the string, and it
        // is passed as the argument in each case.
        const UINT8 deviceClass = node[8];
        const EFI_STRING_ID id = deviceClass == 5   ? STR_DEVICE_USB_PHYSICAL
                                 : deviceClass == 8 ? STR_DEVICE_USB_MASS_STORAGE
                                                    : STR_DEVICE_USB_CLASS;
        return FormatHii(id, UINT32(deviceClass));
    }
    case 17:
        return length >= 5 ? FormatHii(STR_DEVICE_LOGICAL_UNIT, UINT32(node[4])) : PoolPtr<CHAR16>();
    case 18:
        return length >= 6 ? FormatHii(STR_DEVICE_SATA, UINT32(ReadLittleEndian16(node + 4))) : PoolPtr<CHAR16>();
    case 19:
        return length >= 16 ? FormatHii(STR_DEVICE_ISCSI, ReadLittleEndian64(node + 8)) : PoolPtr<CHAR16>();
    default:
        return PoolPtr<CHAR16>();
    }
}

}  // namespace

// The second parameter is unnamed because the text depends only on the device path and the BBS
// information.
PoolPtr<CHAR16> GetLegacyDeviceTypeText(EFI_HANDLE device, UINTN, const BBS_INFO& info) {
    const EFI_DEVICE_PATH_PROTOCOL* found = GetHandleDevicePath(device);
    if (!found)
        return PoolPtr<CHAR16>();
    PoolPtr<CHAR16> text;
    UINTN remaining = kMaxDevicePathSize;
    // The last messaging node that has a text decides.
    for (const EFI_DEVICE_PATH_PROTOCOL* node = found;
         ValidDevicePathNode(node, remaining) && !IsDevicePathEnd(node); node = NextDevicePathNode(node)) {
        const UINTN length = DevicePathNodeLength(node);
        // Subtracted before the type test, so that nodes skipped by `continue` count against the
        // limit too.
        remaining -= length;
        if (node->Type != MESSAGING_DEVICE_PATH)
            continue;
        PoolPtr<CHAR16> nodeText = NodeText(reinterpret_cast<const UINT8*>(node), length, info);
        // Replaced only by a node that has a text, so a later messaging node without one leaves
        // the earlier text in place. The cast to an rvalue moves the pool string instead of
        // copying its owner.
        if (nodeText)
            text = static_cast<PoolPtr<CHAR16>&&>(nodeText);
    }
    return text;
}
