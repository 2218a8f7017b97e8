// Snapshots: a frame grabbed from the board's VidProc filter, converted to a
// 24-bit bottom-up BMP, or the image the video renderer currently shows.
#include "src/engine/dscap.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "interfaces/board.h"
#include "src/engine/bmp_file.h"
#include "src/engine/yuv_convert.h"

namespace kestrel {

using namespace kestrel_board;

namespace {

// Both headers and the pixels into a new file (an older file of that name is
// replaced: opening it in place would keep the tail of a longer one). A partly
// written file is deleted.
bool WriteBmp(const std::array<uint8_t, kBmpHeaderSize>& headers, const BYTE* pPixels, DWORD nBytes,
              const wchar_t* strPath, DWORD dwAccess, DWORD dwShare) {
    // Both callers pass a share mode without FILE_SHARE_DELETE, so the handle has to be closed
    // before DeleteFileW can remove the file.
    HANDLE h = CreateFileW(strPath, dwAccess, dwShare, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // The headers go out as 14 bytes of file header and 40 of info header. The && chain skips the
    // later writes once one has failed, and a count shorter than asked for is a failure too.
    bool ok = WriteFile(h, headers.data(), 14, &written, nullptr) && written == 14;
    ok = ok && WriteFile(h, headers.data() + 14, 40, &written, nullptr) && written == 40;
    ok = ok && WriteFile(h, pPixels, nBytes, &written, nullptr) && written == nBytes;
    CloseHandle(h);
    if (!ok) DeleteFileW(strPath);
    return ok;
}

bool SnapshotState(int state) {
    return state == kStatePreview || state == kStateRecording || state == kStatePlayback;
}

// Format code of the first input pin's connection: 1 YUY2, 2 UYVY, else 0.
int InputFormatCode(IBaseFilter* pFilter) {
    ComPtr<IEnumPins> pins;
    if (FAILED(pFilter->EnumPins(&pins))) return 0;
    ComPtr<IPin> pin;
    // The first input pin decides the result: if it is not connected, ConnectionMediaType fails
    // and the answer is 0, without trying later input pins.
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_INPUT) continue;
        AM_MEDIA_TYPE mt{};
        if (FAILED(pin->ConnectionMediaType(&mt))) return 0;
        int code = 0;
        if (IsEqualGUID(mt.subtype, MEDIASUBTYPE_YUY2)) code = kYuvYuy2;
        else if (IsEqualGUID(mt.subtype, MEDIASUBTYPE_UYVY)) code = kYuvUyvy;
        // ConnectionMediaType fills in a format block and possibly an interface reference that now
        // belong to this function. Both are given back before the return, whatever the subtype
        // was.
        if (mt.cbFormat) CoTaskMemFree(mt.pbFormat);
        if (mt.pUnk) mt.pUnk->Release();
        return code;
    }
    return 0;
}

// The renderers hand out images from the COM task allocator, so the smart pointer has to release
// them with CoTaskMemFree and not with delete.
struct CoTaskMemDeleter {
    void operator()(void* p) const { CoTaskMemFree(p); }
};
using CoTaskBuffer = std::unique_ptr<BYTE, CoTaskMemDeleter>;

} // namespace

bool CDSCap::ConvertYuvToBgr(int iFormat, const BYTE* pSrc, BYTE* pDst, int iWidth, int iHeight) {
    // The full qualification picks the free function. The bare name would find this member first
    // and call itself for ever.
    return ::kestrel::ConvertYuvToBgr(iFormat, pSrc, pDst, iWidth, iHeight);
}

bool CDSCap::WriteBmpFile(const BYTE* pPixels, DWORD nBytes, int iWidth, int iHeight, const wchar_t* strPath) {
    // Null pixels are accepted only together with a length of 0.
    if (!strPath || (!pPixels && nBytes)) return false;
    return WriteBmp(MakeBmpHeaders(iWidth, iHeight, 24, nBytes), pPixels, nBytes, strPath,
                    GENERIC_READ | GENERIC_WRITE, 0);
}

// Lends a buffer to the filter, polls until a frame has landed in it, converts that frame to
// 24-bit and writes it. The state, the input format and the frame size are checked before the grab
// is armed, so a refusal there leaves the filter untouched.
bool CDSCap::SnapshotFromDevice(const wchar_t* strPath) {
    if (!strPath || !*strPath || !SnapshotState(GetState()) || !pVidProcFilter) return false;
    ComPtr<IVidProcControl> grab;
    if (FAILED(QueryIid(pVidProcFilter.Get(), kVidProcControlIid, grab))) return false;
    const int format = InputFormatCode(pVidProcFilter.Get());
    if (format == kYuvNone) return false;
    LONG w = 0, h = 0, bpp = 0, reserved = 0;
    if (FAILED(grab->GetGrabFormat(&w, &h, &bpp, &reserved)) || w <= 0 || h <= 0 || bpp <= 0) return false;
    // Whole bytes per pixel: 720 x 576 at 16 bits gives 829440 bytes. A depth of 12 bits rounds
    // down to 1 byte and is refused by the next check.
    const size_t frameBytes = static_cast<size_t>(w) * h * (bpp / 8);
    // The conversion reads two bytes a pixel.
    if (frameBytes < static_cast<size_t>(w) * h * 2) return false;
    std::unique_ptr<BYTE[]> frame(new (std::nothrow) BYTE[frameBytes]);
    if (!frame) return false;
    if (FAILED(grab->ArmGrab(frame.get(), 1))) return false;
    bool filled = false;
    // Ten polls with 10 ms after each one that finds nothing: the wait ends after roughly 100 ms.
    // A failing poll ends it at once and counts as no frame.
    for (int i = 0; i < 10; ++i) {
        LONG count = 0;
        if (FAILED(grab->PollGrab(&count))) break;
        if (count > 0) {
            filled = true;
            break;
        }
        Sleep(10);
    }
    if (!filled) {
        // Takes the buffer back from the filter before the return frees it, as a frame arriving
        // later would otherwise be written to released memory.
        grab->ArmGrab(nullptr, 0);
        return false;
    }
    // Two source bytes become three: 829440 bytes of 16-bit YUV give 1244160 bytes of BGR.
    const size_t outBytes = frameBytes / 2 * 3;
    std::unique_ptr<BYTE[]> out(new (std::nothrow) BYTE[outBytes]);
    if (!out) return false;
    // The file is opened after the conversion has succeeded, so a failed conversion does not
    // replace an existing picture.
    return ConvertYuvToBgr(format, frame.get(), out.get(), w, h) &&
           WriteBmpFile(out.get(), static_cast<DWORD>(outBytes), w, h, strPath);
}

bool CDSCap::SnapshotFromRenderer(const wchar_t* strPath) {
    const int state = GetState();
    if (!strPath || !*strPath || !SnapshotState(state)) return false;
    CoTaskBuffer image;
    size_t imageBytes = 0;  // 0: the renderer did not say
    BITMAPINFOHEADER evrHeader{};
    bool headerApart = false;
    switch (iRndrKind) {
    case 1: {
        // Playback runs in a graph of its own, so the image has to be asked of that one.
        IGraphBuilder* g = state == kStatePlayback ? pPlayGraph.Get() : pGraph.Get();
        ComPtr<IBasicVideo> basic;
        if (FAILED(QueryIid(g, IID_IBasicVideo, basic))) return false;
        long size = 0;
        // With a null buffer the call reports just the size it needs. A size too small for the
        // header is treated like a failure.
        if (FAILED(basic->GetCurrentImage(&size, nullptr)) || size < static_cast<long>(sizeof(BITMAPINFOHEADER))) {
            // A renderer that does not tell the size gets room for the largest
            // image of its video size: header, colour masks and 32-bit pixels.
            long w = 0, h = 0;
            // The limit keeps the 32-bit long below from overflowing: 16384 x 16384 x 4 is
            // 1073741824, and the 52 bytes of header and masks still fit.
            if (FAILED(basic->GetVideoSize(&w, &h)) || w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
            size = static_cast<long>(sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD)) + w * h * 4;
        }
        image.reset(static_cast<BYTE*>(CoTaskMemAlloc(size)));
        if (!image) return false;
        if (FAILED(basic->GetCurrentImage(&size, reinterpret_cast<long*>(image.get())))) return false;
        imageBytes = static_cast<size_t>(size);
        break;
    }
    case 2: {
        BYTE* dib = nullptr;
        if (!pVmr7Control || FAILED(pVmr7Control->GetCurrentImage(&dib)) || !dib) return false;
        // The DIB now belongs to image, which frees it on each return path. This call gives no
        // length, so imageBytes stays 0 and the size is worked out from the header.
        image.reset(dib);
        break;
    }
    case 3: {
        BYTE* dib = nullptr;
        if (!pVmr9Control || FAILED(pVmr9Control->GetCurrentImage(&dib)) || !dib) return false;
        image.reset(dib);
        break;
    }
    case 4: {
        BYTE* dib = nullptr;
        DWORD size = 0;
        LONGLONG stamp = 0;
        // The EVR expects biSize to be filled in by the caller before it writes the rest of the
        // header.
        evrHeader.biSize = sizeof(BITMAPINFOHEADER);
        if (!pEvrDisplay || FAILED(pEvrDisplay->GetCurrentImage(&evrHeader, &dib, &size, &stamp)) || !dib)
            return false;
        image.reset(dib);
        imageBytes = size;
        headerApart = true;
        break;
    }
    default: return false;
    }

    const BITMAPINFOHEADER& bih =
        headerApart ? evrHeader : *reinterpret_cast<const BITMAPINFOHEADER*>(image.get());
    // A negative height marks a top-down image and is allowed. Depths below 8 would make the bytes
    // per pixel 0 in the division below.
    if (bih.biWidth <= 0 || bih.biHeight == 0 || bih.biBitCount < 8) return false;
    const size_t pixelBytes =
        static_cast<size_t>(bih.biWidth) * static_cast<size_t>(std::abs(bih.biHeight)) * (bih.biBitCount / 8);
    // The pixels follow a 40-byte header; a renderer that returns the header
    // apart (the EVR) may hand over the bare pixels instead.
    size_t offset = sizeof(BITMAPINFOHEADER);
    if (imageBytes) {
        // For 1920 x 1080 at 32 bits the pixels take 8294400 bytes. If the EVR reports exactly
        // that, it is less than the 8294440 needed with a header, so the pixels start at offset 0.
        if (headerApart && imageBytes < offset + pixelBytes) offset = 0;
        if (imageBytes < offset + pixelBytes) return false;
    }
    // The BMP size field and WriteFile both take 32 bits, so headers and pixels together must fit
    // in a DWORD.
    if (pixelBytes > 0xFFFFFFFFu - kBmpHeaderSize) return false;
    return WriteBmp(MakeBmpHeaders(bih.biWidth, bih.biHeight, bih.biBitCount, static_cast<DWORD>(pixelBytes)),
                    image.get() + offset, static_cast<DWORD>(pixelBytes), strPath, GENERIC_WRITE,
                    FILE_SHARE_READ);
}

} // namespace kestrel
