// The processor's identification and model-specific registers, for the board members that
// test the processor family and open the legacy BIOS region. The same instructions on every
// build; a model-specific register is touched only on the boards whose members ask for it.
#pragma once

#include "uefi/base.h"

struct CPUID_RESULT {
    UINT32 Eax, Ebx, Ecx, Edx;
};
inline CPUID_RESULT ReadCpuid(UINT32 leaf) {
    CPUID_RESULT r;
    __asm__ volatile("cpuid" : "=a"(r.Eax), "=b"(r.Ebx), "=c"(r.Ecx), "=d"(r.Edx) : "a"(leaf), "c"(0));
    return r;
}
inline UINT64 ReadMsr(UINT32 index) {
    UINT32 low, high;
    __asm__ volatile("rdmsr" : "=a"(low), "=d"(high) : "c"(index));
    return (UINT64(high) << 32) | low;
}
inline VOID WriteMsr(UINT32 index, UINT64 value) {
    __asm__ volatile("wrmsr" : : "c"(index), "a"(UINT32(value)), "d"(UINT32(value >> 32)));
}
