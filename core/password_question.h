// Password questions, whichever front end asks them: where a question's password is checked
// and kept, and the checks and stores of the two kinds the core keeps itself.
//
// - The system's own passwords (the password record, variable 5) live in one-way slots
//   (core/password_record.h): typed text is never compared with, or written into, the
//   variable.
// - A disk's password (variable 6) belongs to the disk-security routines: the drive itself
//   checks the current one and keeps the new one (boot/passwords/hdd_security.h).
// - Another driver's question with a callback: its driver is told the typed text (a string
//   that lives only for the call, as UEFI's form browser hands it over) and checks and keeps
//   it; nothing is written into the cache.
// - Another driver's question without one: its own store, as its form says (the text
//   zero-padded to the question's width at its offset).
//
// Every buffer here that held a typed text or a stored one is wiped before it is freed.
#pragma once

#include "core/setup_tables.h"
#include "uefi/base.h"

// Wrong current passwords a front end takes before it asks no more in this boot, as the POST
// prompt allows three tries.
constexpr UINT32 kPasswordAttemptLimit = 3;

enum PASSWORD_KEEPER : UINT8 {
    kPasswordKeptInSlot = 0,
    kPasswordKeptOnDisk = 1,
    kPasswordKeptByCallback = 2,
    kPasswordKeptInOwnStore = 3,
};
PASSWORD_KEEPER GetPasswordKeeper(const SETUP_CONTROL* control);

// The question's length limits in characters (its IFR's minimum and maximum size); 0 for a
// control that is no password question.
UINTN GetPasswordMinLength(const SETUP_CONTROL* control);
UINTN GetPasswordMaxLength(const SETUP_CONTROL* control);

// The password record's slot that a question's offset names: slots lie whole, one after the
// other. EFI_INVALID_PARAMETER for an offset inside a slot or past the last.
EFI_STATUS PasswordSlotOfOffset(UINTN offset, UINTN* outSlot);

// Whether a password is set: a slot that is not all zero, another driver's store that starts
// with a character, or (callback) its driver refusing an empty current password. FALSE for a
// disk question: the disk-security routines answer for those.
BOOLEAN PasswordQuestionIsSet(const SETUP_CONTROL* control);

// Whether `typed` is the current password: by one-way key for a slot, against the driver's
// own store, or by its driver (callback: any refusal but EFI_UNSUPPORTED is a mismatch).
// EFI_UNSUPPORTED for a disk question.
EFI_STATUS MatchPasswordQuestion(const SETUP_CONTROL* control, const CHAR16* typed, BOOLEAN* outMatched);

// Keeps `text` (empty clears the password): the slot's one-way form, the driver's own store,
// or its callback. EFI_UNSUPPORTED for a disk question.
EFI_STATUS StorePasswordQuestion(const SETUP_CONTROL* control, const CHAR16* text);

// Another driver's own store: `text` zero-padded to `width` bytes (a text longer than the
// width is cut) written at the offset of variable `index`.
EFI_STATUS WriteOwnPasswordStore(UINT32 index, UINT32 offset, UINT32 width, const CHAR16* text);
