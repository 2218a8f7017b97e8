// The video encoders' property page as the encoder page's property button shows it: the
// filter names the page, the page reads the filter's values and writes back what was typed.
#include <gtest/gtest.h>

#include <ocidl.h>

#include "codec_support.h"
#include "codecs.h"

namespace {

using namespace codectest;
namespace kc = kestrel_codecs;

// Gives -1 both when the filter lacks the interface and when GetValue returns anything but S_OK,
// so a failed read can't pass for the 8000000 or 15 expected below.
int Read(IBaseFilter* filter, const GUID& id) {
  ComPtr<kc::ICodecParameters> p;
  filter->QueryInterface(kc::kCodecParametersIid, reinterpret_cast<void**>(p.GetAddressOf()));
  VARIANT v;
  VariantInit(&v);
  if (!p || p->GetValue(&id, &v) != S_OK) return -1;
  return v.intVal;
}

class EncoderPage : public testing::TestWithParam<const CLSID*> {};

TEST_P(EncoderPage, ShowsAndAppliesBitrateAndGop) {
  ComPtr<IBaseFilter> filter;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(*GetParam(), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
  ComPtr<ISpecifyPropertyPages> specify;
  ASSERT_HRESULT_SUCCEEDED(filter.As(&specify));
  CAUUID pages = {};
  ASSERT_HRESULT_SUCCEEDED(specify->GetPages(&pages));
  ASSERT_EQ(pages.cElems, 1u);
  EXPECT_EQ(pages.pElems[0], kc::kVideoEncoderPageClsid);
  // The caller owns the array that GetPages allocates, and the title from GetPageInfo further
  // down, so both go back through CoTaskMemFree.
  CoTaskMemFree(pages.pElems);

  ComPtr<IPropertyPage> page;
  ASSERT_HRESULT_SUCCEEDED(
      CoCreateInstance(kc::kVideoEncoderPageClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&page)));
  PROPPAGEINFO info = {};
  ASSERT_HRESULT_SUCCEEDED(page->GetPageInfo(&info));
  EXPECT_GT(info.size.cx, 0);
  CoTaskMemFree(info.pszTitle);
  IUnknown* objects[] = {filter.Get()};
  // The page needs its filter before Activate, because the edits are expected to hold the filter's
  // values as soon as the window exists.
  ASSERT_HRESULT_SUCCEEDED(page->SetObjects(1, objects));
  HWND frame = CreateWindowExW(0, L"STATIC", L"frame", WS_POPUP, 0, 0, 400, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(frame);
  RECT r = {0, 0, info.size.cx, info.size.cy};
  ASSERT_HRESULT_SUCCEEDED(page->Activate(frame, &r, TRUE));
  // Nothing else is created inside the frame, so its first child is the page's own window, and the
  // control ids are looked up there.
  HWND body = GetWindow(frame, GW_CHILD);
  ASSERT_TRUE(body);
  wchar_t text[16] = {};
  GetDlgItemTextW(body, kc::kPageBitrateEdit, text, 16);
  EXPECT_STREQ(text, L"0");
  // Filling the edits from the filter must not count as a change by the user.
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);

  SetDlgItemTextW(body, kc::kPageBitrateEdit, L"8000");
  SetDlgItemTextW(body, kc::kPageGopEdit, L"15");
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_EQ(page->Apply(), S_OK);
  // The bitrate edit counts in thousands: 8000 typed becomes 8000000 in the filter. The GOP length
  // goes over unscaled.
  EXPECT_EQ(Read(filter.Get(), kc::kParamBitrate), 8000000);
  EXPECT_EQ(Read(filter.Get(), kc::kParamGopLength), 15);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);

  // Out of range or not a number: refused, nothing changes.
  SetDlgItemTextW(body, kc::kPageGopEdit, L"100000");
  EXPECT_HRESULT_FAILED(page->Apply());
  SetDlgItemTextW(body, kc::kPageGopEdit, L"x");
  EXPECT_HRESULT_FAILED(page->Apply());
  EXPECT_EQ(Read(filter.Get(), kc::kParamGopLength), 15);

  // The page takes down its window while the parent still exists, then SetObjects with no objects
  // makes it let go of the filter.
  EXPECT_HRESULT_SUCCEEDED(page->Deactivate());
  EXPECT_HRESULT_SUCCEEDED(page->SetObjects(0, nullptr));
  DestroyWindow(frame);
}

INSTANTIATE_TEST_SUITE_P(VideoEncoders, EncoderPage, testing::Values(&kc::kMpeg2EncoderClsid, &kc::kAvcEncoderClsid));

}  // namespace
