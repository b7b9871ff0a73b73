// Running zelvora-cli from a test as a user runs it: in a folder, with
// arguments, on a pipe or on a terminal.
#pragma once

#include <string>
#include <vector>

struct TCliRun {
  int ExitCode = -1;
  std::string Out; // stdout (on a terminal: everything the terminal received)
  std::string Err; // stderr (empty on a terminal)
};

// Runs the program in ADir with stdout and stderr on pipes. AEnv entries
// ("NAME=VALUE") are added to the environment.
TCliRun RunCli(const std::string &ADir, const std::vector<std::string> &AArgs,
               const std::vector<std::string> &AEnv = {});

// The same on a pseudo-terminal.
TCliRun RunCliOnTerminal(const std::string &ADir, const std::vector<std::string> &AArgs);

// A run that goes on while the test acts on it: stdout and stderr both on
// the pipe Out.
struct TCliChild {
  int Pid = -1;
  int Out = -1;
};
// Starts the program in ADir; AMaxOpenFiles > 0 sets the child's soft and
// hard limits of open files to that (so raising it changes nothing).
TCliChild StartCli(const std::string &ADir, const std::vector<std::string> &AArgs, int AMaxOpenFiles = 0);
// Reads from the child's output until it contains AText or ASeconds have
// passed; what was read is appended to AText's haystack AOut. True when found.
bool ReadUntil(TCliChild &AChild, const std::string &AText, double ASeconds, std::string &AOut);
// Reads the rest and waits for the end (Out: everything, Err empty).
TCliRun FinishCli(TCliChild &AChild, std::string AReadSoFar = "");
