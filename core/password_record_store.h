// The password record in NVRAM: the attributes it is kept with, the spare copy a migration
// leaves, and the migration of a record that older firmware wrote with runtime access. The
// variable cache reads and writes the record through here; the slots' checks and stores
// (core/password_record.h) go through the cache.
#pragma once

#include "core/setup_tables.h"
#include "uefi/base.h"
#include "uefi/system_table.h"

// The record stays out of the operating system's reach: it can neither read nor delete it (a
// deleted record reads as a first boot, which drops the setup password).
constexpr UINT32 kPasswordRecordAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// The record of `variable` (the password record's store) is absent: the spare copy that a
// failed migration left takes its place, and is written back as the record. `outValue`
// (pool, the caller's) gets the spare's bytes. Only boot-service code can write a spare with
// the record's attributes; one with runtime access is deleted and never read (EFI_NOT_FOUND).
EFI_STATUS RecoverPasswordRecord(const SETUP_VARIABLE* variable, UINT8** outValue, UINTN* outSize);

// Writes the record when the store refused it for its attributes: a record that an older
// build wrote with runtime access keeps those attributes until it is deleted. The only copy
// is never deleted first: the new value goes to the spare copy, then the record is replaced,
// and the spare is removed once the record is written. EFI_INVALID_PARAMETER when the record
// is not such an old one.
EFI_STATUS MigratePasswordRecord(const SETUP_VARIABLE* variable, const VOID* data, UINTN size);
// Whether MigratePasswordRecord left the record with the boot-service attributes, its value
// unchanged.
bool MigratedPasswordRecord(const SETUP_VARIABLE* variable, const VOID* data, UINTN size);
