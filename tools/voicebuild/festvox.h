// Reading the free voice sources (Festival's diphone group file, the CMU
// pronouncing dictionary and its letter-to-sound trees) into a voice model.
#pragma once

#include <string>
#include <vector>

#include "tools/voicebuild/voicedata.h"

namespace voicebuild {

struct BuildOptions {
  std::string groupPath = "/usr/share/festival/voices/english/kal_diphone/group/kallpc16k.group";
  std::string dictionaryPath = "/usr/share/festival/dicts/cmu/cmudict-0.4.out";
  std::string rulesPath = "/usr/share/festival/dicts/cmu/cmu_lts_rules.scm";
  std::string durationsPath = "/usr/share/festival/voices/english/kal_diphone/festvox/kaldurtreeZ.scm";
  // Each half of a diphone is shortened to this share of its phone's mean
  // duration (never lengthened), so that the natural speed is conversational.
  // With stressed vowels lengthened by their mark, a phone comes out at about
  // 0.8 (stressed vowels 1.1) of the voice's own mean duration; much shorter
  // vowels are heard worse, and the weak vowel of "the" loses its loudest
  // periods.
  double halfDurationShare = 0.40;
  // Dictionary words start from silence (a zero-length boundary in front).
  bool onsetFromSilence = true;
  bool softEnds = false, softStarts = false;
  // The cluster recordings ("s_-_t") instead of the plain ones for the same
  // pairs. Only syllable onsets are clusters and the engine cannot tell them
  // apart, so the plain recordings serve all words better.
  bool useClusters = false;
  // Duration marks of the dictionary's stressed and unstressed vowels.
  uint8_t stressedMark = kMarkStressed, unstressedMark = kMarkNatural;
  int shortenOnly = 1;  // 0 every phone, 1 all but obstruents, 2 vowels only
  std::vector<std::string> extraWordFiles;  // words to hold besides the dictionary (one a line)
  double excitationGain = 0;                // 0: chosen from the data
  bool verbose = false;
};

struct BuildReport {
  int framesDropped = 0, framesSplit = 0, diphones = 0, frameSets = 0, frames = 0, widened = 0, aliases = 0;
  int ruleNodes = 0, dictionaryWords = 0, extraWords = 0, ruleLeavesApproximated = 0;
  double gain = 0, peakOutput = 0;
  std::vector<std::string> rulePruned;  // letters whose rarely used branches were cut, with the threshold
};

// Reads all three sources and fills the model. False with a message on error.
bool BuildVoiceModel(const BuildOptions& options, VoiceModel& model, BuildReport& report,
                     std::string& error);

// The letter-to-sound rules of a model applied to a word (a-z), as the engine
// does it: phoneme codes with duration marks.
std::vector<uint8_t> ApplyRules(const std::vector<uint32_t>& nodes, const std::string& word);

}  // namespace voicebuild
