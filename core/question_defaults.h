// A question's defaults by default store: its computed defaults (a DEFAULT whose value is a
// VALUE expression) and the page defaults of a RESET_BUTTON. A computed default takes the
// question's value width, which for an ordered list comes from its visible options, so the
// defaults sit above the options and the condition states.
#pragma once

#include "core/setup_tables.h"

// The default stores the defaults caches stand for: UEFI's standard and manufacturing stores;
// this system's own forms name the manufacturing store 0x20.
constexpr UINT16 kDefaultStoreStandard = 0x0000;
constexpr UINT16 kDefaultStoreManufacturing = 0x0001;
constexpr UINT16 kDefaultStoreManufacturingOfThisSystem = 0x0020;
constexpr BOOLEAN IsManufacturingStore(UINT16 defaultId) {
    return defaultId == kDefaultStoreManufacturing || defaultId == kDefaultStoreManufacturingOfThisSystem;
}

// Computes the question's default of store `defaultId` from its DEFAULT's VALUE expression
// into `outValue` (8 bytes, little-endian): the number of bytes to store (the question's value
// width, at most 8), or 0 when the question has no computed default of that store or its
// expression gives no value.
UINTN EvaluateDefaultExpression(const SETUP_CONTROL* control, UINT16 defaultId, VOID* outValue);

// Asks a question's own driver for its default of a store; TRUE when the driver gave it (the
// value is then in the edited values and the question's other defaults stay out).
using DRIVER_DEFAULT_QUERY = BOOLEAN (*)(const SETUP_CONTROL* control, UINT16 defaultId);

// Every control of the page of `pageControl` takes its default of store `defaultId` into the
// edited values: what its driver answers through `askDriver` (when given) for a callback
// question, else the DEFAULT recorded for that store, else (standard and manufacturing only)
// the default a check box's or an option's flags give, and a computed default of that store
// evaluated now. Questions without a default of the store and passwords keep their values; the
// defaults caches are not touched. EFI_UNSUPPORTED for a page without a form set.
EFI_STATUS ResetPageToDefaults(const SETUP_CONTROL* pageControl, UINT16 defaultId, DRIVER_DEFAULT_QUERY askDriver);
