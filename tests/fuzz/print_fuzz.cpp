// The formatted printer over format text nobody here wrote (a form driver's string, a
// variable's name): the input is the format, in 8- and 16-bit form, into a small buffer, a
// measuring pass and a pool string. Every conversion's argument is the same pointer to a
// zeroed block, which is a terminated ASCII and UCS-2 string, a GUID and a number at once;
// a '*' reads that pointer as its width. Inputs with more conversions than arguments are
// skipped (the printer trusts its caller's argument list).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"

namespace {

constexpr size_t kArguments = 40;
alignas(16) const unsigned char kBlock[64] = {'a', 0, 'b', 0, 0, 0};

template <typename C>
void Print(const C* format) {
    const void* p = kBlock;
#define ARGS p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p
    C small[16];
    const UINTN length = FormatString(small, 16, format, ARGS);
    if (FormatString(static_cast<C*>(nullptr), 0, format, ARGS) != length)
        std::abort();
    C* whole = FormatPoolString(format, ARGS);
#undef ARGS
    if (!whole)
        return;
    UINTN actual = 0;
    while (whole[actual])
        actual++;
    // The pool text is the whole text (an embedded NUL from %c may end it early).
    if (actual > length)
        std::abort();
    FreeBuffer(whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware* firmware = new host::HostFirmware;
    size_t percents = 0;
    for (size_t i = 0; i < size; i++)
        percents += data[i] == '%' || data[i] == '*';
    if (percents * 3 > kArguments || size > 4096)
        return 0;
    std::vector<CHAR8> narrow(data, data + size);
    narrow.push_back(0);
    std::vector<CHAR16> wide(data, data + size);
    wide.push_back(0);
    const size_t before = firmware->OutstandingAllocations();
    Print(narrow.data());
    Print(wide.data());
    if (firmware->OutstandingAllocations() != before)
        std::abort();
    return 0;
}
