// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command script's file: lines ending in CR LF, buffered, synced when closed. An ordinary
// file is written whole into a side file, NAME.$$$ beside its target (or in $TMPDIR where that
// cannot be). Complete and synced, it gets the second name NAME.complete and only then takes the
// target's place: renamed over it, or copied into it while NAME.earlier holds a synced copy of
// what the target held. A run holds a lock on its side file from start to end, and looks for side
// files in every case of the name with the folder locked, so two runs never write one script;
// what a cut-off run leaves is settled by the next one.
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmor::platform {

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
    int lockFd = -1;           // a dead run's NAME.$$$ (deadPath), held locked; -1 for none
    std::string deadPath;      // that side file, left as it is until the run settles it
    std::string completePath;  // NAME.complete, the finished script's second name; empty before
    bool lockUnsupported = false; // the file system has no flock (ENOLCK): runs go unchecked
    bool targetExisted = false;   // targetPath was there when the run was claimed
    std::string earlierPath;    // a synced copy of targetPath's earlier bytes, while it is written
                                // into; kept only where the target could not be restored
    bool opened = false;        // createOutputFile took it; before, only claimed
    bool complete = false;      // linuxPath holds the whole script, synced
    bool sideLost = false;      // linuxPath vanished or was replaced during the run
    std::string failedPath;     // after a failure: the Linux path it was really at (the side file,
                                // $TMPDIR, the target, what a link points to); empty for dosPath
    std::string failedWords;    // what went wrong there, where the code's own words would not say
    bool targetDamaged = false; // copying into targetPath failed half-way and could not be
                                // undone: earlierPath holds what it held
};

// At start-up, before anything is asked: take the script's side file and its lock, so that the
// run's decisions about the target are made now and nobody else's run changes them. A dead run's
// side file is locked and left as it is (see deadSideFile). False when another live run holds
// the side file or the target (`heldPath` names what it holds), or a side file cannot be opened
// to tell (`unopenable`, `heldPath` that file). Never raises; where the file cannot be claimed
// now, createOutputFile tries again and reports why.
bool claimOutputFile(OutputFile& file, const std::string& dosPath, std::string& heldPath,
                     bool* unopenable = nullptr);

// A claim that was never used (the run ended before the script was created): the empty side
// file it made goes, and the locks; a dead run's side file stays.
void releaseOutputFile(OutputFile& file);

// What a cut-off run left beside a claimed target, settled under the lock. NAME.complete (a
// finished script) takes the target's place; where it was being copied into the target, that copy
// is done again and NAME.earlier keeps the earlier script. Returns the line that says what the
// target now holds, empty when nothing was left. Raises as closeOutputFile does; the target then
// keeps what it held, or NAME.earlier does.
std::string placeCutOffScript(OutputFile& file);

// The side file of a run that died (NAME.$$$ beside a claimed target, no live run holding it):
// its path, or empty.
std::string deadSideFile(const OutputFile& file);

// Goes on with the dead run's side file as this run's: its first `keep` bytes (its whole lines
// and blocks) stay and the next lines follow them. Raises as createOutputFile does.
void continueDeadSideFile(OutputFile& file, std::uint64_t keep);

// Keeps the dead run's side file under a name that says what it is, NAME.unfinished (.2, .3 ...
// where that is taken): its new path. Raises where it cannot be renamed.
std::string keepDeadSideFile(OutputFile& file);

// Create the file (mode 0666 less the umask, or the target's mode): as NAME.$$$ beside an ordinary
// target or one that does not exist yet, a symbolic link's file beside that file. A script that a
// live run holds raises 70; a dead run's NAME.$$$ is never removed (the side file goes to
// $TMPDIR instead). Where the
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
// be or fails, by copy (a synced copy of the earlier bytes first, then write, cut, sync; on a
// failure the earlier bytes are put back). Raises on failure; the file is closed afterwards in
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

} // namespace velmor::platform
