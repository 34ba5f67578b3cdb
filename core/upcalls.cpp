/*
 * Defines the shared upcall record, zero-initialised so callers take their fallbacks until
 * start-up fills it.
 */
#include "core/upcalls.h"

CORE_UPCALLS gCoreUpcalls = {};
