// The form engine's intake: every HII package list that carries forms is taken into the page,
// control and variable tables, beside the build-time setup-data image.
#pragma once

#include "core/form_set_entries.h"   // the entries and the build state, for this header's includers
#include "core/package_list_paths.h"  // the device-path lookups, likewise
#include "core/setup_table_merge.h"   // the table merges and page lookups, likewise
#include "core/setup_tables.h"
#include "uefi/hii.h"
#include "uefi/protocol/device_path.h"

// Takes every package list with forms into the tables: the start of a setup session, first
// boot, SendForm.
EFI_STATUS LoadFormSets();
EFI_STATUS ListFormPackageLists();
// The undo of an intake; the tables point at the setup-data image again.
VOID FreeFormSetTables();

// The intake's package-notification registrations (NEW_PACK, REMOVE_PACK, ADD_PACK).
extern EFI_HANDLE gPackageNotifyHandles[3];

// Back to the start state (host tests).
VOID ResetFormSetIntake();
