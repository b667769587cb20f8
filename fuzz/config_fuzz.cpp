// SPDX-License-Identifier: GPL-3.0-or-later
// VELMOR.INI over fuzzed bytes: the key texts, the mailbox search and the tokenizer.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "fuzz_support.h"
#include "platform/error.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::config;

namespace {

// The lines as a reader sees them, for the tokenizer checks; the reader itself is fuzzed below.
std::vector<std::string> splitLines(const std::string& text) {
    // The list starts with one empty line, so `back()` is valid from the first byte on. Empty text
    // gives one empty line, and "A\r\n" gives "A" and an empty line after it.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // CR LF is skipped as a pair and ends one line; LF CR ends two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

void checkColumns(const MailboxEntry& e) {
    for (const std::string* column :
         {&e.column1, &e.column2, &e.column3, &e.column4, &e.column5, &e.column6}) {
        check(column->find(';') == std::string::npos, "no column holds a ';'");
        check(column->empty() || (*column)[0] != ' ', "columns lose their leading blanks");
    }
}

// Every token is a non-empty run of non-delimiters, taken left to right, and the tokenizer ends.
void checkTokens(const std::string& source, const std::string& delimiters) {
    TokenizerState tokenizer;
    std::size_t total = 0;
    std::string token = nextToken(tokenizer, source, delimiters);
    // Each token takes at least one character, so a source of n bytes yields at most n tokens; a
    // larger count means the tokenizer is repeating itself.
    for (std::size_t calls = 0; !token.empty(); ++calls) {
        check(calls <= source.size(), "the tokenizer comes to an end");
        check(token.find_first_of(delimiters) == std::string::npos, "tokens hold no delimiter");
        check(source.find(token) != std::string::npos, "tokens come from the source");
        // `find` alone would accept the same token handed out twice; the summed length bounds
        // that.
        total += token.size();
        token = nextToken(tokenizer, "", delimiters);
    }
    check(total <= source.size(), "tokens are no longer than the source");
    check(nextToken(tokenizer, "", delimiters).empty(), "an ended tokenizer stays ended");
}

// Catches only RunError and stores its code; any other exception escapes and ends the fuzz run.
// `code` is left alone on success, so read it only after a false result.
bool readsWithoutError(const std::function<void()>& action, int& code) {
    try {
        action();
        return true;
    } catch (const RunError& e) {
        code = e.code;
        return false;
    }
}

} // namespace

// Input: one length byte, that many bytes of mailbox call (also the tokenizer's delimiters), then
// the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // 0 to 7 bytes, capped at what follows the length byte: with data[0] = 13 and size = 3, 13 % 8
    // = 5 is cut to 2 and the file is empty. The size check above keeps `size - 1` from wrapping.
    const std::size_t callLength = std::min<std::size_t>(data[0] % 8, size - 1);
    const std::string call = inputText(data + 1, callLength);
    const std::string content = inputText(data + 1 + callLength, size - 1 - callLength);
    writeWholeFile(scratchFolder() + "/VELMOR.INI", content);

    RunState state;
    state.spDir = scratchFolder() + "\\";
    state.defaultDir = state.spDir;
    int code = 0;
    if (readsWithoutError([&] { readSoftKeys(state); }, code)) {
        for (int key = 1; key <= 10; ++key) {
            const std::string& text = state.softKeys.texts[key];
            check(text.size() <= 15, "key texts have at most 15 characters");
            check(text.empty() || text.back() != ' ', "key texts lose their trailing blanks");
        }
    } else {
        check(code == 62 || code == 14,
              "reading the keys fails only on an empty file or a long line");
    }

    state.boxCall = upperCased(call);
    bool found = false;
    // The checks on the columns and the directory run whether or not a line matched.
    if (readsWithoutError([&] { found = findMailbox(state); }, code)) {
        if (found)
            check(state.mailbox.column1.starts_with(state.boxCall), "the found line matches");
        checkColumns(state.mailbox);
        check(endsWith(state.defaultDir, "\\"), "the default directory ends in a backslash");
    } else {
        check(code == 62 || code == 14, "the search fails only on an empty file or a long line");
    }

    // The readers above get the whole file; this direct pass stops at 4096 bytes to bound the work
    // per input.
    for (const std::string& line : splitLines(content.substr(0, 4096))) {
        checkColumns(parseMailboxLine(line));
        // The call goes in as typed, not upper-cased; with length 0 there are no delimiters.
        checkTokens(line, call);
    }
    return 0;
}
