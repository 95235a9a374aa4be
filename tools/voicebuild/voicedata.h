// The voice data file "zEdaze.mlp" as voicebuild and the tests build it: an
// in-memory model of the diphones, the dictionary and the letter-to-sound rule
// tree, the prefix codes, and the writer that lays them out in the file's
// container and records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voicebuild {

// The phoneme inventory of our voice. Codes 1-50 are phonemes; 38 is the word
// boundary (silence) and 39 the phoneme that takes a boundary before it at the
// start of a word (hh). The codes follow the fixed rule leaf strings of the
// speech engine, so that every leaf says the sound its letters mean.
enum : uint8_t {
  kPhAo = 1, kPhAe = 2, kPhAh = 3, kPhAy = 4, kPhAw = 5, kPhAx = 6,
  kPhIh = 8, kPhZh = 9, kPhB = 11, kPhDh = 12, kPhSh = 13, kPhAa = 15,
  kPhUw = 19, kPhEy = 20, kPhF = 21, kPhT = 22, kPhN = 24, kPhIy = 26,
  kPhOw = 27, kPhD = 28, kPhG = 29, kPhL = 30, kPhM = 31, kPhV = 32,
  kPhR = 33, kPhEh = 35, kPhOy = 36, kPhNg = 37, kPhPau = 38, kPhHh = 39,
  kPhS = 40, kPhZ = 41, kPhK = 42, kPhJh = 43, kPhUh = 44, kPhEr = 45,
  kPhTh = 46, kPhW = 47, kPhY = 48, kPhCh = 49, kPhP = 50,
};
// Duration marks '3'..':' are the symbols 51-58; '7' (55) is the natural
// length, '8' (56) the stressed vowel, '3' (51) zero length.
enum : uint8_t { kMarkZero = 51, kMarkNatural = 55, kMarkStressed = 56 };
enum : uint8_t { kTemplateDrop = 59, kTemplateTake = 60 };

// Code of a phone name of the "radio" phone set ("pau" included); 0 when unknown.
uint8_t PhoneCode(const std::string& name);
const char* PhoneName(uint8_t code);

// One pitch period: 16 coefficients as the engine decodes them and the
// excitation as G.711 mu-law bytes (at most 320).
struct VoiceFrame {
  uint16_t coef[16];
  std::vector<uint8_t> mulaw;
};

struct DiphoneFrames {
  std::vector<VoiceFrame> frames;
};

// A diphone table entry; several entries may share one set of frames.
struct DiphoneEntry {
  uint8_t first, second;
  int32_t frames;      // index into VoiceModel::frameSets
  int32_t firstHalf;   // frames belonging to the first phoneme
};

struct DictionaryEntry {
  std::string word;               // a-z only
  std::vector<uint8_t> phonemes;  // template symbols 1-61 (no terminating 0)
};

// Prefix code tree in the engine's node format: a node below 0x8000 is an
// inner node (bit 1: forward by the value, bit 0: next node), 0x8000 + symbol
// a leaf.
struct CodeTree {
  std::vector<uint16_t> nodes;
};

struct VoiceModel {
  std::vector<DiphoneFrames> frameSets;
  std::vector<DiphoneEntry> diphones;
  std::vector<uint32_t> ruleNodes;       // roots first (26 nodes)
  std::vector<DictionaryEntry> dictionary;  // sorted by word, unique
};

// The three codes the engine compiles in.
struct VoiceCodes {
  CodeTree excitation;  // 256 symbols
  CodeTree letters;     // 28 symbols
  CodeTree phonemes;    // 62 symbols
};

// A prefix code with every symbol of 0..count-1 (weights of 0 count as 1),
// built by Huffman's method with a deterministic tie order.
CodeTree BuildCodeTree(const std::vector<uint64_t>& weights);
// Bit strings of each symbol of a tree (index = symbol; empty when absent).
std::vector<std::string> CodeWords(const CodeTree& tree, int symbolCount);

// Writes the C++ source of the three tables as the engine includes them.
std::string CodeTablesSource(const VoiceCodes& codes);

// Letter symbol of a dictionary word character: 'a'..'z' give 1..26.
inline uint8_t LetterSymbol(char c) { return uint8_t(c - 'a' + 1); }

// Lays the model out as a voice file, coding with the given trees. Fails (with
// a message in *error) when an entry does not fit the format.
bool WriteVoiceImage(const VoiceModel& model, const VoiceCodes& codes, std::vector<uint8_t>& image,
                     std::string* error);

// Frames whose coded excitation would exceed the 255 bytes of a frame are
// coded more coarsely: the lowest mantissa bits of their mu-law bytes are set,
// one bit more at a time, until they fit. Returns the number of such frames.
int32_t FitExcitation(VoiceModel& model, const VoiceCodes& codes);

// Symbol statistics of a model, for building codes that match it.
void CountSymbols(const VoiceModel& model, std::vector<uint64_t>& excitation,
                  std::vector<uint64_t>& letters, std::vector<uint64_t>& phonemes);

// Coefficient coding: the stored 16-bit value whose decoded coefficient is
// nearest to value x 16384, and the decoding the engine applies.
uint16_t EncodeCoefficient(double value);
int32_t DecodeCoefficient(uint16_t stored);  // units of 1/16384

// G.711 mu-law.
int16_t MulawToLinear(uint8_t u);
uint8_t LinearToMulaw(int32_t sample);

// Rule tree nodes.
inline uint32_t RuleNode(int slot, int letter, int nextEqual, int nextOther) {
  return (uint32_t(slot) << 29) | (uint32_t(letter) << 24) | (uint32_t(nextEqual) << 12) |
         uint32_t(nextOther);
}
enum { kRuleLeafBase = 4000, kRuleMaxOffset = 3999 };

}  // namespace voicebuild
