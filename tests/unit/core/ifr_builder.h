// Hand-made IFR for the accessor tests: each call appends one opcode with its header.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "uefi/hii_ifr.h"

namespace ifr {

class Builder {
public:
    // Appends an opcode: header, then the given bytes; `scope` sets the scope bit.
    size_t Op(uint8_t opcode, std::initializer_list<uint8_t> body = {}, bool scope = false) {
        size_t at = mBytes.size();
        mBytes.push_back(opcode);
        mBytes.push_back(uint8_t((2 + body.size()) | (scope ? 0x80 : 0)));
        mBytes.insert(mBytes.end(), body);
        return at;
    }
    size_t End() { return Op(EFI_IFR_END_OP); }

    // A question header: prompt, help, question id, varstore id, varstore info, flags.
    static std::vector<uint8_t> Question(uint16_t prompt, uint16_t help, uint16_t id, uint16_t varStore,
                                         uint16_t offset, uint8_t flags) {
        return {Lo(prompt), Hi(prompt), Lo(help), Hi(help), Lo(id), Hi(id), Lo(varStore), Hi(varStore),
                Lo(offset), Hi(offset), flags};
    }
    size_t QuestionOp(uint8_t opcode, const std::vector<uint8_t>& question, std::initializer_list<uint8_t> tail,
                      bool scope) {
        size_t at = mBytes.size();
        mBytes.push_back(opcode);
        mBytes.push_back(uint8_t((2 + question.size() + tail.size()) | (scope ? 0x80 : 0)));
        mBytes.insert(mBytes.end(), question.begin(), question.end());
        mBytes.insert(mBytes.end(), tail);
        return at;
    }
    // ONE_OF_OPTION with a one-byte value (type 0) or a 16-bit value (type 1).
    size_t Option(uint16_t text, uint64_t value, uint8_t type = EFI_IFR_TYPE_NUM_SIZE_8) {
        if (type == EFI_IFR_TYPE_NUM_SIZE_16)
            return Op(EFI_IFR_ONE_OF_OPTION_OP, {Lo(text), Hi(text), 0, type, Lo(uint16_t(value)), Hi(uint16_t(value))});
        return Op(EFI_IFR_ONE_OF_OPTION_OP, {Lo(text), Hi(text), 0, type, uint8_t(value)});
    }

    static uint8_t Lo(uint16_t v) { return uint8_t(v); }
    static uint8_t Hi(uint16_t v) { return uint8_t(v >> 8); }

    std::vector<uint8_t>& Bytes() { return mBytes; }
    const uint8_t* At(size_t offset) const { return mBytes.data() + offset; }

private:
    std::vector<uint8_t> mBytes;
};

}  // namespace ifr
