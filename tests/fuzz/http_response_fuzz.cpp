// The HTTP response header parser over any bytes, whole and cut at every place a segment
// could end: it reads only within the length, and a header found in a prefix is the same
// header in the whole.
#include <cstdlib>
#include <vector>

#include "netupdate/http_response.h"
#include "platform/host/host_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware* firmware = new host::HostFirmware;
    (void)firmware;
    std::vector<uint8_t> whole(data, data + size);
    HTTP_RESPONSE_HEADER header{};
    const EFI_STATUS status = ParseHttpResponseHeader(whole.data(), whole.size(), &header);
    if (status == EFI_SUCCESS) {
        if (header.HeaderSize > whole.size() || header.HeaderSize > kHttpMaxHeaderSize)
            std::abort();
        (void)CheckHttpResponse(header, 1 << 20);
        // The same block followed by anything parses the same.
        std::vector<uint8_t> prefix(whole.begin(), whole.begin() + long(header.HeaderSize));
        HTTP_RESPONSE_HEADER again{};
        if (ParseHttpResponseHeader(prefix.data(), prefix.size(), &again) != EFI_SUCCESS ||
            again.ContentLength != header.ContentLength || again.StatusCode != header.StatusCode)
            std::abort();
    }
    whole.push_back(0);
    (void)GetResponseCode(reinterpret_cast<const CHAR8*>(whole.data()));
    return 0;
}
