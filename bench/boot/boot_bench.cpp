// The boot manager's enumeration and order canonicalisation as the option count grows.
//
//   ours/canonical/N     BuildCanonicalOrder: the stored order (every option listed twice,
//                        in reverse, every fourth option hidden) into the canonical order
//   literal/canonical/N  the same result by the searches the design describes: a linear
//                        find per listed number, a linear "already placed" check, and the
//                        spare number searched again from the start after each hit
//   ours/enumerate/N     EnumerateLoadOptions over N Boot#### variables in a store with
//                        logarithmic look-ups (the host store's linear name walk would
//                        measure the model, not the boot manager)
// The growth table prints each work's time per n log2 n: flat means n log n or better.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "boot/options/boot_order.h"
#include "boot/options/load_options.h"
#include "platform/host/host_firmware.h"
#include "platform/host/unicode_collation.h"
#include "platform/lib/globals.h"

namespace {


// Times two ways of reaching the canonical boot order, the boot manager's own and one built on
// plain linear searches, and separately times the enumeration of boot options. For the
// enumeration, OursEnumerate points the variable calls of gRT at the three Store functions, which
// work on one sorted map filled before the timed loop. The two order benchmarks build the same
// Scenario for a given size, so their times compare like with like. GrowthReporter gathers the
// runs as they are reported and prints the growth table once all are done.
struct Key {
    std::u16string name;
    EFI_GUID guid;
    bool operator<(const Key& other) const {
        if (name != other.name)
            return name < other.name;
        // Byte order means nothing for GUIDs but is consistent, which is all the map needs to keep
        // equal names under two GUIDs apart.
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
    // A caller can pass size 0 to learn the length: a 36-byte option then gives
    // EFI_BUFFER_TOO_SMALL with 36 in size, and data stays untouched.
    if (*size < it->second.second.size()) {
        *size = it->second.second.size();
        return EFI_BUFFER_TOO_SMALL;
    }
    *size = it->second.second.size();
    std::memcpy(data, it->second.second.data(), *size);
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI StoreNext(UINTN* size, CHAR16* name, EFI_GUID* guid) {
    // An empty name starts the walk. upper_bound needs no exact match, so the walk carries on even
    // if the variable returned last has since been deleted.
    auto it = name[0] ? gStore.upper_bound({name, *guid}) : gStore.begin();
    if (it == gStore.end())
        return EFI_NOT_FOUND;
    // Counted in bytes with the terminator: "Boot0001" has 8 characters and needs (8 + 1) * 2 =
    // 18.
    const UINTN needed = (it->first.name.size() + 1) * 2;
    if (*size < needed) {
        *size = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(name, it->first.name.c_str(), needed);
    *guid = it->first.guid;
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI StoreSet(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN size, const VOID* data) {
    // As in UEFI, writing no data deletes the variable.
    if (size == 0)
        return gStore.erase({name, *guid}) ? EFI_SUCCESS : EFI_NOT_FOUND;
    gStore[{name, *guid}] = {attributes, std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                               static_cast<const uint8_t*>(data) + size)};
    return EFI_SUCCESS;
}

// Lays out an EFI_LOAD_OPTION: 4 bytes of attributes, of which only the low one is filled, 2 of
// path length, the description in UTF-16 with its terminator, then the device path. That makes 6 +
// 14 + 16 = 36 bytes.
std::vector<uint8_t> Option(uint32_t attributes) {
    std::vector<uint8_t> out = {uint8_t(attributes), 0, 0, 0, 0, 0};
    for (char16_t c : std::u16string(u"Option")) out.insert(out.end(), {uint8_t(c), 0});
    out.insert(out.end(), {0, 0});
    // A file path node of 12 bytes, 4 of header and 8 for "a.e" with its terminator, then the
    // 4-byte end node.
    const std::vector<uint8_t> path = {4, 4, 12, 0, 'a', 0, '.', 0, 'e', 0, 0, 0, 0x7F, 0xFF, 4, 0};
    out[4] = uint8_t(path.size());
    out.insert(out.end(), path.begin(), path.end());
    return out;
}

// N options (numbers 0 ... N-1, every fourth hidden, every tenth inactive) and the stored
// order that lists each twice, last first.
struct Scenario {
    std::vector<BOOT_OPTION_ENTRY> options;
    std::vector<uint8_t> listed;
    explicit Scenario(size_t n) : options(n) {
        for (size_t i = 0; i < n; i++) {
            options[i].Number = UINT16(i);
            options[i].Attributes = (i % 10 ? LOAD_OPTION_ACTIVE : 0) | (i % 4 == 0 ? LOAD_OPTION_HIDDEN : 0);
        }
        // For n = 16 this lists 15 down to 0 twice: 32 numbers in 64 bytes, low byte first. The
        // index is tested before it is lowered, so the unsigned count still reaches 0 and stops.
        for (int pass = 0; pass < 2; pass++)
            for (size_t i = n; i-- > 0;)
                listed.insert(listed.end(), {uint8_t(i), uint8_t(i >> 8)});
    }
};

// The literal algorithm: linear searches throughout.
void LiteralCanonical(const Scenario& s, std::vector<uint16_t>& order) {
    const size_t n = s.options.size();
    order.clear();
    auto placed = [&order](uint16_t number) {
        for (uint16_t o : order)
            if (o == number)
                return true;
        return false;
    };
    // Takes active options in listed order, at their first mention. For n = 16, options 0 and 10
    // are inactive, so order then holds 15 to 11 and 9 to 1. As it never reaches n, the second
    // listing is walked too, and each number there is turned away.
    for (size_t i = 0; i + 1 < s.listed.size() && order.size() < n; i += 2) {
        const uint16_t number = uint16_t(s.listed[i] | s.listed[i + 1] << 8);
        for (const BOOT_OPTION_ENTRY& option : s.options)
            if (option.Number == number) {
                if ((option.Attributes & LOAD_OPTION_ACTIVE) && !placed(number))
                    order.push_back(number);
                break;
            }
    }
    // Appends what the first loop left out, active options before inactive ones, each in table
    // order. For n = 16 this adds 0 and 10.
    for (int pass = 0; pass < 2; pass++)
        for (const BOOT_OPTION_ENTRY& option : s.options)
            if (bool(option.Attributes & LOAD_OPTION_ACTIVE) == (pass == 0) && !placed(option.Number))
                order.push_back(option.Number);
    auto hidden = [&s](uint16_t number) {
        for (const BOOT_OPTION_ENTRY& option : s.options)
            if (option.Number == number)
                return (option.Attributes & LOAD_OPTION_HIDDEN) != 0;
        return false;
    };
    // Swaps each hidden option with the next visible one. The visible ones keep their order, but
    // the hidden ones need not: for n = 16 they stand as 12, 8, 4, 0 before the loop and end as
    // 12, 4, 0, 8 at the back.
    for (size_t i = 0; i + 1 < order.size(); i++)
        if (hidden(order[i]))
            for (size_t j = i + 1; j < order.size(); j++)
                if (!hidden(order[j])) {
                    std::swap(order[i], order[j]);
                    break;
                }
    // After a hit the scan restarts, because an option already passed may hold the lowered number.
    // The benchmark's numbers stay below 4096, so 0xFFFF is free on the first pass.
    uint16_t spare = 0xFFFF;
    for (size_t i = 0; i < n;)
        if (s.options[i].Number == spare) {
            spare--;
            i = 0;
        } else
            i++;
    // Without a use of the result the compiler could drop the whole search.
    benchmark::DoNotOptimize(spare);
}

void OursCanonical(benchmark::State& state, int n) {
    host::HostFirmware firmware;
    Scenario s{size_t(n)};
    std::vector<UINT16> order(s.options.size());
    for (auto _ : state) {
        // The list length is given in numbers of two bytes each, hence the half.
        BuildCanonicalOrder(s.options.data(), s.options.size(), s.listed.data(), s.listed.size() / 2, order.data());
        benchmark::DoNotOptimize(order.data());
    }
    // GrowthReporter divides by this n and leaves out runs where it is not above 1.
    state.SetComplexityN(n);
}

void LiteralCanonicalBench(benchmark::State& state, int n) {
    Scenario s{size_t(n)};
    std::vector<uint16_t> order;
    // clear keeps the capacity and order never outgrows the options, so the timed loop does not
    // allocate.
    order.reserve(s.options.size());
    for (auto _ : state) {
        LiteralCanonical(s, order);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetComplexityN(n);
}

void OursEnumerate(benchmark::State& state, int count) {
    host::HostFirmware firmware;
    host::HostUnicodeCollation collation;
    gRT->GetVariable = StoreGet;
    gRT->GetNextVariableName = StoreNext;
    gRT->SetVariable = StoreSet;
    gStore.clear();
    const size_t n = size_t(count);
    std::vector<uint8_t> listed;
    for (size_t i = 0; i < n; i++) {
        static const char16_t* kHex = u"0123456789ABCDEF";
        std::u16string name = u"Boot";
        // Four hex digits, highest first: i = 255 gives "Boot00FF".
        for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(i >> shift) & 15];
        gStore[{name, kGlobalVariableGuid}] = {7, Option((i % 10 ? LOAD_OPTION_ACTIVE : 0) | (i % 4 == 0 ? LOAD_OPTION_HIDDEN : 0))};
        // Inserting at the front makes the order run from the last option down to 0.
        listed.insert(listed.begin(), {uint8_t(i), uint8_t(i >> 8)});
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Put back untimed before each pass, so that every enumeration starts from the same order
        // whatever the one before it stored.
        gStore[{u"BootOrder", kGlobalVariableGuid}] = {7, listed};
        state.ResumeTiming();
        if (IsError(EnumerateLoadOptions()))
            state.SkipWithError("enumeration failed");
    }
    // Runs while the firmware and collation objects still exist; both go when the function
    // returns.
    ResetLoadOptions();
    state.SetComplexityN(n);
}

// Time per n log2 n of every run, by work: flat columns mean the growth is n log n.
class GrowthReporter : public bench::CRatioReporter {
public:
    GrowthReporter() : CRatioReporter("ours") {}
    void ReportRuns(const std::vector<Run>& runs) override {
        CRatioReporter::ReportRuns(runs);
        // Keeps single runs and drops failed ones and aggregates such as means. The size is cut
        // from the name, so "ours/canonical/256" is filed under "ours/canonical". Times are turned
        // back into nanoseconds first: 5 microseconds at n = 256 is 5000 / (256 * 8), about 2.44.
        // An n of 1 would divide by zero.
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration && run.complexity_n > 1)
                mPerNLogN[run.run_name.function_name.substr(0, run.run_name.function_name.rfind('/'))][run.complexity_n]
                    .push_back(run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit) /
                               (double(run.complexity_n) * std::log2(double(run.complexity_n))));
    }
    void Finalize() override {
        CRatioReporter::Finalize();
        // The headings are fixed while the values follow in ascending n, so the sizes registered
        // in main must match them.
        std::printf("\n%-22s %14s %14s %14s   (median time per n log2 n, ns)\n", "work", "n=16", "n=256", "n=4096");
        for (auto& [work, byN] : mPerNLogN) {
            std::printf("%-22s", work.c_str());
            for (auto& [n, values] : byN) {
                // Sorted so that the middle entry is the median: the fourth of 7 repetitions, or
                // the upper middle one of an even count.
                std::sort(values.begin(), values.end());
                std::printf(" %14.3f", values[values.size() / 2]);
            }
            std::printf("\n");
        }
    }

private:
    // Work name, then n, then one value per repetition.
    std::map<std::string, std::map<int64_t, std::vector<double>>> mPerNLogN;
};

}  // namespace

int main(int argc, char** argv) {
    // One name per size ("ours/canonical/256"), so the ratio table pairs the sides per size.
    for (int n : {16, 256, 4096}) {
        const std::string size = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("ours/canonical" + size).c_str(), OursCanonical, n);
        benchmark::RegisterBenchmark(("literal/canonical" + size).c_str(), LiteralCanonicalBench, n);
        benchmark::RegisterBenchmark(("ours/enumerate" + size).c_str(), OursEnumerate, n)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
