// The setup tables an intake builds, merged into the tables in use (form-set ids, variables,
// pages with the root page), the REF destinations resolved over them and the page lookup by
// form. The cache arrays grow with the variable table.
#pragma once

#include "core/setup_tables.h"
#include "uefi/hii.h"

EFI_STATUS MergeFormSetIdTable();
EFI_STATUS MergeVariableTable();
EFI_STATUS MergePageTable();
EFI_STATUS ResolveRefDestination(SETUP_PAGE* page, SETUP_CONTROL* control);
EFI_STATUS FindPageByFormId(const EFI_GUID* formSetGuid, UINT16 formId, UINT16* outPage);
// Whether the tables in use are merged ones (an intake ran), and their release.
BOOLEAN HasMergedSetupTables();
VOID FreeMergedSetupTables();
