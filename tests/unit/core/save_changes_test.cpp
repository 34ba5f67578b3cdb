// The form drivers' action requests on hand-built tables: each request's action, the
// current page saved or discarded, and the visited list emptied after every request so a
// later save walks the pages again.
#include <gtest/gtest.h>

#include <string>

#include "core/form_callbacks.h"
#include "core/question_values.h"
#include "core/save_changes.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "platform/host/host_firmware.h"
#include "support/setup_tables_builder.h"
#include "support/subsystem_reset.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/hii_config_access.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tables_test::TableBuilder;

std::string gCalls;
VOID ConfirmSave() { gCalls += "save "; }
VOID ConfirmExit() { gCalls += "exit "; }
VOID ConfirmReset() { gCalls += "reset "; }
EFI_STATUS LeaveForm(UINTN) {
    gCalls += "leave ";
    return EFI_SUCCESS;
}

class ActionRequests : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    TableBuilder tables;
    Bytes ifr = {EFI_IFR_ONE_OF_OP, 15, 1, 0, 2, 0, 0x10, 0, 1, 0, 1, 0, 0, 0, 0};
    UINT32 currentPage = 1;

    void SetUp() override {
        tables.Ifr(ifr);
        tables.Variable({0, 1, 0, 0}, 1, kVariableEfiStore);
        const uint16_t page = tables.Page();
        SETUP_CONTROL oneOf = {};
        oneOf.QuestionId = 0x10;
        oneOf.ControlType = kControlOneOf;
        oneOf.Opcode = reinterpret_cast<uint64_t>(ifr.data());
        tables.Control(page, oneOf);
        tables.Install();
        gCoreUpcalls.ConfirmSaveAndExit = ConfirmSave;
        gCoreUpcalls.ConfirmExitWithoutSaving = ConfirmExit;
        gCoreUpcalls.ConfirmResetWithoutSaving = ConfirmReset;
        gCoreUpcalls.HandleBrowserExitRequest = LeaveForm;
        gCoreUpcalls.CurrentPage = &currentPage;
        gCalls.clear();
    }
    void TearDown() override {
        tables.Uninstall();
        ResetSubsystems();
    }
    uint8_t Stored() {
        auto found = firmware.FindVariable(u"V0", GetSetupVariable(0)->Guid);
        return found && found->data.size() > 1 ? found->data[1] : 0xEE;
    }
};

TEST_F(ActionRequests, EachRequestRunsItsActionAndEmptiesTheVisitedList) {
    struct Case {
        UINTN request;
        const char* calls;
        uint8_t discard;
    };
    const Case cases[] = {
        {EFI_BROWSER_ACTION_REQUEST_RESET, "reset ", 0},
        {EFI_BROWSER_ACTION_REQUEST_SUBMIT, "save ", 0},
        {EFI_BROWSER_ACTION_REQUEST_EXIT, "exit ", 0},
        {EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT, "leave ", 0},
        {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT, "leave ", 1},
        {EFI_BROWSER_ACTION_REQUEST_FORM_APPLY, "", 0},
        {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, "", 1},
        {EFI_BROWSER_ACTION_REQUEST_RECONNECT, "", 0},
        {0x77, "", 0},
    };
    for (const Case& c : cases) {
        gCalls.clear();
        gDiscardPending = 0;
        MarkPageVisited(3);
        EXPECT_EQ(HandleActionRequest(c.request), EFI_SUCCESS) << c.request;
        EXPECT_EQ(gCalls, c.calls) << c.request;
        EXPECT_EQ(gDiscardPending, c.discard) << c.request;
        EXPECT_EQ(gVisitedPageCount, 0u) << c.request;
    }
}

// FORM_DISCARD puts the stored byte back; a later FORM_SUBMIT_EXIT saves the page again
// (the discard's walk had marked it visited).
TEST_F(ActionRequests, ADiscardThenASubmitSavesThePageAgain) {
    gVariableCache[0].Buffer[1] = 5;
    ASSERT_EQ(HandleActionRequest(EFI_BROWSER_ACTION_REQUEST_FORM_APPLY), EFI_SUCCESS);
    EXPECT_EQ(Stored(), 5);
    gVariableCache[0].Buffer[1] = 6;
    ASSERT_EQ(HandleActionRequest(EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD), EFI_SUCCESS);
    EXPECT_EQ(gVariableCache[0].Buffer[1], 5);
    gVariableCache[0].Buffer[1] = 7;
    ASSERT_EQ(HandleActionRequest(EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT), EFI_SUCCESS);
    EXPECT_EQ(Stored(), 7);
}

// A store that refuses the page's write fails the apply and the submit-exit with its status:
// the user is told each time, and the form is not left as if its edits were saved.
TEST_F(ActionRequests, AStoreThatRefusesTheSaveFailsTheRequest) {
    gCoreUpcalls.ReportSaveFailure = [] { gCalls += "failed "; };
    gVariableCache[0].Buffer[1] = 5;
    firmware.FailSetVariable(EFI_WRITE_PROTECTED, u"V0");
    EXPECT_EQ(HandleActionRequest(EFI_BROWSER_ACTION_REQUEST_FORM_APPLY), EFI_WRITE_PROTECTED);
    EXPECT_EQ(HandleActionRequest(EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT), EFI_WRITE_PROTECTED);
    EXPECT_EQ(gCalls, "failed failed ");
    EXPECT_EQ(gVisitedPageCount, 0u);
    firmware.FailSetVariable(EFI_SUCCESS);
    EXPECT_EQ(Stored(), 0xEE);
}

}  // namespace
