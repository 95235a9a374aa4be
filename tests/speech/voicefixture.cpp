/*
 * Builds a small synthetic voice and packs it into an image the engine can load. TestVoiceModel
 * fills in a diphone for each ordered pair of ten phonemes, one rule root per letter and a sorted
 * dictionary; TestVoiceImage then encodes that model with the engine's code trees. The frame
 * lengths come from FixtureFrameSamples, so tests can work out expected lengths from the same
 * formula.
 */
#include "tests/speech/voicefixture.h"

#include <cmath>
#include <string>

#include "speech/voicecodes.h"

using namespace voicebuild;

namespace fixture {

namespace {

const uint8_t kPhones[] = {kPhPau, kPhAa, kPhN, kPhS, kPhT, kPhAx, kPhDh, kPhM, kPhEy, kPhHh};

// Rule leaves (index into the engine's leaf strings) for each letter.
int LetterLeaf(char c) {
  switch (c) {
    case 'a': case 'i': case 'o': case 'u': case 'y': return 1;  // aa stressed
    case 'e': return 3;   // ey stressed
    case 'n': return 40;  // n
    case 's': return 24;  // s
    case 't': return 38;  // t
    case 'm': return 44;  // m
    case 'h': return 57;  // hh
    default: return 0;    // silent
  }
}

}  // namespace

// The result lies between 80 and 119. The unequal weights usually tell a pair from its reverse:
// (2, 5) gives 109, (5, 2) gives 81.
int32_t FixtureFrameSamples(uint8_t first, uint8_t second) { return 80 + (first * 7 + second * 3) % 40; }

VoiceModel TestVoiceModel(const TestVoiceOptions& options) {
  VoiceModel model;
  for (uint8_t a : kPhones)
    for (uint8_t b : kPhones) {
      DiphoneFrames set;
      int n = FixtureFrameSamples(a, b);
      for (int f = 0; f < options.framesPerDiphone; ++f) {
        VoiceFrame frame;
        // A two-pole resonator whose frequency moves from a's to b's.
        double freq = 300.0 + 40.0 * ((f < options.framesPerDiphone / 2) ? a : b);
        // A pole radius below 1 makes the resonator die away. For phoneme code 5 the frequency is
        // 500 Hz, w is 0.196 and the two coefficients are about 1.765 and -0.81; the other 14 stay
        // zero.
        double r = 0.9;
        double w = 2 * 3.14159265358979 * freq / 16000.0;
        double c[16] = {2 * r * std::cos(w), -r * r};
        for (int k = 0; k < 16; ++k) frame.coef[k] = EncodeCoefficient(c[k]);
        bool silent = options.silentPauPau && a == kPhPau && b == kPhPau;
        for (int i = 0; i < n; ++i) {
          int32_t x = 0;
          // One pulse of 3000 starts the frame, then repeatable noise between -320 and 320
          // follows: i = 1, f = 0 gives (3 - 8) * 40 = -200. Pairs with a pause get zeros.
          if (!silent && a != kPhPau && b != kPhPau) x = i == 0 ? 3000 : ((i * 37 + f * 11) % 17 - 8) * 40;
          frame.mulaw.push_back(silent ? 255 : LinearToMulaw(x));
        }
        set.frames.push_back(frame);
      }
      // The index is the size before the push below, so the entry must be made first.
      DiphoneEntry e{a, b, int32_t(model.frameSets.size()), options.framesPerDiphone / 2};
      model.frameSets.push_back(set);
      model.diphones.push_back(e);
    }
  // Rules: the roots, one node per letter; "e" asks whether the word ends after it.
  model.ruleNodes.assign(26, 0);
  for (int l = 0; l < 26; ++l) {
    // The first 26 entries are the roots, so the node for "a" lands at index 26.
    model.ruleNodes[l] = uint32_t(model.ruleNodes.size());
    int leaf = kRuleLeafBase + LetterLeaf(char('a' + l));
    if (l == 'e' - 'a')
      model.ruleNodes.push_back(RuleNode(4, 27, kRuleLeafBase + 0, leaf));
    else
      model.ruleNodes.push_back(RuleNode(0, 0, leaf, leaf));
  }
  // Dictionary (sorted): "main" starts from silence; "the" is a plain schwa word.
  model.dictionary = {
      {"hatch", {kPhPau, kMarkZero, kPhHh, kPhAa, kMarkStressed, kPhT}},
      {"main", {kPhPau, kMarkZero, kPhM, kPhEy, kMarkStressed, kPhN}},
      {"mains", {kPhPau, kMarkZero, kTemplateTake, kTemplateTake, kTemplateTake, kPhS}},
      {"ok", {kPhPau, kMarkZero, kPhAa, kPhEy, kMarkStressed}},
      {"stand", {kPhPau, kMarkZero, kTemplateDrop, kTemplateTake, kTemplateTake, kTemplateTake}},
      {"the", {kPhDh, kPhAx}},
  };
  return model;
}

std::vector<uint8_t> TestVoiceImage(const TestVoiceOptions& options) {
  VoiceCodes codes;
  codes.excitation.nodes.assign(excitationCodeTree, excitationCodeTree + 511);
  codes.letters.nodes.assign(letterCodeTree, letterCodeTree + 55);
  codes.phonemes.nodes.assign(phonemeCodeTree, phonemeCodeTree + 123);
  std::vector<uint8_t> image;
  std::string error;
  WriteVoiceImage(TestVoiceModel(options), codes, image, &error);
  return image;
}

}  // namespace fixture
