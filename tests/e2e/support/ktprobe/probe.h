// Shared pieces of ktprobe: output, argument parsing, window look-up.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ktprobe {

// Exit codes of every command.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Output: one key=value per line, UTF-8; text values escape \, newline, CR and tab.
void Put(const std::string& key, const std::wstring& value);
void PutInt(const std::string& key, long long value);
void PutHex(const std::string& key, unsigned long long value);
void PutHwnd(const std::string& key, HWND hwnd);
void PutRect(const std::string& key, const RECT& rc);
int Fail(const std::wstring& message);   // one line on stderr, returns kFailed
int Usage(const std::wstring& message);  // one line on stderr, returns kUsage

std::string Narrow(const std::wstring& text);

// Numbers are decimal or 0x-prefixed hexadecimal, optionally negative.
bool ParseNumber(const std::wstring& text, long long& value);

// A window is named "HWND" or "HWND/ID[/ID...]": each /ID picks the descendant with that
// control id (a direct child first, then any deeper one).
bool ParseWindow(const std::wstring& text, HWND& hwnd, std::wstring& error);

// Plain window facts read without sending messages.
std::wstring ClassOf(HWND hwnd);
std::wstring TitleOf(HWND hwnd);  // the stored title, as GetWindowText gives for another process
DWORD PidOf(HWND hwnd);
std::wstring ExeOfPid(DWORD pid);  // image file name, "" when unknown

// The text a control answers to WM_GETTEXT (marshalled across processes by the system).
bool ControlText(HWND hwnd, std::wstring& text, UINT timeoutMs = 5000);

// SendMessageTimeout with the tool's wait; false when the target did not answer in time.
bool SendWait(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, UINT timeoutMs = 5000);

// Every descendant of parent in enumeration order (depth first).
std::vector<HWND> Descendants(HWND parent);
// The given window when its class matches, otherwise its descendants of that class.
std::vector<HWND> WindowsOfClass(HWND hwnd, const wchar_t* className);

// Options of the form --name value; flags are --name alone.
class Args {
public:
    Args(int argc, wchar_t** argv, int first);
    // Removes and returns an option's value; "has" tells whether it was given.
    std::wstring Option(const wchar_t* name, bool* has = nullptr);
    bool Flag(const wchar_t* name);
    // Remaining positional arguments, after options are taken.
    std::vector<std::wstring> Positional() const;
    // The first option left unclaimed, "" when none.
    std::wstring Leftover() const;

private:
    std::vector<std::wstring> items_;
    std::vector<bool> used_;
};

int CmdWindows(Args& args);
int CmdFind(Args& args);
int CmdInfo(Args& args);
int CmdChildren(Args& args);
int CmdClient(Args& args);
int CmdProcs(Args& args);
int CmdProcInfo(Args& args);
int CmdForeground(Args& args);
int CmdWaitGone(Args& args);
int CmdStatusBar(Args& args);
int CmdToolbar(Args& args);
int CmdTbState(Args& args);
int CmdTrackbar(Args& args);
int CmdText(Args& args);
int CmdSetText(Args& args);
int CmdCheck(Args& args);
int CmdCombo(Args& args);
int CmdListBox(Args& args);
int CmdClick(Args& args);
int CmdCommand(Args& args);
int CmdSend(Args& args);
int CmdPost(Args& args);
int CmdMsgBox(Args& args);
int CmdPress(Args& args);
int CmdClose(Args& args);

}  // namespace ktprobe
