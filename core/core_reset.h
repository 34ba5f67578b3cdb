// The core's one reset: every global of the core back to its start state, as at driver
// load. Arrays the core built are freed; tables that point into the setup-data image or the
// firmware's pool are only forgotten. Host tests call it between scenarios.
#pragma once

#include "uefi/base.h"

VOID ResetCore();
