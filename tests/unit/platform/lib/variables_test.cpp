// Writing a variable only when it changes: which writes reach the firmware's SetVariable.
#include "platform/lib/variables.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"

namespace {

constexpr EFI_GUID kVendor = {0x1234, 5, 6, {7, 8, 9, 10, 11, 12, 13, 14}};
// Non-volatile (1), boot-service access (2) and runtime access (4) together.
constexpr UINT32 kNvBsRt = 7;

int gWrites = 0;
decltype(gRT->SetVariable) gRealSetVariable = nullptr;
EFI_STATUS EFIAPI CountingSetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN size,
                                      const VOID* data) {
    // Counted before forwarding, so a write the firmware refuses still counts as one that reached
    // it.
    gWrites++;
    return gRealSetVariable(name, guid, attributes, size, data);
}

TEST(SetVariableIfDifferent, OnlyAChangedValueReachesTheFirmware) {
    host::HostFirmware firmware;
    // The real service must be saved before the pointer is replaced; otherwise the counter would
    // forward to itself without end.
    gRealSetVariable = gRT->SetVariable;
    gRT->SetVariable = CountingSetVariable;
    const std::vector<uint8_t> stored = {1, 2, 3, 4};
    struct Case {
        const char* name;
        UINT32 attributes;
        std::vector<uint8_t> data;
        int writes;
    } const cases[] = {
        {"the same bytes and attributes", kNvBsRt, stored, 0},
        {"one byte differs", kNvBsRt, {1, 2, 3, 5}, 1},
        {"shorter", kNvBsRt, {1, 2, 3}, 1},
        {"other attributes", EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, stored, 1},
        {"an append", kNvBsRt | EFI_VARIABLE_APPEND_WRITE, stored, 1},
        {"a deletion", kNvBsRt, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same stored value, because the one before may have changed or
        // deleted the variable.
        firmware.SeedVariable(u"Order", kVendor, kNvBsRt, stored);
        // Reset after the seeding, so that only the call under test is counted. An append counts
        // even with equal bytes, since it would add them to the value rather than replace it.
        gWrites = 0;
        (void)SetVariableIfDifferent(u"Order", &kVendor, c.attributes, c.data.size(), c.data.data());
        EXPECT_EQ(gWrites, c.writes);
    }
    // An absent variable is written.
    (void)gRealSetVariable(u"Order", &kVendor, 0, 0, nullptr);
    // The deletion above goes straight to the saved service, and the count starts again here for
    // the one write expected.
    gWrites = 0;
    EXPECT_EQ(SetVariableIfDifferent(u"Order", &kVendor, kNvBsRt, stored.size(), stored.data()), EFI_SUCCESS);
    EXPECT_EQ(gWrites, 1);
    auto found = firmware.FindVariable(u"Order", kVendor);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data, stored);
    // The table gets its own service back before the firmware object goes out of scope.
    gRT->SetVariable = gRealSetVariable;
}

}  // namespace
