// The input files of a benchmark program that works on files (pictures, logos): the ones
// named on the command line, or else the list made at build time.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

struct InputFile {
    std::string name;  // the file name without its folder
    std::vector<uint8_t> bytes;
};

// A sanitizer's build runs at a fraction of the speed: say so before the times.
inline void NoteSanitizerBuild() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    std::printf("note: built with AddressSanitizer; use the bench preset for real times\n");
#endif
#endif
}

// The files named in argv[1..] (call after benchmark::Initialize, which takes its own
// flags out), or without any the ';'-separated `defaults`. False, with a line on stderr
// under `program`'s name, when a file cannot be read or is empty.
inline bool ReadInputFiles(int argc, char** argv, const std::string& defaults, const char* program,
                           std::vector<InputFile>* outFiles) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; i++)
        paths.push_back(argv[i]);
    if (paths.empty())
        for (size_t pos = 0; pos < defaults.size();) {
            size_t end = defaults.find(';', pos);
            paths.push_back(defaults.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
            pos = end == std::string::npos ? defaults.size() : end + 1;
        }
    outFiles->reserve(outFiles->size() + paths.size());
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
            return false;
        }
        outFiles->push_back({path.substr(path.find_last_of('/') + 1), std::move(bytes)});
    }
    return true;
}

// Every ".hpk" package list in `folder` (the captured form sets of a real firmware), in file
// name order so that each run publishes them alike.
inline std::vector<std::vector<uint8_t>> PackageListsIn(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".hpk")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::vector<uint8_t>> lists;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        lists.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return lists;
}

}  // namespace bench
