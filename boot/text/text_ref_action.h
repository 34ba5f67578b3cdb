// The boot manager's side of a text-mode REF: the special action its condition names (a
// boot-now entry, a setup exit action, a driver's changed notice, the legacy group or disk a
// page shows, driver health, a firmware file or a listed path to boot), and the text
// setup's save that ends in a reset.
#pragma once

#include "core/setup_tables.h"
#include "uefi/base.h"

// Runs the special action of the control's condition. TRUE when it acted and the control's
// own page stays (a boot was tried, an exit action ran, a save-and-reset was asked); FALSE
// when there is none, or when it only prepared the page the REF goes to (kinds 3, 7, 8, 16
// and 17).
BOOLEAN RunSpecialAction(SETUP_CONTROL* control);

// The text setup's save with the "Save & reset" question: on a save, the session's reset is
// due and the values count as saved once, and the text application is told to end so that
// the reset can follow.
BOOLEAN SaveWithResetQuestion();
