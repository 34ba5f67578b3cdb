#include "gsetup/setup_pages.h"

UINT32 gCurrentPage = 0;

VOID RenderSetupPages(UINTN firstPageIndex, UINTN endPageIndex) {
    (void)firstPageIndex;
    (void)endPageIndex;
}

VOID ShowSetupPage(UINTN pageIndex) { gCurrentPage = UINT32(pageIndex); }
