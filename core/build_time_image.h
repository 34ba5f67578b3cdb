// The setup-data image's build-time pages in an intake (core/form_set_intake.h runs it).
#pragma once

#include "uefi/base.h"

// The root page's area of REF entries: nine slots of one REF opcode each.
constexpr UINTN kRefAreaSlots = 9;
constexpr UINTN kRefSize = 15;
// The header of the synthetic forms package before its REF opcodes.
constexpr UINTN kSyntheticHeader = 27;

// Copies every build-time page into the build tables, with the run-time form set each stands
// for when one came, and fills the last form-set entry with the synthetic package of the
// root page's REFs.
EFI_STATUS TakeBuildTimeImage();
