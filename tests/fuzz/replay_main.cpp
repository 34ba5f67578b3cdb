// Replays kept inputs through a fuzz target's own entry, without libFuzzer, so the unit run
// checks every seed and regression of the target on each build:
//     fuzz_replay_<name> FILE_OR_FOLDER...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Replay(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
    // An exact-size copy, so that a read past the input is caught by the sanitizers.
    std::vector<uint8_t> input(bytes);
    (void)LLVMFuzzerTestOneInput(input.data(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
    size_t count = 0;
    for (int i = 1; i < argc; i++) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file() && entry.path().extension() != ".md") {
                    Replay(entry.path());
                    count++;
                }
        } else if (std::filesystem::exists(path)) {
            Replay(path);
            count++;
        }
    }
    std::printf("replay: %zu inputs\n", count);
    return 0;
}
