// Password encoding: a typed password becomes a one-way key before it is compared or
// stored, so NVRAM never holds a password that can be read back.
//
// The 40-byte password slot holds kPasswordEncodingMarker (8 bytes) and then the 32-byte
// PBKDF2-HMAC-SHA256 key of the upper-cased password text, salted with this machine's own
// random salt ("PasswordSalt", a non-volatile boot-service variable). An all-zero slot
// means no password. To check a password, encode the typed text in a zero-filled 40-byte
// buffer and compare all 40 bytes with the stored slot (PasswordSlotsEqual); never compare
// typed text itself with a slot.
#pragma once

#include "uefi/base.h"

constexpr UINTN kPasswordSlotSize = 40;
constexpr UINTN kPasswordKeySize = 32;
constexpr UINTN kPasswordSaltSize = 32;

// Stored value: identifies the encoding (version 1: PBKDF2-HMAC-SHA256 over the UCS-2 text
// up to its terminator, the 32-byte machine salt, kPasswordKdfIterations rounds). Never
// change it, nor the iterations of version 1: stored passwords would stop matching.
constexpr UINT8 kPasswordEncodingMarker[8] = {'P', 'B', 'K', 'D', 'F', '2', 0x01, 0x00};

#ifndef SETUP_PASSWORD_KDF_ITERATIONS
#define SETUP_PASSWORD_KDF_ITERATIONS 10000
#endif
constexpr UINT32 kPasswordKdfIterations = SETUP_PASSWORD_KDF_ITERATIONS;

// The salt's variable: GUID of the system's own, attributes non-volatile | boot service.
#define PASSWORD_SALT_VARIABLE_GUID \
    { 0x250c063c, 0xb83d, 0x4f96, { 0x88, 0x55, 0x0d, 0x8e, 0x62, 0x3d, 0xc8, 0x1b } }
constexpr const CHAR16* kPasswordSaltVariableName = u"PasswordSalt";

// Encodes the password text in `buffer` (`byteLength` bytes, whole 16-bit units) in place:
// 'a'-'z' become 'A'-'Z', then the slot form above replaces the text and the bytes after
// the first 40 are zeroed. An empty text (first unit 0) leaves an all-zero buffer.
// On any failure the buffer is zeroed, so the typed text never lingers and never matches an
// installed password: EFI_BUFFER_TOO_SMALL for a buffer shorter than the slot (nothing is
// written past it), EFI_OUT_OF_RESOURCES, or the salt variable's error.
EFI_STATUS EncodePasswordText(VOID* buffer, UINTN byteLength);

// The default and only member of HOOK_PASSWORD_ENCODE: EncodePasswordText(buffer, length).
EFI_STATUS EncodePasswordTextHook(UINTN buffer, UINTN byteLength);

// Compares two 40-byte slots in constant time.
BOOLEAN PasswordSlotsEqual(const VOID* a, const VOID* b);

// Forgets the salt read from NVRAM, so the next encoding reads it again (host tests).
VOID ResetPasswordEncodeState();
