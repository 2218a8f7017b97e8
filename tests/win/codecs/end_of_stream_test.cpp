// A multiplexer behaves as a renderer: when every input has ended it finishes the file and the
// graph reports EC_COMPLETE. A WAV file through the WAVE Parser is a source that ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "board_support.h"
#include "codec_support.h"
#include "codecs.h"

namespace {

using namespace codectest;
namespace kc = kestrel_codecs;

// One second of a 1 kHz tone, 48 kHz 16-bit stereo.
bool WriteTone(const std::wstring& path) {
  const uint32_t rate = 48000, frames = rate;
  std::vector<int16_t> pcm(frames * 2);
  for (uint32_t i = 0; i < frames; ++i)
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * 1000 * i / rate));
  // 48000 frames of two 16-bit samples make 192000 bytes.
  const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
  // Written to disk as it lies in memory. Each member falls on its natural alignment, so there is
  // no padding and the size is the 44 bytes of a plain PCM WAV header; a member added or moved
  // here must keep that layout.
  struct {
    char riff[4] = {'R', 'I', 'F', 'F'};
    uint32_t size;
    char wave[4] = {'W', 'A', 'V', 'E'}, fmt[4] = {'f', 'm', 't', ' '};
    uint32_t fmtSize = 16;
    uint16_t tag = 1, channels = 2;
    uint32_t rate = 48000, bytesPerSec = 48000 * 4;
    uint16_t align = 4, bits = 16;
    char data[4] = {'d', 'a', 't', 'a'};
    uint32_t dataSize;
  } header;
  // The RIFF size leaves out the first 8 bytes, its own tag and size field: 44 - 8 = 36, plus
  // 192000 gives 192036.
  header.size = 36 + dataBytes;
  header.dataSize = dataBytes;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  // The samples are written only if the header was, and either failure makes the result false.
  const bool ok = WriteFile(h, &header, sizeof(header), &n, nullptr) && WriteFile(h, pcm.data(), dataBytes, &n, nullptr);
  CloseHandle(h);
  return ok;
}

// One encoder and multiplexer pair with the file it writes. The name becomes the suffix of the
// test name, so gtest allows only letters, digits and underscores in it.
struct Audio {
  const char* name;
  const CLSID* encoder;
  const CLSID* mux;
  const wchar_t* file;
};

const Audio kAudio[] = {
    {"aac_mp4", &kc::kAacEncoderClsid, &kc::kMp4MuxClsid, L"tone.mp4"},
    {"layer2_mpeg", &kc::kLayer2EncoderClsid, &kc::kMpegMuxClsid, L"tone.mpg"},
};

class EndOfStream : public testing::TestWithParam<Audio> {};

TEST_P(EndOfStream, TheGraphCompletesAndTheFileHoldsAllTheSound) {
  const Audio& a = GetParam();
  // Both paths are cleared first, so a file left by an earlier run cannot pass for this run's
  // output.
  OutputFile wav(L"tone.wav"), out(a.file);
  ASSERT_TRUE(WriteTone(wav.path));
  ComPtr<IGraphBuilder> graph;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
  ComPtr<IBaseFilter> source, encoder, mux;
  ASSERT_HRESULT_SUCCEEDED(graph->AddSourceFilter(wav.path.c_str(), L"File Reader", &source));
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(*a.encoder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&encoder)));
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(*a.mux, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mux)));
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(encoder.Get(), L"Encoder"));
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(mux.Get(), L"Multiplexer"));
  ComPtr<IFileSinkFilter> sink;
  ASSERT_HRESULT_SUCCEEDED(mux.As(&sink));
  // The multiplexer is told its file through IFileSinkFilter before the graph is connected and
  // run.
  ASSERT_HRESULT_SUCCEEDED(sink->SetFileName(out.path.c_str(), nullptr));
  // Connect may insert filters between the two pins, which is how the parser gets in between the
  // file reader and the encoder. ConnectDirect below adds nothing, so the encoder must feed the
  // multiplexer itself.
  ASSERT_HRESULT_SUCCEEDED(graph->Connect(boardtest::FindPin(source.Get(), L"Output").Get(),
                                          boardtest::FindPin(encoder.Get(), kc::kEncoderInPin).Get()));
  ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(boardtest::FindPin(encoder.Get(), kc::kEncoderOutPin).Get(),
                                                boardtest::FindPin(mux.Get(), L"Audio In").Get(), nullptr));
  ComPtr<IMediaControl> control;
  ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  long lastEvent = 0;
  // Not a fatal check, so after a timeout of 15 s or an error event the graph is still stopped. A
  // last event of 0 in the message means that none arrived.
  EXPECT_TRUE(WaitForComplete(graph.Get(), 15000, &lastEvent)) << "no EC_COMPLETE; last event " << lastEvent;
  ASSERT_HRESULT_SUCCEEDED(control->Stop());
  // The file was finished at the end of the stream; stopping leaves it as it is.
  Expect(std::string(a.file, a.file + wcslen(a.file)), "audiomin=0.98 audiomax=1.1");
  // Only the input is removed. The encoded file stays in the output folder, because the manifest
  // line just written names it for the check that follows the suite, with limits of 0.98 and 1.1
  // around the one second of tone.
  DeleteFileW(wav.path.c_str());
}

// Runs the test once for each row of kAudio, so a further format needs only a new row there.
INSTANTIATE_TEST_SUITE_P(Formats, EndOfStream, testing::ValuesIn(kAudio),
                         [](const testing::TestParamInfo<Audio>& info) { return std::string(info.param.name); });

}  // namespace
