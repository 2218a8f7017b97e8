// The application object: start-up and exit of the program.
#pragma once

#include "afxwin.h"

#include "app/instance.h"

namespace kestrel {

class CKestrelApp : public CWinApp {
public:
    CKestrelApp();
    BOOL InitInstance() override;
    int ExitInstance() override;
    // ID_APP_ABOUT: the about box, modal.
    void OnAppAbout();

    HMODULE hLangLib = nullptr;

protected:
    DECLARE_MESSAGE_MAP()

private:
    CExecutionStateUser execState;
    bool bComUp = false;
    bool bOleUp = false;
};

} // namespace kestrel
