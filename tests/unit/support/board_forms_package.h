// The board's forms package list as its setup driver publishes it: the build's list with the
// platform-setup class GUID added to its form set, which the setup's intake looks for.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "uefi/base.h"

namespace board_forms_test {

// `list` is the build's board_forms.hpl; returned unchanged when it holds no forms package.
// `afterFormSet` are opcodes put right after the form set's own (say a class opcode).
inline std::vector<uint8_t> WithPlatformSetupClass(std::vector<uint8_t> list,
                                                   const std::vector<uint8_t>& afterFormSet = {}) {
    size_t at = 20;
    while (at + 4 <= list.size() && list[at + 3] != 0x02)
        at += size_t(list[at]) | size_t(list[at + 1]) << 8 | size_t(list[at + 2]) << 16;
    if (at + 4 > list.size())
        return list;
    const size_t oldLength = size_t(list[at]) | size_t(list[at + 1]) << 8 | size_t(list[at + 2]) << 16;
    std::vector<uint8_t> forms(list.begin() + at, list.begin() + at + oldLength);
    const EFI_GUID platformSetup = {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};
    const uint8_t* classGuid = reinterpret_cast<const uint8_t*>(&platformSetup);
    forms.insert(forms.begin() + 4 + 23, classGuid, classGuid + 16);
    forms[5] = uint8_t((forms[5] & 0x80) | 39);
    forms[4 + 22] = 1;
    forms.insert(forms.begin() + 4 + 39, afterFormSet.begin(), afterFormSet.end());
    const size_t length = forms.size();
    forms[0] = uint8_t(length), forms[1] = uint8_t(length >> 8), forms[2] = uint8_t(length >> 16);
    list.erase(list.begin() + at, list.begin() + at + oldLength);
    list.insert(list.begin() + at, forms.begin(), forms.end());
    const uint32_t total = uint32_t(list.size());
    std::memcpy(list.data() + 16, &total, 4);
    return list;
}

}  // namespace board_forms_test
