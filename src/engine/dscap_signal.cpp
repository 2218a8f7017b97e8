// The input signal: format and audio rate reads, the board's property set, the
// capture format and the crossbar routing.
#include "src/engine/dscap.h"

#include <cstring>

#include "interfaces/board.h"
#include "src/engine/format_table.h"

namespace kestrel {

using namespace kestrel_board;

// The one buffer serves as instance data and as result. It is zeroed first, so a short answer from
// the driver leaves zeros and not old contents. pData must not be null and must hold cbData bytes.
HRESULT CDSCap::GetBoardProperty(DWORD dwId, void* pData, DWORD cbData) {
    if (!pBoardProps) return E_POINTER;
    std::memset(pData, 0, cbData);
    DWORD returned = 0;
    return pBoardProps->Get(kBoardPropertySet, dwId, pData, cbData, pData, cbData, &returned);
}

HRESULT CDSCap::SetBoardProperty(DWORD dwId, LONG lValue) {
    if (!pBoardProps) return E_POINTER;
    LONG buffer = lValue;
    return pBoardProps->Set(kBoardPropertySet, dwId, &buffer, sizeof(buffer), &buffer,
                            sizeof(buffer));
}

// Gives 0 without a decoder or a horizontal lock, and kFormatNone when the line count cannot be
// read. Otherwise the reported count is looked up as a format code.
int CDSCap::ReadInputFormat() {
    if (!pVidDecoder) return 0;
    long locked = 0;
    if (FAILED(pVidDecoder->get_HorizontalLocked(&locked)) || !locked) return 0;
    long lines = 0;
    if (FAILED(pVidDecoder->get_NumberOfLines(&lines))) return kFormatNone;
    return FormatIndexFromCode(lines);
}

// A failed read also gives 0, so the two cannot be told apart by the caller.
int CDSCap::ReadAudioRate() {
    LONG value = 0;
    if (FAILED(GetBoardProperty(kPropAudioRate, &value, sizeof(value)))) return 0;
    return static_cast<int>(value);
}

bool CDSCap::ReadExtControl(LONG* pValue) {
    LONG value = 0;
    if (!pValue || FAILED(GetBoardProperty(kPropTrigger, &value, sizeof(value)))) return false;
    *pValue = value;
    return true;
}

bool CDSCap::ReadBoardId(LONG* pValue) {
    LONG value = 0;
    if (!pValue || FAILED(GetBoardProperty(kPropBoardId, &value, sizeof(value)))) return false;
    *pValue = value;
    return true;
}

// Sets the handshake property, gives the board half a second, reads the value and clears the
// handshake again. The calling thread is blocked meanwhile. The result is true even if the read
// fails, in which case the value is 0.
bool CDSCap::ReadBoardId2(LONG* pValue) {
    SetBoardProperty(kPropIdHandshake, 1);
    Sleep(500);
    LONG value = 0;
    GetBoardProperty(kPropBoardId2, &value, sizeof(value));
    if (pValue) *pValue = value;
    SetBoardProperty(kPropIdHandshake, 0);
    return true;
}

namespace {

// GetFormat gives the caller ownership of the media type. The format block and pUnk must be
// released before the structure that points to them.
void FreeMediaType(AM_MEDIA_TYPE* mt) {
    if (!mt) return;
    if (mt->cbFormat) CoTaskMemFree(mt->pbFormat);
    if (mt->pUnk) mt->pUnk->Release();
    CoTaskMemFree(mt);
}

// Checks type, size and pointer before the cast, so other format blocks give null. The result
// points into mt and must not be used after FreeMediaType.
VIDEOINFOHEADER* VideoInfoOf(AM_MEDIA_TYPE* mt) {
    if (!mt || mt->formattype != FORMAT_VideoInfo || mt->cbFormat < sizeof(VIDEOINFOHEADER) ||
        !mt->pbFormat)
        return nullptr;
    return reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
}

} // namespace

bool CDSCap::SetCaptureFormat(IAMStreamConfig* pConfig, int iWidth, int iHeight) {
    if (!pConfig) return false;
    AM_MEDIA_TYPE* mt = nullptr;
    if (FAILED(pConfig->GetFormat(&mt)) || !mt) return false;
    bool ok = false;
    if (VIDEOINFOHEADER* vih = VideoInfoOf(mt)) {
        SetRect(&vih->rcSource, 0, 0, iWidth, iHeight);
        SetRect(&vih->rcTarget, 0, 0, iWidth, iHeight);
        vih->bmiHeader.biWidth = iWidth;
        vih->bmiHeader.biHeight = iHeight;
        vih->bmiHeader.biBitCount = 16;
        vih->bmiHeader.biCompression = 0x32595559;  // 'YUY2'
        // The size of one uncompressed frame at 16 bits per pixel: 1920 by 1080 gives 4,147,200
        // bytes.
        vih->bmiHeader.biSizeImage = static_cast<DWORD>(iWidth * iHeight * 16 / 8);
        ok = SUCCEEDED(pConfig->SetFormat(mt));
    }
    FreeMediaType(mt);
    return ok;
}

bool CDSCap::SetFrameRate(IAMStreamConfig* pConfig, double dFps) {
    if (!pConfig || dFps <= 0) return false;
    AM_MEDIA_TYPE* mt = nullptr;
    if (FAILED(pConfig->GetFormat(&mt)) || !mt) return false;
    bool ok = false;
    if (VIDEOINFOHEADER* vih = VideoInfoOf(mt)) {
        // Converts the rate to a frame time in 100 ns units, with the fraction cut off: 25 gives
        // 400,000 and 30 gives 333,333. Rates of 0 or less were refused above, which also rules
        // out a division by zero.
        vih->AvgTimePerFrame = static_cast<REFERENCE_TIME>(10000000.0 / dFps);
        ok = SUCCEEDED(pConfig->SetFormat(mt));
    }
    FreeMediaType(mt);
    return ok;
}

bool CDSCap::SetAudioBit(int iAudOutputBit) {
    // The value is inverted for the board: 0 is sent as 1, and anything else as 0.
    return SUCCEEDED(SetBoardProperty(kPropAudioWidth, iAudOutputBit == 0 ? 1 : 0));
}

// Only 1 selects the second input pair; other values select the first. False after the lock means
// that a decoder output was not found, and by then iInputSel already holds the new choice.
bool CDSCap::SelectInput(int iInput) {
    if (!pXbarFilter) return false;
    ComPtr<IAMCrossbar> xbar;
    if (FAILED(pXbarFilter.As(&xbar))) return false;
    const long video_in = iInput == 1 ? kXbarVideoIn1 : kXbarVideoIn0;
    const long audio_in = iInput == 1 ? kXbarAudioIn1 : kXbarAudioIn0;
    {
        // The lock covers only the shared selection and is released before the slower crossbar and
        // graph calls.
        CCritSecLock lock(csInput);
        iInputSel = iInput == 1 ? 1 : 0;
    }
    long video_out = -1, audio_out = -1;
    if (!FindCrossbarPin(pXbarFilter.Get(), kPhysVideoDecoder, kPinOutput, &video_out, 0))
        return false;
    xbar->Route(video_out, video_in);
    if (!FindCrossbarPin(pXbarFilter.Get(), kPhysAudioDecoder, kPinOutput, &audio_out, 0))
        return false;
    xbar->Route(audio_out, audio_in);
    // A running graph is stopped and started again after the switch. One that is paused or stopped
    // stays as it is.
    if (pMediaControl) {
        OAFilterState fs = State_Stopped;
        if (SUCCEEDED(pMediaControl->GetState(5000, &fs)) && fs == State_Running) {
            pMediaControl->Stop();
            pMediaControl->Run();
        }
    }
    return true;
}

} // namespace kestrel
