// Password encoding: a typed password becomes a one-way key before it is compared or
// stored, so NVRAM never holds a password that can be read back.
//
// The 40-byte password slot holds an 8-byte marker and then the 32-byte PBKDF2-HMAC-SHA256
// key of the password text, salted with this machine's own random salt
// ("PasswordSalt", a non-volatile boot-service variable). An all-zero slot means no
// password. The system encodes with EncodePasswordSlot and checks with MatchPasswordSlot;
// never compare typed text itself with a slot.
#pragma once

#include "uefi/base.h"

constexpr UINTN kPasswordSlotSize = 40;
constexpr UINTN kPasswordKeySize = 32;
constexpr UINTN kPasswordSaltSize = 32;
// Characters a slot holds as text (the old forms and the typed field).
constexpr UINTN kPasswordMaxLength = kPasswordSlotSize / 2;

// Stored values: the markers identify the encoding. Version 1: PBKDF2-HMAC-SHA256 over the
// UCS-2 text up to its terminator, the 32-byte machine salt, kPasswordKdfIterations rounds.
// Version 2: the same key; the marker's last byte is a check value of the salt the key was
// made with (kPasswordSaltCheckOffset), so that a slot sealed under a salt that was lost is
// told apart from a wrong password. Never change them, nor the iterations: stored
// passwords would stop matching.
// Version 3, the one new slots get: the text exactly as typed (no upper-casing), the salt
// check of version 2, and kPasswordKdfIterationsV3 rounds.
constexpr UINT8 kPasswordEncodingMarker[8] = {'P', 'B', 'K', 'D', 'F', '2', 0x01, 0x00};
constexpr UINT8 kPasswordEncodingMarkerV2[7] = {'P', 'B', 'K', 'D', 'F', '2', 0x02};
constexpr UINT8 kPasswordEncodingMarkerV3[7] = {'P', 'B', 'K', 'D', 'F', '2', 0x03};
constexpr UINTN kPasswordSaltCheckOffset = 7;

#ifndef SETUP_PASSWORD_KDF_ITERATIONS
#define SETUP_PASSWORD_KDF_ITERATIONS 10000
#endif
constexpr UINT32 kPasswordKdfIterations = SETUP_PASSWORD_KDF_ITERATIONS;
// The work factor of version 3, a setting of the board's build: sized so that one check
// takes about a quarter of a second on the board's firmware (bench/password_kdf measures
// it; OVMF under QEMU's emulation derives 20,000 rounds in 0.25 s, native processors
// several times more). A board must keep the value it shipped with, or its stored
// passwords stop matching.
#ifndef SETUP_PASSWORD_KDF_ITERATIONS_V3
#define SETUP_PASSWORD_KDF_ITERATIONS_V3 20000
#endif
constexpr UINT32 kPasswordKdfIterationsV3 = SETUP_PASSWORD_KDF_ITERATIONS_V3;

// The 16-bit multiplier of the mixed form earlier firmware stored: unit j (from 1) of the
// upper-cased text XOR the low 16 bits of j x the multiplier. A setting of the build: it
// must be the value the earlier firmware of the board was built with.
#ifndef SETUP_PASSWORD_LEGACY_MULTIPLIER
#define SETUP_PASSWORD_LEGACY_MULTIPLIER 0x2A5B
#endif
constexpr UINT16 kPasswordLegacyMultiplier = SETUP_PASSWORD_LEGACY_MULTIPLIER;

// The salt's variable: GUID of the system's own, attributes non-volatile | boot service.
#define PASSWORD_SALT_VARIABLE_GUID \
    { 0x250c063c, 0xb83d, 0x4f96, { 0x88, 0x55, 0x0d, 0x8e, 0x62, 0x3d, 0xc8, 0x1b } }
inline constexpr EFI_GUID kPasswordSaltVariableGuid = PASSWORD_SALT_VARIABLE_GUID;
constexpr const CHAR16* kPasswordSaltVariableName = u"PasswordSalt";

// The slot a failed encoding leaves: it is not "no password" (all zero), and no stored slot
// equals it, since no setter stores a slot whose encoding failed.
constexpr UINT8 kPasswordFailedSlotByte = 0xFF;

// The system's one encoding call: `text` (UCS-2, terminated, at most kPasswordMaxLength
// characters) into a whole 40-byte slot. An empty text gives the all-zero slot. On failure
// the slot is the failed slot and the status says why: EFI_BAD_BUFFER_SIZE for a text too
// long, EFI_OUT_OF_RESOURCES, or the salt variable's read or write error.
EFI_STATUS EncodePasswordSlot(const CHAR16* text, UINT8* outSlot);

// Whether `text` opens `storedSlot`. A slot in the one-way form is compared by key. A slot of
// earlier firmware (no marker) in either old form (the upper-cased text, or the mixed form)
// matches once: `outRewrite` is set and `outRewrittenSlot` (40 bytes) holds its one-way form,
// which the caller stores in its place at once, so no old form stays. A version-1 or
// version-2 slot (keys of the upper-cased text) that matches is resealed as version 3 the
// same way. On any failure nothing matches: EFI_SECURITY_VIOLATION
// when the slot was sealed under another salt (the machine's salt was lost and replaced),
// or the encoding's error.
EFI_STATUS MatchPasswordSlot(const CHAR16* text, const UINT8* storedSlot, BOOLEAN* outMatched,
                             UINT8* outRewrittenSlot, BOOLEAN* outRewrite);

// Encodes the password text in `buffer` (`byteLength` bytes, whole 16-bit units) in place:
// the version-3 slot of the text as it is replaces it and the bytes after the first 40 are
// zeroed. An empty text (first unit 0) leaves an all-zero buffer. On any
// failure the typed text is wiped and the buffer holds failed-slot bytes (never zeros, which
// would mean "no password"): EFI_BUFFER_TOO_SMALL for a buffer shorter than the slot
// (nothing is written past it), EFI_OUT_OF_RESOURCES, or the salt variable's error.
EFI_STATUS EncodePasswordText(VOID* buffer, UINTN byteLength);

// The default and only member of HOOK_PASSWORD_ENCODE, kept for other drivers:
// EncodePasswordText(buffer, length).
EFI_STATUS EncodePasswordTextHook(UINTN buffer, UINTN byteLength);

// Compares two 40-byte slots in constant time.
BOOLEAN PasswordSlotsEqual(const VOID* a, const VOID* b);

// Wipes the salt held in memory; the next encoding reads it from NVRAM again.
VOID ForgetPasswordSalt();
// Forgets the salt read from NVRAM, so the next encoding reads it again, and restores the
// processor's random instruction (host tests).
VOID ResetPasswordEncodeState();
// Replaces the processor's random instruction, which the salt falls back to without an RNG
// protocol (host tests: a stuck source). Null restores it.
VOID UseRandomInstruction(bool (*step)(UINT64* value));
