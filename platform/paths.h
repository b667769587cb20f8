// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DOS paths as Velmor's logic speaks them, turned into Linux paths only when a file is opened,
// created or listed.
#include <array>
#include <string>
#include <unordered_map>

namespace velmor::platform {

struct DriveMap {
    std::array<std::string, 26> folders; // Linux folder of drive A-Z, empty when not mapped
    int currentDrive = -1;               // 0 for A ...; -1 when no drive is known
};

// Parse VELMOR_DRIVES ("C=/home/op/dos;D:=/mnt/pr"). Returns false and names the bad entry when
// the value is malformed; `letterTwice`, when given, then tells whether the entry is well formed
// but names a letter an earlier entry gave. An empty text gives an empty map.
bool parseDriveMap(const std::string& text, DriveMap& map, std::string& badEntry,
                   bool* letterTwice = nullptr);

// The drive map of this process, set once at start-up (empty until then).
void setDriveMap(const DriveMap& map);
const DriveMap& driveMap();

// The Linux path of a DOS path: separators \ and /, drive letters through the drive map, each
// component matched as DOS would (exact name, else the first case-insensitive match in byte
// order, else the name as given; blanks at its end left out), code page 437 turned into UTF-8.
// With drives known, a path without a root starts at the DOS current directory of its drive
// (where the process stands, when that drive's folder holds it; else the drive's root), and "."
// and ".." are resolved on the DOS names, never above a drive's root: every path stays inside
// the mapped folders. Raises 68 for an unmapped drive letter and 64 for a name with NUL, a
// control character, '*' or '?'.
std::string toLinuxPath(const std::string& dosPath);

// A DOS path as DOS completes it: drive, the drive's current directory for a path without a
// root, "." and ".." resolved, as "C:\\SP\\LISTE.TXT". Without drives, the path as given.
std::string completedDosPath(const std::string& dosPath);

// toLinuxPath for callers that must not raise (the directory listing reports nothing): 0 and the
// path, or the code toLinuxPath would raise.
int mapLinuxPath(const std::string& dosPath, std::string& linuxPath);

// The folders read so far for one piece of work that maps many names (the check of a script):
// each folder's names are read once, the first time a name in it is not there as written.
struct FolderIndex {
    // Linux folder -> its names upper-cased (a-z only) -> the first such name in byte order.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> folders;
};
// mapLinuxPath with the names a folder holds taken from `index`: the same path, byte for byte,
// as long as the folders do not change meanwhile.
int mapLinuxPath(const std::string& dosPath, std::string& linuxPath, FolderIndex& index);

// The entry of the Linux folder `linuxFolder` ("" for the current one) that DOS would open for
// `name`: the exact name, else the first in byte order that differs only in the case of a-z,
// else `name` itself.
std::string dosMatchedName(const std::string& linuxFolder, const std::string& name);

// True when the last name of a DOS path is a DOS device: CON, PRN, AUX, NUL, COM1-COM9 or
// LPT1-LPT9, in any case, with or without an extension. DOS opens the device for such a name.
bool namesDosDevice(const std::string& dosPath);

// True when every name of a relative DOS path (such as SUB\X.DO) could be created under DOS: no
// control character, none of " * + , : ; < = > ? [ ] |, no blank inside a name (blanks at its
// end are no part of it), and a last name that is no device.
bool isCreatableDosPath(const std::string& dosPath);

// True when both DOS paths name one existing file (the same inode); false on any error.
bool namesSameFile(const std::string& dosA, const std::string& dosB);

} // namespace velmor::platform
