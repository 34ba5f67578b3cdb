// A scene for item-tree tests: the host firmware with the system's strings, the toolkit's
// root component and screen manager (1024 x 768 unless a test asks for another size, the
// design then scaled to it), the board's font, and helpers that build small trees by hand.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "core/setup_tables.h"
#include "gsetup/item_tree.h"
#include "platform/host/hii_host.h"
#include "tests/unit/toolkit/toolkit_fixture.h"

class ItemTreeTest : public ToolkitTest {
protected:
    explicit ItemTreeTest(INT32 width = 1024, INT32 height = 768);
    ~ItemTreeTest() override;

    // A node with a fresh GUI record (role, kind, object id), linked under the parent when
    // there is one; freed with the test unless FreeItemTree took it.
    ITEM_NODE* GuiNode(ITEM_NODE* parent, ITEM_ROLE role, INT32 kind, INT32 objectId = 0);
    // A node whose record is of class CONTROL with the given role over `control`.
    ITEM_NODE* ControlNode(ITEM_NODE* parent, ITEM_ROLE role, INT32 kind, SETUP_CONTROL* control);
    // A node that belongs to no record.
    ITEM_NODE* BareItem(ITEM_NODE* parent, INT32 kind);
    // Frees the widgets and what the tree owns of every node made here.
    VOID FreeTrees();

    std::unique_ptr<host::HostHii> hii = std::make_unique<host::HostHii>();
    std::deque<ITEM_NODE> nodes;
    std::vector<ITEM_NODE*> roots;
    CDrawNode* cursor = nullptr;
};
