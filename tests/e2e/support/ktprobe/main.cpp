// ktprobe: inspects and drives the windows of another process for whole-program tests.
// Output is key=value lines on stdout; exit 0 success, 1 not found or failed, 2 usage.
#include "probe.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>

namespace {

using ktprobe::Args;

// One row of the command table: the word matched against argv[1], the function whose return value
// becomes the exit code, and the line that Help prints.
struct Command {
    const wchar_t* name;
    int (*run)(Args&);
    const char* help;
};

// Both the dispatch in wmain and the listing in Help walk this table, so a row is all that a new
// command needs in this file. Names are compared in full and with case, and the first equal row
// wins. The help strings carry their own padding to line up the descriptions.
constexpr Command kCommands[] = {
    {L"windows", ktprobe::CmdWindows, "windows [FILTERS]            list top-level windows"},
    {L"find", ktprobe::CmdFind, "find [FILTERS] [--timeout MS] first matching top-level window, waiting for it"},
    {L"info", ktprobe::CmdInfo, "info WIN                      one window's facts"},
    {L"children", ktprobe::CmdChildren, "children WIN                  every descendant: id, class, text, rect"},
    {L"client", ktprobe::CmdClient, "client WIN                    client rectangle in screen coordinates"},
    {L"procs", ktprobe::CmdProcs, "procs [--exe NAME]            processes (Windows pids), this one left out"},
    {L"procinfo", ktprobe::CmdProcInfo, "procinfo PID                  handle, GDI/USER object, memory and thread counts"},
    {L"foreground", ktprobe::CmdForeground, "foreground                    the foreground window"},
    {L"wait-gone", ktprobe::CmdWaitGone, "wait-gone HWND [--timeout MS] wait until a window is destroyed"},
    {L"statusbar", ktprobe::CmdStatusBar, "statusbar WIN                 pane count and texts (first status bar in WIN)"},
    {L"toolbar", ktprobe::CmdToolbar, "toolbar WIN                   buttons of every toolbar in WIN"},
    {L"tbstate", ktprobe::CmdTbState, "tbstate WIN ID                state of the button with command ID"},
    {L"trackbar", ktprobe::CmdTrackbar, "trackbar WIN [POS]            range and position; POS moves it, telling the parent"},
    {L"text", ktprobe::CmdText, "text WIN                      the window's text (WM_GETTEXT)"},
    {L"settext", ktprobe::CmdSetText, "settext WIN TEXT              set the text (WM_SETTEXT)"},
    {L"check", ktprobe::CmdCheck, "check WIN [0|1|2]             check state; a value sets it and tells the parent"},
    {L"combo", ktprobe::CmdCombo, "combo WIN [INDEX|--text T]    items and selection; selecting tells the parent"},
    {L"listbox", ktprobe::CmdListBox, "listbox WIN [INDEX|--text T]  the same for a list box"},
    {L"click", ktprobe::CmdClick, "click WIN                     BM_CLICK"},
    {L"command", ktprobe::CmdCommand, "command WIN ID [CODE]         post WM_COMMAND"},
    {L"send", ktprobe::CmdSend, "send WIN MSG [WP [LP]] [--timeout MS]  SendMessage, prints result"},
    {L"post", ktprobe::CmdPost, "post WIN MSG [WP [LP]]        PostMessage"},
    {L"msgbox", ktprobe::CmdMsgBox, "msgbox [--pid P] [--timeout MS]  the topmost visible dialog (#32770): caption, text, buttons"},
    {L"press", ktprobe::CmdPress, "press DIALOG ID|TEXT          press a dialog's push button"},
    {L"close", ktprobe::CmdClose, "close WIN                     post WM_CLOSE"},
};

// Goes to stdout, as it is the answer to a request; the usage errors go to stderr through Usage.
void Help() {
    std::puts("usage: ktprobe COMMAND ARGS...");
    for (const auto& c : kCommands) std::printf("  %s\n", c.help);
    std::puts("WIN is HWND or HWND/ID[/ID...] (the descendant with that control id).");
    std::puts("FILTERS: --title SUB --title-prefix S --title-exact S --class C --pid P --exe NAME --visible");
    std::puts("Numbers are decimal or 0x hex; MSG may be a name such as WM_CLOSE or WM_USER+200.");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // In text mode the C runtime would write each "\n" as "\r\n". Binary mode sends the UTF-8
    // bytes and line ends exactly as the output functions build them.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Has to come before the first look at argv[1].
    if (argc < 2) return ktprobe::Usage(L"ktprobe COMMAND ARGS...");
    // Help is no row of the table, so it is caught before the search. Asking for it counts as
    // success.
    if (wcscmp(argv[1], L"help") == 0 || wcscmp(argv[1], L"--help") == 0) {
        Help();
        return ktprobe::kOk;
    }
    for (const auto& c : kCommands) {
        if (wcscmp(argv[1], c.name) == 0) {
            // Arguments start at index 2, after the program and the command name: for "ktprobe
            // find --pid 12" the command sees "--pid" and "12".
            Args args(argc, argv, 2);
            int rc = c.run(args);
            // Pushes out what the command has printed before its exit code is handed back.
            std::fflush(stdout);
            return rc;
        }
    }
    // Reached only when no row matched; the user gets the word back and exit code 2.
    return ktprobe::Usage(std::wstring(L"unknown command ") + argv[1]);
}
