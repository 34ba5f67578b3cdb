// decode-picture IN OUT.ppm
//
// Decodes a BMP or baseline JPEG file with the decoders the POST screen uses and writes
// the pixels as a binary PPM, so a board maker can see a logo exactly as the firmware
// will before building it in. Exits 0 on success; a refused file prints the decoder's
// status and exits 1.
//
// A JPEG is decoded a band of rows at a time from the mapped file, and the pages of the
// file already read are given back as the decode goes, so a 4K logo needs a band of
// pixels and a few pages of the file rather than both whole.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/gfx/bmp_decoder.h"
#include "platform/gfx/jpeg_decoder.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

namespace {

const char* StatusName(EFI_STATUS status) {
    if (status == EFI_UNSUPPORTED)
        return "EFI_UNSUPPORTED";
    if (status == EFI_INVALID_PARAMETER)
        return "EFI_INVALID_PARAMETER";
    if (status == EFI_OUT_OF_RESOURCES)
        return "EFI_OUT_OF_RESOURCES";
    if (status == EFI_BUFFER_TOO_SMALL)
        return "EFI_BUFFER_TOO_SMALL";
    return "error";
}

int ReportRefusal(const char* path, EFI_STATUS status) {
    std::fprintf(stderr, "decode-picture: %s: %s (0x%llx)\n", path, StatusName(status),
                 static_cast<unsigned long long>(status));
    return 1;
}

bool WriteHeader(std::FILE* out, UINTN width, UINTN height) {
    return std::fprintf(out, "P6\n%llu %llu\n255\n", static_cast<unsigned long long>(width),
                        static_cast<unsigned long long>(height)) > 0;
}

// Blue, green, red, reserved pixels to the PPM's red, green, blue; row must hold 3 × count.
bool WritePixels(std::FILE* out, const UINT32* source, UINTN count, UINT8* row) {
    for (UINTN x = 0; x < count; x++) {
        row[3 * x] = UINT8(source[x] >> 16);
        row[3 * x + 1] = UINT8(source[x] >> 8);
        row[3 * x + 2] = UINT8(source[x]);
    }
    return std::fwrite(row, 1, count * 3, out) == count * 3;
}

struct BandWriter {
    std::FILE* out;
    UINTN width;
    std::vector<UINT8> row;
    UINT8* mapped;
    UINTN released;  // bytes of the mapped file already given back
    bool written;
};

BOOLEAN WriteBand(VOID* context, UINTN, UINTN rows, const UINT32* pixels, UINTN pictureBytesRead) {
    auto* writer = static_cast<BandWriter*>(context);
    for (UINTN y = 0; writer->written && y < rows; y++)
        writer->written = WritePixels(writer->out, pixels + y * writer->width, writer->width, writer->row.data());
    // Read-only private pages: dropping them only means a page read again comes from the file.
    const UINTN page = UINTN(sysconf(_SC_PAGESIZE));
    const UINTN done = pictureBytesRead / page * page;
    if (done > writer->released) {
        (void)madvise(writer->mapped + writer->released, done - writer->released, MADV_DONTNEED);  // a hint only
        writer->released = done;
    }
    return writer->written ? TRUE : FALSE;
}

// 0 written, 1 refused, 2 the files could not be read or written.
int DecodeJpegFile(const char* inPath, const char* outPath) {
    const int file = open(inPath, O_RDONLY);
    struct stat info = {};
    if (file < 0 || fstat(file, &info) != 0 || info.st_size <= 0) {
        if (file >= 0)
            close(file);
        std::fprintf(stderr, "decode-picture: cannot read %s\n", inPath);
        return 2;
    }
    const UINTN size = UINTN(info.st_size);
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
    close(file);
    if (mapping == MAP_FAILED) {
        std::fprintf(stderr, "decode-picture: cannot read %s\n", inPath);
        return 2;
    }
    (void)madvise(mapping, size, MADV_SEQUENTIAL);  // a hint only
    UINTN bandSize = 0, height = 0, width = 0;
    EFI_STATUS status = GetJpegBandSize(mapping, size, &bandSize, &height, &width);
    if (IsError(status)) {
        munmap(mapping, size);
        return ReportRefusal(inPath, status);
    }
    BandWriter writer = {std::fopen(outPath, "wb"), width, std::vector<UINT8>(width * 3),
                         static_cast<UINT8*>(mapping), 0, false};
    writer.written = writer.out != nullptr && WriteHeader(writer.out, width, height);
    auto* band = static_cast<UINT32*>(std::malloc(bandSize));
    status = band == nullptr ? EFI_OUT_OF_RESOURCES
                             : DecodeJpegInBands(mapping, size, band, bandSize, WriteBand, &writer);
    std::free(band);
    munmap(mapping, size);
    if (writer.out != nullptr && std::fclose(writer.out) != 0)
        writer.written = false;
    if (IsError(status))
        return ReportRefusal(inPath, status);
    if (!writer.written) {
        std::fprintf(stderr, "decode-picture: cannot write %s\n", outPath);
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: decode-picture IN OUT.ppm\n");
        return 2;
    }
    {
        // A JPEG goes band by band; anything else is read whole.
        UINT8 signature[2] = {};
        std::FILE* probe = std::fopen(argv[1], "rb");
        const bool jpeg = probe != nullptr && std::fread(signature, 1, 2, probe) == 2 && signature[0] == 0xFF &&
                          signature[1] == 0xD8;
        if (probe != nullptr)
            std::fclose(probe);
        if (jpeg)
            return DecodeJpegFile(argv[1], argv[2]);
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    std::vector<UINT8> picture(in ? size_t(in.tellg()) : 0);
    if (!in || !in.seekg(0) || !in.read(reinterpret_cast<char*>(picture.data()), std::streamsize(picture.size()))) {
        std::fprintf(stderr, "decode-picture: cannot read %s\n", argv[1]);
        return 2;
    }

    host::HostFirmware firmware;
    UINT32* pixels = nullptr;
    UINTN pixelsSize = 0, height = 0, width = 0;
    EFI_STATUS status = EFI_UNSUPPORTED;
    // The POST screen picks the decoder by the same signatures (a JPEG went band by band).
    if (picture.size() >= 2 && picture[0] == 'B' && picture[1] == 'M')
        status = DecodeBmp(picture.data(), picture.size(), &pixels, &pixelsSize, &height, &width);
    if (IsError(status))
        return ReportRefusal(argv[1], status);

    // Row by row: beside the decoded picture the tool holds one row of output.
    std::FILE* out = std::fopen(argv[2], "wb");
    bool written = out != nullptr && WriteHeader(out, width, height);
    std::vector<UINT8> row(width * 3);
    for (UINTN y = 0; written && y < height; y++)
        written = WritePixels(out, pixels + y * width, width, row.data());
    FreeBuffer(pixels);
    if (out != nullptr && std::fclose(out) != 0)
        written = false;
    if (!written) {
        std::fprintf(stderr, "decode-picture: cannot write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
