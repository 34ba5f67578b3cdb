// Two small panels of the advanced-mode frame: the FAQ panel (a picture and a text pointing
// at the maker's FAQ page, with a copy on the simple-mode screen) and the hardware-monitor
// panel, which lists processor, memory and voltage readings in three groups and renews one
// reading per timer event of its page container.
#pragma once

#include "gsetup/item_tree.h"
#include "uefi/base.h"

extern ITEM_NODE* gFaqPanel;    // this frame's copy
extern ITEM_NODE* gQkFaqPanel;  // the simple mode's copy

// The frame's FAQ panel (a tree of its own, shown over the frame).
EFI_STATUS BuildFaqPanel();
// The simple-mode copy.
EFI_STATUS BuildQkFaqPanel();
// The three groups of readings, built into the frame's monitor list (the board's group
// sizes; BuildHardwareMonitorGroups with sizes of its own).
EFI_STATUS BuildHardwareMonitorPanel();
EFI_STATUS BuildHardwareMonitorGroups(const UINT8 groupSizes[3]);
// The "Search on FAQ" button's callback: activation shows the panel, hover brings it to the
// front, leaving sends it to the back.
VOID ShowFaqPanel(ITEM_RECORD* record, VOID* event);
// The monitor panel's timer event: one reading renewed per call, the panel redrawn once all
// eleven are in.
VOID RefreshHardwareMonitorItem();
// Frees the panels' trees.
VOID FreeFramePanels();

// The position in the refresh list (0-11).
extern UINT8 gMonitorRefreshPosition;

// Host tests start from scratch.
VOID ResetFramePanels();
