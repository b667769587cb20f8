// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command script's file: lines ending in CR LF, buffered, synced when closed.
#include <cstddef>
#include <cstdint>
#include <string>

// The buffer is written out once it holds this much.
inline constexpr std::size_t outputFlushSize = 1024 * 1024;

struct OutputFile {
    int fd = -1;               // open file, -1 when closed
    std::string buffer;        // complete lines not yet written
    std::uint64_t written = 0; // bytes of complete lines on disk
    std::string dosPath;       // as created, for errors
};

// Create the file, or empty an existing one (mode 0666 less the umask).
void createOutputFile(OutputFile& file, const std::string& dosPath);

// Append text + CR LF. Raises on a failed write; the file then holds only complete lines.
void writeOutputLine(OutputFile& file, const std::string& text);

// For a writer that assembles whole lines straight into `buffer` itself: due to be written.
inline bool outputBufferFull(const OutputFile& file) {
    return file.buffer.size() >= outputFlushSize;
}

// Write the buffer out now; it must end in a whole line. Raises on a failed write, as
// writeOutputLine does.
void flushOutputFile(OutputFile& file);

// Flush, fsync and close. Raises on failure; the file is closed afterwards in any case.
void closeOutputFile(OutputFile& file);

inline bool isOutputOpen(const OutputFile& file) {
    return file.fd >= 0;
}
