// Listing a folder for the folder add of the file list, and keeping output
// names off the inputs.
#pragma once

#include <string>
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

// Natural name order, as file managers show a folder: runs of digits compare
// by their value ("f2" before "f10"), letters without regard to ASCII case;
// names equal that way fall back to plain byte order, so the order is total.
bool NaturalLess(const std::string &A, const std::string &B);
