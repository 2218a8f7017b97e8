// The main window: owns the engine, the settings, the view, the full-screen
// window, both toolbars and the status bar; routes every command and every
// message of the worker thread and the graphs. Implemented by concern across
// main_frame_*.cpp.
#pragma once

#include "afxwin.h"

#include <string>

#include "app/cmdline.h"
#include "settings/dev_settings_store.h"
#include "src/engine/dscap.h"
#include "src/ui/child_view.h"
#include "src/ui/ext_status_bar.h"
#include "src/ui/full_frame_wnd.h"
#include "src/ui/playback_toolbar.h"

namespace kestrel {

// Private messages of the frame.
constexpr UINT WM_KT_GRAPHNOTIFY = WM_USER + 150;
constexpr UINT WM_KT_PLAYCOMPLETE = WM_USER + 151;
constexpr UINT WM_KT_STEPCOMPLETE = WM_USER + 153;

// Timers of the frame window.
enum FrameTimer : UINT_PTR {
    kTimerTrigger = 10,
    kTimerFullScreenStart = 20,
    kTimerPlayFormat = 100,
    kTimerAutoRecBlink = 200,
    kTimerRecording = 300,
    kTimerRecCleared = 310,
    kTimerFrameStep = 500,
    kTimerLanguageNotice = 600,
};

class CMainFrame : public CFrameWnd, public IEngineOwner {
public:
    CMainFrame();
    ~CMainFrame() override;

    class CExtStatusBarProgressCtrl : public CProgressCtrl {
    protected:
        void OnTimer(UINT_PTR nIDEvent);
        void OnDestroy();
        DECLARE_MESSAGE_MAP()
    };
    class CExtStatusBarStaticCtrl : public CStatic {};

    // --- Members, in their documented order ------------------------------------
    CDSCap engine;
    StartupOptions startupOpts;
    CDevSettingsStore settingsStore;
    CExtStatusBarProgressCtrl* pProgress = nullptr;
    CExtStatusBarStaticCtrl* pSpareIconCtl = nullptr;
    CExtStatusControlBar wndStatusBar;
    CPlaybackToolBar wndPlaybackBar;
    CToolBar wndToolBar;
    CChildView wndView;
    CFullFrameWnd wndFullScreen;
    BOOL bDeviceLost = FALSE;
    BOOL bStarted = FALSE;
    BOOL bBuildFailed = FALSE;
    BOOL bBusy = FALSE;
    BOOL bHasPlaybackBar = FALSE;
    BOOL bBlink = FALSE;
    BOOL bAltRecText = FALSE;
    BOOL bSizing = FALSE;
    int nComposition = 0;
    BOOL bSlowMotion = FALSE;
    int iSlowSpeed = 0;
    long nPlayDuration = 0;
    long nRecFreeMB = -1;
    int iCurFormat = 99;
    BOOL bFullScreen = FALSE;
    int iPlayPhase = 0;
    int iSizingCorner = 0;
    int nExtraW = 0, nExtraH = 0;
    int nRecBlink = 0;
    HACCEL hAccel = nullptr;
    HMODULE hLangLib = nullptr;

    DevSettings& Settings() { return settingsStore.devSettings; }

    // Engine owner: redraws the toolbars so their buttons follow the new state.
    void OnEngineStateChanged() override { RedrawToolbars(); }
    void RedrawToolbars();
    void ShowBusy(BOOL bOn);
    void SetPaneText(UINT nPaneID, const std::wstring& strText);
    std::wstring GetPaneText(UINT nPaneID);
    // Audio renderer kind: the start-up option when one was given, else the setting.
    int AudioKind(int iSetting) const;

    // Geometry
    SIZE WindowSizeForFormat(BOOL bFull);
    void SetWindowSize(BOOL bFull);
    void SaveWindowPlacement();
    void RestoreWindowPlacement();

    // Full screen: 32774 switches between the view and the full-screen window; 34013
    // enters the full-screen window and maximises it.
    void OnFullScreen();
    void OnFullScreenMax();
    // Heights of the main toolbar and the status bar, from their window rectangles.
    int BarsHeight();

    // Commands of this window (recording, snapshots, playback, full screen and the
    // preferences add theirs).
    void OnOpenPlay();
    void ShowPlayTime();
    void OnStop();
    void OnFrameStep();
    void OnPause();
    void OnJumpBack();
    void OnJumpForward();
    void OnSizeHalf();
    void OnSizeFull();
    void OnToggleAspect();
    void OnNothing() {}
    // The preferences dialog (32778, 34014); what it changed takes effect at once.
    void OnSettings();

    // Recording and snapshots (main_frame_record.cpp).
    void OnRecord();
    std::wstring MakeRecFileName();
    void UpdateFreeSpace();
    void ShowRecordTime();
    void OnSnapshot();
    std::wstring MakeSnapFileName();

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    void OnClose();
    void OnDestroy();
    void OnTimer(UINT_PTR nIDEvent);
    void OnSetFocus(CWnd* pOldWnd);
    void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    void OnMove(int x, int y);
    void OnSize(UINT nType, int cx, int cy);
    void OnSizing(UINT fwSide, LPRECT pRect);
    void OnExitSizeMove();
    LRESULT OnNcHitTest(CPoint point);
    void OnNcMouseMove(UINT nHitTest, CPoint point);
    void OnNcLButtonDown(UINT nHitTest, CPoint point);
    void OnNcLButtonUp(UINT nHitTest, CPoint point);
    BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);
    LRESULT OnPowerBroadcast(WPARAM wParam, LPARAM lParam);
    LRESULT OnGraphNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnPlayComplete(WPARAM wParam, LPARAM lParam);
    LRESULT OnStepComplete(WPARAM wParam, LPARAM lParam);
    LRESULT OnFormatPresent(WPARAM wParam, LPARAM lParam);
    LRESULT OnSignalLost(WPARAM wParam, LPARAM lParam);
    BOOL OnToolTipNeedText(UINT nID, NMHDR* pNMHDR, LRESULT* pResult);
    void OnUpdateCommands(CCmdUI* pCmdUI);
    void OnUpdatePanes(CCmdUI* pCmdUI);
    DECLARE_MESSAGE_MAP()

private:
    // A close that arrives while the preferences dialog runs ends the dialog
    // (as Cancel) and closes the window once the command has returned; true
    // when the dialog was open.
    bool DeferCloseForSettings();
    void BuildStatusBar();
    BOOL BuildToolbars();
    void PostLastFormat();
    void OnTriggerTimer();
    void OnRecordTimer();
    void RecordMessage(const std::wstring& strText);
    void UpdateSizingCursor(UINT nHitTest);
    int QueryComposition();
    void EnableComposition(BOOL bEnable);

    // Set by the first close: the shutdown waits for the worker while dispatching
    // messages, and a second close (posted to every window of the program at
    // once) must not start a second destruction inside the first.
    BOOL bClosing = FALSE;
    HMODULE hDwmLib = nullptr;
    HRESULT(WINAPI* pfnDwmIsCompositionEnabled)(BOOL*) = nullptr;
    HRESULT(WINAPI* pfnDwmEnableComposition)(UINT) = nullptr;
};

// The last trigger value read from the board, shared by the whole process.
extern LONG g_lLastTrigger;

} // namespace kestrel
