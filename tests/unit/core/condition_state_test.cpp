// Control condition states: nesting of SUPPRESS_IF, GRAY_OUT_IF and DISABLE_IF around a
// control, the check conditions, the access-level override, nesting deeper than the walk's
// level arrays, and the no-submit and inconsistency messages.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/question_defaults.h"
#include "system/post_status.h"
#include "core/condition_state.h"
#include "core/hii_access.h"
#include "core/ifr_expression.h"
#include "core/ifr_ranges.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/setup_tables_builder.h"
#include "support/subsystem_reset.h"
#include "system/post_manager_protocol.h"
#include "uefi/hii_ifr.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tables_test::TableBuilder;

Bytes Op(uint8_t code, Bytes body = {}, bool scope = false) {
    Bytes out{code, uint8_t((2 + body.size()) | (scope ? 0x80 : 0))};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
void Append(Bytes& out, const Bytes& part) { out.insert(out.end(), part.begin(), part.end()); }
Bytes Cat2(Bytes a, const Bytes& b) {
    Append(a, b);
    return a;
}
Bytes Condition(uint8_t op, bool holds) { return Cat2(Op(op, {}, true), Op(holds ? EFI_IFR_TRUE_OP : EFI_IFR_FALSE_OP)); }
const Bytes kCheckbox = Op(EFI_IFR_CHECKBOX_OP, {1, 0, 2, 0, 3, 0, 1, 0, 0, 0, 0, 0});
const Bytes kEnd = Op(EFI_IFR_END_OP);

int gMessages = 0;
std::u16string gLastMessage;
EFI_STATUS EFIAPI CountMessage(CHAR16*, CHAR16* message, UINT8, UINT8*) {
    gMessages++;
    gLastMessage = message;
    return EFI_SUCCESS;
}

class ConditionState : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    TableBuilder tables;
    std::vector<Bytes> kept;
    uint16_t page = 0;

    void TearDown() override {
        tables.Uninstall();
        ResetSubsystems();
    }
    // A control whose opcode is the first checkbox in `ifr` and whose condition is `ifr`'s
    // first byte (null with `conditioned` false).
    SETUP_CONTROL ControlIn(const Bytes& ifr, bool conditioned = true, UINT32 flags = 1) {
        kept.push_back(ifr);
        const Bytes& bytes = kept.back();
        RegisterIfrRange(bytes.data(), bytes.size());
        SETUP_CONTROL control = {};
        control.HiiHandle = TableBuilder::kHandle;
        control.ControlType = kControlCheckbox;
        control.Flags = flags;
        control.PageIndex = page;
        for (size_t at = 0; at + 2 <= bytes.size() && (bytes[at + 1] & 0x7F) >= 2; at += bytes[at + 1] & 0x7F)
            if (bytes[at] == EFI_IFR_CHECKBOX_OP) {
                control.Opcode = reinterpret_cast<uint64_t>(&bytes[at]);
                break;
            }
        if (conditioned)
            control.ConditionScope = reinterpret_cast<uint64_t>(bytes.data());
        return control;
    }
};

TEST_F(ConditionState, NestedConditionsCombine) {
    struct Case {
        const char* name;
        std::vector<Bytes> parts;  // each condition's scope is closed after the checkbox
        UINT8 state;
    } cases[] = {
        {"suppress holds", {Condition(EFI_IFR_SUPPRESS_IF_OP, true)}, kConditionSuppressed},
        {"suppress fails", {Condition(EFI_IFR_SUPPRESS_IF_OP, false)}, kConditionNormal},
        {"disable holds", {Condition(EFI_IFR_DISABLE_IF_OP, true)}, kConditionSuppressed},
        {"gray holds", {Condition(EFI_IFR_GRAY_OUT_IF_OP, true)}, kConditionGrayedOut},
        {"gray around a holding suppress",
         {Condition(EFI_IFR_GRAY_OUT_IF_OP, true), Condition(EFI_IFR_SUPPRESS_IF_OP, true)},
         kConditionSuppressed},
        {"gray around a failing suppress",
         {Condition(EFI_IFR_GRAY_OUT_IF_OP, true), Condition(EFI_IFR_SUPPRESS_IF_OP, false)},
         kConditionGrayedOut},
        {"suppress around a holding gray",
         {Condition(EFI_IFR_SUPPRESS_IF_OP, true), Condition(EFI_IFR_GRAY_OUT_IF_OP, true)},
         kConditionSuppressed},
        {"failing gray around a failing suppress",
         {Condition(EFI_IFR_GRAY_OUT_IF_OP, false), Condition(EFI_IFR_SUPPRESS_IF_OP, false)},
         kConditionNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes ifr;
        for (const Bytes& part : c.parts) Append(ifr, part);
        Append(ifr, kCheckbox);
        for (size_t i = 0; i < c.parts.size(); i++) Append(ifr, kEnd);
        SETUP_CONTROL control = ControlIn(ifr);
        EXPECT_EQ(UINT8(GetControlConditionState(&control)), c.state);
    }
}

TEST_F(ConditionState, OnlyTheConditionsStillOpenAtTheControlCount) {
    // GRAY_OUT_IF FALSE { SUPPRESS_IF TRUE { TEXT } CHECKBOX }: the closed SUPPRESS_IF does
    // not enclose the checkbox.
    Bytes ifr = Condition(EFI_IFR_GRAY_OUT_IF_OP, false);
    Append(ifr, Condition(EFI_IFR_SUPPRESS_IF_OP, true));
    Append(ifr, Op(EFI_IFR_TEXT_OP, {1, 0, 2, 0, 0, 0}));
    Append(ifr, kEnd);
    Append(ifr, kCheckbox);
    Append(ifr, kEnd);
    SETUP_CONTROL control = ControlIn(ifr);
    EXPECT_EQ(UINT8(GetControlConditionState(&control)), kConditionNormal);
    // A condition whose scope closed before the control encloses nothing.
    Bytes before = Condition(EFI_IFR_SUPPRESS_IF_OP, true);
    Append(before, kEnd);
    Append(before, kCheckbox);
    control = ControlIn(before);
    EXPECT_EQ(UINT8(GetControlConditionState(&control)), kConditionNormal);
}

TEST_F(ConditionState, AccessLevelOverridesTheConditions) {
    Bytes suppressed = Condition(EFI_IFR_SUPPRESS_IF_OP, true);
    Append(suppressed, kCheckbox);
    Append(suppressed, kEnd);
    struct Case {
        UINT32 accessBits;
        UINT8 accessLevel;
        bool conditioned;
        UINT8 state;
    } cases[] = {
        {0, 1, false, kConditionNormal}, {0, 1, true, kConditionSuppressed}, {2, 1, true, kConditionGrayedOut},
        {2, 2, true, kConditionNormal},  {3, 1, false, kConditionSuppressed}, {1, 1, true, kConditionNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.accessBits << " at level " << int(c.accessLevel));
        gAccessLevel = c.accessLevel;
        SETUP_CONTROL control = ControlIn(suppressed, c.conditioned, 1 | (c.accessBits << 1));
        EXPECT_EQ(UINT8(GetControlConditionState(&control)), c.state);
    }
}

TEST_F(ConditionState, CheckConditionsGiveTheirOwnStates) {
    for (uint8_t op : {EFI_IFR_INCONSISTENT_IF_OP, EFI_IFR_NO_SUBMIT_IF_OP}) {
        for (bool holds : {true, false}) {
            Bytes ifr = Cat2(Op(op, {0x10, 0}, true), Op(holds ? EFI_IFR_TRUE_OP : EFI_IFR_FALSE_OP));
            Append(ifr, kEnd);
            SETUP_CONTROL control = ControlIn(ifr);
            control.Opcode = 0;
            control.ControlType = op == EFI_IFR_INCONSISTENT_IF_OP ? kControlInconsistentIf : kControlNoSubmitIf;
            const UINT8 expected = op == EFI_IFR_INCONSISTENT_IF_OP ? kConditionInconsistent : kConditionNoSubmit;
            EXPECT_EQ(UINT8(GetControlConditionState(&control)), holds ? expected : kConditionNormal);
        }
    }
}

TEST_F(ConditionState, NestingDeeperThanTheLevelArraysIsWalkedWithoutOverrun) {
    // SUPPRESS_IF TRUE around 59 GRAY_OUT_IF FALSE around the checkbox: the outer condition
    // still counts, the levels past 50 are never written.
    Bytes ifr = Condition(EFI_IFR_SUPPRESS_IF_OP, true);
    for (int i = 0; i < 59; i++) Append(ifr, Condition(EFI_IFR_GRAY_OUT_IF_OP, false));
    Append(ifr, kCheckbox);
    for (int i = 0; i < 60; i++) Append(ifr, kEnd);
    SETUP_CONTROL control = ControlIn(ifr);
    EXPECT_EQ(UINT8(GetControlConditionState(&control)), kConditionSuppressed);
    // A holding condition deeper than the arrays is not looked at: the state stays normal
    // rather than reading past them.
    Bytes deep = Condition(EFI_IFR_GRAY_OUT_IF_OP, false);
    for (int i = 0; i < 59; i++) Append(deep, Condition(EFI_IFR_GRAY_OUT_IF_OP, false));
    Append(deep, Condition(EFI_IFR_SUPPRESS_IF_OP, true));
    Append(deep, kCheckbox);
    for (int i = 0; i < 61; i++) Append(deep, kEnd);
    control = ControlIn(deep);
    EXPECT_EQ(UINT8(GetControlConditionState(&control)), kConditionNormal);
}

TEST_F(ConditionState, TruncatedOrUnregisteredIfrIsNormal) {
    Bytes cut = Condition(EFI_IFR_SUPPRESS_IF_OP, true);
    Append(cut, Bytes{EFI_IFR_GRAY_OUT_IF_OP, 0x00});  // length 0
    Append(cut, kCheckbox);
    SETUP_CONTROL control = ControlIn(cut);
    control.Opcode = reinterpret_cast<uint64_t>(kept.back().data() + 6);
    EXPECT_EQ(UINT8(GetControlConditionState(&control)), kConditionNormal);
    Bytes loose = Condition(EFI_IFR_SUPPRESS_IF_OP, true);
    Append(loose, kCheckbox);
    control = {};
    control.ConditionScope = reinterpret_cast<uint64_t>(loose.data());
    control.Opcode = reinterpret_cast<uint64_t>(loose.data() + 4);
    EXPECT_EQ(UINT8(GetControlConditionState(&control)), kConditionNormal);
}

TEST_F(ConditionState, NoSubmitShowsOnlyTheFirstHoldingCondition) {
    // Two pages, each with a NO_SUBMIT_IF control; both hold.
    VOID* slots[18] = {};
    slots[4] = reinterpret_cast<VOID*>(CountMessage);
    EFI_HANDLE postManager = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&postManager, const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), EFI_NATIVE_INTERFACE, slots),
              EFI_SUCCESS);
    gMessages = 0;
    Bytes first = Cat2(Op(EFI_IFR_NO_SUBMIT_IF_OP, {0x10, 0}, true), Op(EFI_IFR_TRUE_OP));
    Append(first, kEnd);
    Bytes second = first;
    tables.Ifr(first);
    tables.Ifr(second);
    for (const Bytes* ifr : {&first, &second}) {
        const uint16_t p = tables.Page();
        SETUP_CONTROL control = {};
        control.ControlType = kControlNoSubmitIf;
        control.ConditionScope = reinterpret_cast<uint64_t>(ifr->data());
        tables.Control(p, control);
    }
    tables.Install();
    EXPECT_TRUE(CheckNoSubmitIf());
    EXPECT_EQ(gMessages, 1);
    EXPECT_FALSE(CheckInconsistentIf(1));
    EXPECT_EQ(gMessages, 1);
    (void)gBS->UninstallProtocolInterface(postManager, const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), slots);
    ResetHiiAccess();
}

}  // namespace

namespace {

// An inconsistency check shows its message and holds the page only when its condition is
// true; a no-submit check on the same page is not one, and another page's check is not asked.
TEST_F(ConditionState, InconsistentIfHoldsItsPageOnlyWhenItsConditionIsTrue) {
    VOID* slots[18] = {};
    slots[4] = reinterpret_cast<VOID*>(CountMessage);
    EFI_HANDLE postManager = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&postManager, const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), EFI_NATIVE_INTERFACE, slots),
              EFI_SUCCESS);
    auto check = [](uint8_t op, bool holds) {
        Bytes ifr = Cat2(Op(op, {0x10, 0}, true), Op(holds ? EFI_IFR_TRUE_OP : EFI_IFR_FALSE_OP));
        Append(ifr, kEnd);
        return ifr;
    };
    // Page 1: a false check, then a true no-submit; page 2: a false then a true check;
    // page 3: a true check only.
    const struct {
        uint16_t type;
        uint8_t op;
        bool holds;
    } pages[3][2] = {
        {{kControlInconsistentIf, EFI_IFR_INCONSISTENT_IF_OP, false}, {kControlNoSubmitIf, EFI_IFR_NO_SUBMIT_IF_OP, true}},
        {{kControlInconsistentIf, EFI_IFR_INCONSISTENT_IF_OP, false}, {kControlInconsistentIf, EFI_IFR_INCONSISTENT_IF_OP, true}},
        {{kControlInconsistentIf, EFI_IFR_INCONSISTENT_IF_OP, true}, {0, 0, false}},
    };
    for (const auto& row : pages) {
        const uint16_t p = tables.Page();
        for (const auto& c : row) {
            if (!c.op)
                continue;
            kept.push_back(check(c.op, c.holds));
            tables.Ifr(kept.back());
            SETUP_CONTROL control = {};
            control.ControlType = c.type;
            control.ConditionScope = reinterpret_cast<uint64_t>(kept.back().data());
            tables.Control(p, control);
        }
    }
    tables.Install();
    const struct {
        UINTN page;
        bool held;
    } cases[] = {{1, false}, {2, true}, {3, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        gMessages = 0;
        gLastMessage.clear();
        EXPECT_EQ(bool(CheckInconsistentIf(c.page)), c.held);
        EXPECT_EQ(gMessages, c.held ? 1 : 0);
    }
    (void)gBS->UninstallProtocolInterface(postManager, const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), slots);
    ResetHiiAccess();
}

}  // namespace

namespace {

// A reset button writes each question's DEFAULT of the button's class into the cache, at the
// question's storage offset; other classes, controls without an opcode and a page without a
// handle are left alone.
TEST_F(ConditionState, ResetPageToDefaultsWritesTheButtonsDefaultClass) {
    const uint32_t variable = tables.Variable({0xAA, 0xAA, 0xAA, 0xAA});
    // A one-byte ONE_OF stored at offset 2 of variable store 1.
    kept.push_back(Cat2(Op(EFI_IFR_ONE_OF_OP, {1, 0, 2, 0, 7, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0}), kEnd));
    tables.Ifr(kept.back());
    page = tables.Page();
    SETUP_CONTROL control = {};
    control.ControlType = kControlOneOf;
    control.Opcode = reinterpret_cast<uint64_t>(kept.back().data());
    control.VariableIndex = variable;
    control.DefaultWidth = 1;
    control.DefaultOpcodeCount = 3;
    // Manufacturing and standard values, then {id 0: 5}, {id 1: 9} and {id 0x100: 7}: the
    // class is the whole 16-bit id.
    tables.Control(page, control, {0x11, 0x22, 0, 0, 5, 1, 0, 9, 0, 1, 7});
    SETUP_CONTROL loose = control;
    loose.Opcode = 0;  // no opcode: skipped even with a default of the class
    loose.DefaultOpcodeCount = 2;
    tables.Control(page, loose, {0, 0, 0, 0, 7, 1, 0, 7});
    const uint16_t unhandled = tables.Page(0);
    tables.Install();

    SETUP_CONTROL button = {};
    button.PageIndex = page;
    const struct {
        uint16_t defaultId;
        uint8_t stored;
    } cases[] = {{2, 0xAA}, {0, 5}, {1, 9}, {0x100, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultId);
        EXPECT_EQ(ResetPageToDefaults(&button, c.defaultId, nullptr), EFI_SUCCESS);
        EXPECT_EQ(tables.Cached(variable), (Bytes{0xAA, 0xAA, c.stored, 0xAA}));
    }
    button.PageIndex = unhandled;
    EXPECT_EQ(ResetPageToDefaults(&button, 0, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(ResetPageToDefaults(nullptr, 0, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
