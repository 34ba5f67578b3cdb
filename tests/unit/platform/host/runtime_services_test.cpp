// The host variable store against UEFI's rules, and the wall clock and reset capture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"

namespace {

// The two GUIDs differ only in their first field, so a lookup that left that field out of the
// comparison would mix the vendors up.
constexpr EFI_GUID kVendor = {0x5555eeee, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kOtherVendor = {0x6666ffff, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
// One bit more than kNvBs. Both sets are valid by themselves, which lets the cases below ask for a
// mismatch without tripping any other rule.
constexpr UINT32 kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> list) { return list; }

// The cases run in order against one store, so each expected state builds on the one before. The
// first seven are refused and leave {1, 2}. The rewrite takes two bytes of data, giving {9, 8};
// the append takes one byte from data + 3, which is 6, giving {9, 8, 6}. Moving a case means
// working out the later states again.
TEST(HostVariables, SetVariableKeepsTheRules) {
    host::HostFirmware firmware;
    firmware.SeedVariable(u"Existing", kVendor, kNvBsRt, Bytes({1, 2}));
    const UINT8 data[4] = {9, 8, 7, 6};

    struct Case {
        const char* what;
        const CHAR16* name;
        UINT32 attributes;
        UINTN size;
        const VOID* data;
        EFI_STATUS expected;
        std::vector<uint8_t> after;  // Existing's data afterwards; empty: deleted
    };
    const Case cases[] = {
        {"empty name", u"", kNvBs, 4, data, EFI_INVALID_PARAMETER, {1, 2}},
        {"runtime without boot access", u"New", EFI_VARIABLE_RUNTIME_ACCESS, 4, data, EFI_INVALID_PARAMETER, {1, 2}},
        {"data missing", u"New", kNvBs, 4, nullptr, EFI_INVALID_PARAMETER, {1, 2}},
        {"unknown attribute", u"New", kNvBs | 0x1000, 4, data, EFI_INVALID_PARAMETER, {1, 2}},
        {"other attributes on rewrite", u"Existing", kNvBs, 4, data, EFI_INVALID_PARAMETER, {1, 2}},
        {"other attributes on delete", u"Existing", kNvBs, 0, nullptr, EFI_INVALID_PARAMETER, {1, 2}},
        {"deleting what is not there", u"New", kNvBs, 0, nullptr, EFI_NOT_FOUND, {1, 2}},
        {"rewrite", u"Existing", kNvBsRt, 2, data, EFI_SUCCESS, {9, 8}},
        {"append", u"Existing", kNvBsRt | EFI_VARIABLE_APPEND_WRITE, 1, data + 3, EFI_SUCCESS, {9, 8, 6}},
        {"append nothing", u"Existing", kNvBsRt | EFI_VARIABLE_APPEND_WRITE, 0, nullptr, EFI_SUCCESS, {9, 8, 6}},
        {"size 0 deletes", u"Existing", kNvBsRt, 0, nullptr, EFI_SUCCESS, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gRT->SetVariable(c.name, &kVendor, c.attributes, c.size, c.data), c.expected) << c.what;
        auto existing = firmware.FindVariable(u"Existing", kVendor);
        // Has to stop the test on a mismatch. An empty `after` stands for a variable that is gone,
        // so the table cannot express one that is present without data.
        ASSERT_EQ(existing.has_value(), !c.after.empty()) << c.what;
        if (existing)
            EXPECT_EQ(existing->data, c.after) << c.what;
        // The same name under another vendor is another variable.
        EXPECT_FALSE(firmware.FindVariable(u"Existing", kOtherVendor)) << c.what;
    }
    EXPECT_FALSE(firmware.FindVariable(u"New", kVendor));

    // Attributes 0 delete whatever the variable had.
    ASSERT_EQ(gRT->SetVariable(u"Gone", &kVendor, kNvBsRt, 1, data), EFI_SUCCESS);
    // Size and data are both given, so the deletion comes from the zero attributes alone. They
    // differ from the stored kNvBsRt, yet this is accepted, unlike the delete with kNvBs in the
    // table.
    EXPECT_EQ(gRT->SetVariable(u"Gone", &kVendor, 0, 1, data), EFI_SUCCESS);
    EXPECT_FALSE(firmware.FindVariable(u"Gone", kVendor));
    // Rewrite, append and delete of Existing, then creation and deletion of Gone. The seeding, the
    // refused calls and the append of zero bytes leave no entry, although that append returned
    // success.
    EXPECT_EQ(firmware.VariableWrites(),
              (std::vector<std::u16string>{u"Existing", u"Existing", u"Existing", u"Gone", u"Gone"}));
}

TEST(HostVariables, GetVariableTellsTheSizeAndAttributesOfABufferTooSmall) {
    host::HostFirmware firmware;
    firmware.SeedVariable(u"Timeout", kVendor, kNvBsRt, Bytes({5, 0}));
    UINT8 buffer[8] = {};
    // The size goes in as the room in the buffer and comes out as the size of the data: here 1
    // becomes 2.
    UINTN size = 1;
    UINT32 attributes = 0;
    EXPECT_EQ(gRT->GetVariable(u"Timeout", &kVendor, &attributes, &size, buffer), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(attributes, kNvBsRt);
    // Nothing is copied in part: the first data byte, 5, would have fitted.
    EXPECT_EQ(buffer[0], 0);
    // With size 0 a null buffer is accepted, the usual way to ask for the size before allocating.
    // The attributes pointer may be null too.
    size = 0;
    EXPECT_EQ(gRT->GetVariable(u"Timeout", &kVendor, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    size = sizeof(buffer);
    ASSERT_EQ(gRT->GetVariable(u"Timeout", &kVendor, nullptr, &size, buffer), EFI_SUCCESS);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(gRT->GetVariable(u"Timeout", &kOtherVendor, nullptr, &size, buffer), EFI_NOT_FOUND);
    EXPECT_EQ(gRT->GetVariable(u"Timeout", &kVendor, nullptr, nullptr, buffer), EFI_INVALID_PARAMETER);
}

TEST(HostVariables, GetNextVariableNameWalksInCreationOrder) {
    host::HostFirmware firmware;
    firmware.SeedVariable(u"B", kVendor, kNvBs, Bytes({1}));
    firmware.SeedVariable(u"LongerName", kOtherVendor, kNvBs, Bytes({1}));
    // Created without the non-volatile attribute, so that DropVolatileVariables at the end has
    // something to remove. Its name sorts before B, which tells creation order from alphabetical
    // order.
    ASSERT_EQ(gRT->SetVariable(u"A", &kVendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, "x"), EFI_SUCCESS);
    ASSERT_EQ(gRT->SetVariable(u"B", &kVendor, kNvBs, 1, "y"), EFI_SUCCESS);  // a rewrite keeps its place

    std::vector<std::u16string> seen;
    // An empty name starts the walk. After that, name and guid together are the position: each
    // call reads the pair the last one wrote, so neither may be changed in between.
    CHAR16 name[64] = u"";
    EFI_GUID guid{};
    for (;;) {
        // Set again on every pass, because the call replaces it with the size of the name it
        // returned, terminator included.
        UINTN size = sizeof(name);
        const EFI_STATUS status = gRT->GetNextVariableName(&size, name, &guid);
        if (status == EFI_NOT_FOUND)
            break;
        ASSERT_EQ(status, EFI_SUCCESS);
        EXPECT_EQ(size, (std::u16string(name).size() + 1) * sizeof(CHAR16));
        seen.push_back(name);
        // Stops a walk that never reaches EFI_NOT_FOUND.
        ASSERT_LT(seen.size(), 10u);
    }
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"B", u"LongerName", u"A"}));

    // Too small: the size needed, the name buffer untouched.
    CHAR16 small[4] = u"B";
    guid = kVendor;
    UINTN size = sizeof(small);
    EXPECT_EQ(gRT->GetNextVariableName(&size, small, &guid), EFI_BUFFER_TOO_SMALL);
    // Ten characters and the terminator take 22 bytes, while `small` has 8.
    EXPECT_EQ(size, sizeof(u"LongerName"));
    EXPECT_EQ(small[0], u'B');
    // A name and vendor that are not there, or a name without its terminator.
    guid = kOtherVendor;
    // `small` still holds B, which exists under kVendor only, so the pair names no variable.
    size = sizeof(small);
    EXPECT_EQ(gRT->GetNextVariableName(&size, small, &guid), EFI_INVALID_PARAMETER);
    CHAR16 unterminated[2] = {u'B', u'C'};
    // The size covers just the two characters, so there is no terminator within the stated 4
    // bytes.
    size = sizeof(unterminated);
    EXPECT_EQ(gRT->GetNextVariableName(&size, unterminated, &guid), EFI_INVALID_PARAMETER);

    firmware.DropVolatileVariables();
    EXPECT_FALSE(firmware.FindVariable(u"A", kVendor));
    EXPECT_TRUE(firmware.FindVariable(u"B", kVendor));
}

TEST(HostVariables, InjectedFailuresAndFullStores) {
    host::HostFirmware firmware;
    // The failure is tied to one name: the write of Timeout below goes through.
    firmware.FailSetVariable(EFI_DEVICE_ERROR, u"BootOrder");
    EXPECT_EQ(gRT->SetVariable(u"BootOrder", &kVendor, kNvBs, 2, "\1\0"), EFI_DEVICE_ERROR);
    EXPECT_EQ(gRT->SetVariable(u"Timeout", &kVendor, kNvBs, 2, "\1\0"), EFI_SUCCESS);
    // EFI_SUCCESS as the injected status switches the failure off again.
    firmware.FailSetVariable(EFI_SUCCESS);
    EXPECT_EQ(gRT->SetVariable(u"BootOrder", &kVendor, kNvBs, 2, "\1\0"), EFI_SUCCESS);

    // The first limit is for a single variable, the second for the whole store; QueryVariableInfo
    // reports them below as largest and maximum.
    firmware.SetVariableLimits(64, 100);
    std::vector<uint8_t> big(60);
    // 60 data bytes are below 64, and with the 4 bytes already stored below 100 as well, so the
    // refusal shows that more than the data is counted.
    EXPECT_EQ(gRT->SetVariable(u"Big", &kVendor, kNvBs, big.size(), big.data()), EFI_OUT_OF_RESOURCES);
    ASSERT_EQ(gRT->SetVariable(u"Mid", &kVendor, kNvBs, 50, big.data()), EFI_SUCCESS);
    EXPECT_EQ(gRT->SetVariable(u"Two", &kVendor, kNvBs, 50, big.data()), EFI_OUT_OF_RESOURCES);
    // Volatile variables have their own room.
    EXPECT_EQ(gRT->SetVariable(u"Two", &kVendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, 50, big.data()), EFI_SUCCESS);
    UINT64 maximum = 0;
    UINT64 remaining = 0;
    UINT64 largest = 0;
    ASSERT_EQ(gRT->QueryVariableInfo(kNvBs, &maximum, &remaining, &largest), EFI_SUCCESS);
    EXPECT_EQ(maximum, 100u);
    // By data alone, Mid's 50 bytes and the 2 each of Timeout and BootOrder leave 46.
    EXPECT_LT(remaining, 100u - 50u);
    EXPECT_EQ(largest, 64u);
    // Runtime access without boot service access is refused here just as SetVariable refuses it.
    EXPECT_EQ(gRT->QueryVariableInfo(EFI_VARIABLE_RUNTIME_ACCESS, &maximum, &remaining, &largest),
              EFI_INVALID_PARAMETER);
}

VOID EFIAPI ResetFromNotify(EFI_EVENT, VOID*) { gRT->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr); }

TEST(HostRuntime, WallClockRunsWithTheVirtualClockAndResetsAreCaptured) {
    host::HostFirmware firmware;
    EFI_TIME time{};
    time.Year = 2024;
    time.Month = 2;
    time.Day = 29;
    time.Hour = 23;
    time.Minute = 59;
    time.Second = 58;
    time.TimeZone = 2047;
    ASSERT_EQ(gRT->SetTime(&time), EFI_SUCCESS);
    // The clock counts microseconds. Three seconds after 23:59:58 on 29 February 2024, a leap
    // year, it is 00:00:01 on 1 March, so one step carries through every field up to the month.
    firmware.AdvanceClock(3 * 1000000);
    EFI_TIME now{};
    ASSERT_EQ(gRT->GetTime(&now, nullptr), EFI_SUCCESS);
    EXPECT_EQ(now.Month, 3);
    EXPECT_EQ(now.Day, 1);
    EXPECT_EQ(now.Hour, 0);
    EXPECT_EQ(now.Second, 1);
    time.Year = 2023;  // no 29 February
    EXPECT_EQ(gRT->SetTime(&time), EFI_INVALID_PARAMETER);

    // Inside the body ResetSystem must not come back to its caller; the ADD_FAILURE is reached
    // only if it does. The true result says that a reset ended the body.
    const bool reset = firmware.RunUntilReset([] {
        gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
        ADD_FAILURE() << "ResetSystem returned";
    });
    EXPECT_TRUE(reset);
    gRT->ResetSystem(EfiResetShutdown, EFI_ABORTED, 0, nullptr);  // outside: recorded, returns
    ASSERT_EQ(firmware.ResetRequests().size(), 2u);
    EXPECT_EQ(firmware.ResetRequests()[0].type, EfiResetCold);
    EXPECT_EQ(firmware.ResetRequests()[1].status, EFI_ABORTED);

    // A reset from a notify leaves the TPL where the body started.
    EFI_EVENT event = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ResetFromNotify, nullptr, &event), EFI_SUCCESS);
    // The notify runs at TPL_CALLBACK, above the level of the body, so the reset leaves from a
    // raised TPL. Without restoring it, later code would stay at the raised level.
    EXPECT_TRUE(firmware.RunUntilReset([&] { gBS->SignalEvent(event); }));
    EXPECT_EQ(firmware.CurrentTpl(), TPL_APPLICATION);
    EXPECT_EQ(firmware.ResetRequests().back().type, EfiResetWarm);
}

}  // namespace
