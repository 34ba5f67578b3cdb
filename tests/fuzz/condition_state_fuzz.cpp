// The expression evaluator and the condition state over fuzzed IFR and variable bytes: the
// first 16 input bytes are a variable's value, the rest an IFR stream of another driver. A
// page gets a control for every question, rule and check condition in the stream (each
// question stored in that variable at its varstore offset, each condition pointer the
// outermost condition open there); every control's state is computed and every condition
// opcode evaluated on its own. The stream is read only inside its bytes.
#include <cstdlib>
#include <vector>

#include "core/condition_state.h"
#include "core/core_reset.h"
#include "core/ifr_expression.h"
#include "core/ifr_question.h"
#include "platform/host/host_firmware.h"
#include "support/setup_tables_builder.h"
#include "uefi/hii_ifr.h"

namespace {

bool IsCondition(uint8_t op) {
    return op == EFI_IFR_SUPPRESS_IF_OP || op == EFI_IFR_GRAY_OUT_IF_OP || op == EFI_IFR_DISABLE_IF_OP ||
           op == EFI_IFR_INCONSISTENT_IF_OP || op == EFI_IFR_NO_SUBMIT_IF_OP;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware* firmware = new host::HostFirmware;
    if (size < 18 || size > 16384)
        return 0;
    const size_t before = firmware->OutstandingAllocations();
    {
        const std::vector<uint8_t> variable(data, data + 16);
        const std::vector<uint8_t> ifr(data + 16, data + size);
        tables_test::TableBuilder tables;
        tables.Ifr(ifr);
        tables.Variable(variable);
        const uint16_t page = tables.Page();
        std::vector<const uint8_t*> conditions;
        std::vector<const uint8_t*> open;  // the conditions open, outermost first
        std::vector<size_t> openDepth;
        size_t depth = 0;
        for (size_t at = 0; at + 2 <= ifr.size();) {
            const uint8_t* p = ifr.data() + at;
            const size_t length = p[1] & 0x7F;
            if (length < 2 || at + length > ifr.size())
                break;
            SETUP_CONTROL control = {};
            control.ConditionScope = open.empty() ? 0 : reinterpret_cast<uint64_t>(open.front());
            control.Flags = kControlMadeByWalk;
            if (IsQuestionOpcode(p) && length >= 12) {
                control.QuestionId = uint16_t(p[6] | p[7] << 8);
                control.ControlType = p[0] == EFI_IFR_CHECKBOX_OP ? kControlCheckbox : kControlNumeric;
                control.Opcode = reinterpret_cast<uint64_t>(p);
                tables.Control(page, control);
            } else if (p[0] == EFI_IFR_RULE_OP && length >= 3) {
                control.QuestionId = p[2];
                control.ControlType = kControlRule;
                control.Opcode = reinterpret_cast<uint64_t>(p);
                control.ConditionScope = reinterpret_cast<uint64_t>(p + length);
                tables.Control(page, control);
            } else if (p[0] == EFI_IFR_INCONSISTENT_IF_OP || p[0] == EFI_IFR_NO_SUBMIT_IF_OP) {
                control.ControlType = p[0] == EFI_IFR_INCONSISTENT_IF_OP ? kControlInconsistentIf : kControlNoSubmitIf;
                control.ConditionScope = reinterpret_cast<uint64_t>(p);
                tables.Control(page, control);
            }
            if (IsCondition(p[0]) || p[0] == EFI_IFR_VALUE_OP)
                conditions.push_back(p);
            if (p[0] == EFI_IFR_END_OP) {
                if (depth)
                    depth--;
                while (!openDepth.empty() && openDepth.back() > depth) {
                    open.pop_back();
                    openDepth.pop_back();
                }
            } else if (p[1] & 0x80) {
                depth++;
                if (IsCondition(p[0])) {
                    open.push_back(p);
                    openDepth.push_back(depth);
                }
            }
            at += length;
        }
        tables.Install();
        volatile UINTN sink = 0;
        const SETUP_PAGE* built = GetSetupPage(page);
        for (UINT32 c = 0; c < built->ControlCount; c++)
            sink = sink + GetControlConditionState(GetPageControl(built, c));
        for (const uint8_t* condition : conditions) {
            SETUP_CONTROL context = {};
            context.HiiHandle = tables_test::TableBuilder::kHandle;
            context.PageIndex = page;
            context.ConditionScope = reinterpret_cast<uint64_t>(condition);
            EXPRESSION_VALUE result;
            UINTN consumed = 0;
            sink = sink + EvaluateExpression(&context, &result, &consumed) + consumed + GetConditionScopeLength(condition);
        }
        tables.Uninstall();
        ResetCore();
    }
    if (firmware->OutstandingAllocations() != before)
        std::abort();
    return 0;
}
