// The intake (LoadFormSets) and GetControlConditionState over every control, on OVMF's own
// form sets and on generated form sets of 1,000, 10,000 and 100,000 controls, each a
// checkbox under a SUPPRESS_IF that tests the checkbox before it, 1,000 to a form. The
// per-control figures are reported as counters ("per_control" in nanoseconds).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_inputs.h"
#include "core/condition_state.h"
#include "core/core_reset.h"
#include "core/form_set_intake.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "support/hii_package_builder.h"
#include "support/setup_tables_builder.h"
#include "uefi/hii_ifr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Publishes HII package lists, read from a folder or generated, in a host firmware, and times
// either the loading of the form sets or the condition query for each loaded control. Both runners
// build a Scene before they touch the core, and its destructor resets the core at the end.
// RunIntake loads inside the timed loop, while RunStates loads once beforehand and times the
// queries alone.
void Put(Bytes& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

// A form set of `controls` checkboxes in forms of 1,000.
Bytes GeneratedList(size_t controls) {
    Bytes ifr;
    // 39 bytes: 2 of header, 16 of GUID, 2 each for title and help, 1 of flags and 16 of class
    // GUID. Bit 0x80 opens a scope, which needs an END of its own.
    Bytes formSet = {EFI_IFR_FORM_SET_OP, 0x80 | 39};
    formSet.insert(formSet.end(), 16, 0x42);
    Put(formSet, {1, 0, 1, 0, 1, 0x71, 0x99, 0x03, 0x93, 0x45, 0x85, 0x04, 0x4B, 0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04,
                  0x0E});
    ifr.insert(ifr.end(), formSet.begin(), formSet.end());
    // 28 bytes: 2 of header, 16 of GUID, 2 of store id, 2 of size and 6 for the name with its
    // terminator. The size 0xEA60 is 60,000, one byte for each offset used below.
    Bytes store = {EFI_IFR_VARSTORE_OP, 28};
    store.insert(store.end(), 16, 0x42);
    Put(store, {1, 0, 0x60, 0xEA, 'B', 'e', 'n', 'c', 'h', 0});
    ifr.insert(ifr.end(), store.begin(), store.end());
    for (size_t i = 0; i < controls; i++) {
        if (i % 1000 == 0) {
            // Closes the form before this one; the first control has none to close.
            if (i)
                Put(ifr, {EFI_IFR_END_OP, 2});
            const uint16_t form = uint16_t(1 + i / 1000);
            Put(ifr, {EFI_IFR_FORM_OP, 0x86, uint8_t(form), uint8_t(form >> 8), 1, 0});
        }
        // Ids and offsets must fit 16 bits, so they start over after 60,000 controls: control
        // 60,000 again has id 1 and offset 0. Id 1 has no predecessor and tests itself.
        const uint16_t id = uint16_t(1 + i % 60000), previous = uint16_t(id > 1 ? id - 1 : 1);
        const uint16_t offset = uint16_t(i % 60000);
        // The condition holds when the earlier question equals 1. Its scope stays open around the
        // checkbox until the END after it.
        Put(ifr, {EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_EQ_ID_VAL_OP, 6, uint8_t(previous), uint8_t(previous >> 8), 1, 0});
        Put(ifr, {EFI_IFR_CHECKBOX_OP, 14, 1, 0, 1, 0, uint8_t(id), uint8_t(id >> 8), 1, 0, uint8_t(offset),
                  uint8_t(offset >> 8), 0, 0});
        Put(ifr, {EFI_IFR_END_OP, 2});
    }
    // One END for the last form and one for the form set, so controls must be at least 1 for the
    // scopes to balance.
    Put(ifr, {EFI_IFR_END_OP, 2, EFI_IFR_END_OP, 2});
    return hii_test::PackageList({hii_test::FormsPackage(ifr), hii_test::StringPackage("en-US", hii_test::Cat({hii_test::Ucs2Block(u"s1"), hii_test::End()}))});
}

std::vector<Bytes> OvmfLists() { return bench::PackageListsIn(FORMSET_FIXTURES); }

// One firmware with the lists published, each for a driver handle of its own.
struct Scene {
    host::HostFirmware firmware;
    std::unique_ptr<host::HostHii> hii = std::make_unique<host::HostHii>();
    // The handles hold pointers into these bytes, not copies, so a path must not change once
    // installed.
    std::vector<Bytes> paths;
    explicit Scene(const std::vector<Bytes>& lists) {
        paths.reserve(lists.size());
        for (size_t i = 0; i < lists.size(); i++) {
            // A vendor node of 20 bytes, 4 of header and 16 of GUID, then the end node. The GUID
            // repeats the list's index, which keeps the paths distinct for up to 256 lists.
            paths.push_back({HARDWARE_DEVICE_PATH, 4, 20, 0});
            paths.back().insert(paths.back().end(), 16, uint8_t(i));
            Put(paths.back(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
            // A null handle asks for a new one, so each list gets its own driver.
            EFI_HANDLE driver = nullptr;
            (void)gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID*>(&kDevicePathProtocolGuid), EFI_NATIVE_INTERFACE,
                                                paths.back().data());
            EFI_HII_HANDLE handle = nullptr;
            (void)hii->Database()->NewPackageList(
                hii->Database(), reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(lists[i].data()), driver, &handle);
        }
    }
    ~Scene() {
        // The core is reset while the database and firmware still exist; the firmware, declared
        // first, goes last.
        ResetCore();
        hii.reset();
    }
};

size_t ControlCount() {
    size_t count = 0;
    for (UINT32 p = 0; p < GetPageCount(); p++)
        count += GetSetupPage(p)->ControlCount;
    return count;
}

void RunIntake(benchmark::State& state, const std::vector<Bytes>& lists) {
    Scene scene(lists);
    size_t controls = 0;
    for (auto _ : state) {
        // Each pass loads the same published lists again.
        if (IsError(LoadFormSets()))
            state.SkipWithError("intake failed");
        controls = ControlCount();
    }
    state.counters["controls"] = double(controls);
    // Inverting the rate gives time per control: 10 passes over 1,000 controls in 0.02 s give 2
    // microseconds.
    state.counters["per_control"] =
        benchmark::Counter(double(controls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RunStates(benchmark::State& state, const std::vector<Bytes>& lists) {
    Scene scene(lists);
    if (IsError(LoadFormSets())) {
        state.SkipWithError("intake failed");
        return;
    }
    tables_test::ZeroedCacheForEveryVariable();
    std::vector<const SETUP_CONTROL*> controls;
    // Gathered beforehand, so that the page and control look-ups stay out of the timed loop.
    for (UINT32 p = 0; p < GetPageCount(); p++)
        for (UINT32 c = 0; c < GetSetupPage(p)->ControlCount; c++)
            controls.push_back(GetPageControl(GetSetupPage(p), c));
    for (auto _ : state)
        for (const SETUP_CONTROL* control : controls)
            benchmark::DoNotOptimize(GetControlConditionState(control));
    state.counters["controls"] = double(controls.size());
    state.counters["per_control"] = benchmark::Counter(double(controls.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_IntakeOvmf(benchmark::State& state) { RunIntake(state, OvmfLists()); }
void BM_StatesOvmf(benchmark::State& state) { RunStates(state, OvmfLists()); }
// The list is generated before the timed loop starts, so its cost is not counted.
void BM_IntakeGenerated(benchmark::State& state) { RunIntake(state, {GeneratedList(size_t(state.range(0)))}); }
void BM_StatesGenerated(benchmark::State& state) { RunStates(state, {GeneratedList(size_t(state.range(0)))}); }

BENCHMARK(BM_IntakeOvmf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatesOvmf)->Unit(benchmark::kMicrosecond);
// 1,000 controls fill one form and 100,000 fill a hundred, so a steady per_control across the
// sizes means linear growth.
BENCHMARK(BM_IntakeGenerated)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatesGenerated)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
