// Listing a folder for the folder add of the file list, and keeping output
// names off the inputs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The full paths of the entries of AFolder that are not folders, hidden ones
// included, in natural name order (NaturalLess); sub-folders are not
// entered. A folder that does not exist gives nothing. The mask is the
// product's "*.*", which matches every name; any other mask is matched as a
// shell pattern.
std::vector<std::string> GetFilenames(const std::string &AFolder, const std::string &AExtMask = "*.*");

// AOutput when it is the same file as none of AInputs (SameFile: device and
// inode, so links and "./" count); else the first name with "_1", "_2", …
// before the extension that is no input and no existing file. Chosen
// overwriting never reaches an input this way.
std::string OutputClearOfInputs(const std::string &AOutput, const std::vector<std::string> &AInputs);

// The identities (device and inode) of a list of files, taken once: a batch
// that keeps every output off the same many inputs compares each name with
// a set instead of looking at every input again. Files that did not exist
// when it was made are compared by name as SameFile does.
class TFileIdentities {
public:
  explicit TFileIdentities(const std::vector<std::string> &AFiles);
  // Whether AName is the same file as one of the files (SameFile).
  bool Contains(const std::string &AName) const;

private:
  std::vector<std::pair<uint64_t, uint64_t>> FIds; // sorted
  std::vector<std::string> FMissing;
};

// OutputClearOfInputs against AInputs and AFileName.
std::string OutputClearOfInputs(const std::string &AOutput, const TFileIdentities &AInputs,
                                const std::string &AFileName);

// Natural name order, as file managers show a folder: runs of digits compare
// by their value ("f2" before "f10"), letters without regard to ASCII case;
// names equal that way fall back to plain byte order, so the order is total.
bool NaturalLess(const std::string &A, const std::string &B);
