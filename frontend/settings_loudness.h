// Even loudness as the window and zelvora-cli agree on it: the settings key
// of the options window's "音量标准化" and the loudness it means.
#pragma once

// Key of [Options]: "1" every audio output is evened, "0" (the default, also
// for any other text) not.
inline constexpr const char *EvenLoudnessKey = "Even_Loudness";
// The integrated loudness (LUFS, EBU R128) evened outputs reach: what
// streaming services play music at.
inline constexpr double EvenLoudnessTarget = -16.0;
