#include "gsetup/graphical_setup_reset.h"

#include "gsetup/advanced_frame.h"
#include "gsetup/dialogs.h"
#include "gsetup/exit_actions.h"
#include "gsetup/frame_panels.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/setup_pages.h"

VOID ResetGraphicalSetup() {
    gDefaultParentPage = 0;
    gCurrentPage = 0;
    ResetGraphicalSetupSession();
    ResetExitActions();
    ResetAdvancedFrame();
    ResetFramePanels();
    ResetDialogs();
}
