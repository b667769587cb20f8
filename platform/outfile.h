// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command script's file: lines ending in CR LF, buffered, synced when closed. An ordinary
// file is written beside its target, as NAME.$$$, and takes the target's place only once it is
// complete, so the target always holds a whole script or none.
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
    std::string linuxPath;     // the file being written
    std::string targetPath;    // what linuxPath replaces once complete; empty when written in place
    bool unfinished = false;   // closed before completion: linuxPath keeps the lines, targetPath
                               // its earlier content
};

// Create the file (mode 0666 less the umask): beside an ordinary target, or a target that does
// not exist yet, as NAME.$$$ (a stale one is replaced); a symbolic link's file beside that file.
// A FIFO or a device, and a writable target in a folder that takes no new file, are written in
// place, emptied.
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

// Flush, fsync and close; then the file takes its target's place. Raises on failure; the file is
// closed afterwards in any case, and a failure before the rename leaves the target as it was.
void closeOutputFile(OutputFile& file);

// For a run that ends before the script is complete: flush the whole lines, fsync and close,
// but leave the target as it was. Raises as closeOutputFile does.
void abandonOutputFile(OutputFile& file);

// The script's length so far: the lines on disk and those still buffered.
inline std::uint64_t outputSize(const OutputFile& file) {
    return file.written + file.buffer.size();
}

// True where the lines go straight to a FIFO or a device: what is written cannot be taken back.
bool isWrittenInPlace(const OutputFile& file);

// Take back everything after the first `size` bytes (an earlier outputSize), synced, so that the
// lines written next follow on from there. Not for a file written in place. Raises as a write does.
void cutOutputFile(OutputFile& file, std::uint64_t size);

inline bool isOutputOpen(const OutputFile& file) {
    return file.fd >= 0;
}
