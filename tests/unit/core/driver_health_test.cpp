// Driver health against a health driver of the test's own: the driver and controller lines,
// the controllers found through what the driver opened, the count variable, the message box
// with at most fifteen messages (each list freed), and the repair flows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/driver_health.h"
#include "core/hii_access.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "support/setup_tables_builder.h"
#include "support/subsystem_reset.h"
#include "system/post_manager_protocol.h"
#include "uefi/protocol/component_name.h"

namespace {

const EFI_GUID kThingGuid = {0x11111111, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

struct Fixture;
// The protocol callbacks below receive no pointer to test state, so they reach it through this
// one. SetUp points it at the running test's mState and TearDown clears it; a callback outside
// that span would dereference null.
Fixture* gFixture = nullptr;

// Status, MessageCount, Answer and Form are set by a test to steer the callbacks; Calls, Boxes and
// Language are what the callbacks record for the test to check.
struct Fixture {
    EFI_DRIVER_HEALTH_STATUS Status = EfiDriverHealthStatusHealthy;
    size_t MessageCount = 0;
    std::vector<std::string> Calls;
    std::vector<std::u16string> Boxes;
    UINT8 Answer = 0;
    std::string Language;
    EFI_HII_HANDLE Form = nullptr;
};

// Logs which handles were passed: "status c-" means a controller without a child, "status cc" a
// child. The messages and form outputs are optional, so both pointers are tested before use.
EFI_STATUS EFIAPI GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL*, EFI_HANDLE controller, EFI_HANDLE child,
                                  EFI_DRIVER_HEALTH_STATUS* status, VOID** messages, EFI_HII_HANDLE* form) {
    gFixture->Calls.push_back(std::string("status ") + (controller ? "c" : "-") + (child ? "c" : "-"));
    *status = gFixture->Status;
    if (messages) {
        *messages = nullptr;
        // With no messages the list stays null. Otherwise one extra zeroed entry ends it, so 16
        // messages allocate 17 entries. The receiver owns the list and has to free it.
        if (gFixture->MessageCount) {
            auto* list = static_cast<EFI_DRIVER_HEALTH_HII_MESSAGE*>(
                AllocateZeroedBuffer((gFixture->MessageCount + 1) * sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE)));
            for (size_t i = 0; i < gFixture->MessageCount; i++) list[i] = {gHiiHandle, 58, 0};  // "Yes"
            *messages = list;
        }
    }
    if (form)
        *form = gFixture->Form;
    return EFI_SUCCESS;
}
// Moves the shared status on to ConfigurationRequired, so a status query made after a repair sees
// a different answer and can lead on to the form.
EFI_STATUS EFIAPI Repair(EFI_DRIVER_HEALTH_PROTOCOL*, EFI_HANDLE, EFI_HANDLE child, VOID*) {
    gFixture->Calls.push_back(std::string("repair ") + (child ? "child" : "controller"));
    gFixture->Status = EfiDriverHealthStatusConfigurationRequired;
    return EFI_SUCCESS;
}
CHAR16 kDriverName[] = u"Test Driver";
CHAR16 kControllerName[] = u"Test Disk";
EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL*, CHAR8* language, CHAR16** name) {
    gFixture->Language = reinterpret_cast<char*>(language);
    *name = kDriverName;
    return EFI_SUCCESS;
}
// Refusing to name children forces the handle-based text for a child entry, while its controller
// still shows as "Test Disk".
EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL*, EFI_HANDLE, EFI_HANDLE child, CHAR8*, CHAR16** name) {
    if (child)
        return EFI_UNSUPPORTED;
    *name = kControllerName;
    return EFI_SUCCESS;
}
// Title and text are joined with "|" so one comparison covers both. The button handed back is
// whatever the test put in Answer.
EFI_STATUS EFIAPI RecordBox(CHAR16* title, CHAR16* text, UINT8, UINT8* button) {
    gFixture->Boxes.push_back(std::u16string(title) + u"|" + text);
    *button = gFixture->Answer;
    return EFI_SUCCESS;
}

class DriverHealthTest : public ::testing::Test {
protected:
    host::HostFirmware mFirmware;
    host::HostHii mHii;
    Fixture mState;
    EFI_DRIVER_HEALTH_PROTOCOL mHealth = {GetHealthStatus, Repair};
    // Eleven characters and the terminator fill the array exactly.
    CHAR8 mLanguages[12] = "en-US;fr-FR";
    // SetUp does not install this one; a test that wants names installs it on mDriver itself.
    EFI_COMPONENT_NAME2_PROTOCOL mName = {GetDriverName, GetControllerName, mLanguages};
    POST_MANAGER_PROTOCOL mPostManager = {};
    EFI_HANDLE mDriver = nullptr, mController = nullptr, mChild = nullptr;
    UINT64 mThing = 0;

    void SetUp() override {
        gFixture = &mState;
        ASSERT_EQ(RegisterSystemPackageList(mFirmware.ImageHandle()), EFI_SUCCESS);
        // Only MessageBox is filled in; the other members stay zero, so a call through any of them
        // would fail.
        mPostManager.MessageBox = RecordBox;
        EFI_HANDLE postHandle = nullptr;
        ASSERT_EQ(gBS->InstallProtocolInterface(&postHandle, const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), EFI_NATIVE_INTERFACE,
                                                &mPostManager),
                  EFI_SUCCESS);
        // mDriver is still null here, which makes the firmware create a new handle and store it
        // back. The controller and child handles come about the same way.
        ASSERT_EQ(gBS->InstallProtocolInterface(&mDriver, const_cast<EFI_GUID*>(&kDriverHealthProtocolGuid), EFI_NATIVE_INTERFACE, &mHealth),
                  EFI_SUCCESS);
        // The driver manages one controller and made one child of it.
        ASSERT_EQ(gBS->InstallProtocolInterface(&mController, const_cast<EFI_GUID*>(&kThingGuid), EFI_NATIVE_INTERFACE, &mThing),
                  EFI_SUCCESS);
        ASSERT_EQ(gBS->InstallProtocolInterface(&mChild, const_cast<EFI_GUID*>(&kThingGuid), EFI_NATIVE_INTERFACE, &mThing),
                  EFI_SUCCESS);
        VOID* opened = nullptr;
        // These two open records are the only link between the driver and its handles. BY_DRIVER
        // marks the controller as managed; BY_CHILD_CONTROLLER names mChild as the handle opening
        // it.
        ASSERT_EQ(gBS->OpenProtocol(mController, &kThingGuid, &opened, mDriver, mController, EFI_OPEN_PROTOCOL_BY_DRIVER),
                  EFI_SUCCESS);
        ASSERT_EQ(gBS->OpenProtocol(mController, &kThingGuid, &opened, mDriver, mChild, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
                  EFI_SUCCESS);
    }
    void TearDown() override {
        // Runs while gFixture is still set, so a callback reached during the reset would find its
        // state.
        ResetSubsystems();
        gFixture = nullptr;
    }
    // Takes ownership of a returned text: copies it, then frees it. Null becomes "<null>", so a
    // missing text shows up as a readable mismatch.
    std::u16string Take(CHAR16* text) {
        std::u16string out = text ? text : u"<null>";
        FreeBuffer(text);
        return out;
    }
};

TEST_F(DriverHealthTest, TheDriversLineByNameOrHandle) {
    mState.Status = EfiDriverHealthStatusRepairRequired;
    char handleText[40];
    snprintf(handleText, sizeof(handleText), "Driver At Handle %llx", (unsigned long long)(UINTN)mDriver);
    // Without a name protocol the line is the handle alone, with no status behind it even though a
    // repair is required.
    EXPECT_EQ(Take(GetDriverHealthEntryText(0)), std::u16string(handleText, handleText + strlen(handleText)));
    ASSERT_EQ(gBS->InstallProtocolInterface(&mDriver, const_cast<EFI_GUID*>(&kComponentName2ProtocolGuid), EFI_NATIVE_INTERFACE, &mName),
              EFI_SUCCESS);
    EXPECT_EQ(Take(GetDriverHealthEntryText(0)), u"Test Driver     Repair Required");
    // The driver has to be asked with a single language code, not with its whole supported list.
    EXPECT_EQ(mState.Language, "en-US");
    EXPECT_EQ(GetDriverHealthEntryText(1), nullptr);
}

TEST_F(DriverHealthTest, TheControllersAreWhatTheDriverOpenedAndTheListIsRebuiltWhole) {
    ASSERT_EQ(gBS->InstallProtocolInterface(&mDriver, const_cast<EFI_GUID*>(&kComponentName2ProtocolGuid), EFI_NATIVE_INTERFACE, &mName),
              EFI_SUCCESS);
    ASSERT_EQ(WriteDriverHealthControllerCount(0), EFI_SUCCESS);
    auto count = mFirmware.FindVariable(u"DrvHealthCtrlCnt", kDriverHealthCountGuid);
    ASSERT_TRUE(count);
    // The count is a 64-bit little-endian value: 2, one entry for the controller and one for its
    // child.
    EXPECT_EQ(count->data, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_NE(gControllerHealthList, nullptr);
    ASSERT_NE(gControllerHealthList->Next, nullptr);
    // The controller's entry comes before its child's; the reboot test below relies on this order
    // too.
    EXPECT_EQ(gControllerHealthList->Controller, mController);
    EXPECT_EQ(gControllerHealthList->Next->Child, mChild);
    EXPECT_EQ(Take(GetControllerHealthEntryText(gControllerHealthList)), u"Test Disk     Healthy");
    char childText[80];
    snprintf(childText, sizeof(childText), "Controller %llx Child %llx     Healthy", (unsigned long long)(UINTN)mController,
             (unsigned long long)(UINTN)mChild);
    EXPECT_EQ(Take(GetControllerHealthEntryText(gControllerHealthList->Next)),
              std::u16string(childText, childText + strlen(childText)));
    // A second build frees the first list; a driver number past the end leaves none.
    const size_t allocations = mFirmware.OutstandingAllocations();
    ASSERT_EQ(WriteDriverHealthControllerCount(0), EFI_SUCCESS);
    EXPECT_EQ(mFirmware.OutstandingAllocations(), allocations);
    ASSERT_EQ(WriteDriverHealthControllerCount(5), EFI_SUCCESS);
    EXPECT_EQ(gControllerHealthList, nullptr);
}

// Sixteen messages show fifteen; every list the driver hands over is freed.
TEST_F(DriverHealthTest, MessagesAreCutAtFifteenAndFreed) {
    ASSERT_EQ(WriteDriverHealthControllerCount(0), EFI_SUCCESS);
    mState.MessageCount = 16;
    const size_t allocations = mFirmware.OutstandingAllocations();
    // No control is needed here, as a healthy entry leads to no page.
    RunDriverHealthRepair(nullptr, 0);  // healthy: query and show
    EXPECT_EQ(mFirmware.OutstandingAllocations(), allocations);
    ASSERT_EQ(mState.Boxes.size(), 1u);
    std::u16string expected = u"Driver Health|";
    for (int i = 0; i < 15; i++) expected += u"Yes\n";
    EXPECT_EQ(mState.Boxes[0], expected);
}

// Repair, then a configuration status with a form: the control's REF leads to the form's
// page. A reboot is asked first and repairs every entry that needs it before the reset.
TEST_F(DriverHealthTest, RepairLeadsToTheFormAndRebootAsksFirst) {
    tables_test::TableBuilder tables;
    tables.Variable({0});
    const uint16_t own = tables.Page(0x1234);
    const uint16_t formPage = tables.Page(0x5678);
    SETUP_CONTROL ref = {};
    ref.ControlType = kControlRef;
    tables.Control(own, ref);
    tables.Install();
    // Only a number, equal to the one formPage was made with, which is what ties the form to that
    // page.
    mState.Form = reinterpret_cast<EFI_HII_HANDLE>(UINTN(0x5678));
    mState.Status = EfiDriverHealthStatusRepairRequired;
    // Built after the status is set, so the entries start out needing repair.
    ASSERT_EQ(WriteDriverHealthControllerCount(0), EFI_SUCCESS);
    SETUP_CONTROL* control = GetPageControl(GetSetupPage(own), 0);
    mState.Calls.clear();
    RunDriverHealthRepair(control, 0);
    // Entry 0 is the controller: it is repaired once, then queried again, and that query returns
    // the form.
    EXPECT_EQ(mState.Calls, (std::vector<std::string>{"repair controller", "status c-"}));
    EXPECT_EQ(control->DestinationPageIndex, formPage);
    EXPECT_EQ(GetSetupPage(formPage)->ParentPageIndex, own);

    // Every entry is marked for repair, then the first is overwritten with the reboot status. That
    // leaves only the child to repair, hence the single "repair child" below.
    for (CONTROLLER_HEALTH_ENTRY* e = gControllerHealthList; e; e = e->Next) e->Status = EfiDriverHealthStatusRepairRequired;
    gControllerHealthList->Status = EfiDriverHealthStatusRebootRequired;
    mState.Answer = 1;  // Cancel
    mState.Calls.clear();
    RunDriverHealthRepair(control, 0);
    // Cancelling must leave everything alone: neither a repair nor a reset.
    EXPECT_TRUE(mState.Calls.empty());
    EXPECT_TRUE(mFirmware.ResetRequests().empty());
    mState.Answer = 0;
    RunDriverHealthRepair(control, 0);
    EXPECT_EQ(mState.Calls, (std::vector<std::string>{"repair child"}));
    // The host records the reset and returns, so the test can go on to check that the list was
    // released.
    ASSERT_EQ(mFirmware.ResetRequests().size(), 1u);
    EXPECT_EQ(mFirmware.ResetRequests()[0].type, EfiResetCold);
    EXPECT_EQ(gControllerHealthList, nullptr);
    EXPECT_EQ(mState.Boxes.back(), u"Driver Health|Proceed with Sytem Reboot");
    tables.Uninstall();
}

}  // namespace
