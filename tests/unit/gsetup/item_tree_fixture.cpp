/*
 * Brings up and takes down a drawable scene for the item-tree tests and builds small trees in it
 * by hand. The constructor readies strings and HII access, then the font and screen scale, then
 * the scene, and last the screen session with a hidden cursor. Nodes live in the fixture's deque,
 * while their records and payloads come from the pool. Nodes without a parent are listed as roots,
 * and the destructor frees the trees through that list before it takes down the scene.
 */
#include "tests/unit/gsetup/item_tree_fixture.h"

#include "core/hii_access.h"
#include "gsetup/graphical_setup.h"
#include "platform/lib/memory.h"
#include "tests/unit/support/file_bytes.h"
#include "toolkit/component.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/screen_manager.h"

namespace {
constexpr EFI_GUID kItemTestFontGuid = {0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}};
}  // namespace

ItemTreeTest::ItemTreeTest(INT32 width, INT32 height) {
    ResetItemTrees();
    EXPECT_EQ(RegisterSystemPackageList(firmware.ImageHandle()), EFI_SUCCESS);
    EXPECT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    (void)GetCycleCounterFrequency();
    (void)GetPointerDispatcher();
    std::vector<UINT8> font = file_test::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    SkTypeface* face = nullptr;
    EXPECT_EQ(SkTypeface::CreateFromData(font.data(), font.size(), 0, &face), EFI_SUCCESS);
    EXPECT_EQ(AddGuiFont(&kItemTestFontGuid, face), EFI_SUCCESS);
    face->unref();
    ComputeScreenScale(UINT32(width), UINT32(height), &gScreenScaleX, &gScreenScaleY);
    EXPECT_EQ(GetRootComponent()->BuildScene(width, height), EFI_SUCCESS);
    cursor = new CDrawNode(GetRootComponent()->mRootNode);
    cursor->SetVisible(0);
    EXPECT_EQ(GetScreenManager()->BeginSession(GetRootComponent()->mRootNode, cursor, nullptr), EFI_SUCCESS);
}

ItemTreeTest::~ItemTreeTest() {
    FreeTrees();
    ClearFocusChain(GetGuiState());
    GetRootComponent()->TearDownScene();
    ReleaseGuiFonts();
    ResetFontHost();
    ResetItemTrees();
    ResetHiiAccess();
    hii.reset();
    gScreenScaleX = 1.0f;
    gScreenScaleY = 1.0f;
}

ITEM_NODE* ItemTreeTest::GuiNode(ITEM_NODE* parent, ITEM_ROLE role, INT32 kind, INT32 objectId) {
    // Nodes point at each other, so their addresses must not change; a deque that grows at its end
    // leaves its existing elements in place.
    nodes.emplace_back();
    ITEM_NODE* node = &nodes.back();
    *node = {};
    auto* record = static_cast<ITEM_RECORD*>(AllocateZeroedBuffer(sizeof(ITEM_RECORD)));
    auto* payload = static_cast<ITEM_GUI_PAYLOAD*>(AllocateZeroedBuffer(sizeof(ITEM_GUI_PAYLOAD)));
    record->Class = ITEM_CLASS_GUI;
    record->Role = role;
    record->Payload = payload;
    node->Record = record;
    node->WidgetKind = kind;
    node->ObjectId = objectId;
    node->DirtyLevel = DIRTY_REBUILD;
    if (parent != nullptr)
        AppendChildItem(parent, node);
    else
        roots.push_back(node);
    return node;
}

ITEM_NODE* ItemTreeTest::ControlNode(ITEM_NODE* parent, ITEM_ROLE role, INT32 kind, SETUP_CONTROL* control) {
    ITEM_NODE* node = GuiNode(parent, role, kind);
    // GuiNode gave the record a payload of its own. It is released before the caller's control,
    // which the fixture does not own, takes its place.
    FreeBuffer(node->Record->Payload);
    node->Record->Class = ITEM_CLASS_CONTROL;
    node->Record->Payload = control;
    return node;
}

ITEM_NODE* ItemTreeTest::BareItem(ITEM_NODE* parent, INT32 kind) {
    ITEM_NODE* node = GuiNode(parent, 0, kind);
    FreeBuffer(node->Record->Payload);
    FreeBuffer(node->Record);
    node->Record = NoItemRecord();
    return node;
}

VOID ItemTreeTest::FreeTrees() {
    for (ITEM_NODE* root : roots) {
        DetachItemWidgets(root);
        FreeItemTree(root);
    }
    // Emptied so that a second call, such as the destructor's after a test has freed its trees,
    // finds nothing to free twice.
    roots.clear();
}
