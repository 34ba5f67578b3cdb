/*
 * Puts the graphical setup back to its start state by clearing two page globals and then calling
 * each module's own reset or release.
 */
#include "gsetup/graphical_setup_reset.h"

#include "gsetup/advanced_frame.h"
#include "gsetup/change_log/change_log.h"
#include "gsetup/change_log/save_reset_dialog.h"
#include "gsetup/dialogs.h"
#include "gsetup/exit_actions.h"
#include "gsetup/favourites/favourites_store.h"
#include "gsetup/frame_panels.h"
#include "gsetup/password_dialog.h"
#include "gsetup/repeated_controls.h"
#include "gsetup/setup_screens.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/setup_pages.h"
#include "gsetup/system_info/board_info.h"

VOID ResetGraphicalSetup() {
    gDefaultParentPage = 0;
    gCurrentPage = 0;
    // Deletes the pointer adapter and forgets the mouse service without calling its Stop; a real
    // session ends through TeardownGraphicalSetup, which does stop it.
    ResetGraphicalSetupSession();
    FreeSaveResetDialogs();
    ResetPasswordDialog();
    ResetExitActions();
    ResetAdvancedFrame();
    ResetFramePanels();
    ResetChangeLog();
    FreeFavourites();
    ResetDialogs();
    ResetBoardInfo();
    ResetSetupScreens();
    ReleaseRepeatedControls();
}
