// SPDX-License-Identifier: GPL-3.0-or-later
// Real encoder output with one damage each, and what the receiver's decoder made of it
// (7plus-cases/cases.tsv): the check agrees with the decoder. A part it reads whole is no 7PLUS
// problem, a part it cannot read is one, and a line it repairs by itself is at most the least
// 7PLUS problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "check/check.h"
#include "core/text.h"
#include "sp_drive.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::check;

namespace {

// The copy in the tree; VELMOR_7PLUS_CASES names another folder of the same kind (a larger set,
// or the one the copy came from), whose cases.tsv may have more columns.
const std::filesystem::path casesDir =
    std::getenv("VELMOR_7PLUS_CASES") != nullptr && *std::getenv("VELMOR_7PLUS_CASES") != '\0'
        ? std::filesystem::path(std::getenv("VELMOR_7PLUS_CASES"))
        : std::filesystem::path(VELMOR_TESTS_DIR) / "check" / "7plus-cases";

struct Case {
    std::string name, verdict, kind;
    std::vector<std::string> files; // in the order of their parts
    std::string what, note;
};

std::vector<Case> readCases() {
    std::ifstream in(casesDir / "cases.tsv");
    EXPECT_TRUE(in);
    std::vector<Case> cases;
    const auto split = [](const std::string& line) {
        std::vector<std::string> fields;
        std::istringstream text(line);
        for (std::string field; std::getline(text, field, '\t');)
            fields.push_back(field);
        return fields;
    };
    // The columns by their names.
    std::string line;
    std::getline(in, line);
    std::map<std::string, std::size_t> column;
    for (const std::string& name : split(line))
        column.emplace(name, column.size());
    for (const char* name : {"case", "decoder_verdict", "kind", "files", "what_was_done", "note"})
        EXPECT_TRUE(column.contains(name)) << name;
    while (std::getline(in, line)) {
        std::vector<std::string> fields = split(line);
        fields.resize(std::max(fields.size(), column.size()));
        const auto field = [&](const char* name) { return fields[column[name]]; };
        Case c{field("case"), field("decoder_verdict"), field("kind"), {}, field("what_was_done"),
               field("note")};
        std::istringstream names(field("files"));
        for (std::string name; names >> name;)
            c.files.push_back(name);
        cases.push_back(c);
    }
    return cases;
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool isSevenPlusKind(ProblemKind kind) {
    return kind == ProblemKind::sevenPlusPart || kind == ProblemKind::sevenPlusSeries ||
           kind == ProblemKind::sevenPlusRepaired;
}

struct SevenPlusCasesTest : SpDriveTest {
    void SetUp() override {
        SpDriveTest::SetUp();
        tmp.write("SP/VELMOR.INI", "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n");
    }

    // The case's files sent as text, one block each, as an operator's script sends a series;
    // the 7PLUS problems found, each as the check lists it, and the notes in `notes`.
    std::vector<Problem> sevenPlusProblems(const Case& c,
                                           std::vector<std::string>* notes = nullptr) {
        const std::string folder = "C" + c.name.substr(0, 3);
        std::string script = "Q0MB\r\nCOL2\r\n";
        for (const std::string& file : c.files) {
            tmp.write("UP/" + folder + "/" + file, contents(casesDir / c.name / file));
            const std::string dosName = upperCased(file);
            script += "!!1COL3\r\nS SOFTW @ WW\r\n!!1COL4\r\n" + dosName +
                      "\r\n!!1COL2\r\n!!!C:\\UP\\" + folder + "\\" + dosName + " \\Z\\r\r\n";
        }
        script += "!!1COL6\r\nCOL5\r\n!!*D\r\n";
        tmp.write("SP/Velmor.DO", script);
        ScriptCheck check;
        EXPECT_EQ(checkScript("C:\\SP\\Velmor.DO", "C:\\SP\\", {}, check), ScriptReading::checked);
        std::vector<Problem> found;
        for (const Problem& p : leadingProblems(check, 1000))
            if (isSevenPlusKind(p.kind)) found.push_back(p);
        if (notes) *notes = check.notes;
        return found;
    }
};

std::string listed(const std::vector<Problem>& problems) {
    std::string text;
    for (const Problem& p : problems)
        text += "\n  " + glyphsInUtf8(problemText(p));
    return text;
}

TEST_F(SevenPlusCasesTest, TheDecodersVerdicts) {
    // The decoder writes a wrong file without a word where another encoding's part has the same
    // name, size and split: nothing in the parts tells them apart.
    const std::set<std::string> indistinguishable = {"135-mix-other", "136-mix-other",
                                                     "139-mix-other"};
    const std::vector<Case> cases = readCases();
    ASSERT_EQ(cases.size(), 153u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.what);
        std::vector<std::string> notes;
        const std::vector<Problem> found = sevenPlusProblems(c, &notes);
        // A note, never a problem, where the decoded file loses its date.
        EXPECT_EQ(!notes.empty(), c.note.find("file date lost") != std::string::npos)
            << ::testing::PrintToString(notes);
        // Upper-case names fail only at a decoder that looks the next part up by its lower-case
        // name; the receiver saves the parts under names of its own.
        const bool whole = c.verdict == "ok" || c.kind == "upper-case";
        if (whole || indistinguishable.contains(c.name)) {
            EXPECT_TRUE(found.empty()) << listed(found);
        } else if (c.verdict == "repaired") {
            for (const Problem& p : found)
                EXPECT_EQ(p.kind, ProblemKind::sevenPlusRepaired) << listed(found);
        } else {
            bool failing = false;
            for (const Problem& p : found)
                failing = failing || p.kind != ProblemKind::sevenPlusRepaired;
            EXPECT_TRUE(failing) << "verdict " << c.verdict << listed(found);
        }
    }
}

// The words name the fault the decoder meets, and the part to mend.
TEST_F(SevenPlusCasesTest, TheWordsFitTheFault) {
    const std::pair<const char*, const char*> expected[] = {
        {"026-cut-byte", "C:\\UP\\C026\\RELAIS.7PL: 7PLUS: Zeile 1: Kopfzeile besch\u00e4digt"},
        {"025-cut-byte", "C:\\UP\\C025\\PR_MAIL.P03: 7PLUS: 5 Zeilen fehlen"},
        {"043-drop-line", "C:\\UP\\C043\\CONTEST-.P03: 7PLUS: kein 7PLUS-Kopf gefunden"},
        {"059-flip-byte",
         "C:\\UP\\C059\\DXCC.P01: 7PLUS: Zeile 114: 1 Zeichen falsch, der Empf\u00e4nger "
         "korrigiert es"},
        {"085-strip-bit7", "C:\\UP\\C085\\DIGI.7PL: 7PLUS: Bit 7 fehlt (7-Bit-Weg)"},
        {"112-header-start", "C:\\UP\\C112\\QSLKARTE.P01: 7PLUS: kein 7PLUS-Kopf gefunden"},
        {"134-mix-other",
         "C:\\UP\\C134\\QSLKARTE.P01: 7PLUS-Reihe: Teil 1 geh\u00f6rt zu QSLKARTE.PNG mit 8.500 "
         "Bytes, nicht 9.000"},
        {"138-mix-other",
         "C:\\UP\\C138\\RUFZEICH.P02: 7PLUS-Reihe: Teil 2 geh\u00f6rt zu einer anderen Teilung "
         "von RUFZEICH.TXT"},
    };
    std::map<std::string, Case> byName;
    for (const Case& c : readCases())
        byName[c.name] = c;
    for (const auto& [name, words] : expected) {
        SCOPED_TRACE(name);
        const std::vector<Problem> found = sevenPlusProblems(byName.at(name));
        ASSERT_FALSE(found.empty());
        EXPECT_TRUE(glyphsInUtf8(problemText(found[0])).starts_with(words)) << listed(found);
    }
}

} // namespace
