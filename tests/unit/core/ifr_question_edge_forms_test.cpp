/*
 * Checks how many bytes a question's stored value takes and where it lies, on a built forms
 * package with unusual question shapes. Opcodes walks the package and hands back pointers to the
 * records of one kind, which the tests pass to the storage accessors. The second test also binds
 * setup tables, because the offset answer depends on the current page and its variables as well as
 * on the opcode.
 */
#include "setupdata_support.h"
#include "uefi/hii_ifr.h"

namespace setupdata_test {
namespace {

// The question opcodes of the edge-case forms (tools/ifr_builder), in package order.
std::vector<const uint8_t*> Opcodes(const std::vector<uint8_t>& package, uint8_t code) {
    std::vector<const uint8_t*> found;
    // The walk starts behind the 4-byte package header and steps by the low seven bits of the
    // length byte, whose top bit marks an open scope. A length below 2 ends it, since 0 would
    // never advance. The pointers found stay valid only while the package vector is alive and
    // unchanged.
    for (size_t at = 4; at + 2 <= package.size() && (package[at + 1] & 0x7F) >= 2; at += package[at + 1] & 0x7F)
        if (package[at] == code)
            found.push_back(&package[at]);
    return found;
}

class IfrQuestionTest : public SetupDataTest {};

TEST_F(IfrQuestionTest, StorageWidthsAndOffsetsOfTheEdgeForms) {
    const std::vector<uint8_t> package = ReadFile(BuildOutput("edge_forms.hpk"));
    ASSERT_GT(package.size(), 4u);
    const auto numerics = Opcodes(package, EFI_IFR_NUMERIC_OP);
    ASSERT_EQ(numerics.size(), 2u);
    EXPECT_EQ(GetQuestionStorageWidth(numerics[0]), 2u);
    EXPECT_EQ(GetQuestionStorageOffset(numerics[0]), 4);
    EXPECT_EQ(GetQuestionStorageWidth(numerics[1]), 8u);
    EXPECT_EQ(GetQuestionStorageWidth(Opcodes(package, EFI_IFR_STRING_OP).at(0)), 40u);  // 2 x 20
    EXPECT_EQ(GetQuestionStorageWidth(Opcodes(package, EFI_IFR_ONE_OF_OP).at(0)), 4u);
    EXPECT_EQ(GetQuestionStorageOffset(Opcodes(package, EFI_IFR_ONE_OF_OP).at(0)), 60);
    EXPECT_EQ(GetQuestionStorageWidth(Opcodes(package, EFI_IFR_CHECKBOX_OP).at(0)), 1u);
    EXPECT_EQ(GetQuestionStorageWidth(Opcodes(package, EFI_IFR_PASSWORD_OP).at(0)), 16u);
    const uint8_t* text = Opcodes(package, EFI_IFR_TEXT_OP).at(0);
    EXPECT_EQ(GetQuestionStorageWidth(text), 0u);
    EXPECT_EQ(GetQuestionStorageOffset(text), 0);
    EXPECT_EQ(GetQuestionStorageOffset(nullptr), 0);
    // A question opcode cut short has no storage offset to read.
    const uint8_t shortNumeric[] = {EFI_IFR_NUMERIC_OP, 0x06, 0, 0, 0, 0};
    EXPECT_EQ(GetQuestionStorageOffset(shortNumeric), 0);
}

TEST_F(IfrQuestionTest, NameValueStoresAreStoredAlone) {
    // A name/value store of the current page's form set with the question's varstore id.
    const std::vector<uint8_t> package = ReadFile(BuildOutput("edge_forms.hpk"));
    const uint8_t* numeric = Opcodes(package, EFI_IFR_NUMERIC_OP).at(0);
    Bind(ReadHexFixture("minimal_setup_data.hexfx"));
    GetSetupPage(1)->HiiHandle = 0x77;
    // The current page must be the one given handle 0x77 above, as the store below is matched by
    // that handle.
    gQuestionCurrentPage = 1;
    EXPECT_EQ(GetQuestionStorageOffset(numeric), 4);
    SETUP_VARIABLE* variable = GetSetupVariable(0);
    variable->Flags = kVariableNameValue;
    variable->HiiHandle = 0x77;
    variable->VarStoreId = 1;
    EXPECT_EQ(GetQuestionStorageOffset(numeric), 0);
    variable->HiiHandle = 0x78;  // another form set's store
    EXPECT_EQ(GetQuestionStorageOffset(numeric), 4);
}

}  // namespace
}  // namespace setupdata_test
