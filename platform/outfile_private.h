// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the parts of the script's file share: outfile.cpp (failing, names, syncing; the file
// created), linebuffer.cpp (the lines), lock.cpp (the claim and the side file), replace.cpp
// (the target replaced), cut_off.cpp (what a cut-off run left). Not for use outside platform/.
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "platform/outfile.h"

namespace velmor::platform {

// outfile.cpp

// Closes the file as it stands, drops the locks and raises `err` for the script.
[[noreturn]] void failOutput(OutputFile& file, int err, const std::string& operation);
[[noreturn]] void failCreate(int err, const std::string& dosPath);
void closeIfOpen(int& fd);
void dropLocks(OutputFile& file);
bool namesOpenFile(int fd, const std::string& path);
std::string besideTarget(const std::string& replaced, const char* suffix);
std::string sideFile(const std::string& replaced);     // NAME.$$$
std::string completeFile(const std::string& replaced); // NAME.complete
std::string earlierFile(const std::string& replaced);  // NAME.earlier
bool isThere(const std::string& path);
int createTemporary(const std::string& replaced, const char* suffix, std::string& path);
std::string folderOf(const std::string& path);
// 0, or EIO where the folder could not be synced.
int syncFolder(const std::string& path);
void syncFolderOf(const std::string& path);
// The errno of a failed fsync, or 0.
int syncFd(int fd);

// linebuffer.cpp

void syncOutputFile(OutputFile& file);
void closeSynced(OutputFile& file);

// lock.cpp

enum class Lock { taken, held, unsupported };
enum class Preparation { ready, inPlace, held, unopenable, failed };

Lock lockNow(int fd);
std::vector<std::string> caseVariants(const std::string& path);
Preparation takeSideFile(OutputFile& file, std::string& heldPath, int& err);
void createSideFile(OutputFile& file);

// replace.cpp

// A rename over the target keeps it what it was: the runner's own file with one link, no mount.
bool renameKeepsFile(const struct stat& st, const std::string& path);
// Where the side file cannot be made beside the target (`err`), it is made in $TMPDIR instead.
bool sideFileGoesElsewhere(int err, bool targetExisted);
std::string linkDestination(std::string path);
Preparation prepareOutputFile(OutputFile& file, const std::string& target, int& err,
                              std::string& heldPath);
void placeScript(OutputFile& file, bool keepEarlier);

} // namespace velmor::platform
