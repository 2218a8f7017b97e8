// IBasicVideo of the VMR stand-ins: the native size, the frame rate, the source and
// destination rectangles (the same ones the windowless controls set) and the image shown.
#include "video_renderer_basic.h"

#include <cstring>

#include "video_renderer.h"

namespace kplat {
namespace {

// Selects the single value WithEdge replaces. The put_ methods pass it through SetSourceEdge or
// SetDestEdge as a plain int.
enum Edge { kLeft, kTop, kWidth, kHeight };

// Left/top/width/height of r.
void Split(const RECT& r, LONG* left, LONG* top, LONG* width, LONG* height) {
  // Null outputs are skipped. Right and bottom are exclusive, so the plain difference is the size:
  // {10, 20, 110, 70} gives 10, 20, 100, 50.
  if (left) *left = r.left;
  if (top) *top = r.top;
  if (width) *width = r.right - r.left;
  if (height) *height = r.bottom - r.top;
}

// Works on position and size rather than on the four sides, so a new left or top moves the
// rectangle and keeps its size. From {10, 20, 110, 70}, kLeft with 30 gives {30, 20, 130, 70},
// while kWidth with 40 gives {10, 20, 50, 70}. The result isn't checked here; the position setters
// reject sizes of zero or less.
RECT WithEdge(const RECT& r, int which, LONG value) {
  LONG l = r.left, t = r.top, w = r.right - r.left, h = r.bottom - r.top;
  switch (which) {
    // Other cases below replace just one value too; anything that isn't left, top or width is
    // taken as the height.
    case kLeft: l = value; break;
    case kTop: t = value; break;
    case kWidth: w = value; break;
    default: h = value; break;
  }
  return RECT{l, t, l + w, t + h};
}

}  // namespace

// The control is a member held by value in the renderer, so it has no count of its own and must
// never be deleted through Release. The cast picks one base, because the renderer inherits
// IUnknown through several interfaces.
STDMETHODIMP BasicVideoControl::QueryInterface(REFIID riid, void** ppv) {
  return static_cast<IBaseFilter*>(owner_)->QueryInterface(riid, ppv);
}
STDMETHODIMP_(ULONG) BasicVideoControl::AddRef() { return static_cast<IBaseFilter*>(owner_)->AddRef(); }
STDMETHODIMP_(ULONG) BasicVideoControl::Release() { return static_cast<IBaseFilter*>(owner_)->Release(); }

STDMETHODIMP BasicVideoControl::GetTypeInfoCount(UINT* count) {
  // A count of zero matches GetTypeInfo, which returns E_NOTIMPL.
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP BasicVideoControl::get_AvgTimePerFrame(REFTIME* time) {
  if (!time) return E_POINTER;
  dsk::AutoLock lock(owner_->frameLock_);
  // A layout of kNone means no format has been set, so there is no frame time to report.
  if (owner_->layout_.layout == PixelLayout::kNone) return VFW_E_NOT_CONNECTED;
  *time = static_cast<double>(owner_->layout_.avgTimePerFrame) / 1e7;  // seconds
  return S_OK;
}

// Neither is known to a renderer of uncompressed frames.
STDMETHODIMP BasicVideoControl::get_BitRate(LONG* rate) {
  if (!rate) return E_POINTER;
  return E_NOTIMPL;
}
STDMETHODIMP BasicVideoControl::get_BitErrorRate(LONG* rate) {
  if (!rate) return E_POINTER;
  return E_NOTIMPL;
}

STDMETHODIMP BasicVideoControl::GetVideoSize(LONG* width, LONG* height) {
  // Both outputs are required, which is why the single-value getters below pass a dummy for the
  // other one.
  if (!width || !height) return E_POINTER;
  dsk::AutoLock lock(owner_->frameLock_);
  if (owner_->layout_.layout == PixelLayout::kNone) return VFW_E_NOT_CONNECTED;
  *width = owner_->layout_.width;
  *height = owner_->layout_.height;
  return S_OK;
}

STDMETHODIMP BasicVideoControl::get_VideoWidth(LONG* width) {
  if (!width) return E_POINTER;
  LONG height = 0;
  return GetVideoSize(width, &height);
}

STDMETHODIMP BasicVideoControl::get_VideoHeight(LONG* height) {
  if (!height) return E_POINTER;
  LONG width = 0;
  return GetVideoSize(&width, height);
}

// --- Source rectangle (video pixels) ---

STDMETHODIMP BasicVideoControl::GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  if (!left || !top || !width || !height) return E_POINTER;
  RECT source{};
  // The null second argument asks for the source rectangle only. The caller's values are written
  // only after this succeeds.
  HRESULT hr = owner_->GetVideoPosition(&source, nullptr);
  if (FAILED(hr)) return hr;
  Split(source, left, top, width, height);
  return S_OK;
}

STDMETHODIMP BasicVideoControl::SetSourcePosition(LONG left, LONG top, LONG width, LONG height) {
  // Checks that need no format come first, outside the lock.
  if (width <= 0 || height <= 0 || left < 0 || top < 0) return E_INVALIDARG;
  {
    // frameLock_ guards layout_, and this block holds it just for the bounds check.
    dsk::AutoLock lock(owner_->frameLock_);
    const FrameLayout& f = owner_->layout_;
    if (f.layout == PixelLayout::kNone) return VFW_E_NOT_CONNECTED;
    // The far edges may touch the picture's border: in a 640 wide picture, left 320 with width 320
    // passes and left 321 fails.
    if (left + width > f.width || top + height > f.height) return E_INVALIDARG;
  }
  const RECT source{left, top, left + width, top + height};
  return owner_->SetVideoPosition(&source, static_cast<const RECT*>(nullptr));
}

STDMETHODIMP BasicVideoControl::SetDefaultSourcePosition() {
  dsk::AutoLock lock(owner_->frameLock_);
  // An empty source_ stands for the whole picture, so the default follows later format changes.
  // DrawLocked requires frameLock_, which is still held here, and the null HDC makes it draw into
  // the window.
  owner_->source_ = RECT{};
  owner_->DrawLocked(nullptr);
  return S_OK;
}

STDMETHODIMP BasicVideoControl::IsUsingDefaultSource() {
  dsk::AutoLock lock(owner_->frameLock_);
  // Only an empty rectangle counts as the default; a stored rectangle that happens to cover the
  // whole picture gives S_FALSE.
  return IsRectEmpty(&owner_->source_) ? S_OK : S_FALSE;
}

// Reads the rectangle, replaces one value and sets it again, so each step must be valid by itself.
// With 0, 0, 640, 480 in a 640x480 picture, a left of 100 fails because 100 + 640 exceeds 640; the
// width has to be reduced first.
HRESULT BasicVideoControl::SetSourceEdge(int which, LONG value) {
  LONG l = 0, t = 0, w = 0, h = 0;
  HRESULT hr = GetSourcePosition(&l, &t, &w, &h);
  if (FAILED(hr)) return hr;
  const RECT r = WithEdge(RECT{l, t, l + w, t + h}, which, value);
  return SetSourcePosition(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

STDMETHODIMP BasicVideoControl::put_SourceLeft(LONG v) { return SetSourceEdge(kLeft, v); }
STDMETHODIMP BasicVideoControl::put_SourceTop(LONG v) { return SetSourceEdge(kTop, v); }
STDMETHODIMP BasicVideoControl::put_SourceWidth(LONG v) { return SetSourceEdge(kWidth, v); }
STDMETHODIMP BasicVideoControl::put_SourceHeight(LONG v) { return SetSourceEdge(kHeight, v); }

// The getters fetch the whole rectangle into locals, since GetSourcePosition refuses null outputs,
// and hand the caller's pointer in for the one wanted.
STDMETHODIMP BasicVideoControl::get_SourceLeft(LONG* v) {
  if (!v) return E_POINTER;
  LONG t, w, h;
  return GetSourcePosition(v, &t, &w, &h);
}
STDMETHODIMP BasicVideoControl::get_SourceTop(LONG* v) {
  if (!v) return E_POINTER;
  LONG l, w, h;
  return GetSourcePosition(&l, v, &w, &h);
}
STDMETHODIMP BasicVideoControl::get_SourceWidth(LONG* v) {
  if (!v) return E_POINTER;
  LONG l, t, h;
  return GetSourcePosition(&l, &t, v, &h);
}
STDMETHODIMP BasicVideoControl::get_SourceHeight(LONG* v) {
  if (!v) return E_POINTER;
  LONG l, t, w;
  return GetSourcePosition(&l, &t, &w, v);
}

// --- Destination rectangle (window client coordinates) ---

STDMETHODIMP BasicVideoControl::GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  if (!left || !top || !width || !height) return E_POINTER;
  RECT dest{};
  // The cast is needed: a bare nullptr would fit both the RECT and the MFVideoNormalizedRect
  // overload.
  HRESULT hr = owner_->GetVideoPosition(static_cast<RECT*>(nullptr), &dest);
  if (FAILED(hr)) return hr;
  Split(dest, left, top, width, height);
  return S_OK;
}

STDMETHODIMP BasicVideoControl::SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) {
  // Unlike the source, left and top may be negative and there is no upper bound, so the picture
  // may reach beyond the window.
  if (width <= 0 || height <= 0) return E_INVALIDARG;
  const RECT dest{left, top, left + width, top + height};
  return owner_->SetVideoPosition(static_cast<const RECT*>(nullptr), &dest);
}

STDMETHODIMP BasicVideoControl::SetDefaultDestinationPosition() {
  dsk::AutoLock lock(owner_->frameLock_);
  // The rectangle and its flag are reset together under frameLock_, because
  // IsUsingDefaultDestination looks at the flag alone.
  owner_->dest_ = RECT{};
  owner_->destSet_ = false;
  owner_->DrawLocked(nullptr);
  return S_OK;
}

STDMETHODIMP BasicVideoControl::IsUsingDefaultDestination() {
  dsk::AutoLock lock(owner_->frameLock_);
  return owner_->destSet_ ? S_FALSE : S_OK;
}

// Same read, change and set sequence as SetSourceEdge, but only a width or height of zero or less
// is rejected here.
HRESULT BasicVideoControl::SetDestEdge(int which, LONG value) {
  LONG l = 0, t = 0, w = 0, h = 0;
  HRESULT hr = GetDestinationPosition(&l, &t, &w, &h);
  if (FAILED(hr)) return hr;
  const RECT r = WithEdge(RECT{l, t, l + w, t + h}, which, value);
  return SetDestinationPosition(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

STDMETHODIMP BasicVideoControl::put_DestinationLeft(LONG v) { return SetDestEdge(kLeft, v); }
STDMETHODIMP BasicVideoControl::put_DestinationTop(LONG v) { return SetDestEdge(kTop, v); }
STDMETHODIMP BasicVideoControl::put_DestinationWidth(LONG v) { return SetDestEdge(kWidth, v); }
STDMETHODIMP BasicVideoControl::put_DestinationHeight(LONG v) { return SetDestEdge(kHeight, v); }

STDMETHODIMP BasicVideoControl::get_DestinationLeft(LONG* v) {
  if (!v) return E_POINTER;
  LONG t, w, h;
  return GetDestinationPosition(v, &t, &w, &h);
}
STDMETHODIMP BasicVideoControl::get_DestinationTop(LONG* v) {
  if (!v) return E_POINTER;
  LONG l, w, h;
  return GetDestinationPosition(&l, v, &w, &h);
}
STDMETHODIMP BasicVideoControl::get_DestinationWidth(LONG* v) {
  if (!v) return E_POINTER;
  LONG l, t, h;
  return GetDestinationPosition(&l, &t, v, &h);
}
STDMETHODIMP BasicVideoControl::get_DestinationHeight(LONG* v) {
  if (!v) return E_POINTER;
  LONG l, t, w;
  return GetDestinationPosition(&l, &t, &w, v);
}

// --- The image shown: a packed DIB in the caller's buffer ---

STDMETHODIMP BasicVideoControl::GetCurrentImage(LONG* bufferSize, LONG* image) {
  if (!bufferSize) return E_POINTER;
  BITMAPINFOHEADER header{};
  BYTE* pixels = nullptr;
  DWORD size = 0;
  // On success this hands over a pixel buffer that must be released with CoTaskMemFree on every
  // path below. The null last argument leaves out the frame's time.
  HRESULT hr = owner_->CopyCurrentImage(&header, &pixels, &size, nullptr);
  if (FAILED(hr)) return hr;
  // The header and the pixels lie back to back: a 40 byte header and 1,228,800 bytes of pixels
  // need 1,228,840.
  const LONG need = static_cast<LONG>(sizeof(header) + size);
  // A null image is a size query, so callers can ask first, allocate, then call again. The picture
  // may have changed in between, hence the size is worked out anew each time.
  if (!image) {
    CoTaskMemFree(pixels);
    *bufferSize = need;
    return S_OK;
  }
  // A buffer that is too small gets nothing written, and bufferSize keeps the caller's value.
  if (*bufferSize < need) {
    CoTaskMemFree(pixels);
    return E_OUTOFMEMORY;
  }
  // Sizes are in bytes although the interface types the buffer as LONG, so the offset past the
  // header needs a byte pointer.
  BYTE* out = reinterpret_cast<BYTE*>(image);
  std::memcpy(out, &header, sizeof(header));
  std::memcpy(out + sizeof(header), pixels, size);
  CoTaskMemFree(pixels);
  *bufferSize = need;
  return S_OK;
}

}  // namespace kplat
