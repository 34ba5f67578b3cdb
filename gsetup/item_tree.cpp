// Item trees: building, searching and freeing, the layout-row editor and the property
// tables with their attribute-code storage.
#include "gsetup/item_tree.h"

#include "platform/lib/debug_print.h"
#include "platform/lib/memory.h"
#include "toolkit/gui_fonts.h"

ITEM_NODE* gConfirmDialog = nullptr;
ITEM_NODE* gPasswordDialog = nullptr;
ITEM_NODE* gListPopup = nullptr;
ITEM_NODE* gFrontPage = nullptr;

namespace {

// How BuildPropertyList stores an attribute: its size and whether it is a position or size
// scaled to the screen.
enum PROPERTY_SCALING : UINT8 {
    kUnchanged,
    kSignedX,
    kSignedY,
    kUnsignedX,
    kUnsignedY,
};

struct PROPERTY_STORAGE {
    UINT16 First;
    UINT16 Last;
    UINT8 Size;
    PROPERTY_SCALING Scaling;
};

// Codes not listed are dropped.
constexpr PROPERTY_STORAGE kPropertyStorage[] = {
    {301, 301, 4, kSignedX}, {322, 322, 4, kSignedX}, {333, 334, 4, kSignedX},
    {302, 302, 4, kSignedY}, {323, 323, 4, kSignedY},
    {303, 303, 4, kUnsignedX}, {350, 351, 4, kUnsignedX}, {362, 365, 4, kUnsignedX}, {402, 404, 4, kUnsignedX},
    {513, 513, 4, kUnsignedX}, {527, 527, 4, kUnsignedX}, {537, 537, 4, kUnsignedX},
    {304, 304, 4, kUnsignedY}, {310, 310, 4, kUnsignedY}, {512, 512, 4, kUnsignedY}, {528, 528, 4, kUnsignedY},
    {538, 538, 4, kUnsignedY},
    {305, 306, 4, kUnchanged}, {314, 317, 4, kUnchanged}, {336, 347, 4, kUnchanged}, {389, 389, 4, kUnchanged},
    {397, 397, 4, kUnchanged}, {407, 407, 4, kUnchanged}, {517, 518, 4, kUnchanged}, {1000, 1024, 4, kUnchanged},
    {309, 309, 16, kUnchanged},
    {313, 313, 16, kUnchanged}, {324, 324, 16, kUnchanged}, {326, 327, 16, kUnchanged}, {367, 368, 16, kUnchanged},
    {370, 371, 16, kUnchanged}, {377, 379, 16, kUnchanged}, {381, 381, 16, kUnchanged}, {501, 510, 16, kUnchanged},
    {514, 516, 16, kUnchanged}, {519, 526, 16, kUnchanged}, {529, 536, 16, kUnchanged}, {539, 548, 16, kUnchanged},
    {559, 561, 16, kUnchanged}, {565, 571, 16, kUnchanged}, {573, 581, 16, kUnchanged},
    {356, 361, 8, kUnchanged}, {387, 387, 8, kUnchanged},
    {312, 312, 1, kUnchanged}, {328, 332, 1, kUnchanged}, {335, 335, 1, kUnchanged}, {348, 349, 1, kUnchanged},
    {352, 355, 1, kUnchanged}, {366, 366, 1, kUnchanged}, {388, 388, 1, kUnchanged}, {390, 395, 1, kUnchanged},
    {398, 401, 1, kUnchanged}, {405, 406, 1, kUnchanged}, {408, 409, 1, kUnchanged},
    {372, 373, 2, kUnchanged}, {375, 376, 2, kUnchanged}, {382, 386, 2, kUnchanged}, {549, 558, 2, kUnchanged},
    {562, 564, 2, kUnchanged}, {582, 597, 2, kUnchanged}, {599, 605, 2, kUnchanged},
};

const PROPERTY_STORAGE* StorageOf(UINT32 code) {
    for (const PROPERTY_STORAGE& storage : kPropertyStorage)
        if (code >= storage.First && code <= storage.Last)
            return &storage;
    return nullptr;
}

UINT32 ReadU32(const UINT8* bytes) {
    return static_cast<UINT32>(bytes[0]) | static_cast<UINT32>(bytes[1]) << 8 | static_cast<UINT32>(bytes[2]) << 16 |
           static_cast<UINT32>(bytes[3]) << 24;
}

VOID WriteU32(UINT8* bytes, UINT32 value) {
    for (UINT32 i = 0; i < 4; i++)
        bytes[i] = static_cast<UINT8>(value >> (8 * i));
}

// Through single precision, truncating toward zero; a product outside the 32-bit range
// saturates (a float conversion out of range has no defined result).
INT32 ScaleSigned(INT32 value, float scale) {
    const float product = static_cast<float>(value) * scale;
    if (!(product == product))
        return 0;
    if (product >= 2147483648.0f)
        return 0x7FFFFFFF;
    if (product <= -2147483648.0f)
        return static_cast<INT32>(0x80000000u);
    return static_cast<INT32>(product);
}

UINT32 ScaleUnsigned(UINT32 value, float scale) {
    const float product = static_cast<float>(value) * scale;
    if (!(product > 0.0f))
        return 0;
    if (product >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return static_cast<UINT32>(product);
}

VOID SetDirtyLevelOfSubtree(ITEM_NODE* node, UINT8 level) {
    for (; node != nullptr; node = node->NextSibling) {
        node->DirtyLevel = level;
        SetDirtyLevelOfSubtree(node->FirstChild, level);
    }
}

// The first row of the group of `objectId`, found by scanning every row up to the end row.
const PROPERTY_ROW* FindPropertyGroup(const PROPERTY_ROW* table, INT32 objectId) {
    if (table == nullptr || objectId == 0)
        return nullptr;
    for (const PROPERTY_ROW* row = table; row->ObjectId != 0; row++)
        if (row->ObjectId == static_cast<UINT32>(objectId))
            return row;
    return nullptr;
}

VOID ApplyPropertyGroups(ITEM_NODE* node, const PROPERTY_ROW* table) {
    for (; node != nullptr; node = node->NextSibling) {
        if (const PROPERTY_ROW* group = FindPropertyGroup(table, node->ObjectId))
            BuildPropertyList(&node->Properties, group);
        ApplyPropertyGroups(node->FirstChild, table);
    }
}

ITEM_NODE* FindInSiblings(ITEM_NODE* node, INT32 objectId) {
    for (; node != nullptr; node = node->NextSibling) {
        if (node->ObjectId == objectId)
            return node;
        if (ITEM_NODE* found = FindInSiblings(node->FirstChild, objectId))
            return found;
    }
    return nullptr;
}

VOID FreeRecord(ITEM_RECORD* record) {
    FreeOneOfOptionList(record->OptionList);
    record->OptionList = nullptr;
    FreePoolAndClear(&record->Value);
    record->ValueSize = 0;
    if (ItemPayloadIsOwned(record))
        FreePoolAndClear(&record->Payload);
    FreeBuffer(record);
}

}  // namespace

VOID FreeOneOfOptionList(ONE_OF_OPTION_LIST* list) {
    if (list == nullptr)
        return;
    FreePoolAndClear(&list->Entries);
    FreeBuffer(list);
}

// ---- Tree building and search ----

ITEM_NODE* AppendChildItem(ITEM_NODE* parent, ITEM_NODE* node) {
    if (parent == nullptr || node == nullptr)
        return nullptr;
    node->Parent = parent;
    node->NextSibling = nullptr;
    ITEM_NODE* last = parent->FirstChild;
    if (last == nullptr) {
        parent->FirstChild = node;
        node->PreviousSibling = nullptr;
        return nullptr;
    }
    while (last->NextSibling != nullptr)
        last = last->NextSibling;
    last->NextSibling = node;
    node->PreviousSibling = last;
    return last;
}

VOID RemoveChildItem(ITEM_NODE* parent, ITEM_NODE* node) {
    // A node of another parent would have that parent's list cut.
    if (parent == nullptr || node == nullptr || node->Parent != parent)
        return;
    if (node->PreviousSibling != nullptr)
        node->PreviousSibling->NextSibling = node->NextSibling;
    if (node->NextSibling != nullptr)
        node->NextSibling->PreviousSibling = node->PreviousSibling;
    if (parent->FirstChild == node)
        parent->FirstChild = node->PreviousSibling != nullptr ? node->PreviousSibling : node->NextSibling;
}

ITEM_NODE* FindItemById(ITEM_NODE* root, INT32 objectId) {
    return root != nullptr ? FindInSiblings(root->FirstChild, objectId) : nullptr;
}

ITEM_NODE* FindItemByRecord(const ITEM_RECORD* record, ITEM_NODE* root) {
    if (root == nullptr)
        return nullptr;
    if (root->Record == record)
        return root;
    for (ITEM_NODE* child = root->FirstChild; child != nullptr; child = child->NextSibling)
        if (ITEM_NODE* found = FindItemByRecord(record, child))
            return found;
    return nullptr;
}

EFI_STATUS RemoveLayoutRows(SCREEN_LAYOUT_ROW* rows, UINT64* count, const INT32* ids, UINT32 idCount) {
    if (rows == nullptr || count == nullptr || *count == 0)
        return EFI_UNSUPPORTED;
    const UINT64 rowCount = *count;
    for (UINT32 i = 0; ids != nullptr && i < idCount; i++) {
        const INT32 id = ids[i];
        // A removal moves the next row into this place, which is then looked at again, so
        // every row of the id goes.
        UINT64 index = 0;
        while (index < rowCount - 1 && rows[index].LayoutId != 0) {
            if (rows[index].LayoutId != id) {
                index++;
                continue;
            }
            UINT64 last = index;
            while (last + 1 < rowCount && rows[last + 1].LayoutId != 0)
                last++;
            MoveBytes(&rows[index], &rows[index + 1], (last - index) * sizeof(rows[0]));
            ZeroBytes(&rows[last], (rowCount - last) * sizeof(rows[0]));
        }
    }
    // The last counted row is the terminating one whatever it holds.
    UINT64 leading = 0;
    while (leading < rowCount - 1 && rows[leading].LayoutId != 0)
        leading++;
    *count = leading + 1;
    return EFI_SUCCESS;
}

EFI_STATUS BuildItemTreeFromLayout(const SCREEN_LAYOUT_ROW* rows, const PROPERTY_ROW* properties,
                                   LAYOUT_ROLE_FUNCTION roleOfLayoutId, ITEM_NODE** outNodes, UINTN* outCount) {
    if (rows == nullptr || outNodes == nullptr || rows[0].LayoutId == 0 || rows[0].ParentLayoutId != 0)
        return EFI_INVALID_PARAMETER;
    UINTN count = 0;
    while (rows[count].LayoutId != 0)
        count++;
    auto* nodes = static_cast<ITEM_NODE*>(AllocateZeroedBuffer((count + 1) * sizeof(ITEM_NODE)));
    if (nodes == nullptr)
        return EFI_OUT_OF_RESOURCES;
    for (UINTN i = 0; i < count; i++) {
        auto* record = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
        auto* payload = static_cast<ITEM_GUI_PAYLOAD*>(AllocateZeroedBuffer(sizeof(ITEM_GUI_PAYLOAD)));
        if (record == nullptr || payload == nullptr) {
            FreeBuffer(record);
            FreeBuffer(payload);
            // The nodes built so far are not linked yet: free each on its own.
            for (UINTN j = 0; j < i; j++)
                FreeItemTree(&nodes[j]);
            FreeBuffer(nodes);
            return EFI_OUT_OF_RESOURCES;
        }
        payload->StringId = rows[i].StringId;
        payload->Handler = rows[i].Handler;
        record->Class = ITEM_CLASS_GUI;
        record->Role = roleOfLayoutId != nullptr ? roleOfLayoutId(rows[i].LayoutId) : 0;
        record->Payload = payload;
        ITEM_NODE* node = &nodes[i];
        node->Record = record;
        node->ValueType = rows[i].ValueType;
        node->WidgetKind = rows[i].WidgetKind;
        node->ObjectId = rows[i].ObjectId;
        node->LayoutId = rows[i].LayoutId;
        node->HasHandler = rows[i].Handler != nullptr;
    }
    for (UINTN i = 1; i < count; i++) {
        ITEM_NODE* parent = nullptr;
        for (UINTN j = 0; j < count && parent == nullptr; j++)
            if (j != i && nodes[j].LayoutId == rows[i].ParentLayoutId)
                parent = &nodes[j];
        if (parent == nullptr) {
            // A fault of the table: the node stays out of the tree (and is never shown).
            DebugPrint(DEBUG_WARN, "layout row %d names parent %d, which the table lacks\n", rows[i].LayoutId,
                       rows[i].ParentLayoutId);
            continue;
        }
        (void)AppendChildItem(parent, &nodes[i]);
    }
    ApplyPropertyTable(&nodes[0], properties);
    *outNodes = nodes;
    if (outCount != nullptr)
        *outCount = count + 1;
    return EFI_SUCCESS;
}

// ---- Properties ----

BOOLEAN ConvertPropertyValue(UINT32 code, const UINT8 value[16], UINT8 out[16], UINT16* outSize) {
    const PROPERTY_STORAGE* storage = StorageOf(code);
    if (storage == nullptr)
        return FALSE;
    ZeroBytes(out, 16);
    MoveBytes(out, value, storage->Size);
    switch (storage->Scaling) {
    case kSignedX: WriteU32(out, static_cast<UINT32>(ScaleSigned(static_cast<INT32>(ReadU32(value)), gScreenScaleX))); break;
    case kSignedY: WriteU32(out, static_cast<UINT32>(ScaleSigned(static_cast<INT32>(ReadU32(value)), gScreenScaleY))); break;
    case kUnsignedX: WriteU32(out, ScaleUnsigned(ReadU32(value), gScreenScaleX)); break;
    case kUnsignedY: WriteU32(out, ScaleUnsigned(ReadU32(value), gScreenScaleY)); break;
    case kUnchanged: break;
    }
    *outSize = storage->Size;
    return TRUE;
}

VOID BuildPropertyList(PROPERTY_ENTRY** list, const PROPERTY_ROW* firstRow) {
    if (list == nullptr)
        return;
    FreePropertyList(*list);
    *list = nullptr;
    if (firstRow == nullptr)
        return;
    // The group ends at its row of code 0; a group that lacks one ends where its object id
    // does (the table's end row included), so a faulty table is never read past its end.
    const UINT32 objectId = firstRow->ObjectId;
    for (const PROPERTY_ROW* row = firstRow; row->ObjectId == objectId && row->Code != 0; row++) {
        UINT8 stored[16];
        UINT16 size = 0;
        if (!ConvertPropertyValue(row->Code, row->Value, stored, &size))
            continue;
        // A failed allocation drops this entry only.
        (void)AppendPropertyEntry(list, row->Code, stored, size);
    }
}

VOID ApplyPropertyTable(ITEM_NODE* root, const PROPERTY_ROW* table) {
    if (root == nullptr)
        return;
    root->DirtyLevel = DIRTY_REBUILD;
    SetDirtyLevelOfSubtree(root->FirstChild, DIRTY_REBUILD);
    if (const PROPERTY_ROW* group = FindPropertyGroup(table, root->ObjectId))
        BuildPropertyList(&root->Properties, group);
    ApplyPropertyGroups(root->FirstChild, table);
}

// ---- Freeing ----

// The tree owns a node's record unless another owner keeps it:
// - the list popup's list node (layout id 21): a static copy that the list popup keeps;
// - the password dialog's entries before it is prepared (role 0x10141): records it borrows.
BOOLEAN ItemRecordIsOwned(const ITEM_NODE* node) {
    if (node == nullptr || !IsItemRecord(node->Record))
        return FALSE;
    if (node->LayoutId == kListPopupListLayoutId)
        return FALSE;
    return node->Record->Role != ITEM_ROLE_PASSWORD_ENTRY;
}

// One rule per class (and role) for the payload of an owned record:
// - ITEM_CLASS_CONTROL: the payload is the core's SETUP_CONTROL or SETUP_PAGE, which live in
//   the core's tables: never freed. The live-value badge (0x10005) is the exception: its
//   payload is the screen's own {prompt id, form id, badge, control} record, owned.
// - ITEM_CLASS_GUI: an ITEM_GUI_PAYLOAD or a screen's record allocated for the item: owned.
// - ITEM_CLASS_MESSAGE: a record of the core's message table: never freed.
BOOLEAN ItemPayloadIsOwned(const ITEM_RECORD* record) {
    if (!IsItemRecord(record) || record->Payload == nullptr)
        return FALSE;
    switch (record->Class) {
    case ITEM_CLASS_CONTROL: return record->Role == ITEM_ROLE_LIVE_VALUE;
    case ITEM_CLASS_GUI: return TRUE;
    default: return FALSE;
    }
}

namespace {

VOID FreeItemSubtree(ITEM_NODE* root) {
    for (ITEM_NODE* child = root->FirstChild; child != nullptr;) {
        ITEM_NODE* next = child->NextSibling;
        FreeItemSubtree(child);
        child = next;
    }
    FreePropertyList(root->Properties);
    root->Properties = nullptr;
    if (ItemRecordIsOwned(root)) {
        FreeRecord(root->Record);
        root->Record = nullptr;
    }
    root->Widget = nullptr;
}

}  // namespace

VOID FreeItemTree(ITEM_NODE* root) {
    if (root == nullptr)
        return;
    // Widgets still attached would report to freed records (their event context): they go
    // first. A freed screen is no longer the current or the previous one, so a later tree
    // at the same address is not taken for it.
    DetachItemWidgets(root);
    if (gCurrentScreen == root)
        gCurrentScreen = nullptr;
    if (IsItemRecord(root->Record) && gPreviousScreenRecord == root->Record)
        gPreviousScreenRecord = nullptr;
    FreeItemSubtree(root);
}
