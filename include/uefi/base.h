// Base types of the UEFI environment, shared by the driver image and the host build.
//
// Both builds call protocol functions with the Microsoft x64 convention, so a function
// pointer taken from a table is called the same way on firmware and in host tests.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The convention is part of the function's type. A callback handed to firmware needs it as well as
// a pointer taken from a table: the Microsoft convention passes the first integer arguments in
// RCX, RDX, R8 and R9, the System V one starts with RDI and RSI.
#define EFIAPI __attribute__((ms_abi))

// One plain byte, not a C++ bool: a nonzero value such as 2 counts as true in a condition but does
// not equal TRUE, and storing 0x100 keeps only the low byte, 0.
typedef uint8_t BOOLEAN;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int64_t INTN;
typedef uint64_t UINTN;
typedef char CHAR8;
// char16_t makes u"..." literals fit CHAR16 directly; wchar_t would be four bytes wide on many
// hosts.
typedef char16_t CHAR16;
typedef void VOID;

// Unsigned, so a test for a value below zero can never find an error; IsError looks at the top bit
// instead.
typedef UINTN EFI_STATUS;
typedef VOID* EFI_HANDLE;
typedef VOID* EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_LBA;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

static_assert(sizeof(UINTN) == 8 && sizeof(CHAR16) == 2, "x86-64 only");

#ifndef TRUE
#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)
#endif

#define IN
#define OUT
#define OPTIONAL
#define CONST const

// The three leading numbers are stored little-endian and Data4 as plain bytes, so a GUID's memory
// does not follow the order of its written form.
struct EFI_GUID {
    UINT32 Data1;
    UINT16 Data2;
    UINT16 Data3;
    UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

// Comparing raw bytes is valid because the 16 bytes hold no padding, as the assertion above
// checks.
inline bool operator==(const EFI_GUID& a, const EFI_GUID& b) {
    const UINT8* x = reinterpret_cast<const UINT8*>(&a);
    const UINT8* y = reinterpret_cast<const UINT8*>(&b);
    for (int i = 0; i < 16; i++)
        if (x[i] != y[i])
            return false;
    return true;
}
inline bool operator!=(const EFI_GUID& a, const EFI_GUID& b) { return !(a == b); }

// Status codes. Errors have the top bit set; warnings do not.
constexpr EFI_STATUS kEfiErrorBit = 0x8000000000000000ULL;
// EfiError(14), for example, gives 0x800000000000000E. Being constexpr, the error codes can serve
// as case labels.
constexpr EFI_STATUS EfiError(UINTN code) { return kEfiErrorBit | code; }

#define EFI_SUCCESS ((EFI_STATUS)0)
#define EFI_LOAD_ERROR EfiError(1)
#define EFI_INVALID_PARAMETER EfiError(2)
#define EFI_UNSUPPORTED EfiError(3)
#define EFI_BAD_BUFFER_SIZE EfiError(4)
#define EFI_BUFFER_TOO_SMALL EfiError(5)
#define EFI_NOT_READY EfiError(6)
#define EFI_DEVICE_ERROR EfiError(7)
#define EFI_WRITE_PROTECTED EfiError(8)
#define EFI_OUT_OF_RESOURCES EfiError(9)
#define EFI_VOLUME_CORRUPTED EfiError(10)
#define EFI_VOLUME_FULL EfiError(11)
#define EFI_NO_MEDIA EfiError(12)
#define EFI_MEDIA_CHANGED EfiError(13)
#define EFI_NOT_FOUND EfiError(14)
#define EFI_ACCESS_DENIED EfiError(15)
#define EFI_NO_RESPONSE EfiError(16)
#define EFI_NO_MAPPING EfiError(17)
#define EFI_TIMEOUT EfiError(18)
#define EFI_NOT_STARTED EfiError(19)
#define EFI_ALREADY_STARTED EfiError(20)
#define EFI_ABORTED EfiError(21)
#define EFI_ICMP_ERROR EfiError(22)
#define EFI_TFTP_ERROR EfiError(23)
#define EFI_PROTOCOL_ERROR EfiError(24)
#define EFI_INCOMPATIBLE_VERSION EfiError(25)
#define EFI_SECURITY_VIOLATION EfiError(26)
#define EFI_CRC_ERROR EfiError(27)
#define EFI_END_OF_MEDIA EfiError(28)
#define EFI_END_OF_FILE EfiError(31)
#define EFI_INVALID_LANGUAGE EfiError(32)
#define EFI_COMPROMISED_DATA EfiError(33)

// Warnings share their low numbers with errors: 5 here is stale data, while EfiError(5) is a
// buffer too small. The top bit must stay in place when a status is stored or passed on.
#define EFI_WARN_UNKNOWN_GLYPH ((EFI_STATUS)1)
#define EFI_WARN_DELETE_FAILURE ((EFI_STATUS)2)
#define EFI_WARN_WRITE_FAILURE ((EFI_STATUS)3)
#define EFI_WARN_BUFFER_TOO_SMALL ((EFI_STATUS)4)
#define EFI_WARN_STALE_DATA ((EFI_STATUS)5)

// A warning is not an error here, so this differs from comparing with EFI_SUCCESS: status 4 is
// nonzero, yet IsError returns false.
constexpr bool IsError(EFI_STATUS status) { return (status & kEfiErrorBit) != 0; }
#define EFI_ERROR(s) IsError(s)

// Propagates an error status to the caller; warnings pass.
#define RETURN_IF_ERROR(expr)                  \
    do {                                       \
        EFI_STATUS status_ = (expr);           \
        if (IsError(status_))                  \
            return status_;                    \
    } while (0)

// Task priority levels.
#define TPL_APPLICATION ((EFI_TPL)4)
#define TPL_CALLBACK ((EFI_TPL)8)
#define TPL_NOTIFY ((EFI_TPL)16)
#define TPL_HIGH_LEVEL ((EFI_TPL)31)

// HeaderSize counts the whole table that starts with this header, not just these 24 bytes. CRC32
// is computed over that many bytes with the CRC32 field itself taken as zero.
struct EFI_TABLE_HEADER {
    UINT64 Signature;
    UINT32 Revision;
    UINT32 HeaderSize;
    UINT32 CRC32;
    UINT32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

// Pad1 fills byte 7 so that Nanosecond falls on offset 8; the padding is spelled out to keep the
// layout visible.
struct EFI_TIME {
    UINT16 Year;
    UINT8 Month;
    UINT8 Day;
    UINT8 Hour;
    UINT8 Minute;
    UINT8 Second;
    UINT8 Pad1;
    UINT32 Nanosecond;
    INT16 TimeZone;
    UINT8 Daylight;
    UINT8 Pad2;
};
static_assert(sizeof(EFI_TIME) == 16 && offsetof(EFI_TIME, Nanosecond) == 8);

struct EFI_TIME_CAPABILITIES {
    UINT32 Resolution;
    UINT32 Accuracy;
    BOOLEAN SetsToZero;
};

#define EFI_PAGE_SIZE 4096
// Rounds up without adding to the size first, so a size near the top of the range cannot wrap: 0
// gives 0, 4096 gives 1, 4097 gives 2. The argument is evaluated twice, so it must have no side
// effects.
#define EFI_SIZE_TO_PAGES(size) (((size) >> 12) + (((size) & 0xFFF) ? 1 : 0))
