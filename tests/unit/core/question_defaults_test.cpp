// IFR defaults of a name/value question reach the right bytes of its variable: each such
// question is a variable of its own, stored at offset 0, whatever page was current before.
#include <gtest/gtest.h>

#include <vector>

#include "core/defaults_images.h"
#include "core/dynamic_pages.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "platform/host/host_firmware.h"
#include "support/setup_tables_builder.h"
#include "support/subsystem_reset.h"
#include "uefi/hii_ifr.h"

namespace {

using tables_test::TableBuilder;

class QuestionDefaults : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    TableBuilder tables;
    // ONE_OF of varstore 3 whose varstore info (0x20) is its name string, as in a
    // name/value store; manufacturing default 5, standard default 6.
    std::vector<uint8_t> oneOf = {EFI_IFR_ONE_OF_OP, 15, 1, 0, 2, 0, 4, 0, 3, 0, 0x20, 0, 0, 0, 0};
    uint32_t variable = 0;

    void SetUp() override {
        tables.Ifr(oneOf);
        variable = tables.Variable({}, /*varStoreId=*/3, kVariableNameValue);
        const uint16_t page = tables.Page();
        SETUP_CONTROL control = {};
        control.VariableIndex = variable;
        control.ControlType = kControlOneOf;
        control.Opcode = reinterpret_cast<uint64_t>(oneOf.data());
        control.ValueWidth = control.DefaultWidth = 1;
        tables.Control(page, control, {5, 6});
        tables.Install();
        gQuestionCurrentPage = 0;  // the root page, of no package list
    }
    void TearDown() override {
        tables.Uninstall();
        ResetSubsystems();
    }
    static std::vector<uint8_t> Bytes(const VARIABLE_CACHE_ENTRY& entry) {
        return std::vector<uint8_t>(entry.Buffer, entry.Buffer + entry.Size);
    }
};

TEST_F(QuestionDefaults, IfrDefaultsOfANameValueQuestionGoToOffsetZero) {
    ASSERT_EQ(LoadIfrDefaults(&gStdDefaultsCache, 0x10), EFI_SUCCESS);
    EXPECT_EQ(Bytes(gStdDefaultsCache[variable]), std::vector<uint8_t>{6});
    ASSERT_EQ(LoadIfrDefaults(&gMfgDefaultsCache, 0x20), EFI_SUCCESS);
    EXPECT_EQ(Bytes(gMfgDefaultsCache[variable]), std::vector<uint8_t>{5});
}

TEST_F(QuestionDefaults, GrownCacheTakesANameValueQuestionsDefaultAtOffsetZero) {
    ResetVariableCache();  // the variable is new to the cache: it grows from no entries
    ASSERT_EQ(TakeInFormSetPages(TableBuilder::kHandle, 0), EFI_SUCCESS);
    EXPECT_EQ(Bytes(gVariableCache[variable]), std::vector<uint8_t>{6});
    EXPECT_EQ(Bytes(gMfgDefaultsCache[variable]), std::vector<uint8_t>{5});
}

}  // namespace
