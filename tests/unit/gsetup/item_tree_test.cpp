// Item trees without widgets: the layout-row editor, building from a layout table, the
// property tables and their storage, the searches and what FreeItemTree frees.
#include <cstring>
#include <string>
#include <vector>

#include "core/text_popups.h"
#include "gsetup/graphical_setup.h"
#include "platform/lib/memory.h"
#include "tests/unit/gsetup/item_tree_fixture.h"
#include "toolkit/gui_fonts.h"

namespace {

// A layout row without handler or string. The parent is given by its layout id, with 0 for the
// root's row, not by its position in the table.
SCREEN_LAYOUT_ROW Row(INT32 parent, INT32 layoutId, INT32 objectId = 0, INT32 kind = 1001) {
    return {nullptr, 0, 0, 0, kind, parent, layoutId, objectId};
}

// Lists every row, the zeroed ones included, so a comparison also covers what a removal leaves
// behind the last kept row.
std::vector<INT32> LayoutIds(const std::vector<SCREEN_LAYOUT_ROW>& rows) {
    std::vector<INT32> ids;
    for (const SCREEN_LAYOUT_ROW& row : rows)
        ids.push_back(row.LayoutId);
    return ids;
}

// Puts the value into the first four bytes of the row's value field and leaves the rest zero.
PROPERTY_ROW Property(UINT32 objectId, UINT32 code, UINT32 value) {
    PROPERTY_ROW row = {objectId, code, {}};
    std::memcpy(row.Value, &value, sizeof(value));
    return row;
}

// The entries of a list as "code:size:first 32-bit word".
std::vector<std::string> Entries(const PROPERTY_ENTRY* list) {
    std::vector<std::string> out;
    // Values are printed as signed numbers, so a scaled -12 reads as -12 and the colour 0xFF000000
    // as -16777216.
    FOR_EACH_PROPERTY_ENTRY(entry, list)
    out.push_back(std::to_string(entry->Code) + ":" + std::to_string(entry->Size) + ":" +
                  std::to_string(static_cast<INT32>(PropertyU32(entry))));
    return out;
}

using ItemTreeTables = ItemTreeTest;

TEST_F(ItemTreeTables, RemoveLayoutRowsKeepsTheOthersInOrderAndCountsTheTerminator) {
    struct Case {
        const char* name;
        std::vector<INT32> rows;  // layout ids, 0 = terminating row
        // The count includes the terminating row, so three rows make 4. Removing id 1 moves 2 and
        // 3 up, fills the freed place with a zero row and gives 3. With a count of 2 only ids 1
        // and 2 take part: 2 moves up, its old place becomes the end, and 3 stays where it was.
        UINT64 count;
        std::vector<INT32> remove;
        std::vector<INT32> expected;
        UINT64 expectedCount;
    };
    const Case cases[] = {
        {"the first row of three", {1, 2, 3, 0}, 4, {1}, {2, 3, 0, 0}, 3},
        {"an id of no row", {1, 2, 3, 0}, 4, {9}, {1, 2, 3, 0}, 4},
        {"the last row", {1, 2, 3, 0}, 4, {3}, {1, 2, 0, 0}, 3},
        {"two ids, one after the other", {1, 2, 3, 4, 0}, 5, {2, 4}, {1, 3, 0, 0, 0}, 3},
        {"every row of a repeated id", {5, 7, 5, 5, 8, 0}, 6, {5}, {7, 8, 0, 0, 0, 0}, 3},
        {"every row", {1, 2, 0}, 3, {2, 1}, {0, 0, 0}, 1},
        {"a count short of the table stops at its last counted row", {1, 2, 3, 0}, 2, {1}, {2, 0, 3, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SCREEN_LAYOUT_ROW> rows;
        // Each object id is ten times the layout id, so the loop further down can tell whether a
        // row moved as a whole.
        for (INT32 id : c.rows)
            rows.push_back(Row(id == 0 ? 0 : 1, id, id * 10));
        UINT64 count = c.count;
        ASSERT_EQ(RemoveLayoutRows(rows.data(), &count, c.remove.data(), static_cast<UINT32>(c.remove.size())),
                  EFI_SUCCESS);
        EXPECT_EQ(LayoutIds(rows), c.expected);
        EXPECT_EQ(count, c.expectedCount);
        for (const SCREEN_LAYOUT_ROW& row : rows)
            EXPECT_EQ(row.ObjectId, row.LayoutId * 10) << "a row moved without its fields";
    }
    UINT64 zero = 0;
    SCREEN_LAYOUT_ROW one[1] = {};
    const INT32 id = 1;
    // A count of 0 does not even cover the terminator and is refused, with or without a table.
    EXPECT_EQ(RemoveLayoutRows(nullptr, &zero, &id, 1), EFI_UNSUPPORTED);
    EXPECT_EQ(RemoveLayoutRows(one, &zero, &id, 1), EFI_UNSUPPORTED);
}

TEST_F(ItemTreeTables, PropertyValuesAreStoredByTheirCodeAndScaled) {
    // The factors of a 1280 x 1024 screen against the 1024 x 768 design: 1280 / 1024 = 1.25 and
    // 1024 / 768 = 1.33. Fractions are cut toward zero, so -10 x 1.25 = -12.5 is stored as -12,
    // and a font size of 20 x 1.33 = 26.67 as 26.
    gScreenScaleX = 1.25f;
    gScreenScaleY = 1.3333334f;
    struct Case {
        UINT32 code;
        UINT32 value;
        UINT16 size;  // 0: dropped
        UINT32 stored;
    };
    const Case cases[] = {
        {301, static_cast<UINT32>(-10), 4, static_cast<UINT32>(-12)},  // signed x, toward zero
        {322, static_cast<UINT32>(-1), 4, static_cast<UINT32>(-1)},    // -1.25 -> -1
        {302, static_cast<UINT32>(-3), 4, static_cast<UINT32>(-4)},    // signed y
        {303, 100, 4, 125},                                             // unsigned x
        {304, 768, 4, 1024},                                            // unsigned y
        {310, 20, 4, 26},                                               // font size scales by y
        {303, 0xFFFFFFF6u, 4, 0xFFFFFFFFu},                             // a huge width saturates
        {301, 0x7FFFFFFF, 4, 0x7FFFFFFF},                               // as does a huge x
        {305, 0xFF112233u, 4, 0xFF112233u},                             // colours unchanged
        {407, 1, 4, 1},
        {312, 0x0201, 1, 1},                                            // one byte
        {372, 0x030201, 2, 0x0201},                                     // two bytes
        {356, 7, 8, 7},
        {309, 0x11223344, 16, 0x11223344},
        {311, 5, 0, 0},                                                 // dropped
        {598, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // As wide as the largest stored size, 16 bytes, with zeros behind the four that the case
        // sets.
        UINT8 value[16] = {};
        std::memcpy(value, &c.value, sizeof(c.value));
        UINT8 out[16];
        UINT16 size = 0;
        ASSERT_EQ(ConvertPropertyValue(c.code, value, out, &size), c.size != 0);
        if (c.size == 0)
            continue;
        EXPECT_EQ(size, c.size);
        UINT32 stored = 0;
        // A value shorter than four bytes fills only the low bytes of the zeroed number: code 372
        // keeps two bytes, so 0x030201 comes back as 0x0201.
        std::memcpy(&stored, out, size < 4 ? size : 4);
        EXPECT_EQ(stored, c.stored);
    }
    // Signed codes at a factor of 1.0 keep their sign (an unsigned reading would not).
    gScreenScaleX = 1.0f;
    // These four bytes are -10, low byte first; read as unsigned they would be 4294967286.
    UINT8 minusTen[16] = {0xF6, 0xFF, 0xFF, 0xFF};
    UINT8 out[16];
    UINT16 size = 0;
    ASSERT_TRUE(ConvertPropertyValue(301, minusTen, out, &size));
    INT32 x = 0;
    std::memcpy(&x, out, 4);
    EXPECT_EQ(x, -10);
}

TEST_F(ItemTreeTables, TheDesignSizeScalesToEachScreen) {
    // A node designed at (100, 100) sized 1024 x 768 and one at (-10, -3) sized 100 x 20,
    // through the session's factors for each screen.
    struct Case {
        UINT32 width, height;
        std::vector<std::string> whole;
        std::vector<std::string> small;
    };
    // On 1024 x 600 the y factor is 600 / 768 = 0.78125, so y 100 becomes 78 (78.125), -3 becomes
    // -2 (-2.34) and height 20 becomes 15 (15.625), while x and width stay as designed.
    const Case cases[] = {
        {1280, 1024, {"301:4:125", "302:4:133", "303:4:1280", "304:4:1024"}, {"301:4:-12", "302:4:-4", "303:4:125", "304:4:26"}},
        {1024, 600, {"301:4:100", "302:4:78", "303:4:1024", "304:4:600"}, {"301:4:-10", "302:4:-2", "303:4:100", "304:4:15"}},
        {1024, 768, {"301:4:100", "302:4:100", "303:4:1024", "304:4:768"}, {"301:4:-10", "302:4:-3", "303:4:100", "304:4:20"}},
    };
    // A row with code 0 closes the group of its object id, and a row with object id 0 closes the
    // table.
    const PROPERTY_ROW table[] = {
        Property(1, 301, 100), Property(1, 302, 100), Property(1, 303, 1024), Property(1, 304, 768), Property(1, 0, 0),
        Property(2, 301, static_cast<UINT32>(-10)), Property(2, 302, static_cast<UINT32>(-3)), Property(2, 303, 100),
        Property(2, 304, 20), Property(2, 0, 0), Property(0, 0, 0),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ComputeScreenScale(c.width, c.height, &gScreenScaleX, &gScreenScaleY);
        // New nodes for each screen, so no list scaled for the previous one is carried over.
        ITEM_NODE* root = GuiNode(nullptr, 0, 2001, 1);
        ITEM_NODE* child = GuiNode(root, 0, 1001, 2);
        ApplyPropertyTable(root, table);
        EXPECT_EQ(Entries(root->Properties), c.whole);
        EXPECT_EQ(Entries(child->Properties), c.small);
    }
}

TEST_F(ItemTreeTables, APropertyTableGivesEachNodeItsGroupAndLevel4) {
    ITEM_NODE* root = GuiNode(nullptr, 0, 2001, 0x100);
    ITEM_NODE* a = GuiNode(root, 0, 1001, 0x101);
    ITEM_NODE* b = GuiNode(a, 0, 1001, 0x102);
    ITEM_NODE* c = GuiNode(root, 0, 1001, 0x103);
    ITEM_NODE* d = GuiNode(root, 0, 1001, 0x104);
    // c had a list; its object id has no group, so it keeps it.
    ASSERT_EQ(AppendPropertyU32(&c->Properties, 303, 7), EFI_SUCCESS);
    // Lowered first, because new nodes already start at the rebuild level and the check below
    // would hold without the table being applied.
    for (ITEM_NODE* node : {root, a, b, c, d})
        node->DirtyLevel = DIRTY_NONE;
    const PROPERTY_ROW table[] = {
        Property(0x101, 301, static_cast<UINT32>(-10)), Property(0x101, 311, 1),  // 311 is dropped
        Property(0x101, 303, 200), Property(0x101, 0, 0),
        Property(0x102, 0, 0),  // an empty group
        Property(0x100, 306, 0xFF000000), Property(0x100, 0, 0),
        // A group without its end row stops where its object id does.
        Property(0x104, 304, 30), Property(0x105, 305, 1), Property(0x105, 0, 0),
        Property(0, 0, 0), Property(0x103, 303, 1),  // past the end: never read
    };
    // Node b has a list and an empty group in the table, so it must end up with no entries; c,
    // which has no group at all, keeps its old list.
    ASSERT_EQ(AppendPropertyU32(&b->Properties, 303, 9), EFI_SUCCESS);
    // Only x is scaled: width 200 becomes 250 and x -10 becomes -12, while d's height of 30 stays,
    // since the fixture's 1024 x 768 screen leaves the y factor at 1.
    gScreenScaleX = 1.25f;
    ApplyPropertyTable(root, table);
    // Node c is marked as well, although the table gave it nothing.
    for (ITEM_NODE* node : {root, a, b, c, d})
        EXPECT_EQ(node->DirtyLevel, DIRTY_REBUILD);
    EXPECT_EQ(Entries(root->Properties), (std::vector<std::string>{"306:4:-16777216"}));
    EXPECT_EQ(Entries(a->Properties), (std::vector<std::string>{"301:4:-12", "303:4:250"}));
    EXPECT_TRUE(Entries(b->Properties).empty());
    EXPECT_EQ(Entries(c->Properties), (std::vector<std::string>{"303:4:7"}));
    EXPECT_EQ(Entries(d->Properties), (std::vector<std::string>{"304:4:30"}));
}

TEST_F(ItemTreeTables, ALayoutTableBecomesLinkedNodesWithRecordsAndProperties) {
    VOID (*handler)(ITEM_RECORD*, VOID*) = [](ITEM_RECORD*, VOID*) {};
    // The last three numbers of a row are its parent's layout id, its own layout id and its object
    // id. Row 4 therefore hangs under row 2, and rows 2 and 3 are siblings under row 1.
    const SCREEN_LAYOUT_ROW rows[] = {
        {nullptr, 0, 0, 0, 2001, 0, 1, 0x500},
        {handler, 42, 0, 105, 1002, 1, 2, 0x501},
        {nullptr, 43, 0, 0, 1001, 1, 3, 0x502},
        {nullptr, 0, 0, 0, 1001, 2, 4, 0x503},
        {nullptr, 0, 0, 0, 1001, 77, 5, 0x504},  // names no row: left out of the tree
        {},
    };
    const PROPERTY_ROW properties[] = {Property(0x501, 303, 80), Property(0x501, 0, 0), Property(0, 0, 0)};
    ITEM_NODE* tree = nullptr;
    UINTN count = 0;
    auto role = [](INT32 layoutId) -> ITEM_ROLE { return layoutId == 1 ? ITEM_ROLE_DIALOG_ROOT : ITEM_ROLE_PAYLOAD_TEXT; };
    ASSERT_EQ(BuildItemTreeFromLayout(rows, properties, role, &tree, &count), EFI_SUCCESS);
    // Five rows and the terminating one.
    EXPECT_EQ(count, 6u);
    ITEM_NODE* button = &tree[1];
    EXPECT_EQ(tree[0].Record->Role, ITEM_ROLE_DIALOG_ROOT);
    EXPECT_EQ(tree[0].FirstChild, button);
    EXPECT_EQ(button->NextSibling, &tree[2]);
    EXPECT_EQ(button->FirstChild, &tree[3]);
    // The row whose parent 77 does not exist still gets a node in the array, but linked to
    // nothing. That is why it has to be freed by a call of its own below.
    EXPECT_EQ(tree[4].Parent, nullptr);
    EXPECT_EQ(button->HasHandler, 1);
    EXPECT_EQ(tree[2].HasHandler, 0);
    EXPECT_EQ(button->ValueType, 105);
    EXPECT_EQ(button->WidgetKind, 1002);
    EXPECT_EQ(button->Record->Class, ITEM_CLASS_GUI);
    EXPECT_EQ(button->Record->Role, ITEM_ROLE_PAYLOAD_TEXT);
    auto* payload = static_cast<ITEM_GUI_PAYLOAD*>(button->Record->Payload);
    EXPECT_EQ(payload->StringId, 42);
    EXPECT_EQ(payload->Handler, handler);
    EXPECT_EQ(Entries(button->Properties), (std::vector<std::string>{"303:4:80"}));
    EXPECT_EQ(tree[3].DirtyLevel, DIRTY_REBUILD);
    FreeItemTree(&tree[0]);
    FreeItemTree(&tree[4]);
    // The nodes are one block in row order, and FreeItemTree releases what they own but not the
    // block, so it goes last.
    FreeBuffer(tree);

    // The first row has to be the root, so a parent id there is refused, as is a table with no
    // rows.
    const SCREEN_LAYOUT_ROW rootWithParent[] = {Row(3, 1), {}};
    EXPECT_EQ(BuildItemTreeFromLayout(rootWithParent, nullptr, nullptr, &tree, &count), EFI_INVALID_PARAMETER);
    const SCREEN_LAYOUT_ROW empty[] = {{}};
    EXPECT_EQ(BuildItemTreeFromLayout(empty, nullptr, nullptr, &tree, &count), EFI_INVALID_PARAMETER);
}

TEST_F(ItemTreeTables, ALayoutBuildThatRunsOutOfPoolFreesWhatItBuilt) {
    const SCREEN_LAYOUT_ROW rows[] = {Row(0, 1), Row(1, 2), Row(1, 3), Row(2, 4), {}};
    const size_t before = firmware.OutstandingAllocations();
    // Lets 0 to 8 allocations succeed before one fails. Nine in all fits one block of nodes plus a
    // record and a payload for each of the four rows: 1 + 4 x 2.
    for (long fail = 0; fail < 9; fail++) {
        firmware.FailAllocationsAfter(fail);
        ITEM_NODE* tree = nullptr;
        EXPECT_EQ(BuildItemTreeFromLayout(rows, nullptr, nullptr, &tree, nullptr), EFI_OUT_OF_RESOURCES) << fail;
        // Switches the failures off again before the next check and the next round.
        firmware.FailAllocationsAfter(-1);
        EXPECT_EQ(firmware.OutstandingAllocations(), before) << fail;
    }
}

TEST_F(ItemTreeTables, SearchesByObjectIdSkipTheRootAndByRecordIncludeIt) {
    // Object id 7 is given to the root, to a1 and to b, so the result tells whether the root is
    // skipped and which branch is searched first.
    ITEM_NODE* root = GuiNode(nullptr, 0, 2001, 7);
    ITEM_NODE* a = GuiNode(root, 0, 1001, 1);
    ITEM_NODE* a1 = GuiNode(a, 0, 1001, 7);
    ITEM_NODE* b = GuiNode(root, 0, 1001, 7);
    ITEM_NODE* b1 = GuiNode(b, 0, 1001, 9);
    EXPECT_EQ(FindItemById(root, 7), a1) << "pre-order: a's child comes before b";
    EXPECT_EQ(FindItemById(a1, 7), nullptr) << "never the node it starts from";
    EXPECT_EQ(FindItemById(root, 9), b1);
    EXPECT_EQ(FindItemById(root, 5), nullptr);
    EXPECT_EQ(FindItemByRecord(root->Record, root), root);
    EXPECT_EQ(FindItemByRecord(b1->Record, root), b1);
    EXPECT_EQ(FindItemByRecord(b1->Record, a), nullptr);
    EXPECT_EQ(FindItemById(nullptr, 7), nullptr);
    EXPECT_EQ(FindItemByRecord(root->Record, nullptr), nullptr);

    // Unlinking the first child makes its next sibling the first; the node keeps its links.
    RemoveChildItem(root, a);
    EXPECT_EQ(root->FirstChild, b);
    EXPECT_EQ(b->PreviousSibling, nullptr);
    EXPECT_EQ(a->NextSibling, b);
    // The call returns the child that the new one now follows. The links that `a` kept from its
    // old place must be replaced, or the list would lead from it back to b.
    EXPECT_EQ(AppendChildItem(root, a), b);
    EXPECT_EQ(b->NextSibling, a);
}

TEST_F(ItemTreeTables, FreeItemTreeFreesOnlyWhatTheTreeOwns) {
    static SETUP_CONTROL control = {};  // the core's: never freed by a tree
    static MESSAGE_BOX_TEXT message = {};
    // Taken before the first node is made, so the differences below count only this test's
    // allocations.
    const size_t before = firmware.OutstandingAllocations();
    ITEM_NODE* root = GuiNode(nullptr, ITEM_ROLE_DIALOG_ROOT, 2001);
    ITEM_NODE* prompt = ControlNode(root, ITEM_ROLE_PROMPT, 1001, &control);
    ITEM_NODE* value = ControlNode(root, ITEM_ROLE_VALUE, 1008, &control);
    // Value, option list and the list's entries are three blocks that hang on the record and must
    // go with it, although the control in its payload stays.
    value->Record->Value = AllocateZeroedBuffer(8);
    value->Record->ValueSize = 8;
    value->Record->OptionList = static_cast<ONE_OF_OPTION_LIST*>(AllocateZeroedBuffer(sizeof(ONE_OF_OPTION_LIST)));
    value->Record->OptionList->Entries = static_cast<ONE_OF_OPTION_ENTRY*>(AllocateZeroedBuffer(3 * sizeof(ONE_OF_OPTION_ENTRY)));
    ITEM_NODE* badge = ControlNode(root, ITEM_ROLE_LIVE_VALUE, 1001, &control);
    badge->Record->Payload = AllocateZeroedBuffer(16);  // the badge's own record is the tree's
    ITEM_NODE* text = GuiNode(root, 0, 1001);
    // The payload made by GuiNode is freed by hand, because the static message that replaces it is
    // not the tree's to free.
    FreeBuffer(text->Record->Payload);
    text->Record->Class = ITEM_CLASS_MESSAGE;
    text->Record->Payload = &message;
    ITEM_NODE* list = GuiNode(root, 0, 1004);
    // This layout id alone marks the record as borrowed, whereas for the password entry below it
    // is the role that does.
    list->LayoutId = kListPopupListLayoutId;
    ITEM_RECORD* listRecord = list->Record;
    ITEM_NODE* entry = GuiNode(root, ITEM_ROLE_PASSWORD_ENTRY, 1006);
    ITEM_RECORD* entryRecord = entry->Record;
    ITEM_NODE* marker = BareItem(root, 1001);
    ASSERT_EQ(AppendPropertyU32(&prompt->Properties, 303, 1), EFI_SUCCESS);
    ASSERT_EQ(AppendPropertyU32(&entry->Properties, 303, 1), EFI_SUCCESS);

    EXPECT_TRUE(ItemRecordIsOwned(prompt));
    EXPECT_FALSE(ItemPayloadIsOwned(prompt->Record));
    EXPECT_TRUE(ItemPayloadIsOwned(badge->Record));
    EXPECT_FALSE(ItemPayloadIsOwned(text->Record));
    EXPECT_FALSE(ItemRecordIsOwned(list));
    EXPECT_FALSE(ItemRecordIsOwned(entry));
    EXPECT_FALSE(ItemRecordIsOwned(marker));

    FreeItemTree(root);
    // The tree is already freed, so it must not be left for the fixture's destructor to free
    // again.
    roots.clear();
    EXPECT_EQ(list->Record, listRecord);
    EXPECT_EQ(entry->Record, entryRecord);
    EXPECT_EQ(marker->Record, NoItemRecord());
    // The property list belongs to the node even where the record is borrowed, so it is freed and
    // its pointer cleared.
    EXPECT_EQ(entry->Properties, nullptr);
    // What is left are the two borrowed records and their payloads, which their owners free.
    EXPECT_EQ(firmware.OutstandingAllocations(), before + 4);
    for (ITEM_RECORD* record : {listRecord, entryRecord}) {
        FreeBuffer(record->Payload);
        FreeBuffer(record);
    }
    EXPECT_EQ(firmware.OutstandingAllocations(), before);
}

}  // namespace
