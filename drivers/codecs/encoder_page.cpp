/*
 * Shows a video encoder's bit rate and GOP length in two number fields and writes edits back
 * through the filter's parameter interface. SetObjects has to supply that interface before
 * Activate, which reads the starting values through it; without one, both fields start at 0. The
 * window lives from Activate to Deactivate, and Show, Move and Apply fail outside that span. The
 * filter counts bits per second and the page kbit/s, so values are divided by 1000 on the way in
 * and multiplied on the way out.
 */
#include "encoder_page.h"

#include <cwchar>
#include <string>

#include "dshowkit/registration.h"
#include "factories.h"

namespace kcodecs {

namespace kc = kestrel_codecs;

EncoderPage::~EncoderPage() { Deactivate(); }

HRESULT EncoderPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_IPropertyPage) return dsk::GetInterface(static_cast<IPropertyPage*>(this), ppv);
  return ComBase::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP EncoderPage::SetPageSite(IPropertyPageSite* site) {
  site_ = site;
  return S_OK;
}

// Gives 0 when no filter is held, the read fails or the value is not a VT_INT, so a caller cannot
// tell these from a stored 0.
int EncoderPage::Value(const GUID& id) const {
  VARIANT v;
  VariantInit(&v);
  if (!params_ || params_->GetValue(&id, &v) != S_OK || v.vt != VT_INT) return 0;
  return v.intVal;
}

STDMETHODIMP EncoderPage::Activate(HWND parent, LPCRECT rect, BOOL) {
  if (!rect) return E_POINTER;
  // A second Activate without Deactivate is refused, since it would overwrite the only handle to
  // the first window.
  if (window_) return E_UNEXPECTED;
  HINSTANCE module = dsk::ThisModule();
  // The container is created without WS_VISIBLE, so nothing appears until Show.
  // WS_EX_CONTROLPARENT lets the Tab key reach the edit fields inside it.
  window_ = CreateWindowExW(WS_EX_CONTROLPARENT, L"STATIC", L"", WS_CHILD | WS_CLIPCHILDREN, rect->left, rect->top,
                            rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, module, nullptr);
  if (!window_) return HRESULT_FROM_WIN32(GetLastError());
  struct Row {
    const wchar_t* label;
    int id;
    int value;
  };
  // The division drops any part below 1000: 6000000 shows as 6000, and so does 6000500.
  const Row rows[] = {{L"Bit rate (kbit/s, 0 = automatic):", kc::kPageBitrateEdit, Value(kc::kParamBitrate) / 1000},
                      {L"GOP length (frames, 0 = automatic):", kc::kPageGopEdit, Value(kc::kParamGopLength)}};
  int y = 10;
  for (const Row& r : rows) {
    CreateWindowExW(0, L"STATIC", r.label, WS_CHILD | WS_VISIBLE, 10, y + 3, 200, 20, window_, nullptr, module, nullptr);
    // For a child window the menu argument carries the control id, by which ReadEdit finds the
    // field again.
    HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", std::to_wstring(r.value).c_str(),
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, 215, y, 80, 22, window_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(r.id)), module, nullptr);
    // Nine digits fit both a 32-bit long and the 16-character buffer in ReadEdit.
    SendMessageW(edit, EM_LIMITTEXT, 9, 0);
    y += 30;
  }
  return S_OK;
}

STDMETHODIMP EncoderPage::Deactivate() {
  // Destroying the container also destroys the labels and edit fields in it. Clearing the handle
  // makes a repeated call, such as the destructor's, harmless.
  if (window_) DestroyWindow(window_);
  window_ = nullptr;
  return S_OK;
}

STDMETHODIMP EncoderPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  static const wchar_t kTitle[] = L"Encoder";
  info->cb = sizeof(*info);
  // The caller frees the title with CoTaskMemFree, so a static string cannot be handed out. sizeof
  // includes the terminator: 8 characters, 16 bytes.
  info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(kTitle)));
  if (!info->pszTitle) return E_OUTOFMEMORY;
  std::wmemcpy(info->pszTitle, kTitle, sizeof(kTitle) / sizeof(wchar_t));
  // Room for both rows: the second starts at y = 40 and ends at 62, and the edit fields end at x =
  // 295. A further row needs a taller page.
  info->size = {310, 80};
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return S_OK;
}

STDMETHODIMP EncoderPage::SetObjects(ULONG count, IUnknown** objects) {
  // The old filter is released first, so a failed call leaves the page with none.
  params_.Reset();
  if (count == 0) return S_OK;  // the frame lets go of the filter
  if (!objects) return E_POINTER;
  // The first object that has the parameter interface is used; those after it are not asked.
  for (ULONG i = 0; i < count; ++i)
    if (objects[i] &&
        SUCCEEDED(objects[i]->QueryInterface(kc::kCodecParametersIid, reinterpret_cast<void**>(params_.GetAddressOf()))))
      return S_OK;
  return E_NOINTERFACE;
}

STDMETHODIMP EncoderPage::Show(UINT cmd) {
  if (!window_) return E_UNEXPECTED;
  ShowWindow(window_, cmd);
  return S_OK;
}

STDMETHODIMP EncoderPage::Move(LPCRECT rect) {
  if (!rect) return E_POINTER;
  if (!window_) return E_UNEXPECTED;
  MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  return S_OK;
}

bool EncoderPage::ReadEdit(int id, int& value) const {
  wchar_t text[16] = {};
  GetDlgItemTextW(window_, id, text, 16);
  wchar_t* end = nullptr;
  const long v = std::wcstol(text, &end, 10);
  // ES_NUMBER limits typing but not pasting, so the text is checked again: an empty field fails at
  // end == text, and "12a" at *end. The upper limit keeps Apply's multiplication by 1000 at
  // 1000000000 or less, within an int.
  if (end == text || *end || v < 0 || v > 1000000) return false;
  value = static_cast<int>(v);
  return true;
}

STDMETHODIMP EncoderPage::IsPageDirty() {
  if (!window_ || !params_) return S_FALSE;
  int bitrate = 0, gop = 0;
  // A field that cannot be read counts as changed, so the page does not pass for unmodified; Apply
  // then answers E_INVALIDARG.
  if (!ReadEdit(kc::kPageBitrateEdit, bitrate) || !ReadEdit(kc::kPageGopEdit, gop)) return S_OK;
  // Bit rates are compared in kbit/s, as shown, so a remainder lost in the division does not look
  // like an edit.
  return (bitrate != Value(kc::kParamBitrate) / 1000 || gop != Value(kc::kParamGopLength)) ? S_OK : S_FALSE;
}

STDMETHODIMP EncoderPage::Apply() {
  if (!window_ || !params_) return E_UNEXPECTED;
  int bitrate = 0, gop = 0;
  // Both fields must be readable before either value is sent to the filter.
  if (!ReadEdit(kc::kPageBitrateEdit, bitrate) || !ReadEdit(kc::kPageGopEdit, gop)) return E_INVALIDARG;
  VARIANT b, g;
  VariantInit(&b);
  VariantInit(&g);
  b.vt = g.vt = VT_INT;
  b.intVal = bitrate * 1000;
  g.intVal = gop;
  HRESULT hr = params_->SetValue(&kc::kParamBitrate, &b);
  if (SUCCEEDED(hr)) hr = params_->SetValue(&kc::kParamGopLength, &g);
  if (FAILED(hr)) return hr;  // a value out of the encoder's range: nothing changes
  return params_->CommitChanges();
}

STDMETHODIMP EncoderPages::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 1;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) {
    // The count goes back to 0 so that it never describes a null array.
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->pElems[0] = kc::kVideoEncoderPageClsid;
  return S_OK;
}

HRESULT CreateEncoderPage(REFIID riid, void** ppv) { return EncoderPage::Create(riid, ppv); }

}  // namespace kcodecs
