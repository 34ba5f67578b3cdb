// Shared pieces of the setup-data tests: hand-written fixtures, the demo board's build
// outputs, and one fixture class that starts every test from fresh globals.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "boot/language_table.h"
#include "boot/options/load_options.h"
#include "boot/road/post_manager.h"
#include "core/defaults_images.h"
#include "core/ifr_question.h"
#include "core/setup_data.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "support/subsystem_reset.h"

namespace setupdata_test {

// A file that cannot be opened fails the test but does not stop it: the caller goes on with an
// empty vector.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string FixturePath(const std::string& name) {
    return std::string(SETUPDATA_SOURCE_DIR) + "/tests/fixtures/setupdata/" + name;
}
inline std::string BuildOutput(const std::string& name) { return std::string(SETUPDATA_BUILD_DIR) + "/" + name; }

// Writes the 16 bytes as an EFI_GUID lies in memory: the first three fields low byte first, the
// last eight bytes in text order. 4EC50D8F-30EA-4A8C-AAFD-... becomes 8F 0D C5 4E, EA 30, 8C 4A,
// AA FD. Digits are taken from fixed positions, so the text needs its dashes and no braces.
inline void AppendGuid(std::vector<uint8_t>& out, const std::string& text) {
    auto hex = [&](size_t at, size_t digits) { return std::stoull(text.substr(at, digits), nullptr, 16); };
    const uint32_t a = uint32_t(hex(0, 8));
    const uint16_t b = uint16_t(hex(9, 4)), c = uint16_t(hex(14, 4));
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(a >> (8 * i)));
    for (int i = 0; i < 2; i++) out.push_back(uint8_t(b >> (8 * i)));
    for (int i = 0; i < 2; i++) out.push_back(uint8_t(c >> (8 * i)));
    out.push_back(uint8_t(hex(19, 2)));
    out.push_back(uint8_t(hex(21, 2)));
    for (int i = 0; i < 6; i++) out.push_back(uint8_t(hex(24 + 2 * i, 2)));
}

// Reads a .hexfx fixture (format in tests/fixtures/setupdata/README.md); an offset
// assertion that fails fails the test.
inline std::vector<uint8_t> ReadHexFixture(const std::string& name) {
    std::ifstream in(FixturePath(name));
    EXPECT_TRUE(in.good()) << name;
    std::vector<uint8_t> out;
    std::string line;
    while (std::getline(in, line)) {
        // Drops a comment up to the end of the line; without a '#', find gives npos and the whole
        // line is kept.
        line = line.substr(0, line.find('#'));
        std::istringstream tokens(line);
        std::string token;
        while (tokens >> token) {
            // Base 0 reads 0x10 as 16 and 10 as ten. A bare token, handled last, is always
            // hexadecimal, so there 10 means 16.
            auto number = [&](size_t from) { return std::stoull(token.substr(from), nullptr, 0); };
            auto put = [&](uint64_t value, int bytes) {
                // Low byte first: u16=0x1234 adds 34 12.
                for (int i = 0; i < bytes; i++) out.push_back(uint8_t(value >> (8 * i)));
            };
            // Writes nothing: it checks that the bytes so far end at the stated offset, which
            // catches a field of the wrong size close to where it stands.
            if (token[0] == '@')
                EXPECT_EQ(out.size(), number(1)) << name << ": offset " << token;
            else if (token.rfind("u8=", 0) == 0)
                put(number(3), 1);
            else if (token.rfind("u16=", 0) == 0)
                put(number(4), 2);
            else if (token.rfind("u32=", 0) == 0)
                put(number(4), 4);
            else if (token.rfind("u64=", 0) == 0)
                put(number(4), 8);
            else if (token.rfind("guid=", 0) == 0)
                AppendGuid(out, token.substr(5));
            else if (token.rfind("utf16=", 0) == 0) {
                // Each character becomes one 16-bit unit with a zero high byte, and a terminator
                // follows. Tokens end at white space, so the text cannot contain any.
                for (char c : token.substr(6)) put(uint8_t(c), 2);
                put(0, 2);
            } else if (token.rfind("ascii=", 0) == 0) {
                for (char c : token.substr(6)) out.push_back(uint8_t(c));
                out.push_back(0);
            } else if (token.rfind("zero=", 0) == 0)
                out.insert(out.end(), number(5), 0);
            else if (token.rfind("fill=", 0) == 0) {
                // The count is decimal and the byte hexadecimal: fill=16:FF adds sixteen bytes of
                // 0xFF.
                const size_t colon = token.find(':');
                out.insert(out.end(), std::stoull(token.substr(5, colon - 5)), uint8_t(std::stoul(token.substr(colon + 1), nullptr, 16)));
            } else
                out.push_back(uint8_t(std::stoul(token, nullptr, 16)));
        }
    }
    return out;
}

// A damaged copy of a fixture: cut to `truncateTo` bytes (0 keeps its length), then `bytes`
// written at `offset`.
inline std::vector<uint8_t> Corrupted(std::vector<uint8_t> good, size_t offset, const std::vector<uint8_t>& bytes,
                                      size_t truncateTo) {
    // The copy is cut before it is patched, and the patch does not lengthen it, so `offset` plus
    // the patch must lie within the length that remains.
    if (truncateTo)
        good.resize(truncateTo);
    for (size_t i = 0; i < bytes.size(); i++)
        good[offset + i] = bytes[i];
    return good;
}

// An entry without a buffer gives an empty vector, so a comparison with expected bytes fails
// instead of reading through null.
inline std::vector<uint8_t> Bytes(const VARIABLE_CACHE_ENTRY& entry) {
    return entry.Buffer ? std::vector<uint8_t>(entry.Buffer, entry.Buffer + entry.Size) : std::vector<uint8_t>();
}

inline EFI_GUID GuidOf(const std::string& text) {
    std::vector<uint8_t> bytes;
    AppendGuid(bytes, text);
    EFI_GUID guid;
    memcpy(&guid, bytes.data(), sizeof(guid));
    return guid;
}

inline const EFI_GUID kBoardSetupGuid = GuidOf("4EC50D8F-30EA-4A8C-AAFD-0D166D1CC939");
inline const EFI_GUID kPasswordGuid = GuidOf("A677B49D-F229-45DD-9596-729DAB51277F");

class SetupDataTest : public ::testing::Test {
protected:
    // Runs before mFirmware and mImage are destroyed, so globals that refer to them are reset
    // while both still exist.
    void TearDown() override { ResetSubsystems(); }

    // Binds an image the test keeps (the tables point into it).
    void Bind(std::vector<uint8_t> image) {
        // The image moves into the fixture first, because the tables keep pointing into it after
        // this returns. A failed ASSERT leaves Bind only; the calling test carries on.
        mImage = std::move(image);
        ASSERT_EQ(UseSetupDataImage(mImage.data(), mImage.size()), EFI_SUCCESS);
        ASSERT_NE(BindSetupDataTables(), nullptr);
    }
    void BindDemoBoard() { Bind(ReadFile(BuildOutput("setup_data.bin"))); }

    // Reads the firmware's variable store, not the core's cache. A missing variable and an empty
    // one both give an empty vector.
    std::vector<uint8_t> Variable(const std::u16string& name, const EFI_GUID& guid) {
        auto found = mFirmware.FindVariable(name, guid);
        return found ? found->data : std::vector<uint8_t>();
    }

    host::HostFirmware mFirmware;
    std::vector<uint8_t> mImage;
};

}  // namespace setupdata_test
