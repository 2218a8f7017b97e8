// The command-line table: every option in both spellings, the substring rule, the
// precedence of device and renderer options, and help.
#include "app/cmdline.h"
#include "message_box_watch.h"

#include <gtest/gtest.h>

namespace {

// One command line and the values it must give when parsing starts from default options. The two
// indexes count from zero, so -d2 expects 1, and -1 means that no option chose one.
struct Case {
    const wchar_t* cmdLine;
    StartupOptions expected;  // bSaveGraph, bFullScreen, bNoPvwDuringRec, iDevIndex, iAudRndrType
};

// Some rows need tracing. "-d12" contains "-d1" and so gives device 0, and "-D4 -d3" gives 2
// because device 3 is tried before device 4 in either case. The .bin path contains "-n" and "-g",
// which sets two flags, while "-Fg" has no "-g" in it and sets full screen alone.
const Case kCases[] = {
    {L"", {0, 0, 0, -1, -1}},
    {L"-f", {0, 1, 0, -1, -1}},
    {L"-F", {0, 1, 0, -1, -1}},
    {L"-g", {1, 0, 0, -1, -1}},
    {L"-G", {1, 0, 0, -1, -1}},
    {L"-n", {0, 0, 1, -1, -1}},
    {L"-N", {0, 0, 1, -1, -1}},
    {L"-d1", {0, 0, 0, 0, -1}},
    {L"-D1", {0, 0, 0, 0, -1}},
    {L"-d2", {0, 0, 0, 1, -1}},
    {L"-D2", {0, 0, 0, 1, -1}},
    {L"-d3", {0, 0, 0, 2, -1}},
    {L"-D3", {0, 0, 0, 2, -1}},
    {L"-d4", {0, 0, 0, 3, -1}},
    {L"-D4", {0, 0, 0, 3, -1}},
    {L"-a1", {0, 0, 0, -1, 0}},
    {L"-A1", {0, 0, 0, -1, 0}},
    {L"-a2", {0, 0, 0, -1, 1}},
    {L"-A2", {0, 0, 0, -1, 1}},
    {L"-a3", {0, 0, 0, -1, 2}},
    {L"-A3", {0, 0, 0, -1, 2}},
    // Substring tests: a longer word still matches, and mixed case matches nothing.
    {L"-d12", {0, 0, 0, 0, -1}},
    {L"-d5 -a4", {0, 0, 0, -1, -1}},
    {L"--fast", {0, 1, 0, -1, -1}},
    {L"C:\\clips\\my-note-game.bin", {1, 0, 1, -1, -1}},
    {L"-Fg", {0, 1, 0, -1, -1}},
    {L"-x -d", {0, 0, 0, -1, -1}},
    // First listed match wins, whatever the order on the line.
    {L"-d1 -d2", {0, 0, 0, 0, -1}},
    {L"-d4 -d2", {0, 0, 0, 1, -1}},
    {L"-D4 -d3", {0, 0, 0, 2, -1}},
    {L"-a3 -a2", {0, 0, 0, -1, 1}},
    {L"-A3 -a1", {0, 0, 0, -1, 0}},
    {L"-D3 -A2", {0, 0, 0, 2, 1}},
    {L"-f -g -n -d4 -a3", {1, 1, 1, 3, 2}},
};

TEST(CommandLine, OptionTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.cmdLine)));
        // Fresh options for each row: the parser leaves some unmatched fields as they were, so a
        // shared object would carry values from one row to the next.
        StartupOptions opts;
        ASSERT_TRUE(ParseStartupOptions(c.cmdLine, opts));
        EXPECT_EQ(opts.bSaveGraph, c.expected.bSaveGraph);
        EXPECT_EQ(opts.bFullScreen, c.expected.bFullScreen);
        EXPECT_EQ(opts.bNoPvwDuringRec, c.expected.bNoPvwDuringRec);
        EXPECT_EQ(opts.iDevIndex, c.expected.iDevIndex);
        EXPECT_EQ(opts.iAudRndrType, c.expected.iAudRndrType);
    }
}

TEST(CommandLine, NoPreviewFlagIsResetWhileOthersOnlyEverSet) {
    // Every field starts away from its default, and "-x" matches no option, so whatever changes
    // was reset by the parser itself.
    StartupOptions opts{1, 1, 1, 2, 1};
    ASSERT_TRUE(ParseStartupOptions(L"-x", opts));
    EXPECT_EQ(opts.bNoPvwDuringRec, 0);
    EXPECT_EQ(opts.bSaveGraph, 1);
    EXPECT_EQ(opts.bFullScreen, 1);
    EXPECT_EQ(opts.iDevIndex, 2);
    EXPECT_EQ(opts.iAudRndrType, 1);
    // A null command line is accepted and counts as a successful parse.
    ASSERT_TRUE(ParseStartupOptions(nullptr, opts));
}

TEST(CommandLine, HelpWinsOverEveryOtherOption) {
    // "-d3-?" shows that help is found without a blank before it. The checked fields must keep
    // their defaults even where the line also names a device or full screen.
    for (const wchar_t* line : {L"-?", L"-f -? -d2", L"-d3-?", L"-G -N -A2 -?"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(line)));
        StartupOptions opts;
        EXPECT_FALSE(ParseStartupOptions(line, opts));
        EXPECT_EQ(opts.bFullScreen, 0);
        EXPECT_EQ(opts.bSaveGraph, 0);
        EXPECT_EQ(opts.iDevIndex, -1);
        EXPECT_EQ(opts.iAudRndrType, -1);
    }
}

TEST(CommandLine, HelpBoxShowsTheGuide) {
    StartupOptions opts;
    // Starts as the opposite of the expected result, so the test fails if the callback never runs.
    bool result = true;
    const CaughtBox box =
        CatchMessageBox(L"Help", [&] { result = ParseCommandLine(L"-d2 -?", opts); });
    EXPECT_FALSE(result);
    ASSERT_TRUE(box.bShown);
    // Ties the box to the constant; the wording itself is checked in HelpTextIsExact.
    EXPECT_EQ(box.strText, kCommandLineHelp);
    EXPECT_EQ(opts.iDevIndex, -1);
}

TEST(CommandLine, HelpTextIsExact) {
    // The adjacent literals join into one string, and tabs and line breaks count, so any edit to
    // the help text must be repeated here.
    EXPECT_STREQ(kCommandLineHelp,
                 L"Kestrel application command line guide:\n-f:\t\tDisplay in full screen.\n"
                 L"-g:\t\tSave a snapshot of the graph in My Document folder.\n"
                 L"-n:\t\tNo preview during recording\n"
                 L"-d1/d2/d3/d4:\tDevice index (For multiple device support\n"
                 L"-a1/a2/a3:\tAudio Renderer used.\n\t\t\t-a1 - Audio not rendered\n"
                 L"\t\t\t-a2 - WaveOut\n\t\t\t-a3 - DirectSound (Default)\n");
}

TEST(CommandLine, NoBoxWithoutHelp) {
    StartupOptions opts;
    // Starts false, so a true result proves that the parse ran and that the missing box is not due
    // to a skipped call.
    bool result = false;
    const CaughtBox box =
        CatchMessageBox(L"Help", [&] { result = ParseCommandLine(L"-f", opts); }, 300);
    EXPECT_TRUE(result);
    EXPECT_FALSE(box.bShown);
}

} // namespace
