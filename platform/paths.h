// Where the program's own files live.
#pragma once

#include <string>

// The folder of the running executable, without a trailing separator.
std::string ExecutableDir();

// Whether two names refer to the same file: the same device and inode when
// both exist (so hard and symbolic links, "./" and "../" count), else the
// same absolute path once "." and ".." are resolved. Empty names never match.
bool SameFile(const std::string &AName1, const std::string &AName2);
