/*
 * Takes the program from process start to a visible main window and undoes that work at exit.
 * InitInstance runs as a chain in which a failed check returns FALSE early, and it notes COM, OLE
 * and the language library in members as it goes. MFC calls ExitInstance after an early FALSE too,
 * so those members decide what is torn down.
 */
#include "src/app/kestrel_app.h"

#include <ole2.h>

#include "app/cmdline.h"
#include "app/language.h"
#include "app/startup_support.h"
#include "src/app/about_dlg.h"
#include "lang/resource.h"
#include "src/engine/device_discovery.h"
#include "src/ui/main_frame.h"

namespace kestrel {

BEGIN_MESSAGE_MAP(CKestrelApp, CWinApp)
    ON_COMMAND(ID_APP_ABOUT, &CKestrelApp::OnAppAbout)
END_MESSAGE_MAP()

CKestrelApp::CKestrelApp() : CWinApp(L"Kestrel") {}

void CKestrelApp::OnAppAbout() {
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}

BOOL CKestrelApp::InitInstance() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bComUp = true;

    // The count needs COM, so it cannot move above CoInitializeEx.
    int boards = 0;
    CountDevices(&boards);
    if (ActivateRunningInstance(boards)) return FALSE;  // the other window came forward

    RegisterCommonControls();
    if (!CWinApp::InitInstance()) return FALSE;
    if (FAILED(OleInitialize(nullptr))) {
        AfxMessageBox(IDS_OLE_INIT_FAILED);
        return FALSE;
    }
    bOleUp = true;

    hLangLib = LoadLanguageLibraryOrReport();
    if (!hLangLib) return FALSE;
    // Must precede LoadFrame, which looks up IDR_MAINFRAME through this handle.
    AfxSetResourceHandle(hLangLib);

    auto* frame = new (std::nothrow) CMainFrame;
    if (!frame) return FALSE;
    if (m_lpCmdLine && *m_lpCmdLine && !ParseCommandLine(m_lpCmdLine, frame->startupOpts)) {
        delete frame;
        return FALSE;
    }
    m_pMainWnd = frame;
    MarkInstanceRunning();
    frame->hLangLib = hLangLib;
    if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr)) {
        m_pMainWnd = nullptr;
        return FALSE;
    }
    frame->ShowWindow(SW_SHOW);
    ::SetForegroundWindow(frame->GetSafeHwnd());
    frame->UpdateWindow();
    StoreMainWindow(frame->GetSafeHwnd());
    execState.Acquire();
    RaiseProcessPriority();
    SetBigIconFromResources(frame->GetSafeHwnd(), AfxGetResourceHandle());
    return TRUE;
}

int CKestrelApp::ExitInstance() {
    if (hLangLib) {
        // The handle goes back to the executable first, otherwise later resource lookups would use
        // an unloaded module.
        AfxSetResourceHandle(AfxGetInstanceHandle());
        ::FreeLibrary(hLangLib);
        hLangLib = nullptr;
    }
    if (bOleUp) OleUninitialize();
    if (bComUp) CoUninitialize();
    execState.Release();
    return CWinApp::ExitInstance();
}

} // namespace kestrel
