// The capture page: what it shows of the record, what OK gives back, Defaults,
// the quality read-out and the language list in KTXLang.ini.
#include <gtest/gtest.h>

#include <memory>


#include "prefs_support.h"
#include "src/prefs/sa_prefs_dialog.h"
#include "src/prefs/set_capture_page.h"
#include "lang/resource.h"

using namespace kestrel;

namespace {

// Drives a real CSetCapturePage inside a modal CSAPrefsDialog and compares what its controls show,
// what GetSettings returns and what ends up in KTXLang.ini. Run hands the page its record and
// language file, then calls the test's script, which works the controls by window messages and
// posts IDOK or IDCANCEL to end the modal loop. Scripts copy control contents into locals of the
// test, because the windows are gone when the checks run. GoogleTest builds a fresh fixture for
// each test, so SetUp rewrites the ini and a language written by one test does not reach the next.
class CapturePage : public ::testing::Test {
protected:
    void SetUp() override {
        UseLanguage(L"ENU");
        ini = dir.File(L"KTXLang.ini");
        // Select counts from 1 while the combo box counts from 0: Select=1 shows English at index
        // 0, and choosing index 1 has to write Select=2.
        WriteIni(L"[Lang]\r\nCount=2\r\nSelect=1\r\nLang01Name=English\r\nLang01Code=ENU\r\n"
                 L"Lang02Name=Japanese\r\nLang02Code=JPN\r\n");
    }
    // Narrows character by character, so the text must stay plain ASCII. CREATE_ALWAYS empties an
    // existing file first; without it a shorter text would leave the tail of the longer one
    // behind.
    void WriteIni(const std::wstring& text) {
        HANDLE h = ::CreateFileW(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        std::string narrow(text.begin(), text.end());
        DWORD written = 0;
        ::WriteFile(h, narrow.data(), static_cast<DWORD>(narrow.size()), &written, nullptr);
        ::CloseHandle(h);
    }
    // Reads the raw bytes instead of asking the profile functions, so a comparison notices a
    // change anywhere in the file. At most 4096 bytes are returned, and each byte is widened to
    // one character, the reverse of WriteIni.
    std::wstring ReadIni() {
        HANDLE h = ::CreateFileW(ini.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        char buf[4096];
        DWORD got = 0;
        ::ReadFile(h, buf, sizeof(buf), &got, nullptr);
        ::CloseHandle(h);
        return std::wstring(buf, buf + got);
    }
    std::wstring IniSelect() {
        wchar_t buf[32] = {};
        ::GetPrivateProfileStringW(L"Lang", L"Select", L"<none>", buf, 32, ini.c_str());
        return buf;
    }
    // Runs the dialog with the page on s; script drives the page window.
    INT_PTR Run(CSetCapturePage& page, const DevSettings& s, const std::function<void(HWND, HWND)>& script) {
        CSAPrefsDialog dlg;
        // The record and the ini path go in before the modal loop starts, because the page fills
        // its controls from them. The page belongs to the caller and outlives dlg, which is why
        // GetSettings can still be called after Run returns.
        page.SetSettings(s);
        page.SetLanguageFile(ini);
        dlg.AddPage(page, L"Capture");
        // page.m_hWnd is read when the script is called, not when the lambda is made; before the
        // dialog runs there is no page window to hand over.
        return RunModal(dlg, [&](HWND h) { script(h, page.m_hWnd); });
    }
    CScratchDir dir;
    std::wstring ini;
};

} // namespace

TEST_F(CapturePage, ShowsTheRecordItWasGiven) {
    CSetCapturePage page;
    const DevSettings s = SampleSettings();
    std::wstring rec, snap, readout;
    int qmin = 0, qmax = 0, qpos = 0, spin = 0, slo = 0, shi = 0;
    // The flags start as the opposite of what is expected, so a script that never ran cannot pass.
    // autoSnap, for example, starts true and must come back false.
    bool autoRec = false, autoSnap = true, onTop = false;
    bool vmr9 = false, vmr7 = true, audio0 = false;
    std::vector<std::wstring> langs;
    int langSel = -1;
    Run(page, s, [&](HWND h, HWND p) {
        rec = TextOf(Item(p, IDC_CAP_RECPATH));
        snap = TextOf(Item(p, IDC_CAP_SNAPPATH));
        HWND slider = Item(p, IDC_CAP_QUALITY);
        qmin = static_cast<int>(::SendMessageW(slider, TBM_GETRANGEMIN, 0, 0));
        qmax = static_cast<int>(::SendMessageW(slider, TBM_GETRANGEMAX, 0, 0));
        qpos = static_cast<int>(::SendMessageW(slider, TBM_GETPOS, 0, 0));
        readout = TextOf(Item(p, IDC_CAP_QUALITY_TEXT));
        spin = static_cast<int>(::SendMessageW(Item(p, IDC_CAP_INTERVAL_SPIN), UDM_GETPOS32, 0, 0));
        ::SendMessageW(Item(p, IDC_CAP_INTERVAL_SPIN), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&slo),
                       reinterpret_cast<LPARAM>(&shi));
        autoRec = Checked(Item(p, IDC_CAP_AUTOREC));
        autoSnap = Checked(Item(p, IDC_CAP_AUTOSNAP));
        onTop = Checked(Item(p, IDC_CAP_ONTOP));
        vmr7 = Checked(Item(p, IDC_CAP_VMR7));
        vmr9 = Checked(Item(p, IDC_CAP_VMR9));
        audio0 = Checked(Item(p, IDC_CAP_AUDIO0));
        langs = ComboItems(Item(p, IDC_CAP_LANGUAGE));
        langSel = ComboSel(Item(p, IDC_CAP_LANGUAGE));
        ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(rec, L"D:\\Rec");
    EXPECT_EQ(snap, L"E:\\Snap");
    EXPECT_EQ(qmin, 1);
    EXPECT_EQ(qmax, 20);
    EXPECT_EQ(qpos, 7);
    EXPECT_EQ(readout, L"7");
    EXPECT_EQ(spin, 12);
    EXPECT_EQ(slo, 1);
    EXPECT_EQ(shi, 60);
    EXPECT_TRUE(autoRec);
    EXPECT_FALSE(autoSnap);
    EXPECT_TRUE(onTop);
    EXPECT_FALSE(vmr7);
    EXPECT_TRUE(vmr9);
    EXPECT_TRUE(audio0);
    EXPECT_EQ(langs, (std::vector<std::wstring>{L"English", L"Japanese"}));
    EXPECT_EQ(langSel, 0);
}

// The value 7 lights the AUDIO2 button, the same one that stores 2 when clicked in
// OkGivesBackExactlyItsFields. A value above the known ones therefore still leaves a button
// checked.
TEST_F(CapturePage, AudioValuesMapToTheirButtons) {
    struct Case {
        int value;
        int button;
    };
        // 0 is shown by ShowsTheRecordItWasGiven.
    for (const Case c : {Case{1, IDC_CAP_AUDIO1}, Case{7, IDC_CAP_AUDIO2}}) {
        // A new page for each value, so the button checked in one round cannot satisfy the next.
        CSetCapturePage page;
        DevSettings s = SampleSettings();
        s.iAudOutputBit = c.value;
        bool checked = false;
        Run(page, s, [&](HWND h, HWND p) {
            checked = Checked(Item(p, c.button));
            ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_TRUE(checked) << c.value;
    }
}

TEST_F(CapturePage, OkGivesBackExactlyItsFields) {
    CSetCapturePage page;
    const DevSettings given = SampleSettings();
    const INT_PTR result = Run(page, given, [&](HWND h, HWND p) {
        // Check boxes toggle, so the results depend on the sample record: auto record and always
        // on top start on and end as 0, auto snapshot starts off and ends as 1.
        Click(Item(p, IDC_CAP_AUTOREC));   // off
        Click(Item(p, IDC_CAP_AUTOSNAP));  // on
        Click(Item(p, IDC_CAP_EVR));
        Click(Item(p, IDC_CAP_AUDIO2));
        Click(Item(p, IDC_CAP_ONTOP));     // off
        ::SendMessageW(Item(p, IDC_CAP_INTERVAL_SPIN), UDM_SETPOS32, 0, 33);
        // TBM_SETPOS moves the thumb without telling the parent window. The WM_HSCROLL that a real
        // drag would cause is therefore sent by hand, with the position in the high word.
        HWND slider = Item(p, IDC_CAP_QUALITY);
        ::SendMessageW(slider, TBM_SETPOS, TRUE, 11);
        ::SendMessageW(p, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 11), reinterpret_cast<LPARAM>(slider));
        ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    });
    ASSERT_EQ(result, IDOK);
    DevSettings out;   // load defaults everywhere
    // The script never touches the path boxes. This marker shows that GetSettings writes the path
    // anyway, replacing the text with the sample's D:\Rec.
    out.strRecPath = L"unchanged";
    page.GetSettings(out);
    EXPECT_EQ(out.bAutoRecOnVSync, 0);
    EXPECT_EQ(out.bAutoSnapOnInterval, 1);
    EXPECT_EQ(out.iVidRndrType, 4);
    EXPECT_EQ(out.iAudOutputBit, 2);
    EXPECT_EQ(out.bAlwaysOnTop, 0);
    EXPECT_EQ(out.iSnapInterval, 33);
    EXPECT_EQ(out.iRecQuality, 11);
    EXPECT_EQ(out.strRecPath, L"D:\\Rec");
    EXPECT_EQ(out.strSnapPath, L"E:\\Snap");
    // Fields of other pages stay as the receiving record had them.
    const DevSettings defaults;
    EXPECT_EQ(out.iBrightness, defaults.iBrightness);
    EXPECT_EQ(out.DefCodecType, defaults.DefCodecType);
    EXPECT_EQ(out.iQuality, defaults.iQuality);
    EXPECT_EQ(out.bEnableExtCtrl, defaults.bEnableExtCtrl);
    // The language was left alone, so OK must neither report a change nor alter Select.
    EXPECT_FALSE(page.IsLanguageChanged());
    EXPECT_EQ(IniSelect(), L"1");
}

TEST_F(CapturePage, QualityReadOutFollowsTheSlider) {
    CSetCapturePage page;
    std::vector<std::wstring> shown;
    Run(page, SampleSettings(), [&](HWND h, HWND p) {
        HWND slider = Item(p, IDC_CAP_QUALITY);
        // Two positions are tried, so a read-out that is filled once and then stays put fails.
        // TB_THUMBTRACK is the code sent while the thumb is still being dragged, so the text has
        // to follow before the button is released.
        for (int pos : {3, 19}) {
            ::SendMessageW(slider, TBM_SETPOS, TRUE, pos);
            ::SendMessageW(p, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, pos), reinterpret_cast<LPARAM>(slider));
            shown.push_back(TextOf(Item(p, IDC_CAP_QUALITY_TEXT)));
        }
        ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"3", L"19"}));
}

TEST_F(CapturePage, DefaultsResetTheRecordingValuesOnly) {
    CSetCapturePage page;
    Run(page, SampleSettings(), [&](HWND h, HWND p) {
        Click(Item(p, IDC_CAP_DEFAULTS));
        ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    });
    // Starts from the sample record rather than a default one: quality 7 and interval 12 can only
    // turn into 16 and 1 if the page writes them. With a default record, a page that returned
    // nothing could go unnoticed.
    DevSettings out = SampleSettings();
    page.GetSettings(out);
    EXPECT_EQ(out.strRecPath, L"C:\\");
    EXPECT_EQ(out.strSnapPath, L"C:\\");
    EXPECT_EQ(out.iRecQuality, 16);
    EXPECT_EQ(out.iSnapInterval, 1);
    EXPECT_EQ(out.bAutoRecOnVSync, 0);
    EXPECT_EQ(out.bAutoSnapOnInterval, 0);
    EXPECT_EQ(out.iVidRndrType, 3);
    EXPECT_EQ(out.iAudOutputBit, 0);
    EXPECT_EQ(out.bAlwaysOnTop, 1);
}

// The three blocks share one ini file and depend on their order: Cancel leaves Select at 1, OK
// raises it to 2, and the last block starts from that 2.
TEST_F(CapturePage, ChosenLanguageIsWrittenOnOkOnly) {
    {
        CSetCapturePage page;
        Run(page, SampleSettings(), [&](HWND h, HWND p) {
            ComboSelect(Item(p, IDC_CAP_LANGUAGE), 1);
            ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_FALSE(page.IsLanguageChanged());
        EXPECT_EQ(IniSelect(), L"1");
    }
    {
        CSetCapturePage page;
        Run(page, SampleSettings(), [&](HWND h, HWND p) {
            ComboSelect(Item(p, IDC_CAP_LANGUAGE), 1);
            ::PostMessageW(h, WM_COMMAND, IDOK, 0);
        });
        EXPECT_TRUE(page.IsLanguageChanged());
        EXPECT_EQ(IniSelect(), L"2");
    }
    {
        // The language already chosen: nothing written, no notice.
        CSetCapturePage page;
        // The page opens with index 1 selected because the file now says 2. Pressing OK on an
        // unchanged selection must not count as a language change.
        Run(page, SampleSettings(), [&](HWND h, HWND) { ::PostMessageW(h, WM_COMMAND, IDOK, 0); });
        EXPECT_FALSE(page.IsLanguageChanged());
        EXPECT_EQ(IniSelect(), L"2");
    }
}

TEST_F(CapturePage, IncompleteLanguageFileGivesAnEmptyListAndIsNotWritten) {
    // The first text lacks Count and the second lacks Select, so either key missing alone must be
    // enough to give an empty list.
    for (const wchar_t* text : {L"[Lang]\r\nSelect=1\r\nLang01Name=English\r\n", L"[Lang]\r\nCount=1\r\nLang01Name=English\r\n"}) {
        WriteIni(text);
        CSetCapturePage page;
        int count = -1;
        Run(page, SampleSettings(), [&](HWND h, HWND p) {
            count = static_cast<int>(::SendMessageW(Item(p, IDC_CAP_LANGUAGE), CB_GETCOUNT, 0, 0));
            ::PostMessageW(h, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(page.IsLanguageChanged());
        // Compares the whole file, since a Select line added on OK is exactly what must not happen
        // here.
        EXPECT_EQ(ReadIni(), text);
    }
}

namespace {
// Presses nButton on the first visible dialog of this thread other than hSkip, from
// a helper thread, once one appears; gives up after timeoutMs.
struct PressArgs {
    DWORD tid;
    HWND hSkip;
    // Null on entry; FindOtherDialog fills it on a match, and the polling loop in PressLater tests
    // it.
    HWND hFound;
};
// #32770 is the window class of standard dialogs. Returning FALSE ends the enumeration at the
// first match, so hFound is not overwritten by a later window.
BOOL CALLBACK FindOtherDialog(HWND h, LPARAM lp) {
    auto* a = reinterpret_cast<PressArgs*>(lp);
    wchar_t cls[16] = {};
    ::GetClassNameW(h, cls, 16);
    if (h != a->hSkip && ::IsWindowVisible(h) && lstrcmpW(cls, L"#32770") == 0) {
        a->hFound = h;
        return FALSE;
    }
    return TRUE;
}
// The folder browser runs its own modal loop on the calling thread, which therefore cannot press a
// button itself. Call this before opening the browser. The caller owns the returned thread handle
// and must close it.
HANDLE PressLater(HWND hSkip, int nButton) {
    struct Job {
        DWORD tid;
        HWND hSkip;
        int nButton;
    };
    // The thread id is taken here because inside the helper GetCurrentThreadId would name the
    // helper. The job lives on the heap since PressLater returns before the helper is done with
    // it; the helper's unique_ptr frees it.
    auto* job = new Job{::GetCurrentThreadId(), hSkip, nButton};
    return ::CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        std::unique_ptr<Job> j(static_cast<Job*>(p));
        // 200 rounds with 25 ms between them give the dialog about 5 seconds to appear.
        for (int i = 0; i < 200; ++i) {
            PressArgs a{j->tid, j->hSkip, nullptr};
            ::EnumThreadWindows(j->tid, FindOtherDialog, reinterpret_cast<LPARAM>(&a));
            if (a.hFound) {
                // Let the browser settle on its start folder; it selects it asynchronously,
                // which takes longer on a loaded machine.
                ::Sleep(1500);
                ::PostMessageW(a.hFound, WM_COMMAND, static_cast<WPARAM>(j->nButton), 0);
                return 0;
            }
            ::Sleep(25);
        }
        return 1;
    }, job, 0, nullptr);
}
} // namespace

TEST_F(CapturePage, FolderBrowserOpensOnTheCurrentFolderAndCancelKeepsIt) {
    for (const int button : {IDCANCEL, IDOK}) {
        CSetCapturePage page;
        DevSettings s = SampleSettings();
        // The trailing backslash tells the two apart: the browser's answer has none.
        s.strSnapPath = dir.Path() + L"\\";
        const std::wstring expected = button == IDOK ? dir.Path() : s.strSnapPath;
        std::wstring shown;
        Run(page, s, [&](HWND h, HWND p) {
            // h is passed as the window to skip: the preferences dialog is itself a visible dialog
            // of this thread and would otherwise be pressed instead. The helper must be running
            // before the SendMessage below, which returns only after the browser has closed.
            HANDLE presser = PressLater(h, button);
            ::SendMessageW(p, WM_COMMAND, MAKEWPARAM(IDC_CAP_SNAPBROWSE, BN_CLICKED),
                           reinterpret_cast<LPARAM>(Item(p, IDC_CAP_SNAPBROWSE)));
            ::WaitForSingleObject(presser, 5000);
            ::CloseHandle(presser);
            shown = TextOf(Item(p, IDC_CAP_SNAPPATH));
            ::PostMessageW(h, WM_COMMAND, IDOK, 0);
        });
        DevSettings out;
        page.GetSettings(out);
        // Compared without regard to case, since Windows paths may come back from the browser in
        // another case.
        EXPECT_EQ(_wcsicmp(out.strSnapPath.c_str(), expected.c_str()), 0) << button << " " << out.strSnapPath;
        EXPECT_EQ(_wcsicmp(shown.c_str(), expected.c_str()), 0) << button;
    }
}
