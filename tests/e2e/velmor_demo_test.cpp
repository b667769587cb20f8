// SPDX-License-Identifier: GPL-3.0-or-later
// The bundled demo as a newcomer meets it: answered as the README's Quick start says, with the
// demo's F-key categories and its list file as recipients, the run ends clean.
#include <filesystem>
#include <gtest/gtest.h>

#include "pty_session.h"
#include "velmor_session.h"

using namespace velmor::console;

namespace {

void pressF(PtySession& s, int n) {
    pressKey(s, static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)));
}

// Recipient from F-key `n`, routing left empty, the picker's entry `down` rows below its first.
void uploadByKeys(PtySession& s, int n, int down, const std::string& shownName) {
    ASSERT_TRUE(waitForField(s, 8, 28));
    pressF(s, n);
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForField(s, 10, 28));
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForField(s, 12, 28));
    pressKey(s, VTERM_KEY_ENTER); // an empty name opens the picker
    ASSERT_TRUE(waitForText(s, "LOGO.7PL"));
    for (int i = 0; i < down; ++i)
        pressKey(s, VTERM_KEY_DOWN);
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForText(s, "Ausw.]: " + shownName));
}

} // namespace

TEST(VelmorDemo, AnsweredAsTheQuickStartSaysItEndsWithStatusZero) {
    const std::filesystem::path tests(VELMOR_TESTS_DIR);
    PtyOptions options;
    options.program = (tests / "../tools/demo.sh").lexically_normal().string();
    options.args = {VELMOR_BINARY_PATH};
    PtySession s;
    START_SESSION(s, options);
    ASSERT_TRUE(waitForText(s, "Datenübertragung zu Box: _"));
    answer(s, "Q0BOX", "Box: Q0BOX");
    answer(s, "Q0ABC", "Call: Q0ABC");
    answer(s, "", "C:\\UPLOAD\\");
    // F1 ALLE, F2 INFO and F3 are categories; F4 the list file of calls.
    ASSERT_NO_FATAL_FAILURE(uploadByKeys(s, 1, 3, "LOGO.7PL"));
    for (const int key : {2, 3, 4}) {
        ASSERT_TRUE(waitForField(s, 20, 28));
        answer(s, "J", "gleiches Verzeichnis");
        answer(s, "J", "noch eine Datei senden : _");
        ASSERT_NO_FATAL_FAILURE(
            uploadByKeys(s, key, key == 2 ? 0 : 4, key == 2 ? "ANTENNE.P01" : "NEWS.TXT"));
        if (key != 2) answer(s, "Neues vom OV", "Titel (7+/BS automa.)  : Neues vom OV");
    }
    ASSERT_TRUE(waitForField(s, 20, 28));
    answer(s, "N", "Velmor endete mit Status");
    ASSERT_TRUE(waitForExit(s));
    EXPECT_NE(s.output.find("Velmor endete mit Status 0."), std::string::npos)
        << s.output.substr(s.output.size() - 1500);
}
