// The two password slots of the password record (variable index 5, "VXAKVLSetup"): checking
// typed text against a stored slot and storing a new password. Every check and store of the
// system goes through here, so that a slot is always encoded whole, a failed encoding is
// never stored, and a slot earlier firmware left in an old form is sealed in the one-way
// form the first time its password is given.
#pragma once

#include "core/password_record_store.h"
#include "core/setup_tables.h"
#include "uefi/base.h"
#include "uefi/system_table.h"

enum : UINTN {
    kPasswordSlotUser = 0,
    kPasswordSlotAdministrator = 1,
};

// Whether `text` opens the slot. The record is the cached copy when it is whole (81 bytes),
// else the stored one; a record of another size holds no passwords (no text matches). A
// slot in an old form that matches is written back in the one-way form at once, in NVRAM
// and in the cache and default arrays; should that write fail, the match still counts and
// EFI_WARN_WRITE_FAILURE says the old form stays until the next check. Errors (the record
// or the salt cannot be read, a lost salt) match nothing.
EFI_STATUS CheckStoredPassword(UINTN slotNumber, const CHAR16* text, BOOLEAN* outMatched);

// Encodes `text` into the slot of the cached record (an empty text clears the password);
// the save writes it. A failed encoding stores nothing and is returned.
EFI_STATUS SetStoredPassword(UINTN slotNumber, const CHAR16* text);

// Keeps the secrets out of the memory an operating system gets: the machine's salt is
// forgotten at ready-to-boot, and at ExitBootServices every in-memory copy of the password
// record (cache, defaults, NVRAM snapshot) is wiped with it.
EFI_STATUS WatchBootForPasswordSecrets();
VOID ReleasePasswordSecretWatch();
