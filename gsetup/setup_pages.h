// The graphical setup's page services that the core calls when form sets arrive at run time.
//
// STUB: stand-ins until the graphical setup's page renderer lands: they build nothing.
#pragma once

#include "system/setup_page_parent.h"
#include "uefi/base.h"

// The setup page shown.
extern UINT32 gCurrentPage;

// Builds the graphical item trees of the setup pages in [first, end).
VOID RenderSetupPages(UINTN firstPageIndex, UINTN endPageIndex);
// Opens that setup page in the advanced-mode frame.
VOID ShowSetupPage(UINTN pageIndex);
