/*
 * Turns a binary device path into one readable line. DevicePathToDisplayText walks the nodes and
 * checks each declared length before AppendNode picks a format by type and sub-type. The helpers
 * write into one shared TEXT record, whose Length marks where the next piece starts, so text past
 * the limit is cut instead of overrunning the buffer. The caller gets a separate copy, and the
 * working record is freed before the return.
 */
#include "boot/options/device_path_text.h"

#include "platform/lib/device_path.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"

namespace {

constexpr UINT8 kHardwareType = 1, kAcpiType = 2, kMessagingType = 3, kMediaType = 4, kEndType = 0x7F,
                kInstanceEndType = 0xFF;
constexpr UINT8 kEndEntireSubType = 0xFF;

// Length counts the characters before the terminator and stays at or below kDisplayTextMaxLength,
// which leaves the last element for the terminator.
struct TEXT {
    CHAR16 Buffer[kDisplayTextMaxLength + 1];
    UINTN Length;
};

VOID Append(TEXT* text, const CHAR16* format, ...) {
    if (text->Length >= kDisplayTextMaxLength)
        return;
    va_list arguments;
    va_start(arguments, format);
    // Room includes the terminator. With Length 500 it is 12, so at most 11 more characters fit. A
    // returned count of 20 is clamped to 11, and Length stops at 511.
    const UINTN room = kDisplayTextMaxLength + 1 - text->Length;
    const UINTN written = FormatStringV(text->Buffer + text->Length, room, format, arguments);
    va_end(arguments);
    text->Length += written < room ? written : room - 1;
}

// The GUID at `at` of the node, when the node holds it.
bool NodeGuid(const UINT8* node, UINTN length, UINTN at, EFI_GUID* outGuid) {
    if (length < at + sizeof(EFI_GUID))
        return false;
    // Copied bytewise because a node can start at any address, so the GUID may be unaligned.
    MoveBytes(outGuid, node + at, sizeof(EFI_GUID));
    return true;
}

VOID AppendUnknown(TEXT* text, const UINT8* node) {
    Append(text, u"DevicePath(Type %x, SubType %x)", node[0], node[1]);
}

// The file-path node's UCS-2 text, bounded by the node (it need not be terminated).
VOID AppendFilePath(TEXT* text, const UINT8* node, UINTN length) {
    // A trailing odd byte is ignored, since a character needs two whole bytes inside the node.
    for (UINTN at = 4; at + 2 <= length && text->Length < kDisplayTextMaxLength; at += 2) {
        const CHAR16 c = ReadLittleEndian16(node + at);
        if (!c)
            break;
        text->Buffer[text->Length++] = c;
    }
    // The loop stores characters without the formatter, so the text must be terminated here.
    // Append may return at once when the buffer is full and would then add no terminator. The
    // index is at most 511, the last element.
    text->Buffer[text->Length] = 0;
    Append(text, u"\\");
}

VOID AppendHardDrive(TEXT* text, const UINT8* node, UINTN length) {
    // The last byte read below is node[41], the signature type, so a shorter node gets the generic
    // text.
    if (length < 42) {
        AppendUnknown(text, node);
        return;
    }
    const UINT32 partition = ReadLittleEndian32(node + 4);
    EFI_GUID signature;
    switch (node[41]) {
    case 1: Append(text, u"HD(Part%d,Sig%08X)", partition, ReadLittleEndian32(node + 24)); break;
    // The result of NodeGuid can be ignored: the GUID ends at byte 40, within the 42 bytes checked
    // above.
    case 2:
        (void)NodeGuid(node, length, 24, &signature);
        Append(text, u"HD(Part%d,Sig%g)", partition, &signature);
        break;
    default: Append(text, u"HD(Part%d,MBRType=%02x,SigType=%02x)", partition, node[40], node[41]); break;
    }
}

// A node that fails its length condition falls through the later branches. A PCI node of 5 bytes,
// for example, ends as "DevicePath(Type 1, SubType 1)".
VOID AppendNode(TEXT* text, const UINT8* node, UINTN length) {
    const UINT8 type = node[0], subType = node[1];
    EFI_GUID guid;
    if (type == kHardwareType && subType == 1 && length >= 6)
        Append(text, u"PCI(%X|%X)\\", node[5], node[4]);
    else if (type == kHardwareType && subType == 2 && length >= 5)
        Append(text, u"Pccard(Socket %x)\\", node[4]);
    else if (type == kHardwareType && subType == 4 && NodeGuid(node, length, 4, &guid))
        Append(text, u"VenHw(%g)\\", &guid);
    else if (type == kMessagingType && subType == 1 && length >= 6)
        Append(text, u"ATA(%s,%s)\\", node[4] ? u"Sec" : u"Pri", node[5] ? u"Sl" : u"Ma");
    else if (type == kMessagingType && subType == 2 && length >= 8)
        Append(text, u"SCSI(%x,%x)\\", ReadLittleEndian16(node + 4), ReadLittleEndian16(node + 6));
    else if (type == kMessagingType && subType == 5 && length >= 6)
        Append(text, u"USB(%x,%x)\\", node[4], node[5]);
    else if (type == kMessagingType && subType == 10 && NodeGuid(node, length, 4, &guid))
        Append(text, u"VenMsg(%g)\\", &guid);
    else if (type == kMediaType && subType == 1)
        AppendHardDrive(text, node, length);
    else if (type == kMediaType && subType == 2 && length >= 8)
        Append(text, u"CDROM(Entry%x)\\", ReadLittleEndian32(node + 4));
    else if (type == kMediaType && subType == 3 && NodeGuid(node, length, 4, &guid))
        Append(text, u"VenMedia(%g)\\", &guid);
    else if (type == kMediaType && subType == 4)
        AppendFilePath(text, node, length);
    else if (type == kMediaType && subType == 6 && NodeGuid(node, length, 4, &guid))
        Append(text, u"%g\\", &guid);  // a firmware file, by its name
    else if (type == kAcpiType || type == kEndType)
        return;
    else if (type == kInstanceEndType)
        Append(text, u"|");
    else
        AppendUnknown(text, node);
}

}  // namespace

CHAR16* DevicePathToDisplayText(const EFI_DEVICE_PATH_PROTOCOL* path) {
    if (!path)
        return nullptr;
    // Zeroed memory is already a valid empty text with Length 0, so a path whose nodes add nothing
    // yields an empty string.
    auto* text = static_cast<TEXT*>(AllocateZeroedBuffer(sizeof(TEXT)));
    if (!text)
        return nullptr;
    const auto* node = reinterpret_cast<const UINT8*>(path);
    for (UINTN walked = 0; walked + kDevicePathNodeHeaderSize <= kMaxDevicePathSize;) {
        const UINTN length = ReadLittleEndian16(node + 2);
        // A length below the header size, zero above all, would keep the walk from moving on to a
        // next node.
        if (length < kDevicePathNodeHeaderSize || walked + length > kMaxDevicePathSize)
            break;
        AppendNode(text, node, length);
        // An end node of another sub-type does not stop the walk, so the instances behind it are
        // shown too.
        if (node[0] == kEndType && node[1] == kEndEntireSubType)
            break;
        walked += length;
        node += length;
    }
    CHAR16* copy = DuplicateString(text->Buffer);
    FreeBuffer(text);
    return copy;
}
