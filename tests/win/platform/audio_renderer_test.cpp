// The audio renderers of the test prefix (WaveOut and DirectSound identifiers): formats,
// flushing, volume, their clock, and a live preview behind the board's Smart Tee.
#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <string>

#include "audio_output.h"
#include "audio_queue_control.h"
#include "audio_test_support.h"
#include "interfaces/board.h"
#include "tests/win/support/stage_tools.h"

namespace {

using namespace audiotest;

// Exercises two audio renderer filters through their COM interfaces, both alone and in filter
// graphs that really play. Most graph tests build a PushGraph, feed its source by hand or from a
// Pusher thread, and judge the renderer by how long the end-of-stream event takes to arrive. A
// paused renderer holds the thread that delivers to it, so a test must flush or run the graph
// before it can join a Pusher. The last test swaps the push source for a capture device and a tee,
// and measures the branch that bypasses the renderer. Each test creates its Com object first, so
// that COM is still initialised when the interface pointers declared after it are released.
struct Com {
  Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~Com() { CoUninitialize(); }
};

const CLSID* const kRenderers[] = {&CLSID_DSoundRender, &CLSID_AudioRender};

// Knows just the two entries of kRenderers: whatever is not CLSID_DSoundRender is labelled
// WaveOut.
std::string Name(const CLSID& c) { return c == CLSID_DSoundRender ? "DirectSound" : "WaveOut"; }

// Looks up which DLL is registered for a class by reading the default value of its InprocServer32
// key. A missing key or a value that is not a string gives an empty string, in which the caller's
// search for the DLL name then fails.
std::wstring InprocServer(const CLSID& clsid) {
  wchar_t text[64];
  StringFromGUID2(clsid, text, 64);
  const std::wstring key = std::wstring(L"CLSID\\") + text + L"\\InprocServer32";
  wchar_t value[MAX_PATH] = {};
  // The size goes in as bytes, not characters, which is why it is sizeof and not MAX_PATH.
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return L"";
  return value;
}

TEST(AudioRenderer, BothIdentifiersGiveOurRendererWithItsInterfaces) {
  Com com;
  for (const CLSID* clsid : kRenderers) {
    SCOPED_TRACE(Name(*clsid));
    // A substring search, because the registered value may carry a full path in front of the file
    // name.
    EXPECT_NE(InprocServer(*clsid).find(L"KestrelPlatform.ax"), std::wstring::npos);
    ComPtr<IBaseFilter> r = CreateFilter(*clsid);
    ASSERT_TRUE(r);
    CLSID got{};
    EXPECT_HRESULT_SUCCEEDED(r->GetClassID(&got));
    // One implementation serves two class identifiers, so each instance must report the one it was
    // created with.
    EXPECT_EQ(got, *clsid);
    ComPtr<IPin> in = PinOf(r.Get(), kRendererPin);
    ASSERT_TRUE(in);
    PIN_DIRECTION dir;
    in->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_INPUT);
    auto flags = Query<IAMFilterMiscFlags>(r.Get(), IID_IAMFilterMiscFlags);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER));
    EXPECT_TRUE(Query<IReferenceClock>(r.Get(), IID_IReferenceClock));
    EXPECT_TRUE(Query<IBasicAudio>(r.Get(), IID_IBasicAudio));
    EXPECT_TRUE(Query<IAMAudioRendererStats>(r.Get(), IID_IAMAudioRendererStats));
    auto seeking = Query<IMediaSeeking>(r.Get(), IID_IMediaSeeking);
    ASSERT_TRUE(seeking);
    LONGLONG d = 0;
    EXPECT_EQ(seeking->GetDuration(&d), VFW_E_NOT_CONNECTED);  // passed upstream, of which there is none
  }
}

// A graph of a push source and one renderer, connected with the source's type.
struct PushGraph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> renderer;
  ComPtr<IBaseFilter> source;
  // Borrowed from source, which holds the reference; valid only as long as that pointer is.
  PushSource* src = nullptr;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  // Stays a failure unless ConnectDirect is reached. A constructor has no result to return, so
  // tests check this field before they use control or events.
  HRESULT connect = E_FAIL;

  PushGraph(const CLSID& clsid, const AM_MEDIA_TYPE& mt, long bufferBytes) {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    renderer = CreateFilter(clsid);
    source = MakePushSource(mt, bufferBytes, &src);
    // Leaves control and events null and connect at E_FAIL; the destructor tests control for this
    // case.
    if (!graph || !renderer || !source) return;
    graph->AddFilter(source.Get(), L"Push");
    graph->AddFilter(renderer.Get(), L"Audio Renderer");
    // ConnectDirect adds no converter between the two pins, and the type is given explicitly. The
    // renderer itself therefore has to accept exactly mt, or the connection fails.
    connect = graph->ConnectDirect(PinOf(source.Get(), L"Out").Get(), PinOf(renderer.Get(), kRendererPin).Get(), &mt);
    control = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
    events = Query<IMediaEvent>(graph.Get(), IID_IMediaEvent);
  }
  // Stops the graph before the members release their filters, also when an ASSERT leaves the test
  // early. StopWithin ends the whole process if the graph does not stop in five seconds.
  ~PushGraph() {
    if (control) StopWithin(control.Get(), 5000, "push graph teardown");
  }
};

TEST(AudioRenderer, PlaysEveryPcmLayoutToTheEndOfTheStream) {
  Com com;
  struct Case {
    const char* name;
    WORD tag;
    DWORD rate;
    // valid is the count of significant bits inside a container of bits. It matters for the
    // extensible format alone, where PcmType turns 0 into the full container size.
    WORD bits, channels, valid;
    const GUID* sub;
  } const cases[] = {
      {"8-bit mono 8 kHz", WAVE_FORMAT_PCM, 8000, 8, 1, 0, nullptr},
      {"16-bit stereo 44.1 kHz", WAVE_FORMAT_PCM, 44100, 16, 2, 0, nullptr},
      {"24-bit stereo 48 kHz", WAVE_FORMAT_PCM, 48000, 24, 2, 0, nullptr},
      {"32-bit stereo 96 kHz", WAVE_FORMAT_PCM, 96000, 32, 2, 0, nullptr},
      {"extensible 16-bit stereo", WAVE_FORMAT_EXTENSIBLE, 48000, 16, 2, 16, &MEDIASUBTYPE_PCM},
      {"extensible 24-in-32 six channels", WAVE_FORMAT_EXTENSIBLE, 48000, 32, 6, 24, &MEDIASUBTYPE_PCM},
      {"extensible 24-bit mono 22.05 kHz", WAVE_FORMAT_EXTENSIBLE, 22050, 24, 1, 24, &MEDIASUBTYPE_PCM},
      {"float stereo 48 kHz", WAVE_FORMAT_IEEE_FLOAT, 48000, 32, 2, 0, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Alternates the renderers, so each layout is played by one of them: the 1st, 3rd, 5th and 7th
    // case by DirectSound, the others by WaveOut.
    const CLSID& clsid = *kRenderers[n++ % 2];
    SCOPED_TRACE(testing::Message() << c.name << " " << Name(clsid));
    const dsk::MediaType mt = PcmType(c.tag, c.rate, c.bits, c.channels, c.valid, c.sub);
    // Bytes per frame, counted by container and not by valid bits: six channels of 24-in-32 give 6
    // * 32 / 8 = 24.
    const long block = c.channels * c.bits / 8;
    // Dividing the rate first keeps the chunk a whole number of frames. 22050 Hz mono at 24 bits
    // gives 2205 frames of 3 bytes, 6615 in all.
    const long chunk = static_cast<long>(c.rate / 10) * block;  // 100 ms
    PushGraph g(clsid, mt, chunk);
    ASSERT_HRESULT_SUCCEEDED(g.connect);
    AM_MEDIA_TYPE agreed{};
    ASSERT_HRESULT_SUCCEEDED(PinOf(g.renderer.Get(), kRendererPin)->ConnectionMediaType(&agreed));
    EXPECT_TRUE(dsk::MediaTypesEqual(agreed, mt));
    // ConnectionMediaType hands the caller its own copy of the format block, which has to be freed
    // here.
    dsk::FreeMediaTypeContents(agreed);
    ASSERT_HRESULT_SUCCEEDED(g.control->Pause());
    // 300 ms of sound, then the end of the stream; it fits into the queue while paused.
    for (int i = 0; i < 3; ++i) {
      // Times are in units of 100 ns, so 1000000 is 100 ms and the third chunk runs from 2000000
      // to 3000000. The pushes come from the test's own thread: a renderer that blocked before
      // taking three chunks would hang the test here.
      REFERENCE_TIME a = i * 1000000LL, b = a + 1000000;
      ASSERT_EQ(g.src->pin->Push(chunk, &a, &b), S_OK);
    }
    g.src->pin->DeliverEndOfStream();
    EXPECT_EQ(WaitForCode(g.events.Get(), EC_COMPLETE, 300), -1);  // paused: nothing plays
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    const long took = WaitForCode(g.events.Get(), EC_COMPLETE, 3000);
    // The time is counted from after Run returns, hence a lower bound of half the 300 ms of sound.
    // A time-out gives -1 and fails here too.
    EXPECT_GE(took, 150);  // after the sound has played, not when it was queued
    EXPECT_LE(took, 2500);
  }
}

// A file without sound still has the renderer in its graph, unconnected: the graph
// waits for every renderer's end, so it reports one at once.
TEST(AudioRenderer, UnconnectedRendererCompletesWhenRun) {
  Com com;
  for (const CLSID* clsid : kRenderers) {
    SCOPED_TRACE(Name(*clsid));
    ComPtr<IGraphBuilder> graph;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                              reinterpret_cast<void**>(graph.GetAddressOf())));
    ComPtr<IBaseFilter> r = CreateFilter(*clsid);
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(r.Get(), L"Audio Renderer"));
    auto control = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
    auto events = Query<IMediaEvent>(graph.Get(), IID_IMediaEvent);
    ASSERT_HRESULT_SUCCEEDED(control->Run());
    const long took = WaitForCode(events.Get(), EC_COMPLETE, 2000);
    // Catches the -1 of a time-out, which the upper bound alone would let through.
    EXPECT_GE(took, 0);
    EXPECT_LE(took, 500);
    StopWithin(control.Get(), 5000, "unconnected");
  }
}

// Each case takes a type from PcmType and spoils one aspect of it. The push pin accepts any type
// equal to its own, however malformed, so a refusal has to come from the renderer.
TEST(AudioRenderer, RefusesWhatItCannotPlay) {
  Com com;
  struct Case {
    const char* name;
    dsk::MediaType mt;
  };
  dsk::MediaType notAudio = PcmType(WAVE_FORMAT_PCM, 48000, 16, 2);
  notAudio.majortype = MEDIATYPE_Video;
  dsk::MediaType mp3 = PcmType(WAVE_FORMAT_PCM, 48000, 16, 2);
  mp3.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
  // The tag is changed along with the subtype, so the two agree and describe MPEG audio
  // consistently.
  reinterpret_cast<WAVEFORMATEX*>(mp3.pbFormat)->wFormatTag = WAVE_FORMAT_MPEG;
  dsk::MediaType twelve = PcmType(WAVE_FORMAT_PCM, 48000, 12, 2);
  dsk::MediaType badAlign = PcmType(WAVE_FORMAT_PCM, 48000, 16, 2);
  // Two channels of 16 bits make a frame of 4 bytes, so 3 contradicts the other fields.
  reinterpret_cast<WAVEFORMATEX*>(badAlign.pbFormat)->nBlockAlign = 3;
  dsk::MediaType noChannels = PcmType(WAVE_FORMAT_PCM, 48000, 16, 0);
  dsk::MediaType extOther = PcmType(WAVE_FORMAT_EXTENSIBLE, 48000, 16, 2, 16, &MEDIASUBTYPE_MPEG1AudioPayload);
  // 20 valid bits cannot fit into a container of 16.
  dsk::MediaType extValid = PcmType(WAVE_FORMAT_EXTENSIBLE, 48000, 16, 2, 20, &MEDIASUBTYPE_PCM);
  dsk::MediaType extShort = PcmType(WAVE_FORMAT_EXTENSIBLE, 48000, 16, 2);
  // The tag still says extensible, but the stated length covers just the plain header. A renderer
  // that trusted the tag would read fields beyond that length.
  extShort.cbFormat = sizeof(WAVEFORMATEX);
  const Case cases[] = {
      {"video", notAudio}, {"MPEG audio", mp3},          {"12-bit", twelve},
      {"block align", badAlign}, {"no channels", noChannels}, {"extensible MPEG", extOther},
      {"valid bits above the container", extValid}, {"extensible header cut short", extShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PushGraph g(CLSID_DSoundRender, c.mt, 4096);
    EXPECT_TRUE(FAILED(g.connect));
    // A refused connection must also leave the renderer's pin free, not half connected.
    EXPECT_FALSE(Connected(PinOf(g.renderer.Get(), kRendererPin).Get()));
  }
}

// Untimed pushes from a thread, until told to stop.
struct Pusher {
  PushPin* pin;
  long bytes;
  // When set, the chunks carry consecutive 100 ms time stamps; otherwise they carry none. The step
  // is fixed, so bytes should amount to 100 ms of sound for the stamps to fit.
  bool timed;
  volatile bool stop = false;
  // Counts finished pushes only. One that is blocked inside the renderer is not included until it
  // returns with S_OK.
  volatile LONG pushed = 0;
  HANDLE thread = nullptr;

  // The thread works on this object through a raw pointer, so the Pusher must neither move nor go
  // out of scope before Join has succeeded.
  void Start() {
    thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
          auto* self = static_cast<Pusher*>(p);
          for (REFERENCE_TIME t = 0; !self->stop; t += 1000000) {
            REFERENCE_TIME a = t, b = t + 1000000;
            // Leaves on anything but S_OK, including success codes such as S_FALSE, with which a
            // pin turns samples away during a flush.
            if (self->pin->Push(self->bytes, self->timed ? &a : nullptr, self->timed ? &b : nullptr) != S_OK) break;
            InterlockedIncrement(&self->pushed);
          }
          return 0;
        },
        this, 0, nullptr);
  }
  // True when the thread ended within ms.
  bool Join(DWORD ms) {
    // The flag is looked at between pushes only. A push that is blocked must be let go by a flush
    // or by playback, or the wait below runs out.
    stop = true;
    const bool done = WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
    // The handle is closed once the thread has ended, so a successful Join must not be repeated.
    if (done) CloseHandle(thread);
    return done;
  }
};

// Starts from an impossible value, so that a statistic that was never written cannot pass for an
// empty queue.
DWORD Fullness(IBaseFilter* r) {
  DWORD v = 0xFFFFFFFF, unused = 0;
  Query<IAMAudioRendererStats>(r, IID_IAMAudioRendererStats)->GetStatParam(AM_AUDREND_STAT_PARAM_BUFFERFULLNESS, &v, &unused);
  return v;
}

TEST(AudioRenderer, FlushDiscardsTheQueueAndReleasesTheUpstreamAtOnce) {
  Com com;
  const dsk::MediaType mt = PcmType(WAVE_FORMAT_PCM, 48000, 16, 2);
  const long chunk = 4800 * 4;  // 100 ms
  for (const CLSID* clsid : kRenderers) {
    SCOPED_TRACE(Name(*clsid));
    PushGraph g(*clsid, mt, chunk);
    ASSERT_HRESULT_SUCCEEDED(g.connect);
    ASSERT_HRESULT_SUCCEEDED(g.control->Pause());
    Pusher pusher{g.src->pin, chunk, true};
    pusher.Start();
    // Paused, the renderer takes a short queue and then holds the upstream.
    Sleep(400);
    // With chunks of 100 ms, the bounds below allow a queue of 300 to 800 ms.
    const LONG held = pusher.pushed;
    EXPECT_GE(held, 3);
    EXPECT_LE(held, 8);
    EXPECT_GT(Fullness(g.renderer.Get()), 0u);
    Sleep(200);
    // No further push finished in another 200 ms, so the upstream is really blocked and not just
    // slow.
    EXPECT_EQ(pusher.pushed, held);
    // The flush lets the held Receive go and empties the queue and the device.
    pusher.stop = true;
    // stop is set before this call, so the pusher does not begin another chunk once its blocked
    // one is released.
    ASSERT_HRESULT_SUCCEEDED(g.src->pin->DeliverBeginFlush());
    // The thread must be gone before DeliverEndFlush. Otherwise a late chunk could be accepted
    // again and lengthen the playback timed below.
    EXPECT_TRUE(pusher.Join(1000));
    EXPECT_EQ(Fullness(g.renderer.Get()), 0u);
    ASSERT_HRESULT_SUCCEEDED(g.src->pin->DeliverEndFlush());
    // After the flush: 100 ms of new sound, the end of the stream, and the run completes
    // once that has played (what the flush discarded would take another half second).
    REFERENCE_TIME a = 0, b = 1000000;
    // The graph is still paused, so this also shows that the renderer accepts samples again after
    // the flush.
    EXPECT_EQ(g.src->pin->Push(chunk, &a, &b), S_OK);
    g.src->pin->DeliverEndOfStream();
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    const long took = WaitForCode(g.events.Get(), EC_COMPLETE, 3000);
    EXPECT_GE(took, 50);
    EXPECT_LE(took, 450);
  }
}

TEST(AudioRenderer, VolumeAndBalanceRoundTripAndRefuseOutOfRange) {
  Com com;
  for (const CLSID* clsid : kRenderers) {
    SCOPED_TRACE(Name(*clsid));
    ComPtr<IBaseFilter> r = CreateFilter(*clsid);
    auto audio = Query<IBasicAudio>(r.Get(), IID_IBasicAudio);
    ASSERT_TRUE(audio);
    // 1 is outside the valid range, so a get_Volume that wrote nothing would not be mistaken for a
    // correct 0.
    long v = 1;
    EXPECT_HRESULT_SUCCEEDED(audio->get_Volume(&v));
    EXPECT_EQ(v, 0);  // full volume to begin with
    // Volume is in hundredths of a decibel: -2500 is -25 dB, and -10000 counts as silence. The
    // list ends at 0 to put full volume back.
    for (long want : {-10000L, -2500L, -1L, 0L}) {
      EXPECT_HRESULT_SUCCEEDED(audio->put_Volume(want));
      EXPECT_HRESULT_SUCCEEDED(audio->get_Volume(&v));
      EXPECT_EQ(v, want);
    }
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(audio->put_Volume(-10001), E_INVALIDARG);
    EXPECT_EQ(audio->get_Volume(nullptr), E_POINTER);
    for (long want : {-10000L, 2500L, 10000L, 0L}) {
      EXPECT_HRESULT_SUCCEEDED(audio->put_Balance(want));
      EXPECT_HRESULT_SUCCEEDED(audio->get_Balance(&v));
      EXPECT_EQ(v, want);
    }
    EXPECT_EQ(audio->put_Balance(10001), E_INVALIDARG);
    EXPECT_EQ(audio->put_Balance(-10001), E_INVALIDARG);
  }
  // What reaches the device: left in the low word, right in the high word.
  struct Level {
    // Balance weakens the opposite side on top of the volume. With volume -600 and balance 600,
    // the right stays at -6 dB, 0.501 * 65535 = 0x804D, and the left drops to -12 dB, 0.251 *
    // 65535 = 0x404E.
    long volume, balance;
    DWORD device;
  } const levels[] = {
      {0, 0, 0xFFFFFFFF},     {-10000, 0, 0},          {-2000, 0, 0x199A199A},  // -20 dB: a tenth
      {0, 10000, 0xFFFF0000}, {0, -10000, 0x0000FFFF}, {-600, 600, 0x804D404E},  // right -6 dB, left -12 dB
  };
  for (const Level& l : levels) {
    SCOPED_TRACE(testing::Message() << l.volume << " / " << l.balance);
    const DWORD got = kplat::DeviceVolume(l.volume, l.balance);
    // The channels are compared one by one with room for rounding; in the combined value, one step
    // on the right would count as 65536.
    EXPECT_NEAR(static_cast<double>(got & 0xFFFF), static_cast<double>(l.device & 0xFFFF), 2.0);
    EXPECT_NEAR(static_cast<double>(got >> 16), static_cast<double>(l.device >> 16), 2.0);
  }
  // Through the graph, as the program sets volume and mute, while sound plays.
  const dsk::MediaType mt = PcmType(WAVE_FORMAT_PCM, 48000, 16, 2);
  PushGraph g(CLSID_DSoundRender, mt, 19200);
  ASSERT_HRESULT_SUCCEEDED(g.connect);
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  Pusher pusher{g.src->pin, 19200, false};
  pusher.Start();
  // Set on the graph and read back from the renderer, which shows that the graph passes the volume
  // on to this filter.
  auto graphAudio = Query<IBasicAudio>(g.graph.Get(), IID_IBasicAudio);
  ASSERT_TRUE(graphAudio);
  auto ours = Query<IBasicAudio>(g.renderer.Get(), IID_IBasicAudio);
  for (long want : {-600L, -10000L, 0L}) {
    EXPECT_HRESULT_SUCCEEDED(graphAudio->put_Volume(want));
    long v = 1;
    EXPECT_HRESULT_SUCCEEDED(ours->get_Volume(&v));
    EXPECT_EQ(v, want);
    Sleep(50);
  }
  // No flush is needed here: the running graph keeps consuming sound, so a blocked push finishes
  // by itself and the thread then sees stop.
  EXPECT_TRUE(pusher.Join(2000));
}

TEST(AudioRenderer, ClockRunsWithSystemTimeWhileSilentAndAdvises) {
  Com com;
  ComPtr<IBaseFilter> r = CreateFilter(CLSID_DSoundRender);
  auto clock = Query<IReferenceClock>(r.Get(), IID_IReferenceClock);
  ASSERT_TRUE(clock);
  REFERENCE_TIME t0 = 0, t1 = 0;
  ASSERT_HRESULT_SUCCEEDED(clock->GetTime(&t0));
  Sleep(300);
  ASSERT_HRESULT_SUCCEEDED(clock->GetTime(&t1));
  // 300 ms are 3000000 units. The bounds of 250 and 600 ms leave room for coarse timers and a busy
  // machine.
  EXPECT_GE(t1 - t0, 2500000);
  EXPECT_LE(t1 - t0, 6000000);
  EXPECT_EQ(clock->GetTime(nullptr), E_POINTER);

  // Manual reset, so the event stays signalled once the advise has fired.
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD_PTR cookie = 0;
  ASSERT_HRESULT_SUCCEEDED(clock->GetTime(&t0));
  // Due 150 ms after t0. The first wait, of 80 ms, must therefore time out and the second must
  // succeed.
  ASSERT_HRESULT_SUCCEEDED(clock->AdviseTime(t0, 1500000, reinterpret_cast<HEVENT>(ev), &cookie));
  EXPECT_EQ(WaitForSingleObject(ev, 80), static_cast<DWORD>(WAIT_TIMEOUT));  // not before its time
  EXPECT_EQ(WaitForSingleObject(ev, 2000), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_HRESULT_SUCCEEDED(clock->GetTime(&t1));
  EXPECT_GE(t1, t0 + 1500000);
  EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);  // a one-off advise is gone once fired

  // Starts at zero and counts one release per period; the maximum of 100 lies far above what the
  // test can reach.
  HANDLE sem = CreateSemaphoreW(nullptr, 0, 100, nullptr);
  ASSERT_HRESULT_SUCCEEDED(clock->GetTime(&t0));
  // The first release is due at t0 itself and then every 50 ms, so 420 ms have room for nine, at
  // 0, 50 and so on up to 400. The bounds of 4 and 10 allow for late timers.
  ASSERT_HRESULT_SUCCEEDED(clock->AdvisePeriodic(t0, 500000, reinterpret_cast<HSEMAPHORE>(sem), &cookie));
  Sleep(420);
  EXPECT_EQ(clock->Unadvise(cookie), S_OK);
  LONG count = 0;
  // A semaphore's count can only be read by changing it, so this adds one release of the test's
  // own. That is the extra 1 expected in after.
  ReleaseSemaphore(sem, 1, &count);  // the count before this release
  EXPECT_GE(count, 4);
  EXPECT_LE(count, 10);
  Sleep(150);
  LONG after = 0;
  ReleaseSemaphore(sem, 1, &after);
  EXPECT_EQ(after, count + 1);  // nothing more once unadvised
  // A due time of zero and a period of zero are both refused.
  EXPECT_EQ(clock->AdviseTime(0, 0, reinterpret_cast<HEVENT>(ev), &cookie), E_INVALIDARG);
  EXPECT_EQ(clock->AdvisePeriodic(t0, 0, reinterpret_cast<HSEMAPHORE>(sem), &cookie), E_INVALIDARG);
  CloseHandle(ev);
  CloseHandle(sem);
}

// The program's preview: the board's audio through the Smart Tee, Preview to the renderer.
// A renderer with a deliberately small queue drops sound, but never holds the tee: the
// Capture branch gets every chunk the board delivers.
TEST(AudioRenderer, LivePreviewWithASmallQueueLeavesTheCaptureBranchWhole) {
  Com com;
  ktest::Ktboard(L"install 1");
  {
    ComPtr<ICreateDevEnum> devs;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_ICreateDevEnum, reinterpret_cast<void**>(devs.GetAddressOf())));
    ComPtr<IEnumMoniker> monikers;
    // Compared with S_OK and not merely tested for success: an empty category gives S_FALSE and no
    // enumerator.
    ASSERT_EQ(devs->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_OK);
    ComPtr<IBaseFilter> capture;
    ComPtr<IMoniker> m;
    // Ends at the first device with the wanted name. ReleaseAndGetAddressOf drops the previous
    // moniker before the next one is stored.
    while (!capture && monikers->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
      ComPtr<IPropertyBag> bag;
      if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.GetAddressOf()))))
        continue;
      VARIANT v;
      VariantInit(&v);
      if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR &&
          std::wstring(v.bstrVal) == L"Kestrel Capture 0")
        m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(capture.GetAddressOf()));
      // Frees the name string on each pass, whether or not the device matched.
      VariantClear(&v);
    }
    ASSERT_TRUE(capture);

    ComPtr<IGraphBuilder> graph;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                              reinterpret_cast<void**>(graph.GetAddressOf())));
    ComPtr<IBaseFilter> tee = CreateFilter(CLSID_SmartTee);
    ComPtr<IBaseFilter> renderer = CreateFilter(CLSID_DSoundRender);
    ComPtr<IBaseFilter> sink;
    dsk::CreateInstance<CountingSink>(IID_IBaseFilter, reinterpret_cast<void**>(sink.GetAddressOf()));
    // Borrowed from the sink, which must stay alive until the counters have been read at the end.
    CountingPin* counted = static_cast<CountingSink*>(sink.Get())->pin;
    ASSERT_TRUE(tee && renderer && sink);
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(capture.Get(), L"Kestrel Capture 0"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(tee.Get(), L"Audio Tee"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(renderer.Get(), L"DSound Renderer"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink.Get(), L"Capture Sink"));
    // Takes the reference clock away from the graph, so its filters run without one to schedule
    // samples by.
    ASSERT_HRESULT_SUCCEEDED(Query<IMediaFilter>(graph.Get(), IID_IMediaFilter)->SetSyncSource(nullptr));
    // The tee's input is connected before its outputs, because they offer the type agreed on the
    // input.
    ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(capture.Get(), kestrel_board::kCapAudioOutPin).Get(),
                                                  PinOf(tee.Get(), L"Input").Get(), nullptr));
    ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(tee.Get(), L"Preview").Get(),
                                                  PinOf(renderer.Get(), kRendererPin).Get(), nullptr));
    ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(tee.Get(), L"Capture").Get(),
                                                  PinOf(sink.Get(), L"In").Get(), nullptr));
    auto queue = Query<kplat::IAudioQueueControl>(renderer.Get(), kplat::kIidAudioQueueControl);
    ASSERT_TRUE(queue);
    // 1000 units are a tenth of a millisecond, too short for a limit. The valid value that follows
    // must then read back unchanged.
    EXPECT_EQ(queue->SetLiveQueueLimit(1000), E_INVALIDARG);
    ASSERT_HRESULT_SUCCEEDED(queue->SetLiveQueueLimit(300000));  // 30 ms: room for one 20 ms chunk
    REFERENCE_TIME limit = 0;
    queue->GetLiveQueueLimit(&limit);
    EXPECT_EQ(limit, 300000);

    AM_MEDIA_TYPE mt{};
    ASSERT_HRESULT_SUCCEEDED(PinOf(renderer.Get(), kRendererPin)->ConnectionMediaType(&mt));
    // Taken from the type the pins agreed on, so the byte count expected below follows whatever
    // format the board delivers.
    const DWORD bytesPerSecond = reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->nAvgBytesPerSec;
    dsk::FreeMediaTypeContents(mt);

    auto control = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
    const DWORD t0 = GetTickCount();
    ASSERT_HRESULT_SUCCEEDED(control->Run());
    Sleep(2000);
    // The measured time is used and not the nominal two seconds, since Sleep may overrun and Run
    // itself takes time.
    const DWORD ran = GetTickCount() - t0;
    auto stats = Query<IAMAudioRendererStats>(renderer.Get(), IID_IAMAudioRendererStats);
    DWORD dropped = 0, last = 0, unused = 0;
    // Dropped sound is reported as a duration in milliseconds, so the limit of 1500 below is set
    // against a run of about 2000.
    stats->GetStatParam(AM_AUDREND_STAT_PARAM_SLAVE_DROPWRITE_DUR, &dropped, &unused);
    stats->GetStatParam(AM_AUDREND_STAT_PARAM_LAST_BUFFER_DUR, &last, &unused);
    StopWithin(control.Get(), 5000, "live graph");
    EXPECT_EQ(last, 20u);  // the board's chunks reached the renderer
    EXPECT_LT(dropped, 1500u);  // and most of them played
    // The Capture branch got the board's sound at its full rate (chunks of 20 ms).
    const double expected = static_cast<double>(bytesPerSecond) * ran / 1000.0;
    // The graph has stopped, so the counters no longer change. At 192000 bytes per second and 2000
    // ms, 384000 bytes are expected and 288000 to 422400 accepted; the slack covers the start-up
    // and the chunks that arrive until the Stop takes effect.
    EXPECT_GE(counted->bytes, expected * 0.75) << counted->samples << " chunks in " << ran << " ms";
    EXPECT_LE(counted->bytes, expected * 1.1);
  }
  // Comes after the inner block has closed, when the graph, the capture filter and the enumerators
  // have been released.
  ktest::Ktboard(L"install 0");
}

}  // namespace
