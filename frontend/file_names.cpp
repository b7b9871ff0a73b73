#include "frontend/file_names.h"

#include "catalogue/output_name.h"
#include "platform/paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fnmatch.h>
#include <sys/stat.h>
#include <system_error>

std::vector<std::string> GetFilenames(const std::string &AFolder, const std::string &AExtMask) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!std::filesystem::is_directory(AFolder, ec))
    return names;
  std::string folder = AFolder;
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  // "*.*" is every name on the system the product came from, also one
  // without a dot.
  const bool all = AExtMask == "*.*" || AExtMask == "*";
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kindError;
    if (it->is_directory(kindError))
      continue;
    const std::string name = it->path().filename().string();
    if (!all && fnmatch(AExtMask.c_str(), name.c_str(), 0) != 0)
      continue;
    names.push_back(folder + name);
  }
  // The file system's own order is that of its hash tables (f091, f094,
  // f066, ...), which nobody can find a file in.
  std::sort(names.begin(), names.end(), NaturalLess);
  return names;
}

namespace {

template <class TIsInput> std::string OutputClear(const std::string &AOutput, const TIsInput &isInput) {
  if (!isInput(AOutput))
    return AOutput;
  const std::string ext = FileExtPart(AOutput);
  const std::string stem = AOutput.substr(0, AOutput.size() - ext.size());
  for (unsigned k = 1;; ++k) {
    const std::string candidate = stem + "_" + std::to_string(k) + ext;
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec) && !isInput(candidate))
      return candidate;
  }
}

} // namespace

std::string OutputClearOfInputs(const std::string &AOutput, const std::vector<std::string> &AInputs) {
  return OutputClear(AOutput, [&AInputs](const std::string &AName) {
    for (const std::string &input : AInputs)
      if (SameFile(AName, input))
        return true;
    return false;
  });
}

TFileIdentities::TFileIdentities(const std::vector<std::string> &AFiles) {
  for (const std::string &file : AFiles) {
    struct stat st {};
    if (!file.empty() && ::stat(file.c_str(), &st) == 0)
      FIds.emplace_back(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    else
      FMissing.push_back(file);
  }
  std::sort(FIds.begin(), FIds.end());
}

bool TFileIdentities::Contains(const std::string &AName) const {
  if (AName.empty())
    return false;
  struct stat st {};
  if (::stat(AName.c_str(), &st) == 0)
    return std::binary_search(FIds.begin(), FIds.end(),
                              std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)));
  for (const std::string &missing : FMissing)
    if (SameFile(AName, missing))
      return true;
  return false;
}

std::string OutputClearOfInputs(const std::string &AOutput, const TFileIdentities &AInputs,
                                const std::string &AFileName) {
  return OutputClear(AOutput, [&](const std::string &AName) {
    return AInputs.Contains(AName) || SameFile(AName, AFileName);
  });
}

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// -1, 0 or 1 as A sorts before, with or after B in natural order.
int NaturalCompare(const std::string &A, const std::string &B) {
  size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (IsDigit(A[i]) && IsDigit(B[j])) {
      size_t iEnd = i, jEnd = j;
      while (iEnd < A.size() && IsDigit(A[iEnd]))
        ++iEnd;
      while (jEnd < B.size() && IsDigit(B[jEnd]))
        ++jEnd;
      // Leading zeros do not change a number's value.
      size_t iFrom = i, jFrom = j;
      while (iFrom + 1 < iEnd && A[iFrom] == '0')
        ++iFrom;
      while (jFrom + 1 < jEnd && B[jFrom] == '0')
        ++jFrom;
      if (iEnd - iFrom != jEnd - jFrom)
        return iEnd - iFrom < jEnd - jFrom ? -1 : 1;
      if (const int c = A.compare(iFrom, iEnd - iFrom, B, jFrom, jEnd - jFrom); c != 0)
        return c < 0 ? -1 : 1;
      i = iEnd;
      j = jEnd;
      continue;
    }
    const int a = std::tolower(static_cast<unsigned char>(A[i]));
    const int b = std::tolower(static_cast<unsigned char>(B[j]));
    if (a != b)
      return a < b ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < A.size() || j < B.size())
    return i < A.size() ? 1 : -1;
  return 0;
}

} // namespace

bool NaturalLess(const std::string &A, const std::string &B) {
  const int c = NaturalCompare(A, B);
  return c != 0 ? c < 0 : A < B;
}
