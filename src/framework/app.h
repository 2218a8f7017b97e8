// The application object: start-up and exit hooks, the message loop with
// pre-translation and idle update-UI, the main window, the resource module from
// which every resource is loaded, strings and message boxes.
#pragma once
#include <windows.h>

#include <string>

#include "cmdtarget.h"
#include "fwstring.h"

class CWnd;

class CWinApp : public CCmdTarget {
public:
    // One application object per program; its name captions message boxes
    // (default: the executable's base name).
    explicit CWinApp(LPCWSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // Start-up; FALSE ends the program (ExitInstance still runs).
    virtual BOOL InitInstance() { return TRUE; }
    // Clean-up after the message loop; the result is the exit code (the quit
    // message's code).
    virtual int ExitInstance();
    // The message loop; returns ExitInstance's result. Quits at once when there
    // is no main window.
    virtual int Run();
    // Offers a message to the target window and its parents out to the main
    // window. TRUE: consumed.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Idle work while the queue is empty: count 0 updates the frames' bars, count
    // 1 frees temporary window objects. TRUE: more idle work wanted.
    virtual BOOL OnIdle(LONG lCount);
    // Gets, pre-translates and dispatches one message; FALSE on WM_QUIT.
    BOOL PumpMessage();
    virtual int DoMessageBox(LPCWSTR lpszPrompt, UINT nType, LPCWSTR lpszCaption);

    CWnd* GetMainWnd() const { return m_pMainWnd; }
    HICON LoadIcon(UINT nIDResource) const;
    HCURSOR LoadCursor(UINT nIDResource) const;
    HCURSOR LoadStandardCursor(LPCWSTR lpszCursorName) const { return ::LoadCursorW(nullptr, lpszCursorName); }

    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    std::wstring m_strAppName;
    MSG m_msgCur{};

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// The module every resource lookup uses; the executable until set.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);

// String resource from the resource module; a missing string yields an empty text.
std::wstring AfxLoadString(UINT nID);
// Message boxes owned by the active window of the program, captioned with the
// given text or the application's name.
int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, LPCWSTR lpszCaption = nullptr);
int AfxMessageBox(const std::wstring& text, UINT nType = MB_OK, LPCWSTR lpszCaption = nullptr);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, LPCWSTR lpszCaption = nullptr);

// One turn of a message loop without an application object's loop: get,
// pre-translate (target window outwards), translate and dispatch. FALSE on WM_QUIT.
BOOL AfxPumpMessage();
// Pre-translation of one message as the message loop does it.
BOOL AfxPreTranslateMessage(MSG* pMsg);
// Runs the update-UI of every frame window of this thread (the idle step).
void AfxIdleUpdateFrames();

// OLE for the calling thread (uninitialised when AfxWinMain returns). FALSE:
// OLE could not be initialised.
BOOL AfxOleInit();
// Hosting of ActiveX controls: the program hosts none, so there is nothing to set
// up; kept so start-up reads as it is specified.
inline void AfxEnableControlContainer() {}

// The program entry: InitInstance, Run, exit code. The executable's wWinMain calls it.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
