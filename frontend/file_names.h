// Listing a folder for the folder add of the file list.
#pragma once

#include <string>
#include <vector>

// The full paths of the entries of AFolder that are not folders, hidden ones
// included, in natural name order (NaturalLess); sub-folders are not
// entered. A folder that does not exist gives nothing. The mask is the
// product's "*.*", which matches every name; any other mask is matched as a
// shell pattern.
std::vector<std::string> GetFilenames(const std::string &AFolder, const std::string &AExtMask = "*.*");

// Natural name order, as file managers show a folder: runs of digits compare
// by their value ("f2" before "f10"), letters without regard to ASCII case;
// names equal that way fall back to plain byte order, so the order is total.
bool NaturalLess(const std::string &A, const std::string &B);
