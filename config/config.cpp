// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/config.h"

#include "console/console.h"
#include "core/text.h"
#include "platform/textfile.h"

namespace velmor::config {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;

namespace {

const char* const configFileName = "VELMOR.INI";
constexpr std::size_t softKeyLineLimit = 20; // "$Fnn=" and at most 15 characters

// "$F01" ... "$F10": the key number, or 0 for any other line.
int softKeyNumber(const std::string& line) {
    // The F must be upper case, and nothing after the two digits is checked. "$F07=CQ" gives 0 *
    // 10 + 7 = 7, while "$F00" and "$F11" fall outside 1-10 and give 0.
    if (line.size() < 4 || line[0] != '$' || line[1] != 'F') return 0;
    char tens = line[2], ones = line[3];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return 0;
    int k = (tens - '0') * 10 + (ones - '0');
    return k >= 1 && k <= 10 ? k : 0;
}

void readSoftKeyLine(RunState& state, const std::string& line) {
    int k = softKeyNumber(line);
    if (k == 0) return;
    // The cut comes before trailing blanks are dropped, so blanks in front of a text use up part
    // of its 15 characters.
    std::string kept = line.substr(0, softKeyLineLimit);
    // Position 5 is skipped whatever stands there; the text starts at 6.
    std::string text = kept.size() > 5 ? kept.substr(5) : std::string();
    // The last line for a key wins. An empty text is stored as well and still sets
    // softKeysDefined.
    state.softKeys.texts[k] = withoutTrailingBlanks(text);
    state.softKeysDefined = true;
}

// The $DPATH= value: from position 8 up to the first blank of the line.
std::string defaultDirValue(const std::string& upperLine) {
    // The line must begin with "$DPATH=", since substr(7) throws on a shorter one. That prefix has
    // no blank, so blank - 7 cannot wrap: in "$DPATH=C:\BOX X" the blank is at index 13 and 6
    // characters are kept.
    std::size_t blank = upperLine.find(' ');
    if (blank == std::string::npos) return upperLine.substr(7);
    return upperLine.substr(7, blank - 7);
}

bool matchesBoxCall(const MailboxEntry& entry, const std::string& boxCall) {
    // A prefix is enough: "AB1" matches "AB1-8" but also "AB12", so the order of the lines in the
    // file decides.
    return entry.column1.starts_with(boxCall);
}

} // namespace

void readSoftKeys(RunState& state) {
    TextReader reader;
    openTextReader(reader, state.spDir + configFileName);
    unsigned lines = 0;
    do {
        readSoftKeyLine(state, readTextLine(reader));
        // A huge file takes a while: a typed Ctrl+C must not wait for its end.
        if (++lines % 1024 == 0) checkForTermination();
    } while (!atEndOfText(reader));
}

bool findMailbox(RunState& state) {
    return findMailboxLine(state.spDir, state.boxCall, state.mailbox, state.defaultDir);
}

// Without a match the whole file is read and mailbox stays untouched, but defaultDir may already
// have changed.
bool findMailboxLine(const std::string& spDir, const std::string& boxCall, MailboxEntry& mailbox,
                     std::string& defaultDir) {
    TextReader reader;
    openTextReader(reader, spDir + configFileName);
    bool found = false;
    unsigned lines = 0;
    do {
        std::string line = readTextLine(reader);
        if (++lines % 1024 == 0) checkForTermination();
        if (!line.empty() && line[0] == '#') continue;
        if (!line.empty() && line[0] == '$') {
            line = upperCased(line);
            if (line.compare(0, 7, "$DPATH=") == 0) {
                std::string value = defaultDirValue(line);
                // An empty value leaves defaultDir as it was, and the line goes on to be tried as
                // a mailbox line, like other $ lines.
                if (!value.empty()) {
                    defaultDir = withBackslash(value);
                    continue;
                }
            }
        }
        MailboxEntry entry = parseMailboxLine(line);
        if (matchesBoxCall(entry, boxCall)) {
            found = true;
            mailbox = entry;
            break;
        }
    } while (!atEndOfText(reader));
    return found;
}

MailboxEntry parseMailboxLine(const std::string& line) {
    MailboxEntry entry;
    if (line.empty()) return entry;
    TokenizerState tokenizer;
    // Only this first call passes the line; the empty sources below make the tokenizer continue in
    // it. Columns the line lacks become empty strings.
    entry.column1 = withoutLeadingBlanks(nextToken(tokenizer, line, ";"));
    for (std::string* column :
         {&entry.column2, &entry.column3, &entry.column4, &entry.column5, &entry.column6})
        *column = withoutLeadingBlanks(nextToken(tokenizer, "", ";"));
    return entry;
}

std::string nextToken(TokenizerState& tokenizer, const std::string& source,
                      const std::string& delimiters) {
    if (!source.empty()) {
        tokenizer.kept = source;
        tokenizer.position = 1;
    }
    const std::string& kept = tokenizer.kept;
    auto isDelimiter = [&](std::size_t pos) {
        return delimiters.find(kept[pos - 1]) != std::string::npos;
    };
    std::size_t n = kept.size();
    // Position 0 would make pos - 1 wrap around in isDelimiter.
    std::size_t i = tokenizer.position < 1 ? 1 : tokenizer.position;
    // A run of delimiters counts as one, so there are no empty tokens in between: "AB;;C" yields
    // "AB", then "C", then empty strings.
    while (i <= n && isDelimiter(i))
        ++i;
    if (i > n) return std::string();
    std::size_t j = i;
    while (j <= n && !isDelimiter(j))
        ++j;
    // The position stays on the delimiter that ended the token, here 3 after "AB"; the next call
    // skips it.
    tokenizer.position = j;
    return kept.substr(i - 1, j - i);
}

std::vector<std::string> listMailboxCalls(RunState& state, std::size_t maxCalls) {
    TextReader reader;
    openTextReader(reader, state.spDir + configFileName);
    std::vector<std::string> calls;
    unsigned lines = 0;
    // The end is tested before the first read, so a file without lines gives an empty list, not
    // error 62.
    while (calls.size() < maxCalls && !atEndOfText(reader)) {
        const std::string line = readTextLine(reader);
        if (++lines % 1024 == 0) checkForTermination();
        if (line.empty() || line[0] == '#' || line[0] == '$') continue;
        const std::string call = parseMailboxLine(line).column1;
        // A line of nothing but semicolons has an empty column1 and does not count towards
        // maxCalls.
        if (!call.empty()) calls.push_back(call);
    }
    return calls;
}

} // namespace velmor::config
