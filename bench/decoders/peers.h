// The peer decoders, each decoding one whole picture into 32-bit pixels per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

void BenchLibjpegTurbo(benchmark::State& state, const std::vector<uint8_t>* picture);
void BenchStbImage(benchmark::State& state, const std::vector<uint8_t>* picture);
