// Top-level windows, processes and window facts.
#include "probe.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>

namespace ktprobe {

namespace {

// Conditions for picking top-level windows, shared by CmdWindows and CmdFind. A window must meet
// all that are given; an empty string, or a pid without hasPid, sets no condition.
struct Filter {
    std::wstring title, prefix, exact, cls, exe;
    long long pid = 0;
    bool visible = false;
    bool hasPid = false;

    // Marks its options as used in args, so callers must run it before they ask Positional()
    // whether anything unknown is left.
    bool Read(Args& args, std::wstring& error) {
        title = args.Option(L"--title");
        prefix = args.Option(L"--title-prefix");
        exact = args.Option(L"--title-exact");
        cls = args.Option(L"--class");
        exe = args.Option(L"--exe");
        std::wstring p = args.Option(L"--pid", &hasPid);
        if (hasPid && !ParseNumber(p, pid)) {
            error = L"--pid needs a number";
            return false;
        }
        visible = args.Flag(L"--visible");
        return true;
    }

    // Class and exe names compare without regard to case, titles exactly. The exe test stands last
    // because ExeOfPid takes a new process snapshot on each call.
    bool Matches(HWND h) const {
        if (visible && !IsWindowVisible(h)) return false;
        if (hasPid && PidOf(h) != static_cast<DWORD>(pid)) return false;
        if (!cls.empty() && _wcsicmp(ClassOf(h).c_str(), cls.c_str()) != 0) return false;
        if (!title.empty() || !prefix.empty() || !exact.empty()) {
            std::wstring t = TitleOf(h);
            if (!title.empty() && t.find(title) == std::wstring::npos) return false;
            // A title shorter than the prefix compares unequal here rather than throwing, since
            // compare clamps the length.
            if (!prefix.empty() && t.compare(0, prefix.size(), prefix) != 0) return false;
            if (!exact.empty() && t != exact) return false;
        }
        if (!exe.empty() && _wcsicmp(ExeOfPid(PidOf(h)).c_str(), exe.c_str()) != 0) return false;
        return true;
    }
};

// Handles come in z-order, topmost first, hidden windows included. Matching keeps the order, so
// the first match in CmdFind is the topmost one.
std::vector<HWND> TopLevel() {
    std::vector<HWND> out;
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

std::vector<HWND> Matching(const Filter& f) {
    std::vector<HWND> out;
    for (HWND h : TopLevel())
        if (f.Matches(h)) out.push_back(h);
    return out;
}

RECT ClientOnScreen(HWND h) {
    RECT rc{};
    GetClientRect(h, &rc);
    // Treats the RECT as its two corner points and moves both from client to screen coordinates. A
    // client area of 800 by 600 whose corner is at 100,130 on the screen becomes 100,130,900,730.
    MapWindowPoints(h, HWND_DESKTOP, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// Prints the facts of one window under prefix ("" for a single window).
void PutWindow(const std::string& p, HWND h, bool withProcess) {
    PutHwnd(p + "hwnd", h);
    DWORD pid = PidOf(h);
    PutInt(p + "pid", pid);
    // Optional, as finding the name costs a process snapshot for each window.
    if (withProcess) Put(p + "exe", ExeOfPid(pid));
    Put(p + "class", ClassOf(h));
    Put(p + "title", TitleOf(h));
    RECT rc{};
    GetWindowRect(h, &rc);
    PutRect(p + "rect", rc);
    PutRect(p + "client", ClientOnScreen(h));
    LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
    LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
    PutInt(p + "visible", IsWindowVisible(h) ? 1 : 0);
    PutInt(p + "enabled", IsWindowEnabled(h) ? 1 : 0);
    PutInt(p + "topmost", (ex & WS_EX_TOPMOST) ? 1 : 0);
    PutInt(p + "minimized", IsIconic(h) ? 1 : 0);
    PutInt(p + "maximized", IsZoomed(h) ? 1 : 0);
    PutHex(p + "style", static_cast<unsigned long>(style));
    PutHex(p + "exstyle", static_cast<unsigned long>(ex));
    PutHwnd(p + "owner", GetWindow(h, GW_OWNER));
    // Wine's X11 driver keeps the X window of a top-level window in this property; it is what
    // xdotool and import address.
    if (HANDLE x = GetPropW(h, L"__wine_x11_whole_window"))
        PutHex(p + "xwindow", reinterpret_cast<unsigned long long>(x));
}

// Returns false for a value that is no number or is negative; a negative one would turn into a
// huge wait when cast to unsigned. Without the option ms is 0, which makes the waiting commands
// check once.
bool TimeoutOption(Args& args, long long& ms) {
    bool has = false;
    std::wstring t = args.Option(L"--timeout", &has);
    ms = 0;
    return !has || (ParseNumber(t, ms) && ms >= 0);
}

// Reads the single WINDOW argument for commands that take nothing else. The result is an exit
// code: zero means h is set, and anything else must be returned by the caller at once, the message
// being already printed.
int OneWindow(Args& args, const wchar_t* usage, HWND& h) {
    auto pos = args.Positional();
    if (pos.size() != 1 || !args.Leftover().empty()) return Usage(usage);
    std::wstring error;
    if (!ParseWindow(pos[0], h, error)) return Fail(error);
    return kOk;
}

// The system handle table, counted for one process (GetProcessHandleCount answers 0 under
// Wine 8). Layout of the table as documented for NtQuerySystemInformation class 16.
struct HandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ULONG access;
};
// Header of a variable-length block: count entries follow it in the buffer, and entries[1] only
// marks where they start.
struct HandleTable {
    ULONG count;
    HandleEntry entries[1];
};
constexpr ULONG kSystemHandleInformation = 16;
// Status the query gives when the buffer is too small for the whole table.
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// Fetches the handle table of the whole system and counts the entries whose owner is pid. Returns
// -1 when the count cannot be had, which CmdProcInfo turns into a missing "handles" line.
long long HandleCount(DWORD pid) {
    using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    // ntdll.dll is loaded in every Windows process, so its module handle is there without
    // LoadLibrary.
    auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    std::vector<unsigned char> buf(1 << 16);
    for (int tries = 0; tries < 8; ++tries) {
        ULONG needed = 0;
        LONG status = query(kSystemHandleInformation, buf.data(), static_cast<ULONG>(buf.size()), &needed);
        if (status == kInfoLengthMismatch) {
            // Other processes open handles between two calls, so the size just reported may
            // already be too small; hence the 4096 spare bytes and at least a doubling. From 65536
            // bytes, needed = 200000 gives 204096, while needed = 0 gives 131072.
            buf.resize(std::max<size_t>(buf.size() * 2, needed + 4096));
            continue;
        }
        // Negative status values are errors; the length mismatch is one too and had to be handled
        // before this.
        if (status < 0) return -1;
        const auto* table = reinterpret_cast<const HandleTable*>(buf.data());
        long long n = 0;
        for (ULONG i = 0; i < table->count; ++i)
            if (table->entries[i].ownerPid == pid) ++n;
        return n;
    }
    // The table outgrew the buffer on all eight tries.
    return -1;
}

}  // namespace

// Finding nothing is a success here and prints windows=0, unlike CmdFind, which fails.
int CmdWindows(Args& args) {
    Filter f;
    std::wstring error;
    if (!f.Read(args, error)) return Usage(error);
    // Checked after Read has used up the filters, so whatever remains is a stray word or a
    // misspelt option.
    if (!args.Positional().empty()) return Usage(L"windows [--title S] [--title-prefix S] [--title-exact S] [--class C] [--pid P] [--exe NAME] [--visible]");
    auto list = Matching(f);
    PutInt("windows", static_cast<long long>(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        PutWindow("window" + std::to_string(i) + ".", list[i], true);
    return kOk;
}

// Polls every 50 ms until a window matches, the process named by --pid ends, or the time is up.
// Only the topmost match is printed, with the number of matches after it.
int CmdFind(Args& args) {
    Filter f;
    std::wstring error;
    long long timeout = 0;
    if (!f.Read(args, error)) return Usage(error);
    if (!TimeoutOption(args, timeout)) return Usage(L"--timeout needs milliseconds");
    if (!args.Positional().empty()) return Usage(L"find [filters as for windows] [--timeout MS]");
    HANDLE process = nullptr;
    if (f.hasPid) {
        // Held open through the wait: the open handle keeps the pid from being given to another
        // process and keeps the exit code readable. SYNCHRONIZE is needed for WaitForSingleObject,
        // the query right for GetExitCodeProcess.
        process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(f.pid));
        if (!process) return Fail(L"no process " + std::to_wstring(f.pid));
    }
    ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout);
    // The failing branches below call Fail for its message only and then break, so that every way
    // out of the loop passes CloseHandle.
    int rc = kFailed;
    for (;;) {
        auto list = Matching(f);
        if (!list.empty()) {
            PutWindow("", list[0], true);
            PutInt("matches", static_cast<long long>(list.size()));
            rc = kOk;
            break;
        }
        // A zero wait only asks whether the process has ended. It ends the polling early, so a
        // crashed program is reported with its exit code instead of as a timeout.
        if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process, &code);
            Fail(L"process " + std::to_wstring(f.pid) + L" exited with code " + std::to_wstring(code) +
                 L" before a matching window appeared");
            break;
        }
        // Tested after the search, so at least one look is taken even with a timeout of 0.
        if (GetTickCount64() >= end) {
            Fail(L"no matching window" + (timeout ? L" within " + std::to_wstring(timeout) + L" ms" : L""));
            break;
        }
        Sleep(50);
    }
    if (process) CloseHandle(process);
    return rc;
}

int CmdInfo(Args& args) {
    HWND h = nullptr;
    if (int rc = OneWindow(args, L"info WINDOW", h)) return rc;
    PutWindow("", h, true);
    PutInt("id", GetDlgCtrlID(h));
    // For a top-level window GetParent can return the owner instead. GetAncestor never does; it
    // gives the desktop there, and then the parent is printed as 0x0.
    PutHwnd("parent", GetAncestor(h, GA_PARENT) == GetDesktopWindow() ? nullptr : GetParent(h));
    return kOk;
}

// Lists descendants at every depth, not only direct children; the parent line of each entry lets a
// reader rebuild the tree.
int CmdChildren(Args& args) {
    HWND h = nullptr;
    if (int rc = OneWindow(args, L"children WINDOW", h)) return rc;
    auto list = Descendants(h);
    PutInt("children", static_cast<long long>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        std::string p = "child" + std::to_string(i) + ".";
        HWND c = list[i];
        PutHwnd(p + "hwnd", c);
        PutInt(p + "id", GetDlgCtrlID(c));
        Put(p + "class", ClassOf(c));
        std::wstring text;
        // A control that does not answer within a second must not stall the listing. TitleOf then
        // gives the caption the system keeps, which is read from another process without sending
        // it a message.
        if (!ControlText(c, text, 1000)) text = TitleOf(c);
        Put(p + "text", text);
        RECT rc{};
        GetWindowRect(c, &rc);
        PutRect(p + "rect", rc);
        PutInt(p + "visible", IsWindowVisible(c) ? 1 : 0);
        PutInt(p + "enabled", IsWindowEnabled(c) ? 1 : 0);
        PutHwnd(p + "parent", GetParent(c));
    }
    return kOk;
}

int CmdClient(Args& args) {
    HWND h = nullptr;
    if (int rc = OneWindow(args, L"client WINDOW", h)) return rc;
    // The int rc above lives only inside its if statement, so the name is free again here.
    RECT rc = ClientOnScreen(h);
    PutInt("x", rc.left);
    PutInt("y", rc.top);
    PutInt("width", rc.right - rc.left);
    PutInt("height", rc.bottom - rc.top);
    PutRect("rect", rc);
    return kOk;
}

int CmdProcs(Args& args) {
    std::wstring exe = args.Option(L"--exe");
    if (!args.Positional().empty()) return Usage(L"procs [--exe NAME]");
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return Fail(L"cannot list processes");
    std::vector<PROCESSENTRY32W> list;
    PROCESSENTRY32W pe{};
    // Process32FirstW fails unless the size is set beforehand.
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
        if (pe.th32ProcessID != GetCurrentProcessId() &&
            (exe.empty() || _wcsicmp(pe.szExeFile, exe.c_str()) == 0))
            list.push_back(pe);
    CloseHandle(snap);
    PutInt("procs", static_cast<long long>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        std::string p = "proc" + std::to_string(i) + ".";
        PutInt(p + "pid", list[i].th32ProcessID);
        // The parent may have ended already, so this pid need not appear in the list.
        PutInt(p + "parent", list[i].th32ParentProcessID);
        Put(p + "exe", list[i].szExeFile);
    }
    return kOk;
}

// Prints what can be learned about one process. Figures that cannot be read are left out and the
// command still succeeds; only a process that cannot be opened fails it.
int CmdProcInfo(Args& args) {
    auto pos = args.Positional();
    long long pid = 0;
    if (pos.size() != 1 || !ParseNumber(pos[0], pid)) return Usage(L"procinfo PID");
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(pid));
    if (!process) return Fail(L"no process " + pos[0]);
    PutInt("pid", pid);
    Put("exe", ExeOfPid(static_cast<DWORD>(pid)));
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    // A process that has ended can still be opened while somebody holds a handle to it, so opening
    // it does not prove that it runs.
    PutInt("running", code == STILL_ACTIVE ? 1 : 0);
    long long handles = HandleCount(static_cast<DWORD>(pid));
    if (handles >= 0) PutInt("handles", handles);
    // Left out where the system does not count them (Wine answers 0).
    if (DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS)) PutInt("gdi", gdi);
    if (DWORD user = GetGuiResources(process, GR_USEROBJECTS)) PutInt("user", user);
    PROCESS_MEMORY_COUNTERS_EX mem{};
    // The _EX structure begins with the plain one. The size passed tells the call that it may fill
    // PrivateUsage as well.
    mem.cb = sizeof mem;
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&mem), sizeof mem)) {
        PutInt("workingset", static_cast<long long>(mem.WorkingSetSize));
        PutInt("private", static_cast<long long>(mem.PrivateUsage));
        PutInt("pagefile", static_cast<long long>(mem.PagefileUsage));
    }
    int threads = 0;
    // A thread snapshot covers the whole system whatever pid is passed, so the loop has to pick
    // out the threads by owner.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap != INVALID_HANDLE_VALUE) {
        THREADENTRY32 te{};
        te.dwSize = sizeof te;
        for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
            if (te.th32OwnerProcessID == static_cast<DWORD>(pid)) ++threads;
        CloseHandle(snap);
    }
    PutInt("threads", threads);
    CloseHandle(process);
    return kOk;
}

int CmdForeground(Args& args) {
    if (!args.Positional().empty()) return Usage(L"foreground");
    HWND h = GetForegroundWindow();
    // There may be none for a moment, for instance while activation passes from one window to
    // another.
    if (!h) return Fail(L"no foreground window");
    PutWindow("", h, true);
    return kOk;
}

// Polls until the handle no longer names a window. A hidden window still exists and keeps it
// waiting.
int CmdWaitGone(Args& args) {
    long long timeout = 0;
    if (!TimeoutOption(args, timeout)) return Usage(L"--timeout needs milliseconds");
    auto pos = args.Positional();
    if (pos.size() != 1) return Usage(L"wait-gone HWND [--timeout MS]");
    long long value = 0;
    // Parsed here and not with ParseWindow, which reports a missing window as an error; a window
    // already gone is the success case of this command.
    if (!ParseNumber(pos[0], value)) return Usage(L"wait-gone HWND [--timeout MS]");
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
    ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout);
    while (IsWindow(h)) {
        if (GetTickCount64() >= end) return Fail(L"window " + pos[0] + L" still exists");
        Sleep(50);
    }
    return kOk;
}

// Returns once the message is queued. The window may ask the user something or refuse to close, so
// a caller that needs it gone has to wait for that separately, as CmdWaitGone does.
int CmdClose(Args& args) {
    HWND h = nullptr;
    if (int rc = OneWindow(args, L"close WINDOW", h)) return rc;
    if (!PostMessageW(h, WM_CLOSE, 0, 0)) return Fail(L"cannot post WM_CLOSE");
    return kOk;
}

}  // namespace ktprobe
