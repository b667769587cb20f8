// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command script's file: lines ending in CR LF, buffered, synced when closed. An ordinary
// file is written whole into a side file, NAME.$$$ beside its target (or in $TMPDIR where that
// cannot be), and only then renamed over the target or copied into it: the target always holds
// a whole script or none. A run holds a lock on its side file (or its target) from start to end,
// so two runs never write one script.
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
    bool unfinished = false;   // ended before targetPath was replaced: linuxPath keeps the lines,
                               // targetPath its earlier content (unless targetDamaged)
    bool copyInto = false;     // targetPath is replaced by copying into it, not by a rename
    int targetFd = -1;         // targetPath open for writing and locked; -1 when it was absent
    int blockerFd = -1;        // a NAME.$$$ that could not be removed, locked in its place
    bool opened = false;       // createOutputFile took it; before, only claimed
    bool complete = false;     // linuxPath holds the whole script, synced
    bool sideLost = false;     // linuxPath vanished or was replaced during the run
    bool targetDamaged = false; // copying into targetPath failed half-way
};

// At start-up, before anything is asked: take the script's side file and its lock, so that the
// run's decisions about the target are made now. False when another live run holds the side file
// or the target: `heldPath` names what it holds. Never raises; where the file cannot be claimed
// now, createOutputFile tries again and reports why.
bool claimOutputFile(OutputFile& file, const std::string& dosPath, std::string& heldPath);

// A claim that was never used (the run ended before the script was created): the empty side file
// goes, and the locks.
void releaseOutputFile(OutputFile& file);

// Create the file (mode 0666 less the umask, or the target's mode), unless claimed already: as
// NAME.$$$ beside an ordinary target or one that does not exist yet, a symbolic link's file beside
// that file. A NAME.$$$ of a dead run is replaced; one that a live run holds raises 70. Where the
// target is not the runner's own file with one link, or a mount point, the finished script is
// copied into it; where the folder takes no new file, or NAME.$$$ cannot be made, the side file
// lies in $TMPDIR. A FIFO or a device is written in place.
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

// Flush, fsync and close; then the file takes its target's place, by rename or, where that cannot
// be or fails, by copy (truncate, write, sync). Raises on failure; the file is closed afterwards in
// any case, the target as it was unless targetDamaged. A side file that vanished or was replaced
// raises 53 for the script's own path.
void closeOutputFile(OutputFile& file);

// Error 53 of the script itself when its side file vanished or was replaced meanwhile: what lies
// under that name now is not what this run wrote. The file is closed then, its target untouched.
void raiseIfSideFileLost(OutputFile& file);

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
