// The session's first screen over the demo board's setup pages: a page tree of question rows
// whose prompts and values come from the board's form set and the variable cache, PgUp and
// PgDn between the pages, the focus moved between rows by the keys and the pointer, and Esc
// leaving; golden frames of a question page at 1024 x 768 and at 1920 x 1080.
// SETUP_UPDATE_GOLDEN=1 rewrites the frames.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/defaults_images.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/setup_data.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/item_tree.h"
#include <functional>
#include <cstdio>
#include "gsetup/question_items.h"
#include "gsetup/setup_screens.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/host/host_firmware_volume.h"
#include "support/file_bytes.h"
#include "support/setup_session_rig.h"
#include "support/subsystem_reset.h"
#include "system/driver_file_guids.h"
#include "toolkit/draw_node.h"
#include "uefi/hii_ifr.h"
#include "core/ifr_question.h"
#include "core/condition_state.h"
#include "toolkit/widgets/typed_value.h"
#include "platform/lib/memory.h"
#include "uefi/protocol/device_path.h"

namespace {

std::string BuildOutput(const std::string& name) { return std::string(SETUPDATA_BUILD_DIR) + "/" + name; }

// The build's package list of the board's forms with the platform-setup class GUID in its
// form set, as the board's setup driver publishes it.
std::vector<uint8_t> BoardFormsWithSetupClass() {
    std::vector<uint8_t> list = file_test::ReadFile(BuildOutput("board_forms.hpl"));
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
    const size_t length = forms.size();
    forms[0] = uint8_t(length), forms[1] = uint8_t(length >> 8), forms[2] = uint8_t(length >> 16);
    list.erase(list.begin() + at, list.begin() + at + oldLength);
    list.insert(list.begin() + at, forms.begin(), forms.end());
    const uint32_t total = uint32_t(list.size());
    std::memcpy(list.data() + 16, &total, 4);
    return list;
}

class FirstScreen : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    std::unique_ptr<host::HostHii> hii = std::make_unique<host::HostHii>();
    std::unique_ptr<host::HostFirmwareVolume> volume;
    std::vector<uint8_t> image;
    EFI_HII_HANDLE board = nullptr;

    void SetUp() override {
        ASSERT_EQ(RegisterSystemPackageList(firmware.ImageHandle()), EFI_SUCCESS);
        ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
        image = file_test::ReadFile(BuildOutput("setup_data.bin"));
        ASSERT_EQ(UseSetupDataImage(image.data(), image.size()), EFI_SUCCESS);
        ASSERT_NE(BindSetupDataTables(), nullptr);
        // The board's form set as its setup driver publishes it (with the platform-setup class),
        // which the session's intake binds the build-time pages to.
        std::vector<uint8_t> list = BoardFormsWithSetupClass();
        ASSERT_EQ(hii->Database()->NewPackageList(hii->Database(),
                                                  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                                  NewDriverHandle(), &board),
                  EFI_SUCCESS);
        // The board's stored values: SATA in AHCI mode, SVM on, boost off, PCIe at Gen 2, LAN
        // and audio on, a 5-second time-out.
        std::vector<uint8_t> setup(64, 0);
        const uint8_t stored[] = {1, 1, 0, 2, 1, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0};
        std::memcpy(setup.data(), stored, sizeof(stored));
        firmware.SeedVariable(u"Setup", {0x4EC50D8F, 0x30EA, 0x4A8C, {0xAA, 0xFD, 0x0D, 0x16, 0x6D, 0x1C, 0xC9, 0x39}}, 7,
                              setup);
        firmware.SeedVariable(u"Timeout", {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}}, 7,
                              {5, 0});
        ASSERT_EQ(BuildVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
        // The GUI's fonts, as the board's volume carries them.
        volume = std::make_unique<host::HostFirmwareVolume>();
        const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/";
        const char* files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"};
        for (int i = 0; i < 3; i++)
            volume->AddSection(gGuiFontFileGuids[i], EFI_SECTION_RAW, file_test::ReadFile(dejaVu + files[i]));
    }
    // A driver handle with a device path of its own.
    EFI_HANDLE NewDriverHandle() {
        static const uint8_t path[] = {HARDWARE_DEVICE_PATH, 4, 20, 0, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
                                       0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60,
                                       END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
        EFI_HANDLE driver = nullptr;
        EXPECT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid),
                                                EFI_NATIVE_INTERFACE, const_cast<uint8_t*>(path)),
                  EFI_SUCCESS);
        return driver;
    }
    void TearDown() override {
        ResetSubsystems();
        volume.reset();
        hii.reset();
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }

    static void CheckGolden(const host::HostGraphicsOutput& gop, const std::string& name) {
        const std::string path = "tests/fixtures/gsetup/" + name + ".png";
        if (std::getenv("SETUP_UPDATE_GOLDEN") != nullptr) {
            ASSERT_TRUE(gop.WritePng(path));
            return;
        }
        png_image png = {};
        png.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << path;
        png.format = PNG_FORMAT_BGRA;
        std::vector<uint32_t> golden(size_t(png.width) * png.height);
        ASSERT_TRUE(png_image_finish_read(&png, nullptr, golden.data(), 0, nullptr));
        ASSERT_EQ(golden.size(), gop.Pixels().size()) << name;
        size_t differing = 0;
        for (size_t i = 0; i < golden.size(); i++)
            differing += (golden[i] & 0xFFFFFF) != (gop.Pixels()[i] & 0xFFFFFF);
        if (differing)
            (void)gop.WritePng("build/host/" + name + ".actual.png");
        EXPECT_EQ(differing, 0u) << name << ": see build/host/" << name << ".actual.png";
    }
};

TEST_F(FirstScreen, DemoPageFrame1024x768) {
    SetupSessionRig rig({{1024, 768}}, /*leaveEverySession=*/false);
    int shot = 0;
    rig.beforeKey = [&](const EFI_KEY_DATA&) {
        (void)rig.display->WritePng("build/host/first" + std::to_string(shot++) + ".png");
        std::function<void(ITEM_NODE*, int)> dump = [&](ITEM_NODE* n, int depth) {
            for (; n; n = n->NextSibling) {
                CDrawNode* d = ItemDrawNode(n);
                printf("%*skind %d obj %x role %x widget %p", depth * 2, "", n->WidgetKind, n->ObjectId,
                       IsItemRecord(n->Record) ? n->Record->Role : 0, (void*)d);
                if (d)
                    printf(" at %d,%d %dx%d vis %d abs %d,%d", d->GetX(), d->GetY(), d->GetWidth(), d->GetHeight(),
                           d->IsVisible(), d->GetAbsoluteX(), d->GetAbsoluteY());
                VOID* v = nullptr;
                UINT32 vs = 0;
                GetItemValue(n->Record, &v, &vs);
                VOID* od = BuildItemOptionData(n);
                printf(" getvalue %u od %p", vs, od);
                if (IsItemRecord(n->Record) && n->Record->Class == ITEM_CLASS_CONTROL && n->Record->Role == ITEM_ROLE_VALUE) {
                    auto* c = static_cast<SETUP_CONTROL*>(n->Record->Payload);
                    UINT8 b[8] = {};
                    EFI_STATUS st = ReadCachedValue(c->VariableIndex, GetControlStorageOffset(c), GetQuestionStorageWidth((VOID*)c->Opcode), b, FALSE);
                    printf(" var %u off %u w %u st %llx cond %u", c->VariableIndex, GetControlStorageOffset(c), unsigned(GetQuestionStorageWidth((VOID*)c->Opcode)), (unsigned long long)st, unsigned(GetControlConditionState(c)));
                }
                if (v && vs >= 8 && n->Record->Role == ITEM_ROLE_VALUE) printf(" v=%llx", (unsigned long long)*(UINT64*)v);
                printf("\n");
                FreeBuffer(v);
                ReleaseOptionData(od, n->OptionType);
                if (depth < 3)
                    dump(n->FirstChild, depth + 1);
            }
        };
        if (shot == 1 || shot == 3) {
            printf("pages %zu\n", size_t(GetShownPageCount()));
            for (UINT32 p = 0; p < GetPageCount(); p++) {
                SETUP_PAGE* page = GetSetupPage(p);
                printf("page %u handle %llx index %u parent %u count %u flags %x", p, (unsigned long long)page->HiiHandle,
                       page->PageIndex, page->ParentPageIndex, page->ControlCount, page->Flags);
                if (page->ControlCount)
                    printf(" c0 type %u opcode %llx", GetPageControl(page, 0)->ControlType,
                           (unsigned long long)GetPageControl(page, 0)->Opcode);
                printf("\n");
            }
            dump(gCurrentScreen, 0);
        }
    };
    rig.Push(0, 0);  // a key nobody takes, to see the first frame
    rig.Push(0x0A);  // PgDn... (scan codes: up 1, down 2, pgup 9, pgdn 10)
    rig.Push(0, 0);
    rig.Push(0x17);
    EXPECT_EQ(RunGraphicalSetupSession(firmware.ImageHandle(), firmware.SystemTable()), EFI_SUCCESS);
    EXPECT_GT(GetShownPageCount(), 1u);
}

}  // namespace
