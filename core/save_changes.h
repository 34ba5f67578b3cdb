// The save of a setup session: every cached setup variable back to its store, the boot and
// driver orders with their options' active bits, the legacy device order; and the action
// requests that form drivers return from their callbacks.
#pragma once

#include "uefi/base.h"

// Announced before any variable is written, and after everything was written.
constexpr EFI_GUID kBeforeSaveGuid = {0xF7AE935C, 0xE0CF, 0x42C6, {0xA6, 0x34, 0xE9, 0x2D, 0x73, 0xAE, 0xB1, 0x07}};
constexpr EFI_GUID kAfterSaveGuid = {0xD84BEFF0, 0x159A, 0x4B60, {0x9A, 0xB9, 0xAC, 0x5C, 0x47, 0x4B, 0xD3, 0xB1}};
// Announced when a saved "BootOrder" or "LegacyDevOrder" differs from the stored one.
constexpr EFI_GUID kBootOrderChangedGuid = {0x1B6BC809, 0xC986, 0x4937, {0x93, 0x4F, 0x1E, 0xA5, 0x86, 0x22, 0xFE, 0x50}};

// Writes every cached variable that has a store (loaded, not cache-only, not never-written).
// A NO_SUBMIT_IF that holds stops it before anything is written: EFI_ABORTED. Each write is
// tried whatever the others did; the first failure is returned, so the caller can tell the
// user instead of resetting as if everything had been saved.
EFI_STATUS SaveChangedVariables();

// Carries out the EFI_BROWSER_ACTION_REQUEST a form driver returned; EFI_SUCCESS.
EFI_STATUS HandleActionRequest(UINTN request);
// Set by HandleActionRequest for FORM_DISCARD_EXIT and FORM_DISCARD; the callbacks clear it
// before each call.
extern UINT8 gDiscardPending;
