// The HTTP client over the session's TCP connection: GET requests, one response body per
// request sized by its Content-Length, the index fetch and the archive download.
#pragma once

#include "netupdate/update_client.h"

constexpr UINTN kHttpRequestCapacity = 1024;
// The output file name buffer the HTTP interface points at.
constexpr UINTN kOutputFileNameLength = 16;
extern CHAR16 gOutputFileName[kOutputFileNameLength];
// Sanity limit for the update index.
constexpr UINT64 kMaxIndexSize = 1024 * 1024;

// Builds the GET request for `host` and `path` and queues it. -1 (as a status) when the
// request was not queued: a host or path with a space or control character (which would
// let text from a server's index steer the request), a request over 1024 bytes, or a
// failed transmit.
EFI_STATUS HTTP_GET(HTTP_SESSION* session, const CHAR8* host, const CHAR8* path);
// Receives one response into a new pool buffer (`*outBody`, `*outLength`); the body must
// be at most `maxBodySize` bytes.
EFI_STATUS HTTP_RecieveFile(HTTP_SESSION* session, TCP4_TRANSPORT* transport, UINT8** outBody, UINTN* outLength,
                            UINT64 maxBodySize);

EFI_STATUS EFIAPI GET_Idx(KAVO_HTTP_PROTOCOL* This, HTTP_SESSION* Session, const CHAR8* Host, const CHAR8* Path);
EFI_STATUS EFIAPI Download_File(KAVO_DOWNLOAD_PROTOCOL* This, const CHAR8* Host, const CHAR8* Path, BOOLEAN Unzip,
                                BOOLEAN CopyToUsb, UINT8** outImage, UINTN* outSize);
EFI_STATUS EFIAPI Download_GetProgress(KAVO_DOWNLOAD_PROTOCOL* This, INT64* outTotal, UINT64* outReceived);

VOID ResetHttpClient();
