// The save of a setup session against its floor, the same number of plain SetVariable calls
// of the same sizes in the same store:
//   ours/order/N         SaveLoadOptionOrder over N boot options whose active bits all flip
//                        each round (every Boot#### rewritten, then "BootOrder")
//   setvariable/order/N  N + 1 SetVariable calls: each option's bytes, then the order
//   readwrite/order/N    the same with each option's value read before it is written, as
//                        the save must (it rewrites only the attribute word of what is stored)
//   ours/cache/100       SaveChangedVariables over a cache of 100 variables of 64 bytes
//   setvariable/cache/100  100 SetVariable calls of 64 bytes
// Both sides write into a store with logarithmic look-ups (the host model's store walks
// names linearly, which would time the model). The growth table prints the order save's
// time per n log2 n: flat means n log n or better.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "boot/options/load_options.h"
#include "boot/options/option_order_save.h"
#include "core/save_changes.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/setup_tables_builder.h"

namespace {


struct Key {
    std::u16string name;
    EFI_GUID guid;
    bool operator<(const Key& other) const {
        if (name != other.name)
            return name < other.name;
        return std::memcmp(&guid, &other.guid, sizeof(guid)) < 0;
    }
};
std::map<Key, std::pair<UINT32, std::vector<uint8_t>>> gStore;

EFI_STATUS EFIAPI StoreGet(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size, VOID* data) {
    auto it = gStore.find({name, *guid});
    if (it == gStore.end())
        return EFI_NOT_FOUND;
    if (attributes)
        *attributes = it->second.first;
    if (*size < it->second.second.size()) {
        *size = it->second.second.size();
        return EFI_BUFFER_TOO_SMALL;
    }
    *size = it->second.second.size();
    std::memcpy(data, it->second.second.data(), *size);
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI StoreSet(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN size, const VOID* data) {
    if (size == 0)
        return gStore.erase({name, *guid}) ? EFI_SUCCESS : EFI_NOT_FOUND;
    auto& slot = gStore[{name, *guid}];
    slot.first = attributes;
    slot.second.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return EFI_SUCCESS;
}
void UseStore() {
    gRT->GetVariable = StoreGet;
    gRT->SetVariable = StoreSet;
    gStore.clear();
}

std::vector<uint8_t> Option(uint32_t attributes) {
    std::vector<uint8_t> out = {uint8_t(attributes), 0, 0, 0, 16, 0};
    for (char16_t c : std::u16string(u"Option")) out.insert(out.end(), {uint8_t(c), 0});
    out.insert(out.end(), {0, 0});
    const std::vector<uint8_t> path = {4, 4, 12, 0, 'a', 0, '.', 0, 'e', 0, 0, 0, 0x7F, 0xFF, 4, 0};
    out.insert(out.end(), path.begin(), path.end());
    return out;
}
std::u16string OptionName(size_t i) {
    static const char16_t* kHex = u"0123456789ABCDEF";
    std::u16string name = u"Boot";
    for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(i >> shift) & 15];
    return name;
}

// N options in the store and in gBootOptions, and the two cached orders a round alternates:
// every option listed (all active), and every place disabled (all inactive).
struct OrderScenario {
    std::vector<BOOT_OPTION_ENTRY> options;
    std::vector<uint8_t> listed, disabled;
    explicit OrderScenario(size_t n) : options(n) {
        for (size_t i = 0; i < n; i++) {
            options[i].Number = UINT16(i);
            options[i].Attributes = LOAD_OPTION_ACTIVE;
            gStore[{OptionName(i), kGlobalVariableGuid}] = {7, Option(LOAD_OPTION_ACTIVE)};
            listed.insert(listed.end(), {uint8_t(i), uint8_t(i >> 8)});
            disabled.insert(disabled.end(), {0xFF, 0xFF});
        }
        gStore[{u"BootOrder", kGlobalVariableGuid}] = {7, listed};
        gBootOptions = options.data();
        gBootOptionCount = n;
        gSpareBootOptionNumber = 0xFFFF;
    }
    ~OrderScenario() {
        gBootOptions = nullptr;
        gBootOptionCount = 0;
    }
};

void CacheOrder(const std::vector<uint8_t>& bytes) {
    auto* copy = static_cast<UINT8*>(AllocateCopyBuffer(bytes.size(), bytes.data()));
    (void)ReplaceCachedVariable(kVariableIndexBootOrder, copy, bytes.size());
}

void OursOrder(benchmark::State& state, int n) {
    host::HostFirmware firmware;
    UseStore();
    tables_test::TableBuilder tables;
    for (int i = 0; i < 25; i++) tables.Variable({0});
    tables.Install();
    OrderScenario s{size_t(n)};
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        CacheOrder(flip ? s.listed : s.disabled);
        flip = !flip;
        state.ResumeTiming();
        if (IsError(SaveLoadOptionOrder(kVariableIndexBootOrder)))
            state.SkipWithError("save failed");
    }
    tables.Uninstall();
    state.SetComplexityN(n);
}

void FloorOrder(benchmark::State& state, int n) {
    host::HostFirmware firmware;
    UseStore();
    OrderScenario s{size_t(n)};
    std::vector<std::u16string> names;
    for (int i = 0; i < n; i++) names.push_back(OptionName(size_t(i)));
    std::vector<uint8_t> option = Option(0);
    bool flip = false;
    for (auto _ : state) {
        option[0] = flip ? 1 : 0;
        flip = !flip;
        for (int i = 0; i < n; i++)
            (void)gRT->SetVariable(names[size_t(i)].c_str(), &kGlobalVariableGuid, 7, option.size(), option.data());
        (void)gRT->SetVariable(u"BootOrder", &kGlobalVariableGuid, 7, s.listed.size(), s.listed.data());
    }
    state.SetComplexityN(n);
}

// The floor with the read the save must make before it rewrites an option: each option's
// value read into a buffer, then written back.
void ReadWriteOrder(benchmark::State& state, int n) {
    host::HostFirmware firmware;
    UseStore();
    OrderScenario s{size_t(n)};
    std::vector<std::u16string> names;
    for (int i = 0; i < n; i++) names.push_back(OptionName(size_t(i)));
    uint8_t buffer[512];
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        for (int i = 0; i < n; i++) {
            UINTN size = sizeof(buffer);
            (void)gRT->GetVariable(names[size_t(i)].c_str(), &kGlobalVariableGuid, nullptr, &size, buffer);
            buffer[0] = flip ? 1 : 0;
            (void)gRT->SetVariable(names[size_t(i)].c_str(), &kGlobalVariableGuid, 7, size, buffer);
        }
        (void)gRT->SetVariable(u"BootOrder", &kGlobalVariableGuid, 7, s.listed.size(), s.listed.data());
    }
    state.SetComplexityN(n);
}

constexpr int kCacheVariables = 100;
constexpr size_t kCacheValueSize = 64;

void OursCache(benchmark::State& state) {
    host::HostFirmware firmware;
    UseStore();
    tables_test::TableBuilder tables;
    // An odd count of records keeps the builder's records 8-byte aligned; the last stays
    // unloaded, as a variable NVRAM lacks, and is not written.
    for (int i = 0; i < kCacheVariables; i++) tables.Variable(std::vector<uint8_t>(kCacheValueSize, uint8_t(i)), 1, kVariableEfiStore);
    tables.Variable({}, 1, kVariableEfiStore);
    tables.Install();
    for (auto _ : state)
        if (IsError(SaveChangedVariables()))
            state.SkipWithError("save failed");
    tables.Uninstall();
}

void FloorCache(benchmark::State& state) {
    host::HostFirmware firmware;
    UseStore();
    std::vector<std::u16string> names;
    for (int i = 0; i < kCacheVariables; i++) names.push_back(u"V" + std::u16string(1, char16_t(u'0' + i)));
    const std::vector<uint8_t> value(kCacheValueSize, 1);
    const EFI_GUID guid = {};
    for (auto _ : state)
        for (const std::u16string& name : names)
            (void)gRT->SetVariable(name.c_str(), &guid, 7, value.size(), value.data());
}

class GrowthReporter : public bench::CRatioReporter {
public:
    GrowthReporter() : CRatioReporter("ours") {}
    void ReportRuns(const std::vector<Run>& runs) override {
        CRatioReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration && run.complexity_n > 1)
                mPerNLogN[run.run_name.function_name.substr(0, run.run_name.function_name.rfind('/'))][run.complexity_n]
                    .push_back(run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit) /
                               (double(run.complexity_n) * std::log2(double(run.complexity_n))));
    }
    void Finalize() override {
        CRatioReporter::Finalize();
        std::printf("\n%-22s %14s %14s %14s   (median time per n log2 n, ns)\n", "work", "n=16", "n=256", "n=4096");
        for (auto& [work, byN] : mPerNLogN) {
            std::printf("%-22s", work.c_str());
            for (auto& [n, values] : byN) {
                std::sort(values.begin(), values.end());
                std::printf(" %14.3f", values[values.size() / 2]);
            }
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::map<int64_t, std::vector<double>>> mPerNLogN;
};

}  // namespace

int main(int argc, char** argv) {
    for (int n : {16, 256, 4096}) {
        const std::string size = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("ours/order" + size).c_str(), OursOrder, n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("setvariable/order" + size).c_str(), FloorOrder, n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("readwrite/order" + size).c_str(), ReadWriteOrder, n)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("ours/cache/100", OursCache)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("setvariable/cache/100", FloorCache)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
