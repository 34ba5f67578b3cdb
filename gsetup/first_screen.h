// The session's first screen, until the advanced-mode frame shows the setup pages: the pages
// of the form sets taken in, one after another as plain question rows, PgUp and PgDn between
// pages, Esc to leave.
//
// STUB: the advanced-mode frame (its tabs and pages) is not built yet; the setup screens
// show this screen in its place.
#pragma once

#include "uefi/base.h"

// The pages that have questions, in page-table order, with their keys, and the first shown.
VOID BuildFirstScreen();
// Only the keys (Esc leaves), over the blank screen, when the form sets could not be had.
VOID RegisterFirstScreenKeys();
VOID ReleaseFirstScreen();
// The first screen's pages (those with questions) and the position of the one shown.
UINTN GetShownPageCount();
UINTN GetCurrentShownPage();
