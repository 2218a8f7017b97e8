// The program's command line: options read by plain substring tests.
#pragma once

// Results of the command line, held by the main frame.
struct StartupOptions {
    int bSaveGraph = 0;       // -g: save every graph built to a graph file
    int bFullScreen = 0;      // -f: switch to the full-screen window after start-up
    int bNoPvwDuringRec = 0;  // -n: record without any renderer
    int iDevIndex = -1;       // -d1..-d4 give 0..3; -1: not given (device 0, no title suffix)
    int iAudRndrType = -1;    // -a1..-a3 give 0..2; -1: not given (settings decide)
};

// Exactly the text the help box shows.
extern const wchar_t kCommandLineHelp[];

// Reads every option into opts. Each test is a case-sensitive search anywhere in the
// text, for the lower-case and the upper-case spelling, so "-d12" counts as "-d1";
// for the device and the renderer the first listed match wins. Returns false,
// touching nothing, when "-?" is present. A null text reads as empty.
bool ParseStartupOptions(const wchar_t* pszCmdLine, StartupOptions& opts);

// As ParseStartupOptions, but "-?" shows the help box (owned by the focus window)
// before returning false.
bool ParseCommandLine(const wchar_t* pszCmdLine, StartupOptions& opts);

// The modal help box, captioned "Help".
void ShowCommandLineHelp();
