/*
 * Turns the command line text into start-up options by searching it for fixed substrings, without
 * splitting it into words. ParseCommandLine wraps ParseStartupOptions and adds the modal help box
 * when that returns false. The device and renderer options share one table-driven chooser, which
 * leaves its target alone when nothing matches, so the caller's defaults survive.
 */
#include "cmdline.h"

#include <windows.h>

#include <cwchar>

const wchar_t kCommandLineHelp[] =
    L"Kestrel application command line guide:\n"
    L"-f:\t\tDisplay in full screen.\n"
    L"-g:\t\tSave a snapshot of the graph in My Document folder.\n"
    L"-n:\t\tNo preview during recording\n"
    L"-d1/d2/d3/d4:\tDevice index (For multiple device support\n"
    L"-a1/a2/a3:\tAudio Renderer used.\n"
    L"\t\t\t-a1 - Audio not rendered\n"
    L"\t\t\t-a2 - WaveOut\n"
    L"\t\t\t-a3 - DirectSound (Default)\n";

namespace {

struct Choice {
    const wchar_t* pszLower;
    const wchar_t* pszUpper;
    int iValue;
};

// In order of precedence: the first option found decides.
constexpr Choice kDeviceChoices[] = {
    {L"-d1", L"-D1", 0}, {L"-d2", L"-D2", 1}, {L"-d3", L"-D3", 2}, {L"-d4", L"-D4", 3}};
constexpr Choice kRendererChoices[] = {{L"-a1", L"-A1", 0}, {L"-a2", L"-A2", 1}, {L"-a3", L"-A3", 2}};

bool Has(const wchar_t* text, const wchar_t* lower, const wchar_t* upper) {
    return wcsstr(text, lower) || wcsstr(text, upper);
}

template <size_t N>
void Choose(const wchar_t* text, const Choice (&choices)[N], int& target) {
    // The order of the table decides, not the order in the text: "-d3 -d1" gives 0.
    for (const Choice& c : choices) {
        if (Has(text, c.pszLower, c.pszUpper)) {
            target = c.iValue;
            return;
        }
    }
}

} // namespace

bool ParseStartupOptions(const wchar_t* pszCmdLine, StartupOptions& opts) {
    const wchar_t* text = pszCmdLine ? pszCmdLine : L"";
    if (wcsstr(text, L"-?")) return false;
    if (Has(text, L"-f", L"-F")) opts.bFullScreen = 1;
    if (Has(text, L"-g", L"-G")) opts.bSaveGraph = 1;
    // Written either way, unlike the two flags above, so a second parse into the same opts can
    // clear it.
    opts.bNoPvwDuringRec = Has(text, L"-n", L"-N") ? 1 : 0;
    Choose(text, kDeviceChoices, opts.iDevIndex);
    Choose(text, kRendererChoices, opts.iAudRndrType);
    return true;
}

bool ParseCommandLine(const wchar_t* pszCmdLine, StartupOptions& opts) {
    if (ParseStartupOptions(pszCmdLine, opts)) return true;
    ShowCommandLineHelp();
    return false;
}

void ShowCommandLineHelp() {
    MessageBoxW(GetFocus(), kCommandLineHelp, L"Help", MB_OK);
}
