// The two setup actions that replace the values being edited: the previous values (the
// cache rebuilt from NVRAM) and the defaults (one default cache copied in, question by
// question). Both keep the legacy group the BBS-priority pages show.
#pragma once

#include "core/variable_cache.h"
#include "uefi/base.h"

// Announced after previous values, and after defaults, were loaded.
constexpr EFI_GUID kPreviousValuesLoadedGuid = {0xAD138458, 0xC1BF, 0x4D2A, {0xA8, 0x06, 0x6D, 0xFD, 0xA0, 0x04, 0x02, 0x4F}};
constexpr EFI_GUID kDefaultsLoadedGuid = {0x855FBEB3, 0x0535, 0x4A69, {0x9B, 0x6C, 0x2A, 0x90, 0xE5, 0x73, 0x97, 0x07}};

// A save succeeded in this setup session.
extern UINT8 gSetupSavedOnce;

// With `ask`, the user confirms first; No gives EFI_ABORTED and a box that cannot be shown
// its status, both with nothing changed. Rebuilds the cache from NVRAM, writes the language
// back, runs HOOK_PREVIOUS_VALUES_LOADED, keeps gResetRequired only after a save in this
// session, sends RETRIEVE to the callback questions and announces it.
EFI_STATUS LoadPreviousValues(BOOLEAN ask, UINTN unused);
// Copies `defaults` (gStdDefaultsCache or gMfgDefaultsCache, borrowed) into the cache for
// every question; `message` (a MESSAGE_BOX_TEXT record, or null) is asked first. The form
// drivers of callback questions are asked for the matching kind of defaults first.
// EFI_ABORTED on No; EFI_INVALID_PARAMETER without a default cache.
EFI_STATUS LoadDefaults(const CACHE_ARRAY* defaults, const VOID* message);

// Back to the start state (host tests).
VOID ResetPreviousValues();
