#include "gsetup/graphical_setup_reset.h"

#include "gsetup/change_log/change_log.h"
#include "gsetup/dialogs.h"
#include "gsetup/exit_actions.h"
#include "gsetup/repeated_controls.h"
#include "gsetup/setup_screens.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/setup_pages.h"

VOID ResetGraphicalSetup() {
    gDefaultParentPage = 0;
    gCurrentPage = 0;
    ResetGraphicalSetupSession();
    ResetExitActions();
    ResetDialogs();
    ResetSetupScreens();
    ReleaseRepeatedControls();
    FreeSetupEntryValues();  // the boot keeps it; a host test starts a new boot
}
