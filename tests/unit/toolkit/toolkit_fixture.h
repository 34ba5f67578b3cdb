// A host firmware for toolkit tests, with the toolkit's singletons reset before and after
// each test, and small helpers to drive the virtual clock in milliseconds.
#pragma once

#include <gtest/gtest.h>

#include "platform/host/host_firmware.h"
#include "toolkit/gui_state.h"

class ToolkitTest : public ::testing::Test {
protected:
    ToolkitTest() { ResetToolkit(); }
    ~ToolkitTest() override { ResetToolkit(); }

    // Milliseconds of virtual time.
    void AdvanceMs(uint64_t milliseconds) { firmware.AdvanceClock(milliseconds * 1000); }
    UINT64 NowMs() { return GetGuiMilliseconds(); }

    host::HostFirmware firmware;
};
