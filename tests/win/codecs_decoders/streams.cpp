/*
 * Generates test pictures and tones, encodes them through a real filter graph, cuts elementary
 * streams into timed samples and measures decoded sound. Pattern and Tone make the raw data,
 * PatternFrames and PcmSamples add times in 100 ns units, and Encode runs these through RunChain
 * and turns what arrives into samples that can be fed to a decoder. The Split functions produce
 * the same kind of samples from stored streams, with Mpeg2Type and Layer2Type describing them for
 * the connection. JoinPcm and ToneFrequency work at the other end, on received audio. No state is
 * kept between calls.
 */
#include "streams.h"

#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "codecs.h"

namespace dectest {

std::vector<uint8_t> Pattern(int w, int h, int n) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 2);
  // The box moves 8 pixels per picture and wraps before it would leave the right edge. At w = 320
  // it is 53 wide and wraps at 267, so n = 34 gives 272 % 267 = 5. The max avoids a modulo by zero
  // for a zero width.
  const int bx = (n * 8) % std::max(1, w - w / 6), by = h / 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 2];
      // The gradient stays between 40 and 208, so the box at 225 stands out everywhere.
      int luma = 40 + x * 140 / w + y * 30 / h;
      if (x >= bx && x < bx + w / 6 && y >= by && y < by + h / 4) luma = 225;
      p[0] = static_cast<uint8_t>(luma);
      // YUY2 alternates the chroma bytes: even pixels carry Cb, which varies along x, and odd ones
      // Cr, which varies along y. Both stay within 98 to 157.
      p[1] = static_cast<uint8_t>((x & 1) ? 128 + (y * 60 / h) - 30 : 128 + (x * 60 / w) - 30);
    }
  return f;
}

dsk::MediaType Yuy2Type(int w, int h, REFERENCE_TIME avg) {
  return dsk::MakeVideoInfoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), w, h, 16, avg);
}

std::vector<TestSample> PatternFrames(int w, int h, REFERENCE_TIME avg, int count) {
  std::vector<TestSample> out;
  for (int i = 0; i < count; ++i) {
    TestSample s;
    s.data = Pattern(w, h, i);
    s.start = i * avg;
    s.stop = s.start + avg;
    s.sync = true;
    out.push_back(std::move(s));
  }
  return out;
}

// All channels get the same value. The cast doesn't clamp, so the amplitude must not exceed 32767.
std::vector<int16_t> Tone(int rate, int channels, int frames, double hz, double amplitude) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      pcm[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(amplitude * std::sin(2 * 3.14159265358979 * hz * i / rate));
  return pcm;
}

std::vector<TestSample> PcmSamples(const std::vector<int16_t>& pcm, int rate, int channels, int chunk) {
  std::vector<TestSample> out;
  const size_t frames = pcm.size() / channels;
  // The last sample may be shorter than the others. chunk must be positive or the loop doesn't
  // advance.
  for (size_t at = 0; at < frames; at += chunk) {
    const size_t n = std::min<size_t>(chunk, frames - at);
    TestSample s;
    const auto* p = reinterpret_cast<const uint8_t*>(pcm.data() + at * channels);
    s.data.assign(p, p + n * channels * 2);
    // Times come from the frame position, not from a running sum, so rounding doesn't build up and
    // each stop equals the next start. At 48000 Hz, frame 1920 gives 400000.
    s.start = static_cast<REFERENCE_TIME>(at) * 10000000 / rate;
    s.stop = static_cast<REFERENCE_TIME>(at + n) * 10000000 / rate;
    s.sync = true;
    out.push_back(std::move(s));
  }
  return out;
}

Encoded Encode(const CLSID& encoder, const dsk::MediaType& inType, const std::vector<TestSample>& in, int gop) {
  Encoded e;
  ComPtr<IBaseFilter> f = Create(encoder);
  if (!f) return e;
  // The GOP length is set before RunChain connects the encoder. An encoder without
  // ICodecParameters just runs with its own setting.
  if (gop > 0) {
    ComPtr<kestrel_codecs::ICodecParameters> params;
    if (SUCCEEDED(f->QueryInterface(kestrel_codecs::kCodecParametersIid, reinterpret_cast<void**>(params.GetAddressOf())))) {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_INT;
      v.intVal = gop;
      params->SetValue(&kestrel_codecs::kParamGopLength, &v);
      params->CommitChanges();
    }
  }
  RunResult r = RunChain(inType, in, {f});
  // A connection error takes precedence. A run that connected but never reached its end counts as
  // E_FAIL, though the samples it gave are still returned.
  e.hr = FAILED(r.connect) ? r.connect : (r.endOfStream ? S_OK : E_FAIL);
  e.type = r.outType;
  for (auto& o : r.out) {
    TestSample s;
    s.data = std::move(o.data);
    s.timed = SUCCEEDED(o.timeResult);
    s.start = o.start;
    s.stop = o.stop;
    e.samples.push_back(std::move(s));
  }
  return e;
}

// Samples stay in decode order, so with B pictures their start times jump back and forth. A stream
// without a picture start gives an empty list.
std::vector<TestSample> SplitMpeg2Pictures(const std::vector<uint8_t>& es, REFERENCE_TIME avg) {
  std::vector<TestSample> out;
  bool headersPending = false;  // a sequence or GOP header since the last picture start
  size_t headerAt = 0;
  int decoded = 0, gopBase = 0;
  std::vector<int> display;
  std::vector<bool> intra;
  auto code = [&](size_t i) { return es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1; };
  std::vector<size_t> starts;  // sample boundaries
  // The bound leaves room for the picture header bytes read below, up to i + 5.
  for (size_t i = 0; i + 6 < es.size(); ++i) {
    if (!code(i)) continue;
    const uint8_t c = es[i + 3];
    // Only the first header since the last picture counts, so a sequence header followed by a GOP
    // header is cut at the sequence header.
    if ((c == 0xB3 || c == 0xB8) && !headersPending) {
      headersPending = true;
      headerAt = i;
    }
    // Temporal references restart in each GOP, so the pictures decoded so far are the base. With
    // 12 before it, reference 2 is shown as picture 14.
    if (c == 0xB8) gopBase = decoded;
    if (c == 0x00) {
      // The temporal reference has 10 bits: eight from the first byte and the top two of the
      // second. Bytes 0x01 0x80 give 4 + 2 = 6.
      const int tr = (es[i + 4] << 2) | (es[i + 5] >> 6);
      starts.push_back(headersPending ? headerAt : i);
      display.push_back(gopBase + tr);
      intra.push_back(((es[i + 5] >> 3) & 7) == 1);
      ++decoded;
      headersPending = false;
    }
    i += 3;
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
    TestSample s;
    // The first sample starts at byte 0 to keep anything in front of the first header, and the
    // last runs to the end of the stream.
    s.data.assign(es.begin() + static_cast<long>(k == 0 ? 0 : starts[k]), es.begin() + static_cast<long>(end));
    s.start = display[k] * avg;
    s.stop = s.start + avg;
    s.sync = intra[k];
    out.push_back(std::move(s));
  }
  return out;
}

dsk::MediaType Mpeg2Type(int w, int h, REFERENCE_TIME avg, const std::vector<uint8_t>& seq) {
  dsk::MediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
  mt.formattype = FORMAT_MPEG2Video;
  mt.bTemporalCompression = TRUE;
  // dwSequenceHeader is a small array at the end of the structure that longer headers run past.
  // The max keeps the whole structure allocated when seq is short or empty.
  const ULONG size = static_cast<ULONG>(std::max(sizeof(MPEG2VIDEOINFO), offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + seq.size()));
  auto* mvi = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormat(size));
  mvi->hdr.rcSource = mvi->hdr.rcTarget = {0, 0, w, h};
  mvi->hdr.AvgTimePerFrame = avg;
  mvi->hdr.dwPictAspectRatioX = 4;
  mvi->hdr.dwPictAspectRatioY = 3;
  mvi->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  mvi->hdr.bmiHeader.biWidth = w;
  mvi->hdr.bmiHeader.biHeight = h;
  mvi->cbSequenceHeader = static_cast<DWORD>(seq.size());
  if (!seq.empty()) std::memcpy(mvi->dwSequenceHeader, seq.data(), seq.size());
  mvi->dwProfile = 4;
  mvi->dwLevel = 8;
  return mt;
}

std::vector<TestSample> SplitLayer2(const std::vector<uint8_t>& es, int perSample) {
  // Frames of MPEG-1 Layer II: bitrate and rate tables (kbit/s, Hz).
  static constexpr int kKbps[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  static constexpr int kRates[] = {44100, 48000, 32000};
  std::vector<TestSample> out;
  size_t pos = 0;
  int64_t frames = 0;
  while (pos + 4 <= es.size()) {
    TestSample s;
    int rate = 48000;
    const int64_t first = frames;
    for (int k = 0; k < perSample && pos + 4 <= es.size(); ++k) {
      const uint8_t* p = es.data() + pos;
      // The mask ignores the lowest bit, which only says whether a CRC follows. A mismatch moves
      // pos to the end and so stops both loops, but frames already gathered are still returned.
      if (p[0] != 0xFF || (p[1] & 0xFE) != 0xFC) {
        pos = es.size();
        break;
      }
      const int bi = p[2] >> 4, ri = (p[2] >> 2) & 3, pad = (p[2] >> 1) & 1;
      // Besides being unusable here, these values would give no frame length (0) or index past the
      // tables (15 and 3).
      if (bi == 0 || bi == 15 || ri == 3) {
        pos = es.size();
        break;
      }
      rate = kRates[ri];
      // A frame holds 1152 samples, hence 144 * bitrate / rate bytes plus padding. 192 kbit/s at
      // 48000 Hz gives 576.
      const size_t len = static_cast<size_t>(144000 * kKbps[bi] / rate + pad);
      const size_t n = std::min(len, es.size() - pos);
      s.data.insert(s.data.end(), p, p + n);
      pos += n;
      ++frames;
    }
    if (s.data.empty()) break;
    // Counts frames from the start of the stream using this sample's rate, so the times hold for a
    // constant rate. At 48000 Hz each frame adds 240000, or 24 ms.
    s.start = first * 1152 * 10000000 / rate;
    s.stop = frames * 1152 * 10000000 / rate;
    s.sync = true;
    out.push_back(std::move(s));
  }
  return out;
}

dsk::MediaType Layer2Type(int rate, int channels, int kbps) {
  dsk::MediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
  mt.formattype = FORMAT_WaveFormatEx;
  auto* wf = reinterpret_cast<MPEG1WAVEFORMAT*>(mt.AllocFormat(sizeof(MPEG1WAVEFORMAT)));
  wf->wfx.wFormatTag = WAVE_FORMAT_MPEG;
  wf->wfx.nChannels = static_cast<WORD>(channels);
  wf->wfx.nSamplesPerSec = static_cast<DWORD>(rate);
  wf->wfx.nAvgBytesPerSec = static_cast<DWORD>(kbps * 125);
  wf->wfx.nBlockAlign = 1;
  // cbSize counts only the bytes that follow the WAVEFORMATEX part.
  wf->wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
  wf->fwHeadLayer = ACM_MPEG_LAYER2;
  wf->dwHeadBitrate = static_cast<DWORD>(kbps * 1000);
  wf->fwHeadMode = channels == 1 ? ACM_MPEG_SINGLECHANNEL : ACM_MPEG_STEREO;
  wf->fwHeadFlags = ACM_MPEG_ID_MPEG1;
  return mt;
}

std::vector<int16_t> JoinPcm(const std::vector<Received>& out) {
  std::vector<int16_t> pcm;
  for (const auto& r : out) {
    // An odd last byte is dropped.
    const size_t n = r.data.size() / 2;
    const size_t at = pcm.size();
    pcm.resize(at + n);
    std::memcpy(pcm.data() + at, r.data.data(), n * 2);
  }
  return pcm;
}

double ToneFrequency(const std::vector<int16_t>& pcm, int channels, int rate) {
  const size_t frames = pcm.size() / channels;
  if (frames < 4) return 0;
  // The middle half, away from any start-up and tail.
  const size_t a = frames / 4, b = frames * 3 / 4;
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = a + 1; i < b; ++i) {
    if (pcm[(i - 1) * channels] < 0 && pcm[i * channels] >= 0) {
      if (!crossings) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  // n crossings enclose n - 1 whole periods. A 1000 Hz tone at 48000 Hz crosses every 48 frames,
  // so 500 crossings give 499 * 48000 / (499 * 48) = 1000.
  return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

}  // namespace dectest
