// OVMF's own package lists (tests/fixtures/formsets, exported from the firmware): the host
// database takes every one, and their strings survive an export and a new registration.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "support/file_bytes.h"
#include "support/hii_package_builder.h"

namespace {

using namespace hii_test;

// Takes the first word of each manifest line, skipping blanks and '#' comments. The path is
// relative, so the test has to run from the directory that holds `tests`. A manifest that cannot
// be opened gives an empty list, which the size check in the test turns into a failure.
std::vector<std::string> FixtureNames() {
    std::vector<std::string> names;
    std::ifstream manifest("tests/fixtures/formsets/manifest.txt");
    std::string line;
    while (std::getline(manifest, line))
        if (!line.empty() && line[0] != '#')
            names.push_back(line.substr(0, line.find(' ')));
    return names;
}

using file_test::ReadFile;

// Every (language, id) -> text of a registered list, over the ids a form set can use.
std::map<std::pair<std::string, int>, std::u16string> AllStrings(EFI_HII_STRING_PROTOCOL* strings,
                                                                 EFI_HII_HANDLE handle) {
    std::map<std::pair<std::string, int>, std::u16string> out;
    CHAR8 languages[256] = {};
    UINTN size = sizeof(languages);
    if (IsError(strings->GetLanguages(strings, handle, languages, &size)))
        return out;
    std::string list(languages);
    size_t start = 0;
    // Splits the list at the semicolons. For "en-US;fr-FR" the first tag ends at 5, the next
    // starts at 6, and finding no further ';' ends the loop after it.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        std::string language = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Ids start at 1. Gaps are skipped, and so is a string too long for the buffer, which is
        // then missing from both maps that are compared.
        for (int id = 1; id < 0x1000; id++) {
            CHAR16 text[512];
            UINTN textSize = sizeof(text);
            if (strings->GetString(strings, language.c_str(), handle, EFI_STRING_ID(id), text, &textSize, nullptr) ==
                EFI_SUCCESS)
                out[{language, id}] = text;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

TEST(OvmfPackageLists, EveryListRegistersAndItsStringsSurviveExport) {
    std::vector<std::string> names = FixtureNames();
    ASSERT_GE(names.size(), 10u);
    host::HostFirmware firmware;
    host::HostHii hii;
    EFI_HII_DATABASE_PROTOCOL* db = hii.Database();
    size_t withStrings = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Bytes list = ReadFile("tests/fixtures/formsets/" + name);
        ASSERT_GE(list.size(), 24u);
        EFI_HII_HANDLE handle = nullptr;
        ASSERT_EQ(db->NewPackageList(db, AsList(list), nullptr, &handle), EFI_SUCCESS);
        auto before = AllStrings(hii.String(), handle);
        // Counts the lists that yield any text, because comparing two empty maps would prove
        // nothing; the final check wants at least half of them to have some.
        withStrings += before.empty() ? 0 : 1;

        UINTN size = 0;
        // The first call, with no room, fetches the size needed for the second.
        ASSERT_EQ(db->ExportPackageLists(db, handle, &size, nullptr), EFI_BUFFER_TOO_SMALL);
        Bytes exported(size);
        ASSERT_EQ(db->ExportPackageLists(db, handle, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(exported.data())),
                  EFI_SUCCESS);
        // Removing the original first means that the strings found afterwards can come only from
        // the exported bytes.
        ASSERT_EQ(db->RemovePackageList(db, handle), EFI_SUCCESS);
        ASSERT_EQ(db->NewPackageList(db, AsList(exported), nullptr, &handle), EFI_SUCCESS);
        EXPECT_EQ(AllStrings(hii.String(), handle), before);
        ASSERT_EQ(db->RemovePackageList(db, handle), EFI_SUCCESS);
    }
    EXPECT_GE(withStrings, names.size() / 2);
}

}  // namespace
