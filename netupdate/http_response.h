// The HTTP/1.1 response header: found across any number of segments, read with
// case-insensitive names, and checked for what this client can take (a 200 response whose
// body is sized by Content-Length, with no transfer or content coding).
#pragma once

#include "uefi/base.h"

// Sanity limit: a header block longer than this is refused.
constexpr UINTN kHttpMaxHeaderSize = 8192;

struct HTTP_RESPONSE_HEADER {
    UINTN StatusCode;
    UINT64 ContentLength;
    BOOLEAN HasContentLength;
    BOOLEAN TransferCoded;   // any Transfer-Encoding (chunked ...)
    BOOLEAN ContentCoded;    // a Content-Encoding other than identity
    BOOLEAN ConnectionClose; // the server closes after this response
    UINTN HeaderSize;        // bytes up to and including the blank line
};

// Reads the header block at the start of `bytes`. EFI_NOT_READY when its end (a blank line)
// is not within `length` yet; EFI_PROTOCOL_ERROR for a block that is not an HTTP/1.x
// response header (bad status line, a line without a colon, a bad or contradictory
// Content-Length). Only reads within `length`.
EFI_STATUS ParseHttpResponseHeader(const UINT8* bytes, UINTN length, HTTP_RESPONSE_HEADER* outHeader);

// Whether the client can take the response's body, with the reason logged: EFI_SUCCESS, or
// EFI_UNSUPPORTED (coded or unsized body), EFI_BAD_BUFFER_SIZE (over `maxBodySize`), or
// kHttpStatusRefused for a status other than 200.
constexpr EFI_STATUS kHttpStatusRefused = EFI_STATUS(-1);
EFI_STATUS CheckHttpResponse(const HTTP_RESPONSE_HEADER& header, UINT64 maxBodySize);

// The status code of the first "HTTP/" in the NUL-terminated text (the three digits after
// the version and a space), logged digit by digit; 0 when there is none.
UINTN GetResponseCode(const CHAR8* text);
