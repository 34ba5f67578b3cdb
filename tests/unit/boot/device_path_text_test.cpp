// The short device-path texts of setup, over a table of paths: each node kind, the nodes that
// add nothing, a path cut at the text's limit, and paths from another driver that have a
// short node or no end node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/options/device_path_text.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Node(uint8_t type, uint8_t subType, Bytes body) {
    Bytes node = {type, subType, uint8_t(body.size() + 4), 0};
    node.insert(node.end(), body.begin(), body.end());
    return node;
}
const Bytes kEnd = {0x7F, 0xFF, 4, 0};
// The first three GUID fields are stored little-endian, so 78 56 34 12 reads as 12345678, while
// the last eight bytes appear in the text in stored order.
const Bytes kGuid = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 1, 2, 3, 4, 5, 6, 7, 8};
const std::u16string kGuidText = u"12345678-9abc-def0-0102-030405060708";

// Adds no end node by itself, so each case decides whether its path has one.
Bytes Path(std::initializer_list<Bytes> nodes) {
    Bytes out;
    for (const Bytes& n : nodes) out.insert(out.end(), n.begin(), n.end());
    return out;
}
// The signature type selects the text. With 2 all sixteen bytes print as a GUID, with 1 only the
// first four as the number 12345678, and with 9 both type bytes are shown instead.
Bytes HardDrive(uint8_t signatureType) {
    Bytes body(38, 0);
    body[0] = 1;  // partition 1
    for (size_t i = 0; i < 16; i++) body[20 + i] = kGuid[i];
    body[36] = 2;  // MBR type
    body[37] = signatureType;
    return Node(4, 1, body);
}
// Writes each character low byte first and closes with a 16-bit zero. The 15 characters of the
// case below give a 32-byte body and a node length of 36.
Bytes FilePathNode(const std::u16string& text) {
    Bytes body;
    for (char16_t c : text) body.insert(body.end(), {uint8_t(c), uint8_t(c >> 8)});
    body.insert(body.end(), {0, 0});
    return Node(4, 4, body);
}

TEST(DevicePathText, EachNodeKindAndTheWalksEnd) {
    host::HostFirmware firmware;
    struct Case {
        const char* name;
        Bytes path;
        std::u16string text;
    };
    Bytes noEnd = Path({Node(1, 1, {2, 0x1F})});
    // The length field says 2, less than the four-byte header, and no end node follows. The walk
    // has to stop here, as going on would read past the buffer.
    noEnd.insert(noEnd.end(), {1, 1, 2, 0});  // a node shorter than its header
    // Hard-drive and unknown nodes add no backslash after their text, an instance end adds only
    // "|" and the walk goes on, and the ACPI node adds nothing. PCI bytes are function then
    // device, but the text shows the device first: {2, 0x1F} becomes 1F|2.
    const Case cases[] = {
        {"ACPI, PCI, end", Path({Node(2, 1, Bytes(8, 0)), Node(1, 1, {2, 0x1F}), kEnd}), u"PCI(1F|2)\\"},
        {"hard drive, GUID signature", Path({HardDrive(2), kEnd}), u"HD(Part1," u"Sig" + kGuidText + u")"},
        {"hard drive, MBR signature", Path({HardDrive(1), kEnd}), u"HD(Part1,Sig12345678)"},
        {"hard drive, other", Path({HardDrive(9), kEnd}), u"HD(Part1,MBRType=02,SigType=09)"},
        {"USB, SCSI, ATAPI", Path({Node(3, 5, {3, 1}), Node(3, 2, {4, 0, 5, 0}), Node(3, 1, {1, 0, 0, 0}), kEnd}),
         u"USB(3,1)\\SCSI(4,5)\\ATA(Sec,Ma)\\"},
        {"vendor nodes", Path({Node(1, 4, kGuid), Node(3, 10, kGuid), Node(4, 3, kGuid), kEnd}),
         u"VenHw(" + kGuidText + u")\\VenMsg(" + kGuidText + u")\\VenMedia(" + kGuidText + u")\\"},
        {"file path shows its text", Path({FilePathNode(u"\\EFI\\BOOT\\X.EFI"), kEnd}), u"\\EFI\\BOOT\\X.EFI\\"},
        {"firmware file shows its GUID", Path({Node(4, 6, kGuid), kEnd}), kGuidText + u"\\"},
        {"CD-ROM, PC card", Path({Node(4, 2, {7, 0, 0, 0}), Node(1, 2, {3}), kEnd}), u"CDROM(Entry7)\\Pccard(Socket 3)\\"},
        {"instance end, unknown", Path({Node(0xFF, 1, {}), Node(5, 1, {0, 0}), Node(3, 0x7E, {}), kEnd}),
         u"|DevicePath(Type 5, SubType 1)DevicePath(Type 3, SubType 7e)"},
        {"a node shorter than its header ends the walk", noEnd, u"PCI(1F|2)\\"},
        {"a short PCI node is unknown", Path({Node(1, 1, {}), kEnd}), u"DevicePath(Type 1, SubType 1)"},
    };
    for (const Case& c : cases) {
        CHAR16* text = DevicePathToDisplayText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(c.path.data()));
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_EQ(std::u16string(text), c.text) << c.name;
        // The text belongs to the caller; one left unfreed would show in the allocation count at
        // the end.
        FreeBuffer(text);
    }
    // A long path is cut at the limit.
    Bytes longPath;
    for (int i = 0; i < 100; i++) {
        const Bytes pci = Node(1, 1, {2, 0x1F});
        longPath.insert(longPath.end(), pci.begin(), pci.end());
    }
    longPath.insert(longPath.end(), kEnd.begin(), kEnd.end());
    CHAR16* text = DevicePathToDisplayText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(longPath.data()));
    ASSERT_NE(text, nullptr);
    // An exact match means the limit counts characters without the terminator.
    EXPECT_EQ(std::u16string(text).size(), kDisplayTextMaxLength);
    FreeBuffer(text);
    EXPECT_EQ(DevicePathToDisplayText(nullptr), nullptr);
    // Covers the texts and also any working buffer left behind by a conversion, including the cut
    // one and the null path.
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

}  // namespace
