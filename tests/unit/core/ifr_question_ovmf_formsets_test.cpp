// The question accessors on every question of OVMF's own form sets (tests/fixtures/formsets,
// exported from the firmware): each prompt and help string exists in the package list,
// ranges are ordered, options are readable and fit the question's width, and every question
// of a buffer varstore lies inside that varstore.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/hii_access.h"
#include "core/ifr_question.h"
#include "core/question_options.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "support/file_bytes.h"
#include "support/subsystem_reset.h"
#include "uefi/hii_ifr.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = "tests/fixtures/formsets";  // the tests run in the source tree

using file_test::ReadFile;

// Reads a little-endian value byte by byte, so the field may sit at an odd address, as IFR fields
// often do.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The forms packages of a package list: [start, end) of their IFR.
std::vector<std::pair<size_t, size_t>> FormsPackages(const std::vector<uint8_t>& list) {
    std::vector<std::pair<size_t, size_t>> result;
    size_t offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
    while (offset + 4 <= list.size()) {
        uint32_t word;
        std::memcpy(&word, &list[offset], 4);
        // The first word of a package holds its length in the low 24 bits and its type in the top
        // 8: 0x02000110 is a package of type 2 that is 0x110 bytes long, header included.
        uint32_t length = word & 0xFFFFFF;
        uint8_t type = uint8_t(word >> 24);
        // A length below 4 could not even cover the header, and 0 would keep the loop in place. A
        // package running past the end of the list stops the walk too, so the ranges returned lie
        // inside the list.
        if (type == EFI_HII_PACKAGE_END || length < 4 || offset + length > list.size())
            break;
        if (type == EFI_HII_PACKAGE_FORMS)
            result.push_back({offset + 4, offset + length});
        offset += length;
    }
    return result;
}

// Counts how much was really checked, so that the test can fail when the walk silently finds too
// little.
struct Totals {
    int questions = 0;
    int prompted = 0;
    int options = 0;
    int numerics = 0;
    int bufferStored = 0;
};

class OvmfFormSets : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    std::unique_ptr<host::HostHii> hii;
    void TearDown() override {
        // The subsystems are reset while the HII host still exists, the same order the test uses
        // between two lists.
        ResetSubsystems();
        hii.reset();
    }

    // Turns a string into plain text for comparing and for messages. A string that can't be
    // fetched gives "<missing>", which the checks look for; characters from 0x80 up become '?'.
    std::string Text(EFI_HII_HANDLE handle, uint16_t id) {
        const PoolPtr<CHAR16> text = GetHiiString(handle, id, u"en-US");
        if (!text)
            return "<missing>";
        std::string result;
        for (const CHAR16* p = text.Get(); *p; p++)
            result += *p < 0x80 ? char(*p) : '?';
        return result;
    }

    // Checks one question against the varstores seen so far in its forms package. It returns void
    // because the ASSERT macros need that; a failed ASSERT leaves this method but not the caller's
    // walk.
    void CheckQuestion(EFI_HII_HANDLE handle, const uint8_t* op, const std::map<uint16_t, uint16_t>& varStoreSizes,
                       Totals* totals) {
        const uint8_t opcode = op[0];
        SCOPED_TRACE("opcode " + std::to_string(opcode) + " prompt " + std::to_string(GetQuestionPromptId(op)));
        totals->questions++;
        // Storage-only questions hidden under a DISABLE_IF TRUE have no prompt.
        uint16_t prompt = GetQuestionPromptId(op);
        if (prompt) {
            totals->prompted++;
            EXPECT_NE(Text(handle, prompt), "<missing>");
        }
        if (uint16_t help = GetQuestionHelpId(op))
            EXPECT_NE(Text(handle, help), "<missing>");

        UINTN width = GetQuestionStorageWidth(op);
        if (opcode == EFI_IFR_NUMERIC_OP) {
            totals->numerics++;
            EXPECT_LE(GetQuestionMinimum(op), GetQuestionMaximum(op));
            EXPECT_TRUE(width == 1 || width == 2 || width == 4 || width == 8);
            // Shifting a 64-bit value by 64 is undefined, so 8-byte questions are left out. For
            // width 1 the limit is 256, which still allows a maximum of 255.
            if (width < 8)
                EXPECT_LT(GetQuestionMaximum(op), uint64_t(1) << (8 * width));
        }
        if (opcode == EFI_IFR_STRING_OP || opcode == EFI_IFR_PASSWORD_OP) {
            EXPECT_LE(GetQuestionMinimum(op), GetQuestionMaximum(op));
            // The maximum counts characters and each CHAR16 takes two bytes, so a maximum of 20
            // needs 40 bytes.
            EXPECT_EQ(width, 2 * GetQuestionMaximum(op));
        }
        // The varstore id sits at byte 8, after the 2-byte opcode header and the prompt, help and
        // question ids. Questions whose store isn't in the map, and those of width 0, skip the
        // range check.
        auto store = varStoreSizes.find(U16(op + 8));
        if (store != varStoreSizes.end() && width > 0) {
            totals->bufferStored++;
            EXPECT_LE(GetQuestionStorageOffset(op) + width, store->second);
        }

        if (opcode == EFI_IFR_ONE_OF_OP || opcode == EFI_IFR_CHECKBOX_OP || opcode == EFI_IFR_ORDERED_LIST_OP) {
            // The option reader is given just the package list handle and the opcode; the rest of
            // the control stays zero.
            SETUP_CONTROL control = {};
            control.HiiHandle = reinterpret_cast<UINT64>(handle);
            control.Opcode = reinterpret_cast<UINT64>(op);
            UINT16* ids = nullptr;
            UINT64* values = nullptr;
            UINTN count = 0;
            EFI_HII_HANDLE optionHandle = handle;
            ASSERT_EQ(GetOneOfOptions(&control, &optionHandle, &ids, &values, &count), EFI_SUCCESS);
            if (opcode == EFI_IFR_CHECKBOX_OP) {
                EXPECT_EQ(count, 2u);
            } else {
                EXPECT_GT(count, 0u) << Text(handle, prompt);
            }
            // The opcode test in the loop condition keeps checkboxes and ordered lists out of the
            // per-option checks; for them the count alone is checked.
            for (UINTN i = 0; opcode == EFI_IFR_ONE_OF_OP && i < count; i++) {
                totals->options++;
                EXPECT_NE(Text(handle, ids[i]), "<missing>");
                if (width < 8)
                    EXPECT_LT(values[i], uint64_t(1) << (8 * width)) << Text(handle, ids[i]);
            }
            FreeBuffer(ids);
            FreeBuffer(values);
        }
    }
};

TEST_F(OvmfFormSets, EveryQuestionReadsThroughTheAccessors) {
    Totals totals;
    int formSets = 0;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kFixtures))
        if (entry.path().extension() == ".hpk")
            files.push_back(entry.path());
    // Without this, an empty directory would leave nothing to walk and the cause would be hard to
    // see from the totals.
    ASSERT_FALSE(files.empty()) << kFixtures;
    // Directory order is unspecified; sorting keeps runs and their output the same.
    std::sort(files.begin(), files.end());

    for (const fs::path& file : files) {
        std::vector<uint8_t> list = ReadFile(file);
        auto forms = FormsPackages(list);
        if (forms.empty())
            continue;
        SCOPED_TRACE(file.filename().string());
        // One database per list: OVMF publishes one package list GUID once per device.
        ResetSubsystems();
        hii.reset();
        hii = std::make_unique<host::HostHii>();
        EFI_HII_HANDLE handle = nullptr;
        ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(),
                                                 reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                  nullptr, &handle),
                  EFI_SUCCESS);
        for (auto [start, end] : forms) {
            // Varstore ids have meaning within their own form set, so the map starts empty for
            // each forms package. It fills during the walk, so a store is known to a question only
            // if it is declared before it.
            std::map<uint16_t, uint16_t> varStoreSizes;  // buffer varstores: id -> size
            for (size_t at = start; at + 2 <= end;) {
                const uint8_t* op = &list[at];
                size_t length = op[1] & 0x7F;
                // Both checks guard the step at the end of the loop: a length of 0 would never
                // advance, and a too long one would read beyond the package.
                ASSERT_GE(length, 2u);
                ASSERT_LE(at + length, end);
                switch (op[0]) {
                case EFI_IFR_FORM_SET_OP:
                    formSets++;
                    EXPECT_NE(Text(handle, GetTitleStringId(op)), "<missing>");
                    break;
                case EFI_IFR_FORM_OP:
                case EFI_IFR_SUBTITLE_OP:
                    EXPECT_NE(Text(handle, GetTitleStringId(op)), "<missing>");
                    break;
                case EFI_IFR_VARSTORE_OP:
                    // In this opcode a 16-byte GUID follows the header, which puts the id at byte
                    // 18 and the size at 20.
                    varStoreSizes[U16(op + 18)] = U16(op + 20);
                    break;
                case EFI_IFR_VARSTORE_EFI_OP:
                    // Here the id comes first, at byte 2, and the size follows the GUID and the
                    // attributes at byte 24. A record shorter than the structure may lack the
                    // size, so it is not entered in the map.
                    if (length >= sizeof(EFI_IFR_VARSTORE_EFI))
                        varStoreSizes[U16(op + 2)] = U16(op + 24);
                    break;
                default:
                    if (IsQuestionOpcode(op))
                        CheckQuestion(handle, op, varStoreSizes, &totals);
                }
                at += length;
            }
        }
    }
    // What OVMF's drivers published when the fixtures were made (see the fixtures' notes).
    EXPECT_GE(formSets, 10);
    // These are lower bounds, so added fixtures don't break the test, while a walk that ends early
    // does.
    EXPECT_GT(totals.questions, 250);
    EXPECT_GT(totals.prompted, 250);
    EXPECT_GT(totals.options, 40);
    EXPECT_GT(totals.numerics, 50);
    EXPECT_GT(totals.bufferStored, 150);
    std::printf("%d form sets, %d questions (%d with a prompt), %d one-of options, %d numerics, %d in buffer varstores\n", formSets,
                totals.questions, totals.prompted, totals.options, totals.numerics, totals.bufferStored);
}

}  // namespace
