// The codec filters as the program finds them: by class identifier, and by friendly name in
// the categories it enumerates.
#include <gtest/gtest.h>

#include "codec_support.h"
#include "codecs.h"
#include "dshowkit/registration.h"

namespace {

using namespace codectest;
namespace kc = kestrel_codecs;

// Checks the installed codec registration against one table in which a row ties a friendly name to
// the class identifier and category it must appear under. One test looks each name up in its
// category and compares the identifier found there, and another creates each filter through COM
// and asks it for its own identifier. The last test covers the opposite case, names that must be
// missing from a category.
struct Listed {
  const wchar_t* name;
  const CLSID* clsid;
  const GUID* category;
  const char* categoryName;
};

// Encoders take two rows, one for their compressor category and one for the general filter
// category; decoders and multiplexers take only the latter.
const Listed kListed[] = {
    {kc::kMjpgEncoderName, &kc::kMjpgEncoderClsid, &CLSID_VideoCompressorCategory, "video compressors"},
    {kc::kMjpgEncoderName, &kc::kMjpgEncoderClsid, &CLSID_LegacyAmFilterCategory, "filters"},
    {kc::kMjpgDecoderName, &kc::kMjpgDecoderClsid, &CLSID_LegacyAmFilterCategory, "filters"},
    {kc::kAacEncoderName, &kc::kAacEncoderClsid, &CLSID_AudioCompressorCategory, "audio compressors"},
    {kc::kAacEncoderName, &kc::kAacEncoderClsid, &CLSID_LegacyAmFilterCategory, "filters"},
    {kc::kAvcEncoderName, &kc::kAvcEncoderClsid, &CLSID_VideoCompressorCategory, "video compressors"},
    {kc::kAvcEncoderName, &kc::kAvcEncoderClsid, &CLSID_LegacyAmFilterCategory, "filters"},
    {kc::kMp4MuxName, &kc::kMp4MuxClsid, &CLSID_LegacyAmFilterCategory, "filters"},
    {kc::kMpeg2EncoderName, &kc::kMpeg2EncoderClsid, &CLSID_VideoCompressorCategory, "video compressors"},
    {kc::kMpeg2EncoderName, &kc::kMpeg2EncoderClsid, &CLSID_LegacyAmFilterCategory, "filters"},
    {kc::kLayer2EncoderName, &kc::kLayer2EncoderClsid, &CLSID_AudioCompressorCategory, "audio compressors"},
    {kc::kLayer2EncoderName, &kc::kLayer2EncoderClsid, &CLSID_LegacyAmFilterCategory, "filters"},
    {kc::kMpegMuxName, &kc::kMpegMuxClsid, &CLSID_LegacyAmFilterCategory, "filters"},
};

TEST(CodecRegistration, EveryFilterIsListedUnderItsNameWithItsClsid) {
  for (const Listed& l : kListed) {
    // The row's index, its distance from the start of the table, tells apart rows that share a
    // category: rows 1 and 2 are both "filters".
    SCOPED_TRACE(testing::Message() << l.categoryName << " " << static_cast<int>(&l - kListed));
    EXPECT_EQ(CategoryClsid(*l.category, l.name), dsk::GuidToString(*l.clsid));
  }
}

TEST(CodecRegistration, EveryFilterIsCreatedByClsid) {
  for (const Listed& l : kListed) {
    ComPtr<IBaseFilter> filter;
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(*l.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
    // Starts as the null identifier, so a failed GetClassID cannot pass the comparison by chance.
    CLSID got = GUID_NULL;
    EXPECT_HRESULT_SUCCEEDED(filter->GetClassID(&got));
    EXPECT_EQ(got, *l.clsid);
  }
}

TEST(CodecRegistration, EncodersAreNotListedAsAudioCompressorsOrDecodersAsCompressors) {
  // A misspelt name would be missing too; the table test rules that out by finding both names
  // where they do belong.
  EXPECT_EQ(CategoryClsid(CLSID_AudioCompressorCategory, kc::kMjpgEncoderName), L"");
  EXPECT_EQ(CategoryClsid(CLSID_VideoCompressorCategory, kc::kMjpgDecoderName), L"");
}

}  // namespace
