// The HTTP client: requests, response bodies, the index fetch and the download.
#include "netupdate/http_client.h"

#include "netupdate/http_response.h"
#include "netupdate/net_log.h"
#include "netupdate/transports.h"
#include "netupdate/update_client_settings.h"
#include "netupdate/update_index.h"
#include "netupdate/zip_member.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"

// Fetches one resource at a time over a kept-alive TCP connection and passes the body to the index
// parser or the archive unpacker. GET_Idx and Download_File both go through Fetch, which
// reconnects a closed connection, sends the request with HTTP_GET and collects the answer with
// HTTP_RecieveFile. Received segments first build up a header block; once it parses, its
// Content-Length sizes the body buffer and the remaining bytes are copied there. PeerClosed on the
// transport links these steps: it is set when the connection has become unusable, and the next
// pass of Fetch then makes a new one.
CHAR16 gOutputFileName[kOutputFileNameLength] = u"\\Download.zip";

namespace {

// Static because HttpTransmit only queues the data: TCP may still be reading these bytes after
// HTTP_GET has returned.
CHAR8 gRequest[kHttpRequestCapacity];
// Progress of the body being received, read by Download_GetProgress while HTTP_RecieveFile is
// still in its loop. Both are put back to 0 when the transfer ends, whatever its result.
volatile INT64 gBodyTotal = 0;
volatile UINT64 gBodyReceived = 0;

// Text that goes into the request line or a header: printable, no space.
bool IsRequestToken(const CHAR8* text) {
    if (!text || !*text)
        return false;
    // CR, LF and tab fall under the first test, DEL and the bytes from 0x80 up under the second.
    // The text therefore cannot end its line early and add a header of its own.
    for (const CHAR8* p = text; *p; p++)
        if (UINT8(*p) <= ' ' || UINT8(*p) >= 0x7F)
            return false;
    return true;
}

VOID LogTildeLine() { NET_LOG("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n"); }

// Statuses after which the same request is worth sending again on a new connection. A timeout is
// not among them.
bool IsConnectionLost(EFI_STATUS status) {
    return status == EFI_CONNECTION_FIN || status == EFI_CONNECTION_RESET || status == EFI_NOT_STARTED ||
           status == EFI_ABORTED;
}

// One request and its response body; a connection the server has closed is made again
// once, before the request or when it was lost before any byte of the response came.
EFI_STATUS Fetch(HTTP_SESSION* session, const CHAR8* host, const CHAR8* path, UINT8** outBody, UINTN* outLength,
                 UINT64 maxBodySize) {
    // Two passes at most, since the second one returns on each of its paths. The transport pointer
    // stays good across a reconnect, which reopens the child inside the same TCP4_TRANSPORT.
    for (UINTN attempt = 0;; attempt++) {
        TCP4_TRANSPORT* transport = session->Transport;
        if (transport->PeerClosed || !transport->Tcp4) {
            EFI_STATUS status = ReconnectHttpSession(session);
            if (IsError(status))
                return status;
        }
        EFI_STATUS status = HTTP_GET(session, host, path);
        // Text that fails the token check would fail the same way again, so that error is returned
        // without a second pass.
        if (IsError(status) && attempt == 0 && IsRequestToken(host) && IsRequestToken(path)) {
            transport->PeerClosed = TRUE;  // a transmit refused on a connection gone stale
            continue;
        }
        if (IsError(status))
            return status;
        status = HTTP_RecieveFile(session, transport, outBody, outLength, maxBodySize);
        // The length counts body bytes received before the failure. Once some have come, the error
        // goes to the caller; a connection lost before that, even after part of the header, gets
        // the second pass.
        if (!IsError(status) || attempt > 0 || !IsConnectionLost(status) || *outLength != 0)
            return status;
        transport->PeerClosed = TRUE;
    }
}

}  // namespace

EFI_STATUS HTTP_GET(HTTP_SESSION* session, const CHAR8* host, const CHAR8* path) {
    if (!session || !session->Transport || !IsRequestToken(host) || !IsRequestToken(path) || path[0] != '/') {
        NET_LOG("GET Fail\n");
        return EFI_STATUS(-1);
    }
    TCP4_TRANSPORT* transport = session->Transport;
    // The request buffer is the one the previous transmit may still be sending.
    if (IsError(WaitForPendingTransmit(transport))) {
        NET_LOG("GET Fail\n");
        return EFI_STATUS(-1);
    }
    // No Accept-Encoding: no content coding is decoded here, so none may be asked for.
    const UINTN length = FormatString(gRequest, sizeof(gRequest),
                                      "GET %a HTTP/1.1\r\nAccept: */*\r\nHost: %a\r\nConnection: Keep-Alive\r\n\r\n",
                                      path, host);
    if (length >= sizeof(gRequest) || IsError(HttpTransmit(gRequest, transport))) {
        NET_LOG("GET Fail\n");
        return EFI_STATUS(-1);
    }
    return EFI_SUCCESS;
}

// On success the caller owns the buffer. After a failed transfer the body pointer is null, yet the
// length may be above 0, so it must not be taken as the size of a buffer.
EFI_STATUS HTTP_RecieveFile(HTTP_SESSION*, TCP4_TRANSPORT* transport, UINT8** outBody, UINTN* outLength,
                            UINT64 maxBodySize) {
    if (!transport || !outBody || !outLength)
        return EFI_INVALID_PARAMETER;
    *outBody = nullptr;
    *outLength = 0;
    NET_LOG("HTTP ReceiveFile1\n");
    EFI_STATUS status = ArmTcpReceive(transport);
    if (IsError(status)) {
        NET_LOG("HTTP Receive Fail: %r\n", status);
        transport->PeerClosed = TRUE;
        return status == EFI_CONNECTION_FIN ? status : EFI_STATUS(-1);
    }
    gBodyTotal = 0;
    gBodyReceived = 0;
    // The header block collects here across segments until its blank line has come.
    UINT8* header = static_cast<UINT8*>(AllocateBuffer(kHttpMaxHeaderSize + kTcpReceiveBufferSize + 1));
    UINTN headerLength = 0;
    bool firstSegment = true;
    bool haveHeader = false;
    UINT8* body = nullptr;
    UINT64 total = 0;
    UINT64 received = 0;
    HTTP_RESPONSE_HEADER parsed{};
    if (!header)
        status = EFI_OUT_OF_RESOURCES;
    while (!IsError(status)) {
        status = WaitForTcpReceive(transport);
        if (IsError(status))
            break;
        transport->RxFlag = 0;
        status = transport->ReceiveToken.CompletionToken.Status;
        if (status == EFI_CONNECTION_FIN || status == EFI_CONNECTION_RESET) {
            // The server closed before the body was complete.
            transport->PeerClosed = TRUE;
            // A reset is reported as a FIN too, so callers see one status for a server that went
            // away during the response.
            status = EFI_CONNECTION_FIN;
            break;
        }
        if (IsError(status)) {
            NET_LOG("Fail6\n");
            status = EFI_STATUS(-1);
            break;
        }
        UINTN segmentLength = transport->RxData.DataLength;
        if (segmentLength > kTcpReceiveBufferSize)
            segmentLength = kTcpReceiveBufferSize;  // never past our own buffer
        UINT8* segment = transport->ReceiveBuffer;
        // The receive buffer has one byte beyond kTcpReceiveBufferSize for this terminator, which
        // the log line and GetResponseCode below need.
        segment[segmentLength] = 0;
        const UINT8* bodyPart = segment;
        UINTN bodyLength = segmentLength;
        if (!haveHeader) {
            if (firstSegment) {
                LogTildeLine();
                NET_LOG("%a", reinterpret_cast<const CHAR8*>(segment));
                LogTildeLine();
                (void)GetResponseCode(reinterpret_cast<const CHAR8*>(segment));  // logged; the parser decides
                firstSegment = false;
            }
            // This cannot overrun: the parser asks for more only while at most kHttpMaxHeaderSize
            // bytes are held, so one further full segment and the terminator still fit.
            MoveBytes(header + headerLength, segment, segmentLength);
            headerLength += segmentLength;
            header[headerLength] = 0;
            status = ParseHttpResponseHeader(header, headerLength, &parsed);
            if (status == EFI_NOT_READY) {
                // A failed re-arm needs no break, because the loop condition tests the status
                // after the continue.
                status = ArmTcpReceive(transport);
                if (IsError(status))
                    NET_LOG("Fail1\n");
                continue;
            }
            if (IsError(status)) {
                NET_LOG("HTTP: response header not understood\n");
                break;
            }
            status = CheckHttpResponse(parsed, maxBodySize);
            if (IsError(status))
                break;
            haveHeader = true;
            total = parsed.ContentLength;
            NET_LOG("MediaDataSize = %d\n", total);
            // An empty body still asks for one byte, so that null can be read as a failed
            // allocation.
            body = static_cast<UINT8*>(AllocateBuffer(UINTN(total ? total : 1)));
            if (!body) {
                status = EFI_OUT_OF_RESOURCES;
                break;
            }
            // The segment that ends the header often carries the start of the body. With 1460
            // bytes collected and a header of 200, the first 1260 body bytes are taken from the
            // header buffer.
            bodyPart = header + parsed.HeaderSize;
            bodyLength = headerLength - parsed.HeaderSize;
            if (bodyLength >= 4)
                NET_LOG("%x %x %x %x\n", bodyPart[0], bodyPart[1], bodyPart[2], bodyPart[3]);
        }
        // Bytes past the announced length are not this response's: dropped.
        if (bodyLength > total - received)
            bodyLength = UINTN(total - received);
        // The count received never exceeds the total, so the subtraction above cannot wrap. With a
        // total of 1000, 900 received and a segment of 300, only 100 bytes are copied.
        MoveBytes(body + received, bodyPart, bodyLength);
        received += bodyLength;
        gBodyTotal = INT64(total);
        gBodyReceived = received;
        // Tested before another receive is queued: on a kept-alive connection nothing more would
        // come and the wait would run into its timeout. A Content-Length of 0 also ends here, on
        // the first pass.
        if (received >= total)
            break;
        status = ArmTcpReceive(transport);
        if (IsError(status)) {
            transport->PeerClosed = TRUE;
            if (status != EFI_CONNECTION_FIN) {
                NET_LOG("Fail1\n");
                status = EFI_STATUS(-1);
            }
        }
    }
    FreeBuffer(header);
    // After a refused or broken response the rest of it may still be on its way, and a
    // server that announced its close will close: either way the next request needs a new
    // connection.
    if (IsError(status) || parsed.ConnectionClose)
        transport->PeerClosed = TRUE;
    if (IsError(status)) {
        FreeBuffer(body);
        *outLength = UINTN(received);  // tells the caller whether any of the body came
    } else {
        *outBody = body;
        *outLength = UINTN(received);
    }
    NET_LOG("ReceiveFile fin, Status = %r\n", status);
    gBodyTotal = 0;
    gBodyReceived = 0;
    return status;
}

EFI_STATUS EFIAPI GET_Idx(KAVO_HTTP_PROTOCOL*, HTTP_SESSION* Session, const CHAR8* Host, const CHAR8* Path) {
    if (!Session || !Session->Transport)
        return EFI_INVALID_PARAMETER;
    UINT8* body = nullptr;
    UINTN length = 0;
    EFI_STATUS status = Fetch(Session, Host, Path, &body, &length, kMaxIndexSize);
    NET_LOG("GET_Idx Status = %r\n", status);
    NET_LOG("HTTP_RecieveFile end, Status = %r\n", status);
    NET_LOG("contentBufferSize = %d\n", length);
    if (IsError(status)) {
        NET_LOG("HTTP_GET cmd fail\n");
        return status;
    }
    UPDATE_INDEX_ENTRY* entries = nullptr;
    // The body has no terminator, so its length goes along with it.
    status = AnalyzeIdx(Session, reinterpret_cast<const CHAR8*>(body), length, &entries);
    FreeBuffer(body);
    if (IsError(status))
        return status;
    // The old list is freed only now, so a failed fetch or parse leaves the session with the index
    // it had.
    FreeIndexEntries(&Session->IdexDataptr);
    Session->IdexDataptr = entries;
    NET_LOG("Final (HTTPptr->IdexDataptr)->Module_name = %s\n", entries[0].Module_name);
    NET_LOG("Final (HTTPptr->IdexDataptr)->Version = %04d\n", entries[0].Version);
    NET_LOG("Final (HTTPptr->IdexDataptr)->ROMPath = %s\n", entries[0].ROMPath);
    NET_LOG("Final (HTTPptr->IdexDataptr)->Name = %s\n", entries[0].Name);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Download_File(KAVO_DOWNLOAD_PROTOCOL* This, const CHAR8* Host, const CHAR8* Path, BOOLEAN Unzip,
                                BOOLEAN CopyToUsb, UINT8** outImage, UINTN* outSize) {
    NET_LOG("Download_File\n");
    HTTP_SESSION* session = This ? This->Session : nullptr;
    // Host is not tested here because HTTP_GET refuses a null or empty one.
    if (!session || !session->Transport || !Path || (Unzip && (!outImage || !outSize)))
        return EFI_INVALID_PARAMETER;
    // A second download replaces the first one's buffers.
    FreePoolAndClear(&session->zip);
    session->zipRomSize = 0;
    EFI_STATUS status = Fetch(session, Host, Path, &session->zip, &session->zipRomSize, UPDATE_CLIENT_MAX_BODY_SIZE);
    if (status == EFI_STATUS(-1) && !session->zip)
        NET_LOG("HTTP_GET File cmd Fail\n");
    if (IsError(status)) {
        NET_LOG("HTTP_RecieveFile Fail\n");
        // A broken transfer leaves its partial count here while the archive pointer is null;
        // clearing it keeps the two in step.
        session->zipRomSize = 0;
        return status;
    }
    NET_LOG("HTTPptr->zipRomSize = %d\n", session->zipRomSize);
    // The image handed out still belongs to the session. FreeHttpSession frees it, so the caller's
    // pointer is good only while the session lives.
    if (Unzip) {
        status = Unzip_ROM(session);
        NET_LOG("gStg2BackupFileNames1[0].FileName = %s\n", gOutputFileName);
        if (IsError(status)) {
            NET_LOG("File Unzip fail, Status = %r\n", status);
            return status;
        }
        *outImage = session->RomImage;
        *outSize = session->RomSize;
        NET_LOG("*Rom = %x\n", *outImage);
        NET_LOG("*RomSize = %d\n", *outSize);
    }
    if (CopyToUsb)
        (void)CopyFileToUSB(session, Unzip, nullptr);  // a failed copy never fails the download
    return status;
}

// Either pointer may be null when the caller wants just one of the numbers.
EFI_STATUS EFIAPI Download_GetProgress(KAVO_DOWNLOAD_PROTOCOL*, INT64* outTotal, UINT64* outReceived) {
    if (outTotal)
        *outTotal = gBodyTotal;
    if (outReceived)
        *outReceived = gBodyReceived;
    return EFI_SUCCESS;
}

// Resets only this module's globals; buffers held by a session are left alone.
VOID ResetHttpClient() {
    gBodyTotal = 0;
    gBodyReceived = 0;
    (void)CopyString(gOutputFileName, kOutputFileNameLength, u"\\Download.zip");
}
