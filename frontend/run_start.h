// What both programs do first and last: the open-file limit raised, and the
// temporary outputs of a run that was killed removed, with this run's own
// noted in a journal beside the settings file.
#pragma once

#include <string>

// The folder of the journals of temporary outputs for the settings file
// ASettingsFile: ".zelvora-temp" beside it.
std::string TemporaryJournalFolderOf(const std::string &ASettingsFile);

// Raises the open-file limit, sets the journal folder for ASettingsFile and
// removes what killed runs left. Returns how many temporaries were removed.
int StartRun(const std::string &ASettingsFile);

// A normal end: this run's journal goes (its temporaries are gone).
void EndRun();
