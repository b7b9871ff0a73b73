// Outputs that are complete or absent: a converted file is written under a
// hidden temporary name in its own folder and takes its final name only once
// it is whole, so a program killed at any moment leaves no broken file under a
// final name. The temporaries a killed run leaves are listed in a journal of
// that process and removed at the next start of either program.
#pragma once

#include <string>

// The temporary name of AFinal: the same folder, "." + its name + ".zvpart"
// (a name too long for that keeps its head and gets a hash of the whole).
std::string TemporaryOutputName(const std::string &AFinal);
// Whether the name part of APath has the form TemporaryOutputName gives.
bool IsTemporaryOutputName(const std::string &APath);

// The folder of the journals (one file per process, named after its id);
// created when missing. Empty (the default): nothing is noted.
void SetTemporaryJournalFolder(const std::string &AFolder);
// Notes APath in this process's journal, before the file is made. Any thread.
void NoteTemporaryOutput(const std::string &APath);
// Removes the temporaries listed in the journals of processes that no
// longer run, then those journals. Returns how many files were removed.
int RemoveLeftTemporaryOutputs();
// This process's journal goes at a normal end: its temporaries are gone.
void CloseTemporaryJournal();
