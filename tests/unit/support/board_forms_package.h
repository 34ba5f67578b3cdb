// The board's forms package list as its setup driver publishes it (the build's
// board_setup_forms.hpl, which the build-time setup-data image was made from), and the same
// list changed since the build, for the intake's path that parses a form set afresh.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "uefi/base.h"

namespace board_forms_test {

// `list` with `opcodes` put right after the form set's own opcode, inside its scope (its
// forms package and the list longer by their size); unchanged when it holds no forms
// package.
inline std::vector<uint8_t> WithOpcodesAfterFormSet(std::vector<uint8_t> list, const std::vector<uint8_t>& opcodes) {
    size_t at = 20;
    while (at + 4 <= list.size() && list[at + 3] != 0x02)
        at += size_t(list[at]) | size_t(list[at + 1]) << 8 | size_t(list[at + 2]) << 16;
    if (at + 6 > list.size())
        return list;
    const size_t oldLength = size_t(list[at]) | size_t(list[at + 1]) << 8 | size_t(list[at + 2]) << 16;
    std::vector<uint8_t> forms(list.begin() + at, list.begin() + at + oldLength);
    forms.insert(forms.begin() + 4 + (forms[5] & 0x7F), opcodes.begin(), opcodes.end());
    const size_t length = forms.size();
    forms[0] = uint8_t(length), forms[1] = uint8_t(length >> 8), forms[2] = uint8_t(length >> 16);
    list.erase(list.begin() + at, list.begin() + at + oldLength);
    list.insert(list.begin() + at, forms.begin(), forms.end());
    const uint32_t total = uint32_t(list.size());
    std::memcpy(list.data() + 16, &total, 4);
    return list;
}

// A GUID opcode of an extension nobody reads: it changes the form set's length and nothing
// else.
inline std::vector<uint8_t> UnreadGuidOpcode() {
    std::vector<uint8_t> op = {0x5F, 21};
    op.resize(18, 0x5A);
    op.insert(op.end(), {0x7E, 0, 0});
    return op;
}

}  // namespace board_forms_test
