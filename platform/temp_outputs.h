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

// The folder of the journals, created when missing. Empty (the default):
// nothing is noted. Set before any output is made.
//
// A journal is "<pid>-<start>.list": the process id and the process's start
// time in clock ticks since boot (field 22 of /proc/<pid>/stat), so that a
// later process given the same id, or a thread that has it, is never taken
// for the one that wrote the journal. Its first line is "#boot <boot id>":
// a journal of an earlier boot belongs to no running process.
void SetTemporaryJournalFolder(const std::string &AFolder);
// This process's journal (after a fork, the child's own); empty when no
// folder is set.
std::string OwnTemporaryJournal();
// Notes APath (made absolute: the journal is read by processes working in
// other folders) in this process's journal and flushes it to the disk (the
// new journal's folder entry too) before returning: the caller makes the file
// only after this, so no kill leaves a temporary that no journal lists.
// False when a folder is set but the line could not be written and flushed.
// Any thread.
bool NoteTemporaryOutput(const std::string &APath);
// Removes the temporaries listed in the journals of processes that no
// longer run, then those journals; a temporary that the journal of a running
// process lists too stays (that process writes it now). Returns how many
// files were removed.
int RemoveLeftTemporaryOutputs();
// This process's journal goes at a normal end: its temporaries are gone.
void CloseTemporaryJournal();
