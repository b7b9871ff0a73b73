/*
 * Finds the running executable's folder through /proc/self/exe and decides whether two names refer
 * to one file.
 */
#include "platform/paths.h"

#include <filesystem>
#include <sys/stat.h>

std::string ExecutableDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Falls back to "." when the link cannot be read.
  return ec ? std::string(".") : exe.parent_path().string();
}

bool SameFile(const std::string &AName1, const std::string &AName2) {
  if (AName1.empty() || AName2.empty())
    return false;
  struct stat s1 {}, s2 {};
  const bool exists1 = ::stat(AName1.c_str(), &s1) == 0, exists2 = ::stat(AName2.c_str(), &s2) == 0;
  if (exists1 && exists2)
    return s1.st_dev == s2.st_dev && s1.st_ino == s2.st_ino;
  // If only one of the names exists, they cannot be the same file.
  if (exists1 != exists2)
    return false;
  // If neither exists, the resolved paths are compared, so "out/../a.wav" matches "a.wav".
  std::error_code ec1, ec2;
  const std::filesystem::path p1 = std::filesystem::weakly_canonical(AName1, ec1);
  const std::filesystem::path p2 = std::filesystem::weakly_canonical(AName2, ec2);
  return !ec1 && !ec2 && p1 == p2;
}
