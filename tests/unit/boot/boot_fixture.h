// Shared pieces of the boot manager's tests: load-option bytes built field by field, and a
// fixture with the host firmware, our HII package and Unicode collation, whose tear-down
// returns every boot-manager global to its start state and checks nothing leaked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/options/hot_key_options.h"
#include "boot/language_table.h"
#include "boot/options/legacy_groups.h"
#include "boot/options/load_options.h"
#include "core/hii_access.h"
#include "core/variable_cache.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/host/unicode_collation.h"
#include "platform/lib/globals.h"
#include "support/subsystem_reset.h"

namespace boot_test {

using Bytes = std::vector<uint8_t>;

constexpr UINT32 kNvBsRt = 7;

inline void PutU16(Bytes& out, uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

inline const Bytes kEnd = {0x7F, 0xFF, 4, 0};
// A file-path node with `text`, then the end node.
inline Bytes FilePath(const std::u16string& text) {
    Bytes node = {4, 4, 0, 0};
    for (char16_t c : text) PutU16(node, c);
    PutU16(node, 0);
    node[2] = uint8_t(node.size());
    node.insert(node.end(), kEnd.begin(), kEnd.end());
    return node;
}
// A BBS node of `type` with description "dev", then the end node.
inline Bytes BbsPath(uint16_t type) {
    Bytes node = {5, 1, 0, 0};
    PutU16(node, type);
    PutU16(node, 0);
    node.insert(node.end(), {'d', 'e', 'v', 0});
    node[2] = uint8_t(node.size());
    node.insert(node.end(), kEnd.begin(), kEnd.end());
    return node;
}

// EFI_LOAD_OPTION bytes; `pathLength` overrides FilePathListLength when not -1.
inline Bytes LoadOption(uint32_t attributes, const std::u16string& description, const Bytes& paths,
                        const Bytes& optional = {}, int pathLength = -1) {
    Bytes out;
    PutU32(out, attributes);
    PutU16(out, uint16_t(pathLength >= 0 ? pathLength : int(paths.size())));
    for (char16_t c : description) PutU16(out, c);
    PutU16(out, 0);
    out.insert(out.end(), paths.begin(), paths.end());
    out.insert(out.end(), optional.begin(), optional.end());
    return out;
}

inline std::u16string OptionName(const char16_t* prefix, uint16_t number) {
    static const char16_t* kHex = u"0123456789ABCDEF";
    std::u16string name = prefix;
    for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(number >> shift) & 15];
    return name;
}

inline Bytes Order(std::vector<uint16_t> numbers) {
    Bytes out;
    for (uint16_t n : numbers) PutU16(out, n);
    return out;
}
inline std::vector<uint16_t> Numbers(const Bytes& bytes) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) out.push_back(uint16_t(bytes[i] | bytes[i + 1] << 8));
    return out;
}

class BootTest : public ::testing::Test {
protected:
    BootTest() {
        EXPECT_EQ(RegisterSystemPackageList(mFirmware.ImageHandle()), EFI_SUCCESS);
    }
    ~BootTest() override {
        // What the scenarios built in pool; the subsystems' resets only forget the shared tables.
        ResetLoadOptions();
        FreeLanguageTable();
        ResetSubsystems();
    }

    void SeedBoot(uint16_t number, const Bytes& option) { mFirmware.SeedVariable(OptionName(u"Boot", number), kGlobalVariableGuid, kNvBsRt, option); }
    void SeedDriver(uint16_t number, const Bytes& option) {
        mFirmware.SeedVariable(OptionName(u"Driver", number), kGlobalVariableGuid, kNvBsRt, option);
    }
    void SeedBootOrder(std::vector<uint16_t> numbers) { mFirmware.SeedVariable(u"BootOrder", kGlobalVariableGuid, kNvBsRt, Order(numbers)); }
    std::vector<uint16_t> StoredOrder(const std::u16string& name = u"BootOrder") {
        auto found = mFirmware.FindVariable(name, kGlobalVariableGuid);
        return found ? Numbers(found->data) : std::vector<uint16_t>{};
    }
    std::vector<uint16_t> EnumeratedNumbers() {
        std::vector<uint16_t> out;
        for (UINT64 i = 0; i < gBootOptionCount; i++) out.push_back(gBootOptions[i].Number);
        return out;
    }

    host::HostFirmware mFirmware;
    host::HostHii mHii;
    host::HostUnicodeCollation mCollation;
};

}  // namespace boot_test
