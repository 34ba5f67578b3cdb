// The HTTP/1.1 response header parser.
#include "netupdate/http_response.h"

#include "netupdate/net_log.h"

namespace {

// Turns the raw bytes at the start of an HTTP response into an HTTP_RESPONSE_HEADER and decides
// whether its body can be taken. ParseHttpResponseHeader is called again with a longer block until
// the blank line is there, then reads the status line and walks the fields, using the small Span
// helpers to compare text in place. CheckHttpResponse then judges the parsed result.
// GetResponseCode is a separate scan of terminated text that logs the code and has no part in that
// decision.
CHAR8 Lower(CHAR8 c) { return c >= 'A' && c <= 'Z' ? CHAR8(c + 32) : c; }
bool IsDigit(CHAR8 c) { return c >= '0' && c <= '9'; }
bool IsBlank(CHAR8 c) { return c == ' ' || c == '\t'; }

// A piece of the header block, not terminated: reads must stay within the length.
struct Span {
    const CHAR8* text;
    UINTN length;
};

bool EqualsIgnoringCase(Span span, const CHAR8* word) {
    UINTN i = 0;
    for (; i < span.length && word[i]; i++)
        if (Lower(span.text[i]) != Lower(word[i]))
            return false;
    // Both must end together, so neither "close" against "closed" nor the reverse matches.
    return i == span.length && !word[i];
}

Span Trim(Span span) {
    while (span.length && IsBlank(span.text[0])) {
        span.text++;
        span.length--;
    }
    while (span.length && IsBlank(span.text[span.length - 1]))
        span.length--;
    return span;
}

// Whether a comma-separated header value holds `token` (case-insensitive).
bool HasToken(Span value, const CHAR8* token) {
    UINTN start = 0;
    for (UINTN i = 0; i <= value.length; i++) {
        // The end of the value counts as a last comma. For "keep-alive, close" the pieces are
        // "keep-alive" and " close", and trimming removes the blank.
        if (i == value.length || value.text[i] == ',') {
            if (EqualsIgnoringCase(Trim(Span{value.text + start, i - start}), token))
                return true;
            start = i + 1;
        }
    }
    return false;
}

// A Content-Length value: decimal digits only, no overflow past 2^63.
bool ParseLength(Span value, UINT64* out) {
    // Eighteen digits give at most 10^18 - 1, which is below 2^63, so the sum cannot overflow.
    // Leading zeros count as digits.
    if (value.length == 0 || value.length > 18)
        return false;
    UINT64 number = 0;
    for (UINTN i = 0; i < value.length; i++) {
        if (!IsDigit(value.text[i]))
            return false;
        number = number * 10 + UINT64(value.text[i] - '0');
    }
    *out = number;
    return true;
}

}  // namespace

EFI_STATUS ParseHttpResponseHeader(const UINT8* bytes, UINTN length, HTTP_RESPONSE_HEADER* outHeader) {
    if (!bytes || !outHeader)
        return EFI_INVALID_PARAMETER;
    const auto* text = reinterpret_cast<const CHAR8*>(bytes);
    UINTN end = 0;
    // Writing the bound as i + 3 < length keeps the four-byte look-ahead inside the input and
    // cannot wrap for short lengths.
    for (UINTN i = 0; i + 3 < length; i++) {
        if (text[i] == '\r' && text[i + 1] == '\n' && text[i + 2] == '\r' && text[i + 3] == '\n') {
            end = i + 4;
            break;
        }
    }
    // With no blank line yet, 8192 bytes still mean "send more", while 8193 are refused. This
    // bounds what the caller has to collect.
    if (end == 0)
        return length > kHttpMaxHeaderSize ? EFI_PROTOCOL_ERROR : EFI_NOT_READY;
    if (end > kHttpMaxHeaderSize)
        return EFI_PROTOCOL_ERROR;

    HTTP_RESPONSE_HEADER header{};
    header.HeaderSize = end;
    // "HTTP/1.x SSS" and an optional reason.
    const CHAR8 version[] = "HTTP/1.";
    // Guarantees that the fixed positions read below, up to index 12, lie inside the block.
    if (end < 14)
        return EFI_PROTOCOL_ERROR;
    for (UINTN i = 0; i < 7; i++)
        if (text[i] != version[i])
            return EFI_PROTOCOL_ERROR;
    if (!IsDigit(text[7]) || text[8] != ' ' || !IsDigit(text[9]) || !IsDigit(text[10]) || !IsDigit(text[11]) ||
        (text[12] != ' ' && text[12] != '\r'))
        return EFI_PROTOCOL_ERROR;
    header.StatusCode = UINTN(text[9] - '0') * 100 + UINTN(text[10] - '0') * 10 + UINTN(text[11] - '0');
    header.ConnectionClose = text[7] == '0';  // HTTP/1.0 closes unless it says otherwise

    UINTN line = 0;
    // The blank line at the end of the block ensures that a CR LF is found, here and in the search
    // for each line's end.
    while (line < end - 2 && !(text[line] == '\r' && text[line + 1] == '\n'))
        line++;
    line += 2;  // past the status line
    // The last two bytes are the CR LF of the blank line, so the walk stops there.
    while (line < end - 2) {
        UINTN lineEnd = line;
        while (!(text[lineEnd] == '\r' && text[lineEnd + 1] == '\n'))
            lineEnd++;
        UINTN colon = line;
        while (colon < lineEnd && text[colon] != ':')
            colon++;
        if (colon == lineEnd || colon == line || IsBlank(text[line]))
            return EFI_PROTOCOL_ERROR;  // no name, or an obsolete folded line
        const Span name{text + line, colon - line};
        const Span value = Trim(Span{text + colon + 1, lineEnd - colon - 1});
        if (EqualsIgnoringCase(name, "Content-Length")) {
            UINT64 contentLength = 0;
            if (!ParseLength(value, &contentLength))
                return EFI_PROTOCOL_ERROR;
            // A repeated Content-Length is accepted if it says the same; two different values
            // would leave the end of the body undecided.
            if (header.HasContentLength && header.ContentLength != contentLength)
                return EFI_PROTOCOL_ERROR;
            header.ContentLength = contentLength;
            header.HasContentLength = TRUE;
        } else if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
            header.TransferCoded = TRUE;
        } else if (EqualsIgnoringCase(name, "Content-Encoding")) {
            if (!EqualsIgnoringCase(value, "identity"))
                header.ContentCoded = TRUE;
        } else if (EqualsIgnoringCase(name, "Connection")) {
            // When one value holds both tokens, close wins.
            if (HasToken(value, "close"))
                header.ConnectionClose = TRUE;
            else if (HasToken(value, "keep-alive"))
                header.ConnectionClose = FALSE;
        }
        line = lineEnd + 2;
    }
    *outHeader = header;
    return EFI_SUCCESS;
}

// The order decides which reason is reported: an error page that is also chunked is refused for
// its status.
EFI_STATUS CheckHttpResponse(const HTTP_RESPONSE_HEADER& header, UINT64 maxBodySize) {
    if (header.StatusCode != 200) {
        NET_LOG("HTTP status %d refused\n", header.StatusCode);
        return kHttpStatusRefused;
    }
    if (header.TransferCoded) {
        NET_LOG("HTTP: a chunked or transfer-coded body is not supported, response refused\n");
        return EFI_UNSUPPORTED;
    }
    if (header.ContentCoded) {
        NET_LOG("HTTP: a content-coded (compressed) body cannot be decoded, response refused\n");
        return EFI_UNSUPPORTED;
    }
    if (!header.HasContentLength) {
        NET_LOG("HTTP: a response without Content-Length is not supported, response refused\n");
        return EFI_UNSUPPORTED;
    }
    if (header.ContentLength > maxBodySize) {
        NET_LOG("HTTP: body of %ld bytes is over the limit of %ld\n", header.ContentLength, maxBodySize);
        return EFI_BAD_BUFFER_SIZE;
    }
    return EFI_SUCCESS;
}

UINTN GetResponseCode(const CHAR8* text) {
    if (!text)
        return 0;
    const CHAR8* at = nullptr;
    for (const CHAR8* p = text; *p; p++) {
        // The comparisons stop at the first mismatch, so the terminator ends them before anything
        // beyond it is read.
        if (p[0] == 'H' && p[1] == 'T' && p[2] == 'T' && p[3] == 'P' && p[4] == '/') {
            at = p;
            break;
        }
    }
    if (!at)
        return 0;
    // The digits at 9 to 11 places after "HTTP/", each checked to lie before the terminator.
    for (UINTN i = 5; i < 12; i++)
        if (!at[i])
            return 0;
    // Counted from the "H": in "HTTP/1.1 200" index 9 is the "2".
    const CHAR8* code = at + 9;
    NET_LOG("code[0] = %c\n", code[0]);
    NET_LOG("code[1] = %c\n", code[1]);
    NET_LOG("code[2] = %c\n", code[2]);
    NET_LOG("code[3] = '\n");
    UINTN value = 0;
    for (UINTN i = 0; i < 3; i++) {
        if (!IsDigit(code[i]))
            return 0;
        value = value * 10 + UINTN(code[i] - '0');
    }
    NET_LOG("GetResponseCode 2 code = %d\n", value);
    return value;
}
