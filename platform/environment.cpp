// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/environment.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <langinfo.h>
#include <system_error>
#include <vector>

#include "platform/cp437.h"
#include "platform/error.h"

namespace velmor::platform {
using namespace velmor::core;

namespace {

// Brings outside data into the program's own form: the local date, arguments and environment
// variables as code page 437, and the folder of the example configuration. Both text functions go
// through appendAsCp437, which uses the length guessed here from the lead byte alone and leaves
// the real validation to utf8ToCp437.
std::size_t utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Each character that code page 437 has becomes its byte; anything else, and bytes that are not
// UTF-8 at all, stay as they came.
void appendAsCp437(std::string& out, const std::string& text) {
    std::string converted;
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = utf8SequenceLength(lead);
        // substr shortens a sequence cut off by the end, and utf8ToCp437 then refuses it. On
        // refusal only one byte is copied, and the next is tried as a new lead.
        if (lead >= 0x80 && utf8ToCp437(text.substr(i, length), converted)) {
            out += converted;
            i += length;
        } else {
            out += text[i];
            ++i;
        }
    }
}

// The locale variable that decides the character set names UTF-8.
bool environmentWantsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string lower;
        for (const char* p = value; *p != '\0'; ++p)
            if (*p != '-') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        return lower.find("utf8") != std::string::npos;
    }
    return false;
}

} // namespace

CalendarDate todayDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) raiseErrno(errno, "date");
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 give December 2026.
    return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string commandLineText(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        appendAsCp437(text, argv[i]);
    }
    return text;
}

std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    std::string text;
    if (value) appendAsCp437(text, value);
    return text;
}

std::string exampleConfigFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path folder = program.parent_path();
    std::vector<fs::path> candidates;
    // The prefix is where the program's own folder lies below it, however it was installed.
    const fs::path bin = VELMOR_BINDIR;
    fs::path prefix = folder;
    // Goes up one folder for each part of `bin`: with "bin", /usr/bin leads to /usr. The
    // comparison below then confirms that the program really lies in PREFIX/bin.
    for (auto part = bin.begin(); part != bin.end() && !prefix.empty(); ++part)
        prefix = prefix.parent_path();
    if (!bin.is_absolute() && prefix / bin == folder)
        candidates.push_back(prefix / VELMOR_EXAMPLES_DIR);
    candidates.push_back(folder / VELMOR_BUILD_EXAMPLES_DIR);
    // The installed folder comes first, so it wins when both hold a VELMOR.INI.
    for (const fs::path& candidate : candidates)
        if (fs::is_regular_file(candidate / "VELMOR.INI", ec))
            return candidate.lexically_normal().string() + "/";
    return {};
}

// A UTF-8 locale that is not installed would leave only ASCII look-alikes on a terminal that
// shows every glyph.
bool takeLocale() {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0 && environmentWantsUtf8())
        std::setlocale(LC_CTYPE, "C.UTF-8");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

} // namespace velmor::platform
