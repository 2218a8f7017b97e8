/*
 * Gives the commands their common ground: printing results, reading arguments, and finding and
 * questioning windows of other processes. Results go to stdout as one key=value line each, in
 * UTF-8, while errors go to stderr and yield the exit code to return. Window arguments are
 * resolved from a handle through control ids down to one control. Args remembers which items have
 * been used, so commands must take their options and flags before they ask for the positional
 * rest.
 */
#include "probe.h"

#include <tlhelp32.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>

namespace ktprobe {

std::string Narrow(const std::wstring& text) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) return {};
    // The first call only measures and the second one converts. As the length is passed
    // explicitly, no terminator is counted: a single é gives n = 2.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

namespace {
// Keeps a value on one line, so that readers can split the output at line ends. The backslash is
// doubled too, otherwise a real line break and a typed backslash followed by n would look the
// same.
std::wstring Escape(const std::wstring& value) {
    std::wstring out;
    for (wchar_t c : value) {
        switch (c) {
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default: out += c;
        }
    }
    return out;
}
}  // namespace

void Put(const std::string& key, const std::wstring& value) {
    // Only the value is escaped; keys are written as they come.
    std::string line = key + "=" + Narrow(Escape(value)) + "\n";
    fwrite(line.data(), 1, line.size(), stdout);
}

void PutInt(const std::string& key, long long value) {
    printf("%s=%lld\n", key.c_str(), value);
}

void PutHex(const std::string& key, unsigned long long value) {
    printf("%s=0x%llx\n", key.c_str(), value);
}

void PutHwnd(const std::string& key, HWND hwnd) {
    PutHex(key, reinterpret_cast<unsigned long long>(hwnd));
}

void PutRect(const std::string& key, const RECT& rc) {
    // Edges, not sizes: left, top, right, bottom. The width is the third number minus the first.
    printf("%s=%ld,%ld,%ld,%ld\n", key.c_str(), rc.left, rc.top, rc.right, rc.bottom);
}

// Returns the exit code, so a command can end with "return Fail(...)". Flushing stdout first keeps
// the lines in order when both streams go to the same place.
int Fail(const std::wstring& message) {
    fflush(stdout);
    std::string line = "ktprobe: " + Narrow(message) + "\n";
    fwrite(line.data(), 1, line.size(), stderr);
    return kFailed;
}

int Usage(const std::wstring& message) {
    fflush(stdout);
    std::string line = "ktprobe: usage: " + Narrow(message) + " (ktprobe help lists the commands)\n";
    fwrite(line.data(), 1, line.size(), stderr);
    return kUsage;
}

// Accepts the text only if all of it is one number: "0x10" gives 16, "-1" gives -1, "12a" and ""
// are refused. On failure value is left untouched.
bool ParseNumber(const std::wstring& text, long long& value) {
    if (text.empty()) return false;
    const wchar_t* s = text.c_str();
    wchar_t* end = nullptr;
    errno = 0;
    bool negative = s[0] == L'-';
    const wchar_t* digits = negative ? s + 1 : s;
    unsigned long long v = wcstoull(digits, &end, 0);
    // The minus sign was taken off above, but wcstoull would accept a further sign itself; this
    // refuses "--1" and "+5". errno catches numbers too large for 64 bits.
    if (errno != 0 || end == digits || *end != L'\0' || digits[0] == L'-' || digits[0] == L'+')
        return false;
    value = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    return true;
}

std::vector<HWND> Descendants(HWND parent) {
    std::vector<HWND> out;
    EnumChildWindows(
        parent,
        [](HWND h, LPARAM lp) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

// If hwnd is itself of the class, it is the only result, so a caller may pass either the control
// or a window that contains it.
std::vector<HWND> WindowsOfClass(HWND hwnd, const wchar_t* className) {
    if (_wcsicmp(ClassOf(hwnd).c_str(), className) == 0) return {hwnd};
    std::vector<HWND> out;
    for (HWND h : Descendants(hwnd))
        if (_wcsicmp(ClassOf(h).c_str(), className) == 0) out.push_back(h);
    return out;
}

namespace {
// Direct children are tried first, so a control deeper down with the same id cannot hide one at
// this level.
HWND ChildById(HWND parent, long long id) {
    for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
        if (static_cast<long long>(GetDlgCtrlID(h)) == id) return h;
    for (HWND h : Descendants(parent))
        if (static_cast<long long>(GetDlgCtrlID(h)) == id) return h;
    return nullptr;
}
}  // namespace

// Resolves HWND or HWND/ID/ID, each id being looked up under the window found before it. hwnd may
// already have changed when a later part fails, so callers may use it only after true.
bool ParseWindow(const std::wstring& text, HWND& hwnd, std::wstring& error) {
    size_t slash = text.find(L'/');
    long long value = 0;
    if (!ParseNumber(text.substr(0, slash), value) || value == 0) {
        error = L"not a window handle: " + text;
        return false;
    }
    hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
    if (!IsWindow(hwnd)) {
        error = L"no such window: " + text.substr(0, slash);
        return false;
    }
    while (slash != std::wstring::npos) {
        size_t next = text.find(L'/', slash + 1);
        // In "0x1A/7/9" slash is 4 and next is 6, so the part has 6 - 4 - 1 = 1 character, "7". In
        // the last part next is npos and the rest of the text is taken.
        std::wstring part = text.substr(slash + 1, next == std::wstring::npos ? next : next - slash - 1);
        long long id = 0;
        if (!ParseNumber(part, id)) {
            error = L"not a control id: " + part;
            return false;
        }
        // The id of a static text may come back as 0xFFFF or as -1, depending on whether 16 or 32
        // bits were kept. An argument of -1 is looked up as 0xFFFF, and 0xFFFF falls back to -1.
        HWND child = ChildById(hwnd, id == -1 ? 0xFFFF : id);
        if (!child && id == 0xFFFF) child = ChildById(hwnd, -1);
        if (!child) {
            error = L"no control with id " + part + L" in " + text.substr(0, slash);
            return false;
        }
        hwnd = child;
        slash = next;
    }
    return true;
}

std::wstring ClassOf(HWND hwnd) {
    // Zeroed, so a window that has gone gives an empty name.
    wchar_t buf[256] = {};
    GetClassNameW(hwnd, buf, 256);
    return buf;
}

std::wstring TitleOf(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    // The title may change after its length was read, so the text is cut to what was really
    // copied, and to nothing on failure.
    n = GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return text;
}

DWORD PidOf(HWND hwnd) {
    // Stays 0 if the window no longer exists.
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid;
}

// Gives the bare file name without a path, or an empty string if the process is not found. Reading
// a snapshot needs no right to open the process.
std::wstring ExeOfPid(DWORD pid) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return {};
    std::wstring name;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe)) {
        if (pe.th32ProcessID == pid) {
            name = pe.szExeFile;
            break;
        }
    }
    CloseHandle(snap);
    return name;
}

bool SendWait(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, UINT timeoutMs) {
    DWORD_PTR r = 0;
    // A plain SendMessage would block for as long as the other process is stuck. This gives up
    // after timeoutMs, or sooner if the system considers the window hung, and then leaves result
    // unset.
    if (!SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_NORMAL | SMTO_ABORTIFHUNG, timeoutMs, &r))
        return false;
    result = static_cast<LRESULT>(r);
    return true;
}

// Asks the control itself, which also works for edit fields of another process: the system carries
// the WM_GETTEXT buffer across. Two messages are sent, each with its own timeout, so a call may
// take up to twice timeoutMs.
bool ControlText(HWND hwnd, std::wstring& text, UINT timeoutMs) {
    LRESULT len = 0;
    if (!SendWait(hwnd, WM_GETTEXTLENGTH, 0, 0, len, timeoutMs)) return false;
    std::wstring buf(static_cast<size_t>(len) + 2, L'\0');
    LRESULT got = 0;
    if (!SendWait(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), got, timeoutMs))
        return false;
    // Cuts at the first null character instead of trusting the returned count.
    buf.resize(wcsnlen(buf.c_str(), buf.size()));
    text = buf;
    return true;
}

Args::Args(int argc, wchar_t** argv, int first) {
    for (int i = first; i < argc; ++i) items_.emplace_back(argv[i]);
    // One mark per item, at the same index; Option and Flag set it, Positional and Leftover skip
    // marked items.
    used_.assign(items_.size(), false);
}

// Takes the first unused match together with the item after it, whatever that looks like. A name
// at the very end has no value and is not matched, so it stays unused and shows up in Positional.
// has tells a missing option from an empty value.
std::wstring Args::Option(const wchar_t* name, bool* has) {
    if (has) *has = false;
    for (size_t i = 0; i + 1 < items_.size(); ++i) {
        if (!used_[i] && items_[i] == name) {
            used_[i] = used_[i + 1] = true;
            if (has) *has = true;
            return items_[i + 1];
        }
    }
    return {};
}

bool Args::Flag(const wchar_t* name) {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!used_[i] && items_[i] == name) {
            used_[i] = true;
            return true;
        }
    }
    return false;
}

std::vector<std::wstring> Args::Positional() const {
    std::vector<std::wstring> out;
    for (size_t i = 0; i < items_.size(); ++i)
        if (!used_[i]) out.push_back(items_[i]);
    return out;
}

// Finds the first unused item that looks like an option, so a command can refuse it instead of
// taking it for a positional argument. A bare "--" and negative numbers such as "-1" do not count.
std::wstring Args::Leftover() const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (!used_[i] && items_[i].size() > 2 && items_[i].compare(0, 2, L"--") == 0) return items_[i];
    return {};
}

}  // namespace ktprobe
