// Non-local jumps for the Microsoft x64 ABI: libpng and FreeType leave a failed decode this
// way. The buffer holds the callee-saved registers (rbx rbp rdi rsi r12-r15 xmm6-xmm15),
// rsp, the return address, mxcsr and the x87 control word.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// 8-byte slots; the xmm registers start at slot 12, 16-byte aligned in the buffer.
typedef __attribute__((aligned(16))) unsigned long long jmp_buf[32];

__attribute__((returns_twice)) int setjmp(jmp_buf buffer);
__attribute__((noreturn)) void longjmp(jmp_buf buffer, int value);

#ifdef __cplusplus
}
#endif
