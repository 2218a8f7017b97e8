// The parameter interface as the recording calls it on the MJPEG encoder.
#include <gtest/gtest.h>

#include "codec_support.h"
#include "codecs.h"

namespace {

using namespace codectest;
namespace kc = kestrel_codecs;

// The number always goes into intVal, whatever vt says. Int(50, VT_BSTR) therefore carries no real
// string, and such a value must never reach VariantClear, which would free 50 as a pointer.
VARIANT Int(int v, VARTYPE vt = VT_INT) {
  VARIANT var;
  VariantInit(&var);
  var.vt = vt;
  var.intVal = v;
  return var;
}

// The returned interface holds its own reference, so the encoder outlives the local filter
// pointer. The result is null if creation or the query fails, which is why callers assert it
// first.
ComPtr<kc::ICodecParameters> MjpgParams() {
  ComPtr<IBaseFilter> filter;
  EXPECT_HRESULT_SUCCEEDED(
      CoCreateInstance(kc::kMjpgEncoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
  ComPtr<kc::ICodecParameters> params;
  if (filter)
    filter->QueryInterface(kc::kCodecParametersIid, reinterpret_cast<void**>(params.GetAddressOf()));
  return params;
}

int Read(kc::ICodecParameters* p, const GUID& id) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(p->GetValue(&id, &v), S_OK);
  EXPECT_EQ(v.vt, VT_INT);
  return v.intVal;
}

TEST(CodecParameters, QualityAndInterlacedAreSetAndCommitted) {
  ComPtr<kc::ICodecParameters> p = MjpgParams();
  ASSERT_TRUE(p);
  EXPECT_EQ(Read(p.Get(), kc::kParamMjpgQuality), kc::kMjpgDefaultQuality);
  VARIANT q = Int(40), i = Int(1);
  EXPECT_EQ(p->SetValue(&kc::kParamMjpgQuality, &q), S_OK);
  EXPECT_EQ(p->SetValue(&kc::kParamMjpgInterlaced, &i), S_OK);
  EXPECT_EQ(p->CommitChanges(), S_OK);
  EXPECT_EQ(Read(p.Get(), kc::kParamMjpgQuality), 40);
  EXPECT_EQ(Read(p.Get(), kc::kParamMjpgInterlaced), 1);
}

TEST(CodecParameters, BadCallsAreRefusedAndLeaveTheValue) {
  ComPtr<kc::ICodecParameters> p = MjpgParams();
  ASSERT_TRUE(p);
  struct Case {
    const GUID* id;
    VARIANT value;
    HRESULT expected;
  };
  // Each row has one reason to be refused: -1 and 101 fall outside the quality range, 2 is no
  // on/off value, and 50 would be a fine quality but for its type.
  const Case cases[] = {
      {&kc::kParamMjpgQuality, Int(101), E_INVALIDARG},
      {&kc::kParamMjpgQuality, Int(-1), E_INVALIDARG},
      {&kc::kParamMjpgInterlaced, Int(2), E_INVALIDARG},
      {&kc::kParamMjpgQuality, Int(50, VT_BSTR), DISP_E_TYPEMISMATCH},
      {&kc::kParamMp4DemuxOption1, Int(1), E_INVALIDARG},  // not an encoder parameter
  };
  for (const Case& c : cases) EXPECT_EQ(p->SetValue(c.id, &c.value), c.expected);
  // The null checks must answer with E_POINTER, apart from the E_INVALIDARG that a bad value gets.
  EXPECT_EQ(p->SetValue(nullptr, &cases[0].value), E_POINTER);
  EXPECT_EQ(p->SetValue(&kc::kParamMjpgQuality, nullptr), E_POINTER);
  // Committing after the refusals shows that none of them left a pending value behind for the
  // commit to apply.
  EXPECT_EQ(p->CommitChanges(), S_OK);
  EXPECT_EQ(Read(p.Get(), kc::kParamMjpgQuality), kc::kMjpgDefaultQuality);
  EXPECT_EQ(Read(p.Get(), kc::kParamMjpgInterlaced), 0);
}

}  // namespace
