// Attribute lists: where a walk ends, and readers that never read past an entry's size.
#include "tests/unit/toolkit/toolkit_fixture.h"

#include "toolkit/widgets/property_entry.h"

namespace {

// Builds small attribute lists and checks the two things callers rely on: which entries a walk
// visits, and what each typed reader returns for a value of a given size. The tests append through
// the list API and then read the same entries back, with List owning the memory.
class PropertyEntry : public ToolkitTest {};

struct List {
    PROPERTY_ENTRY* head = nullptr;
    // Frees the entries on scope exit, so an ASSERT that returns early from a test does not leak
    // them.
    ~List() { FreePropertyList(head); }
};

TEST_F(PropertyEntry, WalkStopsAtTheEndCodes) {
    for (UINT32 stop : {kPropertyListEnd, kPropertyListPoison}) {
        List list;
        ASSERT_EQ(AppendPropertyU32(&list.head, 301, 7), EFI_SUCCESS);
        ASSERT_EQ(AppendPropertyU32(&list.head, 302, 8), EFI_SUCCESS);
        ASSERT_EQ(AppendPropertyU32(&list.head, stop, 0), EFI_SUCCESS);
        ASSERT_EQ(AppendPropertyU32(&list.head, 303, 9), EFI_SUCCESS);
        UINT32 codes = 0;
        // Packs the visited codes into one number: 301, then 301 * 1000 + 302 = 301302. Visiting
        // the stop entry or 303 would change it.
        FOR_EACH_PROPERTY_ENTRY(entry, list.head) codes = codes * 1000 + entry->Code;
        EXPECT_EQ(codes, 301302u);
    }
    EXPECT_EQ(FirstPropertyEntry(nullptr), nullptr);
}

TEST_F(PropertyEntry, ReadersStayInsideTheValue) {
    struct Case {
        UINT16 size;
        UINT32 u32;
        UINT16 u16;
        UINT8 byte;
        BOOLEAN guid;
    };
    const UINT8 bytes[20] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const Case cases[] = {
        {0, 0, 0, 0, FALSE},
        {1, 0x11, 0x11, 0x11, FALSE},
        {2, 0x2211, 0x2211, 0x11, FALSE},
        {3, 0x332211, 0x2211, 0x11, FALSE},
        {4, 0x44332211, 0x2211, 0x11, FALSE},
        {15, 0x44332211, 0x2211, 0x11, FALSE},  // one byte short of a GUID: refused
        {16, 0x44332211, 0x2211, 0x11, TRUE},
        {20, 0x44332211, 0x2211, 0x11, TRUE},   // a longer value gives its first 16 bytes
    };
    for (const Case& c : cases) {
        List list;
        // The source bytes are the same in each case, so the stored size alone decides the result:
        // size 3 reads as 0x332211, the absent top byte counting as zero.
        ASSERT_EQ(AppendPropertyEntry(&list.head, 367, bytes, c.size), EFI_SUCCESS);
        EXPECT_EQ(PropertyU32(list.head), c.u32) << c.size;
        EXPECT_EQ(PropertyU16(list.head), c.u16) << c.size;
        EXPECT_EQ(PropertyByte(list.head), c.byte) << c.size;
        // Zeroed first, so a refused read shows up as Data1 still 0.
        EFI_GUID guid = {};
        EXPECT_EQ(PropertyGuid(list.head, &guid), c.guid) << c.size;
        if (c.guid)
            EXPECT_EQ(guid.Data1, 0x44332211u);
        else
            EXPECT_EQ(guid.Data1, 0u);
    }
}

}  // namespace
