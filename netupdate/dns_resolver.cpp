// The DNS resolver over the UDP transport.
#include "netupdate/dns_resolver.h"

#include "netupdate/net_log.h"
#include "netupdate/transports.h"
#include "netupdate/update_client_settings.h"
#include "platform/lib/cycle_counter.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "uefi/protocol/rng.h"

namespace {

// Held in the machine's byte order, for comparison with what ReadBig16 returns.
constexpr UINT16 kTypeA = 1;
constexpr UINT16 kTypeCname = 5;
constexpr UINT16 kClassIn = 1;
// A name is at most 255 bytes in wire form; compression pointers may jump at most this often
// (a loop of pointers would otherwise never end).
constexpr UINTN kMaxNameSize = 255;
// Counted over a whole name: the sixteenth jump is still followed, the seventeenth makes the name
// invalid.
constexpr UINTN kMaxPointerJumps = 16;
// Datagrams that fail the checks are dropped and the next one awaited, this many at most.
constexpr UINTN kMaxRepliesPerQuery = 4;

// Reads network byte order: 0x01, 0x2C gives 300. The caller must have checked that both bytes are
// inside the data.
UINT16 ReadBig16(const UINT8* p) { return UINT16(p[0] << 8 | p[1]); }

CHAR8 LowerAscii(UINT8 c) { return CHAR8(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// Expands the name at `offset` (labels, or a compression pointer anywhere) into wire form
// without the root byte, lower-cased. `outNext` is the offset after the name where it
// stands. False for a name that runs out of the reply, is too long or loops.
bool ReadName(const UINT8* reply, UINTN length, UINTN offset, UINT8 out[kMaxNameSize], UINTN* outSize,
              UINTN* outNext) {
    UINTN size = 0;
    UINTN jumps = 0;
    bool jumped = false;
    for (;;) {
        // Checked on every round, because a pointer can set the offset to any value up to 0x3FFF.
        if (offset >= length)
            return false;
        const UINT8 label = reply[offset];
        // Two set top bits mark a pointer whose other 14 bits are an offset from the start of the
        // reply: 0xC0 0x0C gives 12, the first byte after the header.
        if ((label & 0xC0) == 0xC0) {
            if (offset + 1 >= length || ++jumps > kMaxPointerJumps)
                return false;
            // Only the first pointer fixes where the record goes on. Later jumps happen elsewhere
            // in the reply and must not move that place.
            if (!jumped)
                *outNext = offset + 2;
            jumped = true;
            offset = UINTN(label & 0x3F) << 8 | reply[offset + 1];
            continue;
        }
        if (label & 0xC0)
            return false;  // the extended label types are not used in answers
        if (label == 0) {
            if (!jumped)
                *outNext = offset + 1;
            *outSize = size;
            return true;
        }
        // The label must lie wholly in the reply and fit in `out` with its length byte, so the
        // copy below needs no checks of its own.
        if (offset + 1 + label > length || size + 1 + label > kMaxNameSize)
            return false;
        out[size++] = label;
        for (UINTN i = 0; i < label; i++)
            out[size++] = UINT8(LowerAscii(reply[offset + 1 + i]));
        offset += 1 + UINTN(label);
    }
}

// Compares bytes as they are, so both names must already be lower-cased.
bool SameName(const UINT8* a, UINTN aSize, const UINT8* b, UINTN bSize) {
    return aSize == bSize && CompareBytes(a, b, aSize) == 0;
}

VOID LogBytes(const CHAR8* title, const UINT8* bytes, UINTN length) {
    NET_LOG(title);
    for (UINTN i = 0; i < length; i++)
        NET_LOG("%x ", bytes[i]);
    NET_LOG("\n");
}

// One query and its reply through the session's transport.
EFI_STATUS LookUp(DNS_SESSION* session, const CHAR8* name, const CHAR8* logTitle) {
    if (!session || !session->Transport || !name)
        return EFI_INVALID_PARAMETER;
    // The reply must carry this number back, which ties it to this query.
    UINT16 id = 0;
    GetRandomBytes(&id, sizeof(id));
    session->TransactionId = id;
    NET_LOG(logTitle, id);
    UINT8 query[kDnsQueryCapacity];
    UINTN length = 0, questionLength = 0;
    EFI_STATUS status = BuildDnsQuery(name, id, query, &length, &questionLength);
    if (IsError(status)) {
        NET_LOG("DNS: host name cannot be queried: %a\n", name);
        return status;
    }
    UDP4_TRANSPORT* transport = session->Transport;
    status = UDPTransmit(query, transport, UINT32(length));
    if (IsError(status)) {
        NET_LOG("DNSTransmit Fail\n");
        return status;
    }
    // Stays a time-out until a datagram has been taken in; after that a failed lookup reports the
    // rejection instead.
    EFI_STATUS result = EFI_TIMEOUT;
    for (UINTN replies = 0; replies < kMaxRepliesPerQuery; replies++) {
        NET_LOG("DNS Receive\n");
        status = UDPReceive(transport);
        if (IsError(status)) {
            NET_LOG("DNS Receive Fail: %r\n", status);
            // After a rejected reply, the time-out is the rejection's to report.
            return replies ? result : status;
        }
        if (!transport->RxFlag)
            continue;
        NET_LOG("UDP DEBUG: Rx Flag is set\n");
        // Cleared before the next wait, so that a set flag always speaks of a new datagram.
        transport->RxFlag = 0;
        status = transport->ReceiveToken.Status;
        if (IsError(status)) {
            NET_LOG("Fail x\n");
            return status;
        }
        EFI_UDP4_RECEIVE_DATA* rx = transport->ReceiveToken.Packet.RxData;
        UINT8 reply[kDnsMaxReplySize];
        UINTN replyLength = 0;
        bool fromServer = false;
        // The placeholder is not a received datagram and is passed over. An oversized one is not
        // copied either: it leaves `fromServer` false and is dropped below.
        if (rx && rx != &transport->RxPlaceholder && rx->DataLength <= kDnsMaxReplySize) {
            const EFI_UDP4_SESSION_DATA& from = rx->UdpSession;
            fromServer = CompareBytes(&from.SourceAddress, &transport->RemoteAddress, 4) == 0 &&
                         from.SourcePort == transport->RemotePort;
            // Joins the fragments into one buffer and cuts each piece to what is still missing.
            // With a DataLength of 100 and two fragments of 60, it copies 60 and then 40, so the
            // buffer cannot overrun.
            for (UINT32 f = 0; f < rx->FragmentCount && replyLength < rx->DataLength; f++) {
                UINTN piece = rx->FragmentTable[f].FragmentLength;
                if (piece > rx->DataLength - replyLength)
                    piece = rx->DataLength - replyLength;
                MoveBytes(reply + replyLength, rx->FragmentTable[f].FragmentBuffer, piece);
                replyLength += piece;
            }
        }
        // Comes after the copy, since the fragments must not be read once handed back, and before
        // the checks, so that a rejected reply is returned too.
        RecycleUdpReceive(transport);
        NET_LOG("RxData size = %d\n", replyLength);
        LogBytes("RxData = ", reply, replyLength);
        result = 1;  // a reply came
        if (!fromServer) {
            NET_LOG("DNS reply not from the server queried\n");
            continue;
        }
        // The length test comes first because an empty reply leaves the buffer unset. The second
        // byte of the number is compared in DNS_CheckResponse.
        if (replyLength < 1 || reply[0] != query[0]) {
            NET_LOG("Transaction ID wrong!\n");
            continue;
        }
        if (DNS_CheckResponse(query, replyLength, questionLength, reply, &gUpdateClientAddresses.UpdateServerAddress) == 0)
            return EFI_SUCCESS;
    }
    return result;
}

}  // namespace

VOID GetRandomBytes(VOID* buffer, UINTN length) {
    EFI_RNG_PROTOCOL* rng = nullptr;
    if (!IsError(gBS->LocateProtocol(&kRngProtocolGuid, nullptr, reinterpret_cast<VOID**>(&rng))) && rng &&
        !IsError(rng->GetRNG(rng, nullptr, length, static_cast<UINT8*>(buffer))))
        return;
    NET_LOG("DNS: no random number generator, the clock stands in\n");
    auto* bytes = static_cast<UINT8*>(buffer);
    // Each round makes four bytes and the last may use fewer: a length of 6 is filled as 4 and 2.
    // The term with `i` gives every round a different constant even if the clock has not moved.
    for (UINTN i = 0; i < length; i += 4) {
        // The cycle counter's low bits change between calls, the clock's seconds do not.
        const UINT64 cycles = ReadCycleCounter();
        UINT32 value = GetTimeRandom() ^ UINT32(cycles) ^ UINT32(cycles >> 29) ^ UINT32(i * 0x9E3779B9u);
        for (UINTN j = 0; j < 4 && i + j < length; j++)
            bytes[i + j] = UINT8(value >> (8 * j));
    }
}

// Packs hour, day, minute and second into one byte each, then mixes in year and nanoseconds. Day 5
// at 10:20:30 gives 0xF505141E before that mixing, 0xF5 being the inverted 10.
UINT32 GetTimeRandom() {
    EFI_TIME time{};
    (void)gRT->GetTime(&time, nullptr);  // a failing clock gives the zero time's number
    UINT32 value = UINT32(UINT8(~time.Hour)) << 24 | UINT32(time.Day) << 16 | UINT32(time.Minute) << 8 | time.Second;
    value ^= UINT32(time.Year) << 7;
    value ^= time.Nanosecond;
    return value;
}

EFI_STATUS BuildDnsQuery(const CHAR8* name, UINT16 id, UINT8 query[kDnsQueryCapacity], UINTN* outLength,
                         UINTN* outQuestionLength) {
    if (!name || !*name)
        return EFI_INVALID_PARAMETER;
    // The number goes out high byte first. Then come the flags, asking for recursion, and the
    // counts: one question and no other records.
    const UINT8 header[kDnsHeaderSize] = {UINT8(id >> 8), UINT8(id), 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    MoveBytes(query, header, sizeof(header));
    UINTN at = kDnsHeaderSize;
    const CHAR8* label = name;
    for (;;) {
        // An empty label is refused below, which rules out "a..b", a leading dot and also a
        // closing dot as in "example.com.".
        UINTN labelLength = 0;
        while (label[labelLength] && label[labelLength] != '.')
            labelLength++;
        // Room for this label and for the root byte, type and class after it.
        if (labelLength == 0 || labelLength > kDnsMaxLabelLength || at + 1 + labelLength + 5 > kDnsQueryCapacity)
            return EFI_INVALID_PARAMETER;
        query[at++] = UINT8(labelLength);
        MoveBytes(query + at, label, labelLength);
        at += labelLength;
        if (!label[labelLength])
            break;
        label += labelLength + 1;
    }
    *outQuestionLength = at - kDnsHeaderSize;
    const UINT8 tail[5] = {0, 0x00, 0x01, 0x00, 0x01};
    MoveBytes(query + at, tail, sizeof(tail));
    *outLength = at + sizeof(tail);
    return EFI_SUCCESS;
}

// Returns 0 when an address was found and 1 for any refusal, so it reads the opposite way to a
// bool. outAddress may be null and is written only on success.
UINTN DNS_CheckResponse(const UINT8* query, UINTN length, UINTN questionLength, const UINT8* reply,
                        EFI_IPv4_ADDRESS* outAddress) {
    if (!query || !reply || length < kDnsHeaderSize) {
        NET_LOG("no IP answer!\n");
        return 1;
    }
    if (reply[0] != query[0] || reply[1] != query[1]) {
        NET_LOG("Transaction ID wrong!\n");
        return 1;
    }
    // A response (not our own query echoed), opcode QUERY, not truncated, recursion
    // available.
    if (!(reply[2] & 0x80) || (reply[2] & 0x78) || (reply[2] & 0x02) || !(reply[3] & 0x80)) {
        NET_LOG("Query error: not standard query!\n");
        return 1;
    }
    if (reply[3] & 0x0F) {
        NET_LOG("Query error: response code %d!\n", reply[3] & 0x0F);
        return 1;
    }
    if (reply[4] != query[4] || reply[5] != query[5]) {
        NET_LOG("question count wrong!\n");
        return 1;
    }
    const UINTN answerCount = ReadBig16(reply + 6);
    // The question: our name exactly, its root byte, type A, class IN.
    UINT8 target[kMaxNameSize];
    UINTN targetSize = 0;
    // The size tests come first and keep the comparison inside the reply. The five extra bytes are
    // root, type and class; comparing one byte past the question length includes the root. Letters
    // must come back in the case they were sent.
    if (questionLength > kMaxNameSize || kDnsHeaderSize + questionLength + 5 > length ||
        CompareBytes(reply + kDnsHeaderSize, query + kDnsHeaderSize, questionLength + 1) != 0) {
        NET_LOG("question query wrong!\n");
        return 1;
    }
    UINTN at = kDnsHeaderSize + questionLength + 1;
    if (ReadBig16(reply + at) != kTypeA || ReadBig16(reply + at + 2) != kClassIn) {
        NET_LOG("Not Type A,Class IN!\n");
        return 1;
    }
    at += 4;
    // Runs over the length bytes too, which is harmless: a label length of at most 63 lies below
    // 'A' (65) and stays unchanged.
    for (UINTN i = 0; i < questionLength; i++)
        target[i] = UINT8(LowerAscii(query[kDnsHeaderSize + i]));
    targetSize = questionLength;
    // The answers: an A record of the name asked, or of the name a CNAME before it names.
    for (UINTN i = 0; i < answerCount; i++) {
        UINT8 owner[kMaxNameSize];
        UINTN ownerSize = 0, next = 0;
        // The ten bytes after the owner name are type (2), class (2), time to live (4) and data
        // length (2). A record that is cut short ends the search.
        if (!ReadName(reply, length, at, owner, &ownerSize, &next) || next + 10 > length)
            break;
        const UINT16 type = ReadBig16(reply + next);
        const UINT16 recordClass = ReadBig16(reply + next + 2);
        const UINTN dataLength = ReadBig16(reply + next + 8);
        const UINTN data = next + 10;
        NET_LOG("AnswerLen = %d\n", dataLength);
        if (data + dataLength > length)
            break;
        if (recordClass == kClassIn && SameName(owner, ownerSize, target, targetSize)) {
            if (type == kTypeA) {
                if (dataLength != 4) {
                    NET_LOG("DNS: A record of %d bytes!\n", dataLength);
                    return 1;
                }
                if (outAddress)
                    MoveBytes(outAddress->Addr, reply + data, 4);
                NET_LOG("RemoteIP = %d.%d.%d.%d\n", reply[data], reply[data + 1], reply[data + 2], reply[data + 3]);
                return 0;
            }
            // The alias becomes the name to look for. If a.example has a CNAME to b.example, a
            // later A record of b.example is accepted. The records are read once in order, so an A
            // record standing before its CNAME is not matched.
            if (type == kTypeCname) {
                UINTN alias = 0;
                if (!ReadName(reply, data + dataLength, data, target, &targetSize, &alias))
                    break;
            }
        }
        // Reached for records of other types or names as well, which are skipped by their stated
        // length.
        at = data + dataLength;
    }
    NET_LOG("no IP answer!\n");
    return 1;
}

// The address is not handed back but stored in gUpdateClientAddresses.UpdateServerAddress, where
// the next successful lookup replaces it.
EFI_STATUS EFIAPI DNS_GetIPbyName(KAVO_DNS_PROTOCOL*, DNS_SESSION* Session, const CHAR8* Name) {
    return LookUp(Session, Name, "DNS_GetIPbyName TransactionID = %X\n");
}

EFI_STATUS EFIAPI DNS_GetIdxIPbyName(KAVO_DNS_PROTOCOL*, DNS_SESSION* Session) {
    return LookUp(Session, UPDATE_CLIENT_INDEX_HOST_NAME, "DNS_GetIdxIPbyName TransactionID = %X\n");
}
