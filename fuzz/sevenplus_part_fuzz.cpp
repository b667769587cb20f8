// SPDX-License-Identifier: GPL-3.0-or-later
// A 7PLUS part and a series made of any bytes: no crash, a fault always where it is said to be,
// words that fit a row and hold no control byte, and a part that passes still passes with its
// LF line ends turned into CR LF, as the decoder reads them alike.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "check/sevenplus_part.h"
#include "fuzz_support.h"

using namespace velmor::check;

namespace {

// Two 8.3 names, a count and a size make the longest; the row cuts the path before them.
void checkWords(const std::string& text) {
    check(text.size() <= 72, "the words fit a row behind a path");
    for (const char c : text)
        check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "no control byte in the words");
}

std::size_t lineCount(const std::string& bytes) {
    std::size_t lines = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n' ||
            (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')))
            ++lines;
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = inputText(data, size);
    const PartCheck part = checkSevenPlusPart(bytes);
    check(part.isPart == looksLikeSevenPlus(bytes), "a part is where the decoder finds a header");
    check(part.isPart || part.fault == PartFault::noHeader, "no header, no other fault");
    check(part.line <= lineCount(bytes) + 1, "the fault's line is in the file or just after it");
    if (part.fault == PartFault::none) {
        check(part.headerRead, "a part that passes was read");
        check(bytes.find('\r') != std::string::npos ||
                  checkSevenPlusPart([&] {
                      std::string crLf;
                      for (const char c : bytes)
                          crLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                      return crLf;
                  }())
                          .fault == PartFault::none,
              "CR LF line ends pass as LF ones do");
    }
    if (part.headerRead) {
        const SevenPlusHeader& h = part.header;
        check(1 <= h.part && h.part <= h.count && h.count <= 255, "part P of N");
        check(1 <= h.lines && h.lines <= h.linesPerPart && h.linesPerPart <= 512, "line counts");
    }
    checkWords(partFaultText(part));
    checkWords(partRepairText(part));
    check((part.repaired == 0) == (part.repairedLine == 0), "a line repaired is named");

    // The same part sent under two names, and the bytes' two halves as two parts.
    const std::size_t half = bytes.size() / 2;
    const std::vector<std::pair<int, PartCheck>> series = {
        {1, part},
        {sevenPlusPartFromName(bytes.substr(0, 12)), checkSevenPlusPart(bytes.substr(0, half))},
        {2, checkSevenPlusPart(bytes.substr(half))},
    };
    const SeriesFault fault = checkSevenPlusSeries(series);
    check(fault.index <= series.size(), "the fault names a part handed over or the end");
    check((fault.kind == SeriesFault::missing) == (fault.index == series.size()),
          "only a missing part is named after the last one");
    checkWords(seriesFaultText(fault));
    return 0;
}
