// Benchmarks of the peer decoders on gPicture.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern std::vector<uint8_t> gPicture;

void BM_LibjpegTurbo(benchmark::State& state);
void BM_StbImage(benchmark::State& state);
