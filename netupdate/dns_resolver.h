// The DNS resolver: one A query over the DNS session's UDP transport, and the checks a reply
// must pass before its address is taken.
#pragma once

#include "netupdate/update_client.h"

constexpr UINTN kDnsQueryCapacity = 128;
constexpr UINTN kDnsMaxLabelLength = 31;
constexpr UINTN kDnsHeaderSize = 12;
// Replies over UDP without extensions are at most 512 bytes.
constexpr UINTN kDnsMaxReplySize = 512;

// Builds the query for `name` into `query`: header with `id`, the name as labels, type A,
// class IN. `outLength` is the length to send, `outQuestionLength` the label bytes without
// the root byte. EFI_INVALID_PARAMETER for an empty label, a label over 31 characters or a
// query over 128 bytes.
EFI_STATUS BuildDnsQuery(const CHAR8* name, UINT16 id, UINT8 query[kDnsQueryCapacity], UINTN* outLength,
                         UINTN* outQuestionLength);

// 0 when the reply (of `length` bytes) answers `query` and gave an address, which is
// written to `outAddress`; 1 otherwise. Reads only within `length`.
UINTN DNS_CheckResponse(const UINT8* query, UINTN length, UINTN questionLength, const UINT8* reply,
                        EFI_IPv4_ADDRESS* outAddress);

EFI_STATUS EFIAPI DNS_GetIPbyName(KAVO_DNS_PROTOCOL* This, DNS_SESSION* Session, const CHAR8* Name);
EFI_STATUS EFIAPI DNS_GetIdxIPbyName(KAVO_DNS_PROTOCOL* This, DNS_SESSION* Session);

// The clock-mixed number of the PPP magic numbers. Nothing that must be unguessable uses it.
UINT32 GetTimeRandom();
// Fills `buffer` from EFI_RNG_PROTOCOL; only where the firmware has none, from the clock
// (and says so in the log). Query ids and source ports come from here.
VOID GetRandomBytes(VOID* buffer, UINTN length);
