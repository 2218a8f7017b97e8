// The base of everything that has a message map, and the update-UI object that
// asks the command handlers for a user-interface item's state.
#pragma once
#include "msgmap.h"

class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    // Routes a command, control notification (nCode low word; high word 0 or
    // WM_NOTIFY or a reflected message) or CN_UPDATE_COMMAND_UI through this
    // object's message map. With pHandlerInfo set it only reports whether a
    // handler exists. TRUE: handled.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

    // The first entry of the chained tables that answers (message, code, id).
    static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT nMessage, UINT nCode,
                                                    UINT nID);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// State of one user-interface item (toolbar button, status pane, ...), asked of
// the command handlers through ON_UPDATE_COMMAND_UI. Items override the setters.
class CCmdUI {
public:
    virtual ~CCmdUI() = default;

    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1);   // 0 clear, 1 checked, 2 indeterminate
    virtual void SetRadio(BOOL bOn = TRUE) { SetCheck(bOn ? 1 : 0); }
    virtual void SetText(LPCWSTR lpszText);
    void ContinueRouting() { m_bContinueRouting = true; }

    // Asks pTarget's handlers. When no update handler called Enable and
    // bDisableIfNoHndler is set, the item is enabled exactly when a command
    // handler exists. TRUE: an update handler ran.
    BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);

    UINT m_nID = 0;
    UINT m_nIndex = 0;
    UINT m_nIndexMax = 0;
    CWnd* m_pOther = nullptr;   // the item's window, if it is one
    bool m_bEnableChanged = false;
    bool m_bContinueRouting = false;
};
