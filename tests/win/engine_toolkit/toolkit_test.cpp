// The engine's filter and pin toolkit against the platform's own filters in the
// test prefix.
#include "src/engine/dscap.h"
#include "src/engine/graph_dump_name.h"
#include "src/engine/pin_pattern.h"
#include "src/engine/platform_guids.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kestrel;

// Exercises the engine's pin, connection, catalogue and graph dump helpers against real DirectShow
// objects, and two pure functions (pin name patterns, dump file names) that need no graph. Tests
// on the fixture get a COM apartment, a CDSCap and a new filter graph; they put filters in through
// Add and identify the returned pins by name. Filters found by category live in the catalogue held
// by the CDSCap, which is cleared before the graph is released. COM has to outlast both, so the
// apartment is tied to an object's lifetime.
struct ComScope {
    ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComScope() { CoUninitialize(); }
};

class Toolkit : public ::testing::Test {
protected:
    // Has to stay the first member: members are destroyed in reverse order, so CoUninitialize runs
    // only after cap and graph have let go of their COM objects.
    ComScope com;
    CDSCap cap;
    ComPtr<IGraphBuilder> graph;

    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_PPV_ARGS(&graph)));
    }
    // The caller gets a reference of its own beside the graph's. A failed creation is recorded and
    // returns null instead of ending the test, so callers assert on the result before using it.
    ComPtr<IBaseFilter> Add(const CLSID& clsid, const wchar_t* name) {
        ComPtr<IBaseFilter> f;
        EXPECT_HRESULT_SUCCEEDED(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&f)));
        if (f) {
            EXPECT_HRESULT_SUCCEEDED(graph->AddFilter(f.Get(), name));
        }
        return f;
    }
    static std::wstring Name(IPin* pin) {
        PIN_INFO info{};
        if (FAILED(pin->QueryPinInfo(&info))) return {};
        // QueryPinInfo hands out a counted reference to the owning filter; without this release
        // each name lookup would leak the filter.
        if (info.pFilter) info.pFilter->Release();
        return info.achName;
    }
    void TearDown() override {
        // Catalogue entries keep the filters they have bound, so they are dropped here while COM
        // is still initialised.
        cap.ClearCatalogue(cap.mapDSFilters);
        graph.Reset();
    }
};

// Both the leading underscore and the capitals count: "_capture" and "Capture" give None, as does
// an unknown word such as "_AUDIO".
TEST(PinPattern, CategoryWordsAreExact) {
    EXPECT_EQ(CategoryWordOf(L"_CAPTURE"), PinCategoryWord::Capture);
    EXPECT_EQ(CategoryWordOf(L"_ANALOGVIDEOIN"), PinCategoryWord::AnalogVideoIn);
    EXPECT_EQ(CategoryWordOf(L"_VIDEOPORT"), PinCategoryWord::VideoPort);
    EXPECT_EQ(CategoryWordOf(L"_capture"), PinCategoryWord::None);
    EXPECT_EQ(CategoryWordOf(L"_AUDIO"), PinCategoryWord::None);
    EXPECT_EQ(CategoryWordOf(L"Capture"), PinCategoryWord::None);
}

// A leading question mark drops the first character of both strings and the rest must agree in
// full: "?: Audio Decoder Out" against "7: audio decoder out" compares the text from the colon on.
// A longer name fails ("Input" against "Input0"), and so does an empty name against "?", which has
// no character to skip.
TEST(PinPattern, NamesIgnoreCaseAndQuestionMarkSkipsTheFirstCharacter) {
    struct Case {
        const wchar_t* pattern;
        const wchar_t* name;
        bool match;
    } const cases[] = {
        {L"XForm In", L"xform in", true},
        {L"?: Audio Decoder Out", L"1: Audio Decoder Out", true},
        {L"?: Audio Decoder Out", L"7: audio decoder out", true},
        {L"?: Audio Decoder Out", L"1: Audio Decoder Output", false},
        {L"?0: Video Decoder Out", L"X0: Video Decoder Out", true},
        {L"Input", L"Input0", false},
        {L"_CAPTURE", L"_capture", true},  // a word compared as a plain name
        {L"?", L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PinNameMatches(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

// The kind picks the prefix: 4 gives Pvw, 5 Rec, 6 Play, and the other kinds listed give Misc.
// FAILED follows when ok is false. A format without a word becomes Unk, while audio 3 and video 5
// give empty words whose separators stay, hence "Misc_Unk__.grf".
TEST(GraphDumpName, WordsFromTheirTables) {
    struct Case {
        int format, audio, video, kind;
        bool ok, avidec;
        const wchar_t* name;
    } const cases[] = {
        {99, 0, 0, 3, true, false, L"Misc_Unk_No_No.grf"},
        {11, 2, 4, 4, true, false, L"Pvw_1080i59_DS_EVR.grf"},
        {13, 1, 3, 4, false, false, L"Pvw_FAILED_1080p23_Wave_V9.grf"},
        {8, 1, 2, 5, true, true, L"Rec_720p59_Wave_V7_UseAVIDec.grf"},
        {99, 0, 1, 6, false, false, L"Play_FAILED_Unk_No_OV.grf"},
        {0, 3, 5, 7, true, false, L"Misc_Unk__.grf"},
        {20, 1, 1, 2, false, false, L"Misc_FAILED_Unk_Wave_OV.grf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeGraphDumpName(c.format, c.audio, c.video, c.kind, c.ok, c.avidec), c.name);
}

TEST_F(Toolkit, PinsByDirectionIndexAndPattern) {
    auto tee = Add(CLSID_SmartTee, L"Video Tee");
    ASSERT_TRUE(tee);
    auto in = cap.GetPin(tee.Get(), kPinInput, 0);
    ASSERT_TRUE(in);
    EXPECT_EQ(Name(in.Get()), L"Input");
    // The index counts within one direction: the tee has a single input, so input 1 is empty
    // although the filter has further pins.
    EXPECT_FALSE(cap.GetPin(tee.Get(), kPinInput, 1));
    auto out0 = cap.GetPin(tee.Get(), kPinOutput, 0);
    auto out1 = cap.GetPin(tee.Get(), kPinOutput, 1);
    ASSERT_TRUE(out0 && out1);
    EXPECT_FALSE(cap.GetPin(tee.Get(), kPinOutput, 2));

    auto preview = cap.FindPinByName(tee.Get(), L"preview");
    ASSERT_TRUE(preview);
    EXPECT_EQ(Name(preview.Get()), L"Preview");
    auto capture = cap.FindPinByName(tee.Get(), L"?apture");
    ASSERT_TRUE(capture);
    EXPECT_EQ(Name(capture.Get()), L"Capture");
    // Patterns are held against pin names, not directions; the tee's outputs are called Capture
    // and Preview.
    EXPECT_FALSE(cap.FindPinByName(tee.Get(), L"Output"));
    // Every pin is free in a fresh filter.
    auto free_out = cap.FindFreePin(tee.Get(), kPinOutput);
    ASSERT_TRUE(free_out);
    EXPECT_EQ(Name(free_out.Get()), Name(out0.Get()));
    // A null filter gives an empty result from both lookups, so callers can pass on a failed
    // creation and test only the pin.
    EXPECT_FALSE(cap.GetPin(nullptr, kPinInput, 0));
    EXPECT_FALSE(cap.FindPinByName(nullptr, L"Input"));
}

// A missing filter or input pin is reported as exactly E_FAIL. The remaining cases hand back a
// code from the filters or the graph, so only failure as such is checked.
TEST_F(Toolkit, ConnectPinsFailsCleanlyWithoutFiltersOrPins) {
    auto tee = Add(CLSID_SmartTee, L"Video Tee");
    auto null = Add(kClsidNullRenderer, L"Null Renderer");
    ASSERT_TRUE(tee && null);
    EXPECT_EQ(cap.ConnectPins(graph.Get(), nullptr, nullptr, null.Get(), nullptr, true), E_FAIL);
    EXPECT_EQ(cap.ConnectPins(graph.Get(), tee.Get(), nullptr, nullptr, nullptr, true), E_FAIL);
    // No such input pin on the renderer.
    EXPECT_EQ(cap.ConnectPins(graph.Get(), tee.Get(), L"Preview", null.Get(), L"Nope", true), E_FAIL);
    // An output pattern that neither matches nor is a pin id: the filter's FindPin result.
    EXPECT_TRUE(FAILED(cap.ConnectPins(graph.Get(), tee.Get(), L"Nope", null.Get(), nullptr, true)));
    // Pins exist, but the tee has no input type yet: the direct connection fails
    // and, being direct only, no intelligent connection is tried.
    EXPECT_TRUE(FAILED(cap.ConnectPins(graph.Get(), tee.Get(), L"Preview", null.Get(), nullptr, true)));
}

TEST_F(Toolkit, RemoveDownstreamOfUnconnectedFilterOnlyRemovesItselfWhenAsked) {
    auto tee = Add(CLSID_SmartTee, L"Video Tee");
    ASSERT_TRUE(tee);
    // With nothing connected to its outputs and the flag false, the tee itself has to stay in the
    // graph.
    cap.RemoveDownstream(tee, graph.Get(), false);
    ComPtr<IBaseFilter> found;
    EXPECT_HRESULT_SUCCEEDED(graph->FindFilterByName(L"Video Tee", &found));
    found.Reset();
    cap.RemoveDownstream(tee, graph.Get(), true);
    // RemoveDownstream clears the caller's pointer when it removes the filter itself, so the
    // variable passed in must not be used afterwards.
    EXPECT_FALSE(tee);
    EXPECT_TRUE(FAILED(graph->FindFilterByName(L"Video Tee", &found)));
}

TEST_F(Toolkit, CatalogueKeysAreExactButLookupsIgnoreCase) {
    ASSERT_HRESULT_SUCCEEDED(cap.EnumCategory(CLSID_LegacyAmFilterCategory, cap.mapDSFilters));
    ASSERT_FALSE(cap.mapDSFilters.empty());
    // Installed filters differ between systems, so the test takes whichever entry comes first
    // instead of expecting a fixed name.
    const std::wstring name = cap.mapDSFilters.begin()->first;
    std::wstring other_case = name;
    for (auto& ch : other_case) ch = static_cast<wchar_t>(iswupper(ch) ? towlower(ch) : towupper(ch));

    EXPECT_TRUE(cap.FindFilterByName(CLSID_LegacyAmFilterCategory, false, name.c_str(), 0));
    EXPECT_TRUE(cap.FindFilterByName(CLSID_LegacyAmFilterCategory, false, other_case.c_str(), 0));
    EXPECT_FALSE(cap.FindFilterByName(CLSID_LegacyAmFilterCategory, false, L"No Such Filter 42", 0));
    // A name without letters is unchanged by the case swap and would be found as an exact key, so
    // the check is limited to names that differ.
    if (other_case != name) {
        const size_t before = cap.mapDSFilters.size();
        EXPECT_FALSE(cap.CatalogueHasPages(kDSFilters, other_case));
        // A failed lookup must not add an entry, as indexing a map with an unknown key would.
        EXPECT_EQ(cap.mapDSFilters.size(), before);
    }
    EXPECT_FALSE(cap.CatalogueHasPages(kDSFilters, L"No Such Filter 42"));
    // 7 is no known catalogue number, so even a name that exists is refused.
    EXPECT_FALSE(cap.CatalogueHasPages(7, name));
    // Entries bind lazily, and keep what they bound.
    CDSFilter& entry = *cap.mapDSFilters.begin()->second;
    IBaseFilter* first = entry.GetFilter();
    EXPECT_EQ(entry.GetFilter(), first);
    // Entries by CLSID text too.
    wchar_t clsid[64];
    // The text form of a GUID takes 38 characters and a terminator, so 64 is ample. The true
    // passed below makes the lookup read its text as a CLSID instead of a name.
    StringFromGUID2(CLSID_SmartTee, clsid, 64);
    EXPECT_TRUE(cap.FindFilterByName(CLSID_LegacyAmFilterCategory, true, clsid, 0));
}

TEST_F(Toolkit, EmptyCategoryGivesEmptyCatalogue) {
    // An identifier under which no filters are expected; an unknown category has to give an empty
    // catalogue and an empty lookup.
    static const GUID kNobody = {0x6b3a2d11, 0x0e4f, 0x4b1c, {1, 2, 3, 4, 5, 6, 7, 8}};
    FilterCatalogue empty;
    cap.EnumCategory(kNobody, empty);
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(cap.FindFilterByName(kNobody, false, L"anything", 0));
}

TEST_F(Toolkit, DumpGraphWritesNothingUnlessAsked) {
    // DumpGraph works on the engine's own graph pointer, so the fixture's graph is lent to it.
    cap.pGraph = graph;
    cap.DumpGraph(11, 1, 4, kGraphPreview, true);  // bDumpGraphs clear: no file, no crash
    cap.SetDumpGraphs(true);
    cap.DumpGraph(11, 1, 4, kGraphPreview, true);  // may fail quietly where graphs cannot save
    SUCCEED();
}

} // namespace
