/*
 * Starts a tool from the stage folder as a child process and collects its printed text through a
 * pipe. RunStageTool does the work, Ktboard adds a check of the exit code, and KeyValue picks
 * single results out of the collected text.
 */
#include "tests/win/support/stage_tools.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>

namespace ktest {

std::wstring StageDir() {
    const std::string unix = KESTREL_STAGE_DIR;
    std::wstring w = L"Z:";
    // Turns /a/b into Z:\a\b.
    for (char c : unix) w += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return w;
}

ToolRun RunStageTool(const std::wstring& tool, const std::wstring& args) {
    ToolRun run;
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) return run;
    // The child must inherit the write end only.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    const std::wstring exe = StageDir() + L"\\" + tool;
    // CreateProcessW may modify its command line, so it gets a writable string.
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The parent's copy has to be closed before reading, or the pipe would never report its end.
    CloseHandle(write_end);
    if (started) {
        // Output is drained before the wait; a child blocked on a full pipe could not exit.
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) run.out.append(buf, n);
        WaitForSingleObject(pi.hProcess, 60000);
        GetExitCodeProcess(pi.hProcess, &run.exitCode);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(read_end);
    return run;
}

ToolRun Ktboard(const std::wstring& args) {
    ToolRun run = RunStageTool(L"ktboard.exe", args);
    EXPECT_EQ(run.exitCode, 0u) << "ktboard failed: " << run.out;
    return run;
}

std::string KeyValue(const std::string& lines, const std::string& key) {
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Including the equals sign keeps key "size" from matching "sizes=3". The first match
        // wins.
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

} // namespace ktest
