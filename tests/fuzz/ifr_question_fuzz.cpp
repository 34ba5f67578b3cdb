// The IFR question accessors over a whole forms package from another driver: the input is a
// run of opcodes. As the intake's check guarantees, the package closes every scope it opens
// (END opcodes are appended for the scopes the input left open) and ends with a zero-length
// opcode. Every accessor runs on every opcode, and each question's visible options are
// collected as a control of a setup page would.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ifr_question.h"
#include "core/question_options.h"
#include "core/setup_tables.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "uefi/hii_ifr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware* firmware = new host::HostFirmware;
    if (size > 65536)
        return 0;
    // The opcodes the input holds whole, and the scopes they leave open.
    std::vector<uint8_t> package;
    size_t depth = 0, maxDepth = 0;
    for (size_t at = 0; at + 2 <= size;) {
        const size_t length = data[at + 1] & 0x7F;
        if (length < 2 || at + length > size)
            break;
        package.insert(package.end(), data + at, data + at + length);
        if (data[at] == 0x29) {
            if (depth)
                depth--;
        } else if (data[at + 1] & 0x80) {
            depth++;
        }
        maxDepth = depth > maxDepth ? depth : maxDepth;
        at += length;
    }
    const size_t end = package.size();
    for (size_t i = 0; i <= maxDepth + 1; i++)
        package.insert(package.end(), {0x29, 0x02});
    package.insert(package.end(), {0, 0});

    const size_t before = firmware->OutstandingAllocations();
    volatile UINT64 sink = 0;
    for (size_t at = 0; at < end; at += package[at + 1] & 0x7F) {
        const UINT8* opcode = package.data() + at;
        sink = sink + GetQuestionHelpId(opcode) + GetQuestionPromptId(opcode) + GetTitleStringId(opcode) +
               GetQuestionMinimum(opcode) + GetQuestionMaximum(opcode) + GetQuestionStep(opcode) +
               GetQuestionStorageWidth(opcode) + GetQuestionStorageOffset(opcode);
        // The compare value of a SUPPRESS_IF for the opcodes after it, as the walk asks for an
        // ACTION's refresh byte.
        if (opcode[0] == EFI_IFR_SUPPRESS_IF_OP)
            for (size_t later = at + (opcode[1] & 0x7F), n = 0; later < end && n < 64; later += package[later + 1] & 0x7F, n++)
                sink = sink + GetSuppressIfCompareValue(opcode, package.data() + later);
        if (!IsQuestionOpcode(opcode))
            continue;
        SETUP_CONTROL control = {};
        control.Opcode = reinterpret_cast<UINT64>(opcode);
        EFI_HII_HANDLE handle = nullptr;
        UINT16* ids = nullptr;
        UINT64* values = nullptr;
        UINTN count = 0;
        UINT8 callback = 0;
        UINT16 questionId = 0;
        if (!IsError(GetOneOfOptions(&control, &handle, &ids, &values, &count, &callback, &questionId)))
            for (UINTN i = 0; i < count; i++)
                sink = sink + ids[i] + values[i];
        FreeBuffer(ids);
        FreeBuffer(values);
        UINT8 type = 0, width = 0;
        GetFirstOptionValueType(&control, &type, &width);
    }
    if (firmware->OutstandingAllocations() != before)
        std::abort();
    return 0;
}
