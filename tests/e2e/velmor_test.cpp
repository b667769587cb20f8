// The real program in a pseudo-terminal: each way a run ends leaves its last screen, the exit
// status and the terminal as it was found.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pty_session.h"

namespace {

// A scratch drive C: with SP's folder and one file to send.
struct ScratchDrive {
    std::filesystem::path root; // the drive's folder
    ScratchDrive() {
        char name[] = "/tmp/velmor-e2e-XXXXXX";
        root = mkdtemp(name);
        std::filesystem::create_directories(root / "SP");
        std::filesystem::create_directories(root / "UPLOAD");
        write("SP/VELMOR.INI", "$DPATH=C:\\UPLOAD\r\n$F01=ALLE\r\nQ0BOX;>;>;Titel:;B;>\r\n");
        write("UPLOAD/news.txt", "Neuigkeiten\r\n");
    }
    ~ScratchDrive() { std::filesystem::remove_all(root); }
    void write(const std::string& relative, const std::string& content) const {
        std::ofstream(root / relative, std::ios::binary) << content;
    }
    std::string read(const std::string& relative) const {
        std::ifstream file(root / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
};

PtyOptions velmor(const ScratchDrive& drive) {
    PtyOptions options;
    options.program = VELMOR_BINARY_PATH;
    options.environment = {"VELMOR_DRIVES=C=" + drive.root.string(), "SPDIR=C:\\SP"};
    return options;
}

// Types one answer and waits until the program has taken it: the answer shows on the form.
void answer(PtySession& s, const std::string& text, const std::string& shown) {
    typeText(s, text);
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForText(s, shown)) << "waiting for " << shown;
}

void expectTerminalRestored(PtySession& s) {
    EXPECT_TRUE(sameSettings(ptySettings(s), s.initial)) << "tty settings changed";
    EXPECT_TRUE(s.cursorVisible);
    EXPECT_FALSE(applicationCursorKeys(s)) << "keypad transmit mode left on";
    EXPECT_FALSE(s.altScreen);
    EXPECT_EQ(ptyCursor(s).row, 25) << "the prompt belongs below the last screen";
    EXPECT_EQ(ptyRowText(s, 25), std::string(80, ' '));
}

} // namespace

TEST(VelmorInTerminal, AWholeRunWithFunctionKeyAndPicker) {
    ScratchDrive drive;
    PtySession s;
    std::string problem;
    ASSERT_TRUE(startSession(s, velmor(drive), problem)) << problem;
    ASSERT_TRUE(waitForText(s, "Datenübertragung zu Box: _"));
    answer(s, "q0box", "Box: Q0BOX");
    answer(s, "q0abc", "Call: Q0ABC");
    answer(s, "", "C:\\UPLOAD\\");
    pressKey(s, static_cast<VTermKey>(VTERM_KEY_FUNCTION(1))); // F1's text, as if typed
    answer(s, "", ": ALLE");
    answer(s, "Q0BOX", "Q0BOX : Q0BOX");
    pressKey(s, VTERM_KEY_ENTER); // an empty name opens the picker
    ASSERT_TRUE(waitForText(s, "NEWS.TXT"));
    pressKey(s, VTERM_KEY_DOWN); // to the blank cell after the only name, and back
    pressKey(s, VTERM_KEY_UP);
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForText(s, "Dateiname [ENTER=Ausw.]: NEWS.TXT"));
    answer(s, "Neuigkeiten", ": Neuigkeiten");
    answer(s, "T", "(B)inär    : T");
    typeText(s, "N");
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(WIFEXITED(s.status) ? WEXITSTATUS(s.status) : -1, 0);
    EXPECT_TRUE(screenContains(s, "Velmor  -  Version")) << "the information screen stays";
    expectTerminalRestored(s);
    const std::string script = drive.read("SP/Velmor.DO");
    EXPECT_NE(script.find("S ALLE@ Q0BOX\r\n"), std::string::npos) << script;
    EXPECT_NE(script.find("C:\\UPLOAD\\NEWS.TXT"), std::string::npos) << script;
}

TEST(VelmorInTerminal, EveryEndingKeepsTheScreenAndRestoresTheTerminal) {
    struct Case {
        const char* what;
        const char* keys; // typed at the first question; empty: the signal instead
        int sig;          // sent instead of keys, or 0
        int status;       // exit status
        const char* shown;
    };
    const Case cases[] = {
        {"mailbox not found", "NOBOX\rQ0ABC\r", 0, 2,
         "BoxenCall nicht in Velmor.INI Datei vorhanden"},
        {"Ctrl+C", "AB\x03", 0, 130, "AB*Unterbrochen*"},
        {"SIGINT", "", SIGINT, 130, "*Unterbrochen*"},
        {"SIGTERM", "", SIGTERM, 128 + SIGTERM, "Datenübertragung zu Box"},
        {"SIGHUP", "", SIGHUP, 128 + SIGHUP, "Datenübertragung zu Box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDrive drive;
        PtySession s;
        std::string problem;
        ASSERT_TRUE(startSession(s, velmor(drive), problem)) << problem;
        ASSERT_TRUE(waitForText(s, "Datenübertragung zu Box: _"));
        ASSERT_TRUE(waitForQuiet(s));
        if (c.sig != 0)
            kill(s.pid, c.sig);
        else
            sendBytes(s, c.keys);
        ASSERT_TRUE(waitForExit(s));
        EXPECT_EQ(WIFEXITED(s.status) ? WEXITSTATUS(s.status) : -1, c.status);
        EXPECT_TRUE(screenContains(s, c.shown)) << s.output.substr(s.output.size() - 300);
        expectTerminalRestored(s);
    }
}

TEST(VelmorInTerminal, TerminationSignalStopsAHugeSeriesAndKeepsWholeLines) {
    ScratchDrive drive;
    PtySession s;
    std::string problem;
    ASSERT_TRUE(startSession(s, velmor(drive), problem)) << problem;
    ASSERT_TRUE(waitForText(s, "Datenübertragung zu Box: _"));
    answer(s, "Q0BOX", "Box: Q0BOX");
    answer(s, "", "Call: _");
    answer(s, "", "C:\\UPLOAD\\");
    answer(s, "INFO", ": INFO");
    answer(s, "", "Q0BOX : _");
    answer(s, "TOOL.B01", ": TOOL.B01");
    // A billion parts: without a look at the signal between lines this would run for minutes.
    typeText(s, "1E9");
    pressKey(s, VTERM_KEY_ENTER);
    const auto script = drive.root / "SP" / "Velmor.DO";
    for (int i = 0; i < 200 && (!std::filesystem::exists(script) ||
                                std::filesystem::file_size(script) < 1000000);
         ++i)
        usleep(10000);
    kill(s.pid, SIGTERM);
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(WIFEXITED(s.status) ? WEXITSTATUS(s.status) : -1, 128 + SIGTERM);
    expectTerminalRestored(s);
    const std::string written = drive.read("SP/Velmor.DO");
    EXPECT_GT(written.size(), 100000u);
    EXPECT_LT(written.size(), 2000000000u);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.substr(written.size() - 2), "\r\n") << "the script ends in a whole line";
}
