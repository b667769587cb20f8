// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text files read line by line, as Velmor reads its configuration, list and 7PLUS files.
#include <string>

namespace velmor::platform {

inline constexpr std::size_t maxTextLine = 32767;

struct TextReader {
    int fd = -1;            // open file, -1 when closed
    std::string buffer;     // bytes read ahead
    std::size_t pos = 0;    // next unread byte of buffer
    bool endOfData = false; // read() has returned 0
    std::string dosPath;    // as opened, for errors

    // An error may leave a read half done: the file is closed when the reader goes, whatever
    // path led there.
    TextReader() = default;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;
    ~TextReader();
};

// Open a file for reading. Raises 53 when the file is missing, 76 when a directory of the path is
// missing, 75 for anything but an ordinary file (or a link to one), and the errno codes otherwise.
void openTextReader(TextReader& reader, const std::string& dosPath);
// As openTextReader, but the code comes back instead of being raised; 0 when the file is open.
int tryOpenTextReader(TextReader& reader, const std::string& dosPath);

// The next line without its line end (CR LF, CR or LF; a last line without one counts too). A
// Ctrl+Z byte ends the text. Raises 62 when the text is at its end and 14 for a line longer than
// maxTextLine bytes; a recorded termination signal or Ctrl+Break ends the read at the next block.
std::string readTextLine(TextReader& reader);

// True when no further line can be read.
bool atEndOfText(TextReader& reader);

// Close the file; never raises. Closing a closed reader does nothing.
void closeTextReader(TextReader& reader);

} // namespace velmor::platform
