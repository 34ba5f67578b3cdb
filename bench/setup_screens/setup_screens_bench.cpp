// The setup screens' initialisation, the first of a boot: the form sets taken in, FORM_OPEN,
// the defaults and the variable cache, RETRIEVE, the entry snapshot, the board information,
// the advanced-mode frame with its pages, and the frame opened on its first page (widgets
// made and bound). Each round releases what the session releases at its end.
//   real            the demo board's forms (with the platform-setup class) and the 16 OVMF
//                   package lists of tests/fixtures/formsets, each from a driver of its own
//   synthetic/Nx    generated form sets with N times as many questions as the real set:
//                   each a top form with 10 references to forms of 50 questions
//                   (check boxes, one-ofs of two options, numerics), one byte each
// The "questions" counter is the controls of every page; "per_question" the time each costs
// (nanoseconds). Growth is linear when per_question stays the same from 1x to 100x.
//   taskset -c 5 build/bench/bench/setup_screens/setup_screens_bench --benchmark_repetitions=5 \
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "bench/gui_bench_main.h"
#include "core/hii_access.h"
#include "core/setup_data.h"
#include "core/setup_resources.h"
#include "core/setup_tables.h"
#include "gsetup/graphical_setup.h"
#include "gsetup/setup_screens.h"
#include "platform/host/framebuffer_gop.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/board_forms_package.h"
#include "support/file_bytes.h"
#include "support/hii_package_builder.h"
#include "gsetup/graphical_setup_reset.h"
#include "toolkit/component.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/screen_manager.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }
void PutU16(Bytes& out, uint16_t v) { Put(out, {uint8_t(v), uint8_t(v >> 8)}); }

constexpr size_t kFormsPerSet = 10;
constexpr size_t kQuestionsPerForm = 50;
constexpr size_t kQuestionsPerSet = kFormsPerSet * kQuestionsPerForm;

// One generated form set (number `n` makes its GUIDs its own): form 1 refers to forms 2-11,
// each with 50 one-byte questions of a buffer store.
Bytes GeneratedList(uint16_t n) {
    Bytes ifr;
    Put(ifr, {EFI_IFR_FORM_SET_OP, 0x80 | 39});
    Bytes guid(16, 0x42);
    guid[0] = uint8_t(n), guid[1] = uint8_t(n >> 8);
    ifr.insert(ifr.end(), guid.begin(), guid.end());
    Put(ifr, {1, 0, 1, 0, 1, 0x71, 0x99, 0x03, 0x93, 0x45, 0x85, 0x04, 0x4B, 0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04,
              0x0E});
    Put(ifr, {EFI_IFR_VARSTORE_OP, 28});
    ifr.insert(ifr.end(), guid.begin(), guid.end());
    PutU16(ifr, 1);
    PutU16(ifr, uint16_t(kQuestionsPerSet));
    Put(ifr, {'G', 'e', 'n', 0, 0, 0});
    uint16_t question = 1;
    Put(ifr, {EFI_IFR_FORM_OP, 0x86, 1, 0, 1, 0});
    for (uint16_t form = 2; form < 2 + kFormsPerSet; form++) {
        Put(ifr, {EFI_IFR_REF_OP, 15, 5, 0, 1, 0});
        PutU16(ifr, question++);
        Put(ifr, {0, 0, 0xFF, 0xFF, 0});
        PutU16(ifr, form);
    }
    Put(ifr, {EFI_IFR_END_OP, 2});
    uint16_t offset = 0;
    for (uint16_t form = 2; form < 2 + kFormsPerSet; form++) {
        Put(ifr, {EFI_IFR_FORM_OP, 0x86, uint8_t(form), uint8_t(form >> 8), 5, 0});
        for (size_t q = 0; q < kQuestionsPerForm; q++, offset++) {
            switch (q % 3) {
            case 0:
                Put(ifr, {EFI_IFR_CHECKBOX_OP, 14, 2, 0, 1, 0});
                PutU16(ifr, question++);
                PutU16(ifr, 1);
                PutU16(ifr, offset);
                Put(ifr, {0, 0});
                break;
            case 1:
                Put(ifr, {EFI_IFR_ONE_OF_OP, 0x80 | 17, 2, 0, 1, 0});
                PutU16(ifr, question++);
                PutU16(ifr, 1);
                PutU16(ifr, offset);
                Put(ifr, {0, EFI_IFR_NUMERIC_SIZE_1, 0, 1, 1});
                Put(ifr, {EFI_IFR_ONE_OF_OPTION_OP, 7, 3, 0, 0x10, EFI_IFR_TYPE_NUM_SIZE_8, 0});
                Put(ifr, {EFI_IFR_ONE_OF_OPTION_OP, 7, 4, 0, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1});
                Put(ifr, {EFI_IFR_END_OP, 2});
                break;
            default:
                Put(ifr, {EFI_IFR_NUMERIC_OP, 0x80 | 17, 2, 0, 1, 0});
                PutU16(ifr, question++);
                PutU16(ifr, 1);
                PutU16(ifr, offset);
                Put(ifr, {0, EFI_IFR_NUMERIC_SIZE_1, 0, 200, 1});
                Put(ifr, {EFI_IFR_END_OP, 2});
                break;
            }
        }
        Put(ifr, {EFI_IFR_END_OP, 2});
    }
    Put(ifr, {EFI_IFR_END_OP, 2});
    using namespace hii_test;
    const Bytes strings = Cat({Ucs2Block(u"Generated"), Ucs2Block(u"A generated question"), Ucs2Block(u"Enabled"),
                               Ucs2Block(u"Disabled"), Ucs2Block(u"Generated page"), End()});
    EFI_GUID listGuid = kTestListGuid;
    listGuid.Data1 += n;
    return PackageList({FormsPackage(ifr), StringPackage("en-US", strings)}, listGuid);
}

std::vector<Bytes> OvmfLists() { return bench::PackageListsIn(FORMSET_FIXTURES); }

Bytes gSetupDataImage;
Bytes gBoardForms;
host::HostHii* gHii = nullptr;

// The lists published (each for a driver handle of its own), a display and the toolkit's
// scene, as a session has them when it initialises its screens; all gone again at the end.
struct Scene {
    std::unique_ptr<host::FramebufferGop> gop = std::make_unique<host::FramebufferGop>(1024, 768);
    std::vector<Bytes> paths;
    std::vector<EFI_HANDLE> drivers;
    std::vector<EFI_HII_HANDLE> handles;
    bool ready = false;

    explicit Scene(const std::vector<Bytes>& lists) {
        EFI_HII_DATABASE_PROTOCOL* database = gHii->Database();
        paths.reserve(lists.size());
        for (size_t i = 0; i < lists.size(); i++) {
            paths.push_back({HARDWARE_DEVICE_PATH, 4, 20, 0});
            paths.back().insert(paths.back().end(), 16, uint8_t(i));
            paths.back()[5] = uint8_t(i >> 8);
            Put(paths.back(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
            EFI_HANDLE driver = nullptr;
            EFI_HII_HANDLE handle = nullptr;
            if (IsError(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid),
                                                      EFI_NATIVE_INTERFACE, paths.back().data())))
                return;
            drivers.push_back(driver);
            if (IsError(database->NewPackageList(
                    database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(lists[i].data()), driver, &handle)))
                return;
            handles.push_back(handle);
        }
        ResetToolkit();
        DISPLAY_SURFACE* surface = GetDisplaySurface();
        surface->GraphicsOutput = gop->Protocol();
        surface->ScreenWidth = 1024;
        surface->ScreenHeight = 768;
        CRootComponent* root = GetRootComponent();
        root->BuildScene(1024, 768);
        GetScreenManager()->BeginSession(root->mRootNode, nullptr, nullptr);
        GetPointerDispatcher()->PushHitTestRoot(root->GetNode());
        ready = !IsError(BuildBlankScreen());
    }
    ~Scene() {
        Release();
        ReleaseSetupScreens();
        GetRootComponent()->TearDownScene();
        ResetToolkit();
        EFI_HII_DATABASE_PROTOCOL* database = gHii->Database();
        for (EFI_HII_HANDLE handle : handles)
            (void)database->RemovePackageList(database, handle);
        for (size_t i = 0; i < drivers.size(); i++)
            (void)gBS->UninstallProtocolInterface(drivers[i], const_cast<EFI_GUID*>(&kDevicePathProtocolGuid),
                                                  paths[i].data());
    }
    // What the session's end releases, and the boot's once-only state (the entry snapshot,
    // the frame's remembered page), so that the next round initialises as the first does.
    void Release() {
        ReleaseSetupScreens();
        if (gSetupScreensInitialised)
            (void)ReleaseSetupResources(EFI_SUCCESS);
        ResetGraphicalSetup();
    }
};

size_t QuestionCount() {
    size_t count = 0;
    for (UINT32 p = 0; p < GetPageCount(); p++)
        if (const SETUP_PAGE* page = GetSetupPage(p); page && page->HiiHandle != 0)
            count += page->ControlCount;
    return count;
}

void RunInit(benchmark::State& state, const std::vector<Bytes>& lists) {
    Scene scene(lists);
    if (!scene.ready) {
        state.SkipWithError("the scene could not be set up");
        return;
    }
    size_t questions = 0;
    for (auto _ : state) {
        if (IsError(InitSetupScreens()) || !gSetupScreensInitialised) {
            state.SkipWithError("InitSetupScreens failed");
            break;
        }
        state.PauseTiming();
        questions = QuestionCount();
        scene.Release();
        if (IsError(BuildBlankScreen()))
            state.SkipWithError("no blank screen");
        state.ResumeTiming();
    }
    state.counters["questions"] = double(questions);
    state.counters["per_question"] =
        benchmark::Counter(double(questions), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The board's forms as its driver publishes them (its build-time image binds), or changed by
// one opcode since the image was built (the intake refuses the image and parses the form set).
std::vector<Bytes> RealLists(bool changed = false) {
    std::vector<Bytes> lists = {
        changed ? board_forms_test::WithOpcodesAfterFormSet(gBoardForms, board_forms_test::UnreadGuidOpcode()) : gBoardForms};
    for (Bytes& list : OvmfLists())
        lists.push_back(std::move(list));
    return lists;
}

std::vector<Bytes> SyntheticLists(size_t questions) {
    std::vector<Bytes> lists;
    const size_t sets = std::max<size_t>(1, (questions + kQuestionsPerSet / 2) / kQuestionsPerSet);
    for (size_t i = 0; i < sets; i++)
        lists.push_back(GeneratedList(uint16_t(i)));
    return lists;
}

// The real set's question count, once: the synthetic sizes are multiples of it.
size_t RealQuestionCount() {
    Scene scene(RealLists());
    size_t questions = 0;
    if (scene.ready && !IsError(InitSetupScreens()))
        questions = QuestionCount();
    return questions;
}

}  // namespace

int main(int argc, char** argv) {
    host::HostFirmware firmware;
    host::HostHii hii;
    gHii = &hii;
    gSetupDataImage = file_test::ReadFile(std::string(SETUPDATA_BUILD_DIR) + "/setup_data.bin");
    gBoardForms = file_test::ReadFile(std::string(SETUPDATA_BUILD_DIR) + "/board_setup_forms.hpl");
    if (gSetupDataImage.empty() || gBoardForms.empty()) {
        std::fprintf(stderr, "setup_screens_bench: no board setup data in %s\n", SETUPDATA_BUILD_DIR);
        return 2;
    }
    if (IsError(RegisterSystemPackageList(firmware.ImageHandle())) || IsError(LocateHiiProtocols()) ||
        IsError(UseSetupDataImage(gSetupDataImage.data(), gSetupDataImage.size())) ||
        BindSetupDataTables() == nullptr) {
        std::fprintf(stderr, "setup_screens_bench: the board's setup data could not be bound\n");
        return 2;
    }
    const size_t real = RealQuestionCount();
    if (real == 0) {
        std::fprintf(stderr, "setup_screens_bench: the real form sets could not be initialised\n");
        return 2;
    }
    std::printf("real set: %zu questions; synthetic sets in form sets of %zu\n", real, kQuestionsPerSet);
    benchmark::RegisterBenchmark("init/real", [](benchmark::State& state) { RunInit(state, RealLists()); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("init/real/stale_image", [](benchmark::State& state) { RunInit(state, RealLists(true)); })
        ->Unit(benchmark::kMillisecond);
    for (size_t scale : {1, 10, 100}) {
        const std::string name = "init/synthetic/" + std::to_string(scale) + "x";
        benchmark::RegisterBenchmark(name.c_str(), [real, scale](benchmark::State& state) {
            RunInit(state, SyntheticLists(real * scale));
        })->Unit(benchmark::kMillisecond);
    }
    const int result = bench::RunGuiBenchmarks(argc, argv, "setup_screens_bench", "init");
    ResetHiiAccess();
    return result;
}
