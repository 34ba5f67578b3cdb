/*
 * Checks which debug lines reach the host's captured log and in what form. The log is shared, so
 * each test clears it first.
 */
#include "platform/lib/debug_print.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host/debug_output.h"

namespace {

TEST(DebugPrint, FormatsLinesWhoseLevelIsInTheMask) {
    host::ClearDebugLog();
    // The mask is global, so it is put back before the check.
    UINTN savedMask = gDebugPrintMask;
    gDebugPrintMask = DEBUG_ERROR | DEBUG_INFO;
    DebugPrint(DEBUG_INFO, "loaded %s: %r\n", u"Setup", EFI_SUCCESS);
    DebugPrint(DEBUG_VERBOSE, "not shown\n");
    // LogError hands back the status it was given.
    EXPECT_EQ(LogError(EFI_NOT_FOUND, u"reading %s", u"BootOrder"), EFI_NOT_FOUND);
    gDebugPrintMask = savedMask;
    EXPECT_EQ(host::CapturedDebugLog(), "loaded Setup: Success\nerror: reading BootOrder: Not Found\n");
}

TEST(DebugPrint, CutsOverlongLinesToTheLineCapacity) {
    host::ClearDebugLog();
    std::string longText(2000, 'x');
    DebugPrint(DEBUG_ERROR, "%a", longText.c_str());
    EXPECT_EQ(host::CapturedDebugLog().size(), kDebugLineCapacity - 1);
}

}  // namespace
