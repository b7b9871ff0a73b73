// Why a file could not be converted, in the user's terms: a sentence chosen
// from the library's, the probe's or the job manager's message, put before
// that message by zelvora-cli (English) and the window (Chinese).
#pragma once

#include <string>

struct TFailureReason {
  std::string English;
  std::string Chinese;
};

// The sentence for AMessage; a general one when no known cause fits.
TFailureReason FailureReasonOf(const std::string &AMessage);

// "<sentence> (<message>)" for zelvora-cli's one-line verdicts; the sentence
// alone for an empty message.
std::string ExplainedFailure(const std::string &AMessage);
