// The control interfaces of the windowless renderers: configuration, placement, repaint,
// the current image and the quality figures.
#include <mferror.h>

#include <cstring>

#include "platform_ids.h"
#include "video_renderer.h"

namespace kplat {

// --- IVMRFilterConfig / IVMRFilterConfig9 ---

STDMETHODIMP VideoRenderer::SetNumberOfStreams(DWORD count) {
  // One input is all this renderer mixes.
  if (count != 1) return E_INVALIDARG;
  // The argument test needs no lock; frameLock_ is taken only around the shared member.
  dsk::AutoLock lock(frameLock_);
  streams_ = count;
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetNumberOfStreams(DWORD* count) {
  if (!count) return E_POINTER;
  dsk::AutoLock lock(frameLock_);
  *count = streams_;
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetRenderingPrefs(DWORD prefs) {
  dsk::AutoLock lock(frameLock_);
  prefs_ = prefs;
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetRenderingPrefs(DWORD* prefs) {
  if (!prefs) return E_POINTER;
  dsk::AutoLock lock(frameLock_);
  *prefs = prefs_;
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetRenderingMode(DWORD mode) {
  // Windowless is what we draw; windowed mode is accepted as the initial state only.
  const DWORD windowless = kind_ == RendererKind::kVmr9 ? static_cast<DWORD>(VMR9Mode_Windowless)
                                                              : static_cast<DWORD>(VMRMode_Windowless);
  const DWORD windowed = kind_ == RendererKind::kVmr9 ? static_cast<DWORD>(VMR9Mode_Windowed)
                                                            : static_cast<DWORD>(VMRMode_Windowed);
  // Any other mode, renderless included, is refused and leaves renderingMode_ as it was.
  if (mode != windowless && mode != windowed) return E_NOTIMPL;
  dsk::AutoLock lock(frameLock_);
  renderingMode_ = mode;
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetRenderingMode(DWORD* mode) {
  if (!mode) return E_POINTER;
  dsk::AutoLock lock(frameLock_);
  *mode = renderingMode_;
  return S_OK;
}

// --- IVMRWindowlessControl / IVMRWindowlessControl9 ---

STDMETHODIMP VideoRenderer::GetNativeVideoSize(LONG* width, LONG* height, LONG* arWidth, LONG* arHeight) {
  // Each pointer is optional, but at least one must be given. The aspect figures repeat the
  // picture size, so pixels count as square: 720 by 576 gives an aspect of 720 by 576, not 4 by 3.
  if (!width && !height && !arWidth && !arHeight) return E_POINTER;
  dsk::AutoLock lock(frameLock_);
  if (width) *width = layout_.width;
  if (height) *height = layout_.height;
  if (arWidth) *arWidth = layout_.width;
  if (arHeight) *arHeight = layout_.height;
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetMinIdealVideoSize(LONG* width, LONG* height) {
  if (!width || !height) return E_POINTER;
  *width = 1;
  *height = 1;
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetMaxIdealVideoSize(LONG* width, LONG* height) {
  // The virtual screen spans all monitors, so two 1920 by 1080 screens side by side give 3840 by
  // 1080.
  if (!width || !height) return E_POINTER;
  *width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  *height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetVideoPosition(const LPRECT source, const LPRECT dest) {
  // const LPRECT is a constant pointer to a writable RECT, which makes this a separate overload.
  // The casts choose the const RECT* version below; without them the call would come straight back
  // here.
  return SetVideoPosition(static_cast<const RECT*>(source), static_cast<const RECT*>(dest));
}

STDMETHODIMP VideoRenderer::SetVideoPosition(const RECT* source, const RECT* dest) {
  if (!source && !dest) return E_POINTER;
  // Inverted rectangles are refused, while zero width or height passes. Only the source needs a
  // non-negative origin; a destination may have negative coordinates.
  if (source && (source->left < 0 || source->top < 0 || source->right < source->left ||
                 source->bottom < source->top))
    return E_INVALIDARG;
  if (dest && (dest->right < dest->left || dest->bottom < dest->top)) return E_INVALIDARG;
  dsk::AutoLock lock(frameLock_);
  if (source) {
    source_ = *source;
    // Clip to the picture; an empty result means the whole picture.
    if (currentWidth_ > 0) {
      // With a 640 by 480 picture, {600, 400, 700, 500} is clipped to {600, 400, 640, 480}, while
      // {0, 0, 800, 600} clips to the whole picture and is stored as the empty RECT. While
      // currentWidth_ is 0 the rectangle is kept unclipped.
      RECT whole = {0, 0, currentWidth_, currentHeight_};
      if (!IntersectRect(&source_, &source_, &whole) || EqualRect(&source_, &whole)) source_ = RECT{};
    }
  }
  if (dest) {
    dest_ = *dest;
    destSet_ = true;
  }
  DrawLocked(nullptr);
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetVideoPosition(RECT* source, RECT* dest) {
  if (!source && !dest) return E_POINTER;
  dsk::AutoLock lock(frameLock_);
  // The empty source is reported as the full layout size. The destination comes from
  // DestRectLocked rather than from the raw dest_.
  if (source) *source = IsRectEmpty(&source_) ? RECT{0, 0, layout_.width, layout_.height} : source_;
  if (dest) *dest = DestRectLocked();
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetAspectRatioMode(DWORD* mode) {
  if (!mode) return E_POINTER;
  dsk::AutoLock lock(frameLock_);
  *mode = aspectMode_;
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetAspectRatioMode(DWORD mode) {
  // EVR modes are flag bits, so combinations inside the mask pass. VMR modes are plain values,
  // none (0) and letter box (1), so a range test is enough.
  if (kind_ == RendererKind::kEvr ? (mode & ~static_cast<DWORD>(MFVideoARMode_Mask)) != 0
                                  : mode > VMR_ARMODE_LETTER_BOX)
    return E_INVALIDARG;
  dsk::AutoLock lock(frameLock_);
  aspectMode_ = mode;
  DrawLocked(nullptr);
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetVideoClippingWindow(HWND hwnd) {
  // IsWindow is false for null, so a window can be replaced here but not cleared.
  if (!IsWindow(hwnd)) return E_INVALIDARG;
  dsk::AutoLock lock(frameLock_);
  window_ = hwnd;
  return S_OK;
}

STDMETHODIMP VideoRenderer::RepaintVideo(HWND hwnd, HDC hdc) {
  dsk::AutoLock lock(frameLock_);
  // Fails until SetVideoClippingWindow has stored a window. A null hwnd stands for that window;
  // any other must match it. The lock comes before this test because window_ is shared.
  if (!window_ || (hwnd && hwnd != window_)) return E_INVALIDARG;
  DrawLocked(hdc);
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetCurrentImage(BYTE** dib) {
  if (!dib) return E_POINTER;
  *dib = nullptr;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  BYTE* pixels = nullptr;
  DWORD size = 0;
  // CopyCurrentImage takes frameLock_ itself and returns a private copy, so the packing below runs
  // without the lock.
  HRESULT hr = CopyCurrentImage(&header, &pixels, &size, nullptr);
  if (FAILED(hr)) return hr;
  // A packed DIB: the header, then the pixels.
  BYTE* packed = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(header) + size));
  if (!packed) {
    CoTaskMemFree(pixels);
    return E_OUTOFMEMORY;
  }
  // For 640 by 480 the block is 40 + 1,228,800 = 1,228,840 bytes. At 32 bits with BI_RGB no colour
  // table comes between header and pixels. The caller frees the block with CoTaskMemFree.
  std::memcpy(packed, &header, sizeof(header));
  std::memcpy(packed + sizeof(header), pixels, size);
  CoTaskMemFree(pixels);
  *dib = packed;
  return S_OK;
}

// Gives the caller its own CoTaskMemAlloc block to free. The outputs are written only after the
// allocation succeeds, so a failure leaves them as they were. One lock over the whole copy keeps
// pixels, dimensions and time in step.
HRESULT VideoRenderer::CopyCurrentImage(BITMAPINFOHEADER* header, BYTE** pixels, DWORD* size, LONGLONG* time) {
  dsk::AutoLock lock(frameLock_);
  if (current_.empty()) return E_FAIL;  // nothing shown yet
  const DWORD bytes = static_cast<DWORD>(current_.size());
  BYTE* copy = static_cast<BYTE*>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, current_.data(), bytes);
  *header = BITMAPINFOHEADER{};
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = currentWidth_;
  header->biHeight = currentHeight_;  // bottom-up rows
  header->biPlanes = 1;
  header->biBitCount = 32;
  header->biCompression = BI_RGB;
  header->biSizeImage = bytes;
  *pixels = copy;
  *size = bytes;
  if (time) *time = currentTime_;
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetBorderColor(COLORREF color) {
  dsk::AutoLock lock(frameLock_);
  border_ = color;
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetBorderColor(COLORREF* color) {
  if (!color) return E_POINTER;
  dsk::AutoLock lock(frameLock_);
  *color = border_;
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetColorKey(COLORREF color) {
  dsk::AutoLock lock(frameLock_);
  colorKey_ = color;
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetColorKey(COLORREF* color) {
  if (!color) return E_POINTER;
  dsk::AutoLock lock(frameLock_);
  *color = colorKey_;
  return S_OK;
}

// --- IMFGetService / IMFVideoDisplayControl ---

STDMETHODIMP VideoRenderer::GetService(REFGUID service, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // One service and one interface are offered; on either failure *ppv is already null.
  if (service != kMrVideoRenderService) return MF_E_UNSUPPORTED_SERVICE;
  if (riid == kIidMFVideoDisplayControl)
    return dsk::GetInterface(static_cast<IMFVideoDisplayControl*>(this), ppv);
  return E_NOINTERFACE;
}

STDMETHODIMP VideoRenderer::GetNativeVideoSize(SIZE* video, SIZE* aspect) {
  if (!video && !aspect) return E_POINTER;
  dsk::AutoLock lock(frameLock_);
  if (video) *video = SIZE{layout_.width, layout_.height};
  if (aspect) *aspect = SIZE{layout_.width, layout_.height};
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetIdealVideoSize(SIZE* min, SIZE* max) {
  if (!min && !max) return E_POINTER;
  if (min) *min = SIZE{1, 1};
  if (max) *max = SIZE{GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetVideoPosition(const MFVideoNormalizedRect* source, const LPRECT dest) {
  if (!source && !dest) return E_POINTER;
  // The source is given in fractions of the picture, 0 to 1. Unlike the pixel overload, this one
  // refuses a rectangle of zero width or height.
  if (source && (source->left < 0 || source->top < 0 || source->right > 1 || source->bottom > 1 ||
                 source->left >= source->right || source->top >= source->bottom))
    return E_INVALIDARG;
  if (dest && (dest->right < dest->left || dest->bottom < dest->top)) return E_INVALIDARG;
  dsk::AutoLock lock(frameLock_);
  if (source) {
    // Fractions become pixels and are truncated: 0.25 to 0.75 of a 640 wide picture is 160 to 480.
    // {0, 0, 1, 1} gives the full size, which is stored as the empty RECT.
    const float w = static_cast<float>(layout_.width), h = static_cast<float>(layout_.height);
    source_ = RECT{static_cast<LONG>(source->left * w), static_cast<LONG>(source->top * h),
                   static_cast<LONG>(source->right * w), static_cast<LONG>(source->bottom * h)};
    RECT whole = {0, 0, layout_.width, layout_.height};
    if (EqualRect(&source_, &whole)) source_ = RECT{};
  }
  if (dest) {
    dest_ = *dest;
    destSet_ = true;
  }
  DrawLocked(nullptr);
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetVideoPosition(MFVideoNormalizedRect* source, LPRECT dest) {
  if (!source || !dest) return E_POINTER;
  dsk::AutoLock lock(frameLock_);
  *source = MFVideoNormalizedRect{0, 0, 1, 1};
  // The size tests prevent a division by zero; the default of 0 to 1 then stands, as it does for
  // an empty source_. A stored 160 to 480 of 640 reads back as 0.25 to 0.75.
  if (!IsRectEmpty(&source_) && layout_.width > 0 && layout_.height > 0) {
    const float w = static_cast<float>(layout_.width), h = static_cast<float>(layout_.height);
    *source = MFVideoNormalizedRect{source_.left / w, source_.top / h, source_.right / w, source_.bottom / h};
  }
  *dest = DestRectLocked();
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetVideoWindow(HWND hwnd) { return SetVideoClippingWindow(hwnd); }

STDMETHODIMP VideoRenderer::GetVideoWindow(HWND* hwnd) {
  if (!hwnd) return E_POINTER;
  dsk::AutoLock lock(frameLock_);
  *hwnd = window_;
  return S_OK;
}

STDMETHODIMP VideoRenderer::RepaintVideo() {
  dsk::AutoLock lock(frameLock_);
  DrawLocked(nullptr);
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetCurrentImage(BITMAPINFOHEADER* header, BYTE** dib, DWORD* size, LONGLONG* time) {
  if (!header || !dib || !size) return E_POINTER;
  // The caller must set biSize beforehand; CopyCurrentImage then replaces the whole header.
  if (header->biSize != sizeof(BITMAPINFOHEADER)) return E_INVALIDARG;
  *dib = nullptr;
  *size = 0;
  return CopyCurrentImage(header, dib, size, time);
}

STDMETHODIMP VideoRenderer::GetFullscreen(BOOL* full) {
  if (!full) return E_POINTER;
  *full = FALSE;
  return S_OK;
}

// --- IQualProp ---

STDMETHODIMP VideoRenderer::get_FramesDroppedInRenderer(int* frames) {
  if (!frames) return E_POINTER;
  *frames = dropped_;
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_FramesDrawn(int* frames) {
  if (!frames) return E_POINTER;
  dsk::AutoLock lock(frameLock_);
  *frames = drawn_;
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_AvgFrameRate(int* rate) {
  if (!rate) return E_POINTER;
  dsk::AutoLock lock(frameLock_);
  *rate = 0;
  // drawTicks_ is used as a ring of 32 draw times, so at most the last 32 count, and two are
  // needed to make one interval.
  const int n = drawn_ < 32 ? drawn_ : 32;
  if (n < 2 || frequency_.QuadPart == 0) return S_OK;
  // One back from drawIndex_ is the newest time, n back the oldest. With n = 32 there are 31
  // intervals: at a frequency of 10,000,000 and a span of 12,400,000 ticks the result is 3100 *
  // 10,000,000 / 12,400,000 = 2500, or 25 frames per second.
  const LONGLONG last = drawTicks_[(drawIndex_ - 1) % 32], first = drawTicks_[(drawIndex_ - n) % 32];
  if (last <= first) return S_OK;
  // Frames per second times 100, over the last frames drawn.
  *rate = static_cast<int>((n - 1) * 100LL * frequency_.QuadPart / (last - first));
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_Jitter(int* jitter) {
  // Answers a constant 0 with S_OK, as do both sync offset calls below, so these figures carry no
  // measurement.
  if (!jitter) return E_POINTER;
  *jitter = 0;
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_AvgSyncOffset(int* offset) {
  if (!offset) return E_POINTER;
  *offset = 0;
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_DevSyncOffset(int* offset) {
  if (!offset) return E_POINTER;
  *offset = 0;
  return S_OK;
}

}  // namespace kplat
