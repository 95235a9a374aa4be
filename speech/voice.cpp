// The speech engine: the voice data file read in place, letter to sound
// (compounds, the prefix-coded dictionary, the rule tree), transitions, and
// the waveform: stretched diphone frames through the integer all-pole filter,
// resampled 8 to 11 and scaled by the voice volume into 8-bit samples.
#include <cstring>

#include "core/fatal.h"
#include "core/files.h"
#include "core/mapstring.h"
#include "core/settings.h"
#include "platform/base/filesys.h"
#include "speech/speech.h"
#include "speech/voicecodes.h"

const char voiceFileName[] = "zEdaze.mlp";

namespace {

// ---------------------------------------------------------------------------
// Voice data state.

struct VoiceData {
  const uint8_t* base = nullptr;
  const uint8_t* end = nullptr;
  platform::FileMapping mapping;
  bool mapped = false;      // base/end valid (mapping or a caller's image)
  bool ownMapping = false;  // the mapping is ours to unmap
  uint16_t recordCount = 0;
  bool failed = false;
};

VoiceData voice;

enum {
  kRuleFirstPart = 6550,
  kMaxPhonemes = 62,
  kMaxLetters = 61,
  kMaxRuleBytes = 58,
  kBoundary = 38,
  kBoundaryBefore = 39,
  kMarkFirst = 51,    // '3'
  kMarkLast = 58,     // ':'
  kMarkZero = 51,     // '3'
  kMarkNatural = 55,  // '7'
  kTemplateDrop = 59,   // ';'
  kTemplateTake = 60,   // '<'
  kPhonemeString = 64,  // '@'
  kDictionaryBlock = 512,
  kBlocksPerRecord = 32,
};

const int32_t kDurationFactor[8] = {0, 250, 500, 700, 1024, 1200, 1350, 1900};
const int32_t kRateFactor[10] = {60, 48, 40, 36, 32, 26, 22, 18, 14, 12};
const int32_t kVolumeFactor[10] = {4, 6, 9, 14, 21, 30, 45, 60, 90, 130};
const char* const kCompoundSuffixes[] = {"brook", "crest", "haven", "lane", "ridge", "river", "view", "wood"};
const char kAccentedLetters[] = "a*a*a*aeaha*aes*eyeye*yeieieieied*nyo*o*o*o*oek*oeu*u*u*ewy*p*ss";

struct Transition {
  uint8_t first, second, inserted;
};
const Transition kTransitions[] = {
    {9, 39, 44},  {29, 39, 44}, {29, 48, 26}, {12, 39, 44}, {37, 39, 44}, {42, 39, 44},
    {46, 39, 44}, {29, 30, 44}, {29, 47, 44}, {42, 47, 44}, {37, 30, 44},
};

bool MapVoiceAt(const char* path) {
  platform::FileMapping m;
  if (!platform::MapFileReadOnly(path, m)) return false;
  voice.mapping = m;
  voice.base = m.data;
  voice.end = m.data + m.size;
  voice.mapped = true;
  voice.ownMapping = true;
  return true;
}

void UnmapVoice() {
  if (voice.ownMapping) platform::UnmapFile(voice.mapping);
  voice.mapping = platform::FileMapping();
  voice.base = voice.end = nullptr;
  voice.mapped = false;
  voice.ownMapping = false;
  voice.recordCount = 0;
}

// Checks the header fields that loading tests: the record count and the total size.
bool CheckVoiceImage() {
  size_t size = size_t(voice.end - voice.base);
  if (size < 78 + 8) return false;
  voice.recordCount = GetBE16(voice.base + 76);
  if (voice.recordCount == 0 || 78 + size_t(voice.recordCount) * 8 > size) return false;
  uint32_t at = GetBE32(voice.base + 78);
  if (at > size || size - at < 12) return false;
  return GetLE32(voice.base + at + 8) == size;
}

// Record i: its bytes and length. Index beyond the count: 5480; a record list
// that points outside the file: 5442.
const uint8_t* Record(uint32_t i, uint32_t* length) {
  if (i >= voice.recordCount) Fatal(5480);
  size_t size = size_t(voice.end - voice.base);
  uint32_t start = GetBE32(voice.base + 78 + 8 * i);
  uint32_t stop = i + 1 < voice.recordCount ? GetBE32(voice.base + 78 + 8 * (i + 1)) : uint32_t(size);
  if (start > stop || stop > size) Fatal(5442);
  *length = stop - start;
  return voice.base + start;
}

// ---------------------------------------------------------------------------
// The voice header.

struct VoiceHeader {
  uint16_t ruleRecord, ruleNodes, dictionaryRecord, dictionaryBlocks, diphoneCount;
  const uint8_t* diphones;
};

VoiceHeader ReadHeader() {
  uint32_t length;
  const uint8_t* r = Record(0, &length);
  if (length < 16) Fatal(5442);
  VoiceHeader h;
  h.ruleRecord = GetLE16(r);
  h.ruleNodes = GetLE16(r + 2);
  h.dictionaryRecord = GetLE16(r + 4);
  h.dictionaryBlocks = GetLE16(r + 6);
  h.diphoneCount = GetLE16(r + 14);
  if (16 + 8 * uint32_t(h.diphoneCount) > length) Fatal(5442);
  h.diphones = r + 16;
  return h;
}

// ---------------------------------------------------------------------------
// Prefix-coded bit streams (most significant bit first).

struct BitReader {
  const uint8_t* data;
  uint32_t bitLength;
  uint32_t position;
};

// Fast decoding: for the next kLookBits bits, either the symbol and its code
// length, or the node reached after kLookBits bits. Built from a tree on
// first use.
enum { kLookBits = 10 };
struct LookEntry {
  uint16_t value;   // symbol, or the node reached
  uint8_t length;   // bits of the code (leaf) or kLookBits (inner)
  uint8_t leaf;
};
struct LookTable {
  LookEntry entries[1 << kLookBits];
};

LookTable BuildLookTable(const uint16_t* tree) {
  LookTable t;
  for (uint32_t bits = 0; bits < (1u << kLookBits); ++bits) {
    uint32_t node = 0;
    uint8_t used = 0;
    LookEntry e{0, kLookBits, 0};
    for (;;) {
      uint16_t v = tree[node];
      if (v >= 0x8000) {
        e = LookEntry{uint16_t(v & 0xFF), used, 1};
        break;
      }
      if (used == kLookBits) {
        e = LookEntry{uint16_t(node), kLookBits, 0};
        break;
      }
      uint32_t bit = (bits >> (kLookBits - 1 - used)) & 1;
      ++used;
      node = bit ? node + v : node + 1;
    }
    t.entries[bits] = e;
  }
  return t;
}

const LookTable excitationLook = BuildLookTable(excitationCodeTree);
const LookTable letterLook = BuildLookTable(letterCodeTree);
const LookTable phonemeLook = BuildLookTable(phonemeCodeTree);

inline const LookTable& LookTableOf(const uint16_t* tree) {
  return tree == excitationCodeTree ? excitationLook : tree == letterCodeTree ? letterLook : phonemeLook;
}

// The next 16 bits from the position, zeros beyond the data.
inline uint32_t Peek16(const BitReader& r) {
  uint32_t byte = r.position >> 3;
  uint32_t bytes = (r.bitLength + 7) >> 3;
  uint32_t window;
  if (byte + 2 < bytes) {
    window = (uint32_t(r.data[byte]) << 16) | (uint32_t(r.data[byte + 1]) << 8) | r.data[byte + 2];
  } else {
    window = 0;
    for (uint32_t k = 0; k < 3; ++k) window = (window << 8) | (byte + k < bytes ? r.data[byte + k] : 0);
  }
  return (window >> (8 - (r.position & 7))) & 0xFFFF;
}

// One symbol; outOfData is the fatal code when the data ends inside it.
int32_t ReadSymbol(BitReader& r, const uint16_t* tree, int32_t outOfData) {
  if (tree[0] >= 0x8000) return tree[0] & 0xFF;
  const LookEntry& e = LookTableOf(tree).entries[Peek16(r) >> (16 - kLookBits)];
  if (r.position + e.length > r.bitLength) Fatal(outOfData);
  r.position += e.length;
  if (e.leaf) return e.value;
  uint32_t node = e.value;
  for (;;) {
    uint16_t v = tree[node];
    if (v >= 0x8000) return v & 0xFF;
    if (r.position >= r.bitLength) Fatal(outOfData);
    uint32_t bit = (r.data[r.position >> 3] >> (7 - (r.position & 7))) & 1;
    ++r.position;
    node = bit ? node + v : node + 1;
  }
}

uint32_t ReadBits(BitReader& r, int count, int32_t outOfData) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) {
    if (r.position >= r.bitLength) Fatal(outOfData);
    v = (v << 1) | ((r.data[r.position >> 3] >> (7 - (r.position & 7))) & 1);
    ++r.position;
  }
  return v;
}

// ---------------------------------------------------------------------------
// Letter-to-sound rules.

uint32_t RuleNodeAt(const VoiceHeader& h, uint32_t i) {
  if (i >= h.ruleNodes) Fatal(5478);
  uint32_t length;
  if (i < kRuleFirstPart) {
    const uint8_t* r = Record(h.ruleRecord, &length);
    if (4 * (i + 1) > length) Fatal(5478);
    return GetLE32(r + 4 * i);
  }
  const uint8_t* r = Record(uint32_t(h.ruleRecord) + 1, &length);
  if (4 * (i - kRuleFirstPart + 1) > length) Fatal(5478);
  return GetLE32(r + 4 * (i - kRuleFirstPart));
}

// Appends the rule phonemes of positions from..end of the word (a-z).
int32_t RulePhonemes(const VoiceHeader& h, const char* word, int32_t length, int32_t from, uint8_t* out,
                     int32_t used) {
  char padded[60 + 8 + 1];
  if (length > 60) length = 60;
  std::memcpy(padded, "{{{|", 4);
  std::memcpy(padded + 4, word, size_t(length));
  std::memcpy(padded + 4 + length, "|{{{", 4);
  static const int kSlotOffset[8] = {-4, -3, -2, -1, 1, 2, 3, 4};
  int32_t produced = 0;
  for (int32_t i = from; i < length; ++i) {
    int32_t c = padded[4 + i] - 'a';
    uint32_t root = RuleNodeAt(h, uint32_t(c));
    uint32_t node = root;
    for (int32_t steps = 0;; ++steps) {
      if (steps > 2000) Fatal(5479);
      uint32_t v = RuleNodeAt(h, node);
      int32_t slot = int32_t(v >> 29);
      int32_t letter = int32_t((v >> 24) & 31);
      int32_t context = padded[4 + i + kSlotOffset[slot]] - 'a';
      uint32_t next = context == letter ? (v >> 12) & 0xFFF : v & 0xFFF;
      if (next >= 4000) {
        uint32_t leaf = next - 4000;
        if (leaf < kRuleLeafCount)
          for (const uint8_t* s = ruleLeafStrings[leaf]; *s; ++s)
            if (produced < kMaxRuleBytes && used < 2 * kMaxPhonemes) {
              out[used++] = *s;
              ++produced;
            }
        break;
      }
      node = root + next;
    }
  }
  return used;
}

// ---------------------------------------------------------------------------
// Dictionary.

const uint8_t* DictionaryBlock(const VoiceHeader& h, uint32_t b) {
  uint32_t length;
  const uint8_t* r = Record(uint32_t(h.dictionaryRecord) + b / kBlocksPerRecord, &length);
  uint32_t offset = (b % kBlocksPerRecord) * kDictionaryBlock;
  if (offset + kDictionaryBlock > length) Fatal(5485);
  return r + offset;
}

// Decodes a word continuing after `shared` characters; returns its length.
int32_t ReadWord(BitReader& r, char* word, int32_t shared) {
  int32_t n = shared;
  for (int32_t count = 0;; ++count) {
    if (r.position >= r.bitLength) Fatal(5485);
    int32_t s = ReadSymbol(r, letterCodeTree, 5482);
    if (s == 0) break;
    if (count >= 65 || n >= 65) Fatal(5484);
    word[n++] = char('a' + s - 1);
  }
  word[n] = 0;
  return n;
}

// Reads a template into out (or skips it when out is null); its length.
int32_t ReadTemplate(BitReader& r, uint8_t* out) {
  int32_t n = 0;
  for (;;) {
    if (r.position >= r.bitLength) Fatal(5485);
    int32_t s = ReadSymbol(r, phonemeCodeTree, 5482);
    if (s == 0) break;
    if (out && n < 2 * kMaxPhonemes) out[n++] = uint8_t(s);
  }
  return n;
}

int CompareWords(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return int(uint8_t(*a)) - int(uint8_t(*b));
}

// Longest dictionary word that is a prefix of word[0..length): its length k
// (0 when none), with its phonemes in out and their count in *produced.
int32_t DictionaryPrefix(const VoiceHeader& h, const char* word, int32_t length, uint8_t* out,
                         int32_t* produced) {
  *produced = 0;
  if (h.dictionaryBlocks == 0 || length == 0) return 0;
  char search[kMaxLetters + 1];
  std::memcpy(search, word, size_t(length));
  search[length] = 0;
  // Last block whose first word is not greater than the search word.
  int32_t lo = 0, hi = int32_t(h.dictionaryBlocks) - 1, found = -1;
  char entry[70];
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    BitReader r{DictionaryBlock(h, uint32_t(mid)), kDictionaryBlock * 8, 0};
    ReadWord(r, entry, 0);
    if (CompareWords(entry, search) <= 0) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (found < 0) return 0;
  BitReader r{DictionaryBlock(h, uint32_t(found)), kDictionaryBlock * 8, 0};
  int32_t shared = 0, best = 0;
  uint8_t templ[2 * kMaxPhonemes];
  int32_t bestLength = 0;
  uint8_t bestTemplate[2 * kMaxPhonemes];
  for (;;) {
    int32_t n = ReadWord(r, entry, shared);
    if (n == 0) break;
    int32_t common = 0;
    while (common < n && common < length && entry[common] == search[common]) ++common;
    if (common < best) break;
    // The words are in order: past one that sorts after the search word, no
    // later one can be a prefix of it.
    if (common < n && (common == length || uint8_t(entry[common]) > uint8_t(search[common]))) break;
    if (common == n) {
      best = n;
      bestLength = ReadTemplate(r, templ);
      std::memcpy(bestTemplate, templ, size_t(bestLength));
    } else {
      ReadTemplate(r, nullptr);
    }
    shared = int32_t(ReadBits(r, 3, 5482));
    if (shared > n) Fatal(5484);
  }
  if (best == 0) return 0;
  // The template: '<' takes the next rule phoneme, ';' skips one, any other
  // code is copied. The rules run only when the template asks for them.
  uint8_t rules[2 * kMaxPhonemes];
  int32_t ruleCount = -1, ruleAt = 0, used = 0;
  for (int32_t i = 0; i < bestLength; ++i) {
    uint8_t s = bestTemplate[i];
    if (s == kTemplateTake || s == kTemplateDrop) {
      if (ruleCount < 0) ruleCount = RulePhonemes(h, word, best, 0, rules, 0);
      // One rule phoneme with the duration marks that follow it.
      if (ruleAt < ruleCount) {
        int32_t stop = ruleAt + 1;
        while (stop < ruleCount && rules[stop] >= kMarkFirst && rules[stop] <= kMarkLast) ++stop;
        if (s == kTemplateTake)
          for (int32_t k = ruleAt; k < stop; ++k)
            if (used < 2 * kMaxPhonemes) out[used++] = rules[k];
        ruleAt = stop;
      }
    } else if (used < 2 * kMaxPhonemes) {
      out[used++] = s;
    }
  }
  *produced = used;
  return best;
}

// ---------------------------------------------------------------------------
// Letter to sound.

// Letters of a word: a-z, accented letters spelled out, at most 61.
int32_t WordLetters(const char* word, char* letters) {
  int32_t n = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(word); *p && n < kMaxLetters; ++p) {
    uint8_t c = *p;
    if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') {
      letters[n++] = char(c);
    } else if (c >= 192) {
      const char* pair = kAccentedLetters + ((c - 192) % 32) * 2;
      for (int k = 0; k < 2 && n < kMaxLetters; ++k)
        if (pair[k] != '*') letters[n++] = pair[k];
    }
  }
  letters[n] = 0;
  return n;
}

int32_t LettersToPhonemes(const VoiceHeader& h, const char* letters, int32_t length, uint8_t* out,
                          int32_t capacity, int32_t depth) {
  if (length == 0 || capacity <= 0) return 0;
  // Compounds.
  if (depth < 8)
    for (const char* suffix : kCompoundSuffixes) {
      int32_t s = int32_t(std::strlen(suffix));
      if (length - s >= 3 && std::memcmp(letters + length - s, suffix, size_t(s)) == 0) {
        int32_t n = LettersToPhonemes(h, letters, length - s, out, capacity, depth + 1);
        n += LettersToPhonemes(h, letters + length - s, s, out + n, capacity - n, depth + 1);
        return n;
      }
    }
  uint8_t buffer[4 * kMaxPhonemes];
  int32_t produced = 0;
  int32_t k = DictionaryPrefix(h, letters, length, buffer, &produced);
  int32_t used = produced;
  if (k < length) {
    if (k < 4) {
      k = 0;
      used = 0;
    } else if (length - k >= 4 && length >= 9) {
      int32_t rest = 0;
      int32_t k2 = DictionaryPrefix(h, letters + k, length - k, buffer + used, &rest);
      if (k2 == length - k) {
        used += rest;
        k = length;
      }
    }
    if (k < length) used = RulePhonemes(h, letters, length, k, buffer, used);
  }
  if (used > capacity) used = capacity;
  std::memcpy(out, buffer, size_t(used));
  return used;
}

// The word's phonemes and duration marks after boundaries and transitions.
int32_t PhonemeString(const VoiceHeader& h, const char* word, uint8_t* phonemes, uint8_t* marks) {
  uint8_t raw[4 * kMaxPhonemes];
  int32_t rawCount = 0;
  bool asIs = uint8_t(word[0]) == kPhonemeString;
  bool joined = false, isThe = false;
  if (asIs) {
    for (const char* p = word + 1; *p && rawCount < 4 * kMaxPhonemes; ++p) raw[rawCount++] = uint8_t(*p);
  } else {
    if (word[0] == '~') {
      joined = true;
      ++word;
    }
    char letters[kMaxLetters + 1];
    int32_t n = WordLetters(word, letters);
    isThe = n == 3 && std::strlen(word) == 3 && std::memcmp(letters, "the", 3) == 0;
    rawCount = LettersToPhonemes(h, letters, n, raw, 4 * kMaxPhonemes, 0);
  }
  // Split into phonemes and marks.
  int32_t count = 0;
  for (int32_t i = 0; i < rawCount; ++i) {
    uint8_t c = raw[i];
    if (c >= kMarkFirst && c <= kMarkLast) {
      if (count > 0) marks[count - 1] = c;
    } else if (c >= 1 && c <= 50 && count < kMaxPhonemes - 1) {
      phonemes[count] = c;
      marks[count] = kMarkNatural;
      ++count;
    }
  }
  if (!asIs) {
    if (count > 0 && phonemes[0] == kBoundaryBefore && count < kMaxPhonemes) {
      std::memmove(phonemes + 1, phonemes, size_t(count));
      std::memmove(marks + 1, marks, size_t(count));
      phonemes[0] = kBoundary;
      marks[0] = kMarkZero;
      ++count;
    }
    if (count > 0 && !isThe && !joined && count < kMaxPhonemes) {
      phonemes[count] = kBoundary;
      marks[count] = kMarkZero;
      ++count;
    }
  }
  // Transitions.
  for (int32_t p = 0; p + 1 < count && count < kMaxPhonemes; ++p)
    for (const Transition& t : kTransitions)
      if (phonemes[p] == t.first && phonemes[p + 1] == t.second) {
        std::memmove(phonemes + p + 2, phonemes + p + 1, size_t(count - p - 1));
        std::memmove(marks + p + 2, marks + p + 1, size_t(count - p - 1));
        phonemes[p + 1] = t.inserted;
        marks[p + 1] = kMarkZero;
        ++count;
        break;
      }
  return count;
}

// ---------------------------------------------------------------------------
// Waveform generation.

enum { kPendingCapacity = 8 + 4 * 320 };

struct Synth {
  // The last 16 filter outputs, oldest first.
  int64_t history[16];
  // 16-bit samples not yet resampled: the last sample of the previous block
  // (once there is one) and those after it. Several filter runs gather here
  // before they are resampled together.
  int32_t pending[kPendingCapacity];
  int32_t pendingCount;
  uint8_t* out;
  uint32_t outUsed;
  int32_t volume;
};

int16_t ExpandMulaw(uint8_t u) {
  uint8_t x = uint8_t(~u);
  int32_t t = ((x & 0x0F) << 3) + 0x84;
  t <<= (x & 0x70) >> 4;
  return int16_t((x & 0x80) ? (0x84 - t) : (t - 0x84));
}

struct MulawTable {
  int16_t linear[256];
};
MulawTable BuildMulawTable() {
  MulawTable t;
  for (int u = 0; u < 256; ++u) t.linear[u] = ExpandMulaw(uint8_t(u));
  return t;
}
const MulawTable mulaw = BuildMulawTable();

// The parabola through a, b, c at t elevenths from b. With t fixed at each
// position the products t x t and the divisions by constants are folded.
template <int32_t T>
inline int32_t Parabola(int32_t a, int32_t b, int32_t c) {
  return b + (((a + c) / 2 - b) * (T * T)) / 121 + ((c - a) * T) / 22;
}

// 127 + w, with w = (v x volume) >> 11 held to -127..128, by a table. The
// values come from 16-bit samples (a parabola reaches at most 46580 in
// magnitude) and the volume factor is at most 130, so |w| stays below 2957.
enum { kScaleReach = 4096 };
struct ScaleTable {
  uint8_t byte[2 * kScaleReach];
};
ScaleTable BuildScaleTable() {
  ScaleTable t;
  for (int32_t w = -kScaleReach; w < kScaleReach; ++w)
    t.byte[w + kScaleReach] = uint8_t(127 + (w < -127 ? -127 : w > 128 ? 128 : w));
  return t;
}
const ScaleTable scaleTable = BuildScaleTable();

inline uint8_t Scale(int32_t v, int32_t volume) { return scaleTable.byte[((v * volume) >> 11) + kScaleReach]; }

// The resampler works on all the complete 9-sample blocks of the pending
// samples at once (each block starts at the last sample of the one before):
// the samples are first laid out by their place in the block (column j holds
// sample j of every block), then each of the 11 output positions (whole
// sample j, phase f in elevenths, at k x 8/11 for k = 1..11) is one row over
// all blocks, a fixed combination of two or three columns: parabolas for
// phases 1-3 and 8-10, straight lines for 4-7. The rows have no dependence
// from one block to the next, so the compiler runs them in vector registers.
enum { kMaxBlocks = (kPendingCapacity - 1) / 8 };

// The resampler and the filter are built twice, for the processors with
// AVX2 and for all others, and the loader picks one: integer arithmetic (and
// the filter's exact sums) give the same samples on either.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define QM_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QM_VECTOR_CLONES
#endif

template <int32_t T>
__attribute__((always_inline)) static inline void ParabolaRow(const int32_t* __restrict a, const int32_t* __restrict b, const int32_t* __restrict c,
                        int32_t blocks, int32_t* __restrict row) {
  for (int32_t i = 0; i < blocks; ++i) row[i] = Parabola<T>(a[i], b[i], c[i]);
}

// (a x P + b x Q) / 11
template <int32_t P, int32_t Q>
__attribute__((always_inline)) static inline void LineRow(const int32_t* __restrict a, const int32_t* __restrict b, int32_t blocks,
                    int32_t* __restrict row) {
  for (int32_t i = 0; i < blocks; ++i) row[i] = (a[i] * P + b[i] * Q) / 11;
}

// Resamples every complete 9-sample block of the pending samples and keeps
// the rest.
QM_VECTOR_CLONES void EmitBlocks(Synth& s) {
  const int32_t count = s.pendingCount;
  if (count < 9) return;
  const int32_t blocks = (count - 1) / 8;
  const int32_t volume = s.volume;
  const int32_t* pending = s.pending;
  alignas(16) int32_t x[9][kMaxBlocks];
  for (int32_t b = 0; b < blocks; ++b)
    for (int32_t j = 0; j < 9; ++j) x[j][b] = pending[8 * b + j];
  alignas(16) int32_t rows[10][kMaxBlocks];
  ParabolaRow<-3>(x[0], x[1], x[2], blocks, rows[0]);  // j 0, f 8
  LineRow<5, 6>(x[2], x[1], blocks, rows[1]);          // j 1, f 5
  ParabolaRow<2>(x[1], x[2], x[3], blocks, rows[2]);   // j 2, f 2
  ParabolaRow<-1>(x[2], x[3], x[4], blocks, rows[3]);  // j 2, f 10
  LineRow<7, 4>(x[4], x[3], blocks, rows[4]);          // j 3, f 7
  LineRow<4, 7>(x[5], x[4], blocks, rows[5]);          // j 4, f 4
  ParabolaRow<1>(x[4], x[5], x[6], blocks, rows[6]);   // j 5, f 1
  ParabolaRow<-2>(x[5], x[6], x[7], blocks, rows[7]);  // j 5, f 9
  LineRow<6, 5>(x[7], x[6], blocks, rows[8]);          // j 6, f 6
  ParabolaRow<3>(x[6], x[7], x[8], blocks, rows[9]);   // j 7, f 3
  // j 8, f 0: column 8 itself
  // Interleaved into the output, as far as the word's buffer reaches.
  uint32_t used = s.outUsed;
  uint32_t room = kMaxWordSamples - used;
  uint32_t take = uint32_t(11 * blocks) < room ? uint32_t(11 * blocks) : room;
  uint8_t* out = s.out + used;
  uint32_t whole = take / 11;
  for (uint32_t b = 0; b < whole; ++b) {
    for (uint32_t k = 0; k < 10; ++k) out[11 * b + k] = Scale(rows[k][b], volume);
    out[11 * b + 10] = Scale(x[8][b], volume);
  }
  for (uint32_t k = 0; k < take - 11 * whole; ++k) out[11 * whole + k] = Scale(rows[k][whole], volume);
  s.outUsed = used + take;
  const int32_t at = 8 * blocks;
  std::memmove(s.pending, s.pending + at, sizeof(int32_t) * size_t(count - at));
  s.pendingCount = count - at;
}

// Two doubles, for the filter's sums (pairs of products at a time).
typedef double Pair __attribute__((vector_size(16)));

// Runs n excitation samples (at most 320) through the filter.
//
// y[n] = (x[n] x 16384 + sum of c[k] y[n-1-k]) / 16384, truncated. The terms
// of the 14 oldest outputs are summed in doubles two at a time: each product
// (|c| < 2^17, |y| < 2^31) and every partial sum of them is an integer below
// 2^53, so the doubles hold them exactly and the sum is the integer sum. The
// terms of the two newest outputs and the division stay in integers, which
// keeps the chain from one output to the next short. The outputs are also
// kept as pairs (y[m-1], y[m]), each written at once, so that the sums read
// whole pairs.
QM_VECTOR_CLONES void FilterRun(Synth& s, const int16_t* x, int32_t n, const int32_t* c) {
  int64_t h[16 + 320];
  Pair q[16 + 320];
  std::memcpy(h, s.history, sizeof s.history);
  // q[t] = (y[t - 17], y[t - 16]) with the run's first output at index 0 of y,
  // so that h[t] = y[t - 16].
  for (int32_t t = 1; t < 16; ++t) q[t] = Pair{double(h[t - 1]), double(h[t])};
  // Coefficient pairs in window order: (c[15 - 2j], c[14 - 2j]) for the
  // outputs (y[i - 16 + 2j], y[i - 15 + 2j]).
  Pair k[7];
  for (int32_t j = 0; j < 7; ++j) k[j] = Pair{double(c[15 - 2 * j]), double(c[14 - 2 * j])};
  const int64_t c0 = c[0], c1 = c[1];
  int64_t y1 = h[15], y2 = h[14];
  double d1 = double(h[15]);
  int32_t* samples = s.pending + s.pendingCount;
  for (int32_t i = 0; i < n; ++i) {
    const Pair* w = q + i + 1;
    Pair sum = ((k[0] * w[0] + k[1] * w[2]) + (k[2] * w[4] + k[3] * w[6])) +
               ((k[4] * w[8] + k[5] * w[10]) + k[6] * w[12]);
    int64_t acc = ((int64_t(x[i]) * 16384 + int64_t(sum[0] + sum[1])) + c1 * y2) + c0 * y1;
    int64_t y = acc / 16384;
    // A wild (inconsistent) filter saturates instead of overflowing.
    if (__builtin_expect(uint64_t(y + 2147483647) > uint64_t(2) * 2147483647, 0))
      y = y < 0 ? -2147483647 : 2147483647;
    h[16 + i] = y;
    samples[i] = int16_t(uint16_t(uint64_t(y) & 0xFFFF));
    double d = double(y);
    q[16 + i] = Pair{d1, d};
    d1 = d;
    y2 = y1;
    y1 = y;
  }
  std::memcpy(s.history, h + n, sizeof s.history);
  s.pendingCount += n;
  if (s.pendingCount + 320 > kPendingCapacity) EmitBlocks(s);
}

struct FrameView {
  int32_t n, length;
  const uint8_t* coefficients;
  const uint8_t* code;
};

// The excitation code read 12 bits at a time: each entry gives the one or
// two whole symbols that those bits begin with and their code lengths, or
// (for a longer code) the tree node reached after the 12 bits.
enum { kPairBits = 12 };
struct PairEntry {
  uint8_t first, second;  // symbols; or the node reached (first | second << 8)
  uint8_t count;          // whole symbols: 0 (longer code), 1 or 2
  uint8_t firstLength, bothLength;
};
struct PairTable {
  PairEntry entries[1 << kPairBits];
};

PairTable BuildPairTable(const uint16_t* tree) {
  PairTable t;
  for (uint32_t bits = 0; bits < (1u << kPairBits); ++bits) {
    PairEntry e{0, 0, 0, 0, 0};
    uint32_t used = 0;
    // Walks one code from the bits at `used`; the symbol, or -1 when the bits
    // end first (node then holds where the walk stopped).
    auto walk = [&](uint32_t& node) -> int32_t {
      node = 0;
      for (;;) {
        uint16_t v = tree[node];
        if (v >= 0x8000) return v & 0xFF;
        if (used == kPairBits) return -1;
        uint32_t bit = (bits >> (kPairBits - 1 - used)) & 1;
        ++used;
        node = bit ? node + v : node + 1;
      }
    };
    uint32_t node;
    int32_t first = walk(node);
    if (first < 0) {
      e.first = uint8_t(node & 0xFF);
      e.second = uint8_t(node >> 8);
      e.firstLength = e.bothLength = kPairBits;
    } else {
      e.first = uint8_t(first);
      e.count = 1;
      e.firstLength = e.bothLength = uint8_t(used);
      int32_t second = walk(node);
      if (second >= 0) {
        e.second = uint8_t(second);
        e.count = 2;
        e.bothLength = uint8_t(used);
      }
    }
    t.entries[bits] = e;
  }
  return t;
}

const PairTable excitationPairs = BuildPairTable(excitationCodeTree);

// A frame's excitation: n prefix-coded symbols read through a 64-bit window,
// a running exclusive-or (the byte before the first counting as 255), and
// the mu-law expansion. A code running beyond the coded bytes, or bytes left
// over, is an internal error.
void DecodeExcitation(const FrameView& f, int16_t* excitation) {
  const uint8_t* d = f.code;
  const uint32_t length = uint32_t(f.length), bitLength = length * 8;
  const int32_t n = f.n;
  uint64_t window = 0;  // the next bits, most significant first
  int32_t valid = 0;    // how many of them are real (zeros beyond the data)
  uint32_t next = 0;    // the next byte to load
  uint32_t position = 0;
  uint8_t previous = 255;
  auto refill = [&] {
    if (next + 4 <= length) {
      uint32_t v = (uint32_t(d[next]) << 24) | (uint32_t(d[next + 1]) << 16) | (uint32_t(d[next + 2]) << 8) | d[next + 3];
      window |= uint64_t(v) << (32 - valid);
      next += 4;
      valid += 32;
    } else {
      while (valid <= 56) {
        if (next < length) window |= uint64_t(d[next]) << (56 - valid);
        ++next;
        valid += 8;
      }
    }
  };
  auto consume = [&](uint32_t bits) {
    position += bits;
    if (position > bitLength) Fatal(5470);
    window <<= bits;
    valid -= int32_t(bits);
  };
  if (excitationCodeTree[0] >= 0x8000) {
    // A code of one symbol takes no bits.
    for (int32_t k = 0; k < n; ++k) {
      uint8_t b = uint8_t((excitationCodeTree[0] & 0xFF) ^ previous);
      excitation[k] = mulaw.linear[b];
      previous = b;
    }
  } else {
    int32_t k = 0;
    while (k < n) {
      if (valid < 32) refill();
      const PairEntry& e = excitationPairs.entries[window >> (64 - kPairBits)];
      if (e.count == 2 && k + 1 < n) {
        consume(e.bothLength);
        uint8_t b1 = uint8_t(e.first ^ previous);
        uint8_t b2 = uint8_t(e.second ^ b1);
        excitation[k] = mulaw.linear[b1];
        excitation[k + 1] = mulaw.linear[b2];
        previous = b2;
        k += 2;
        continue;
      }
      uint32_t symbol;
      if (e.count > 0) {
        consume(e.firstLength);
        symbol = e.first;
      } else {
        consume(kPairBits);
        uint32_t node = uint32_t(e.first) | (uint32_t(e.second) << 8);
        for (;;) {
          uint16_t v = excitationCodeTree[node];
          if (v >= 0x8000) {
            symbol = v & 0xFF;
            break;
          }
          if (valid < 1) refill();
          uint32_t bit = uint32_t(window >> 63);
          consume(1);
          node = bit ? node + v : node + 1;
        }
      }
      uint8_t b = uint8_t(symbol ^ previous);
      excitation[k] = mulaw.linear[b];
      previous = b;
      ++k;
    }
  }
  if ((position + 7) / 8 != length) Fatal(5470);
}

// Plays frames [from, to) of a diphone stretched to the duration of its mark.
void PlayHalf(Synth& s, const FrameView* frames, int32_t from, int32_t to, uint8_t mark) {
  int64_t natural = 0;
  for (int32_t i = from; i < to; ++i) natural += frames[i].n;
  if (natural == 0) return;
  int32_t factor = kDurationFactor[mark - kMarkFirst];
  int64_t target = ScaleByRate(int32_t((factor * natural + 512) >> 10));
  int64_t acc = 0, given = 0;
  for (int32_t i = from; i < to && s.outUsed < kMaxWordSamples; ++i) {
    const FrameView& f = frames[i];
    int64_t n = f.n;
    if (n > 0 && given * natural <= (acc + n / 2) * target) {
      int16_t excitation[320];
      DecodeExcitation(f, excitation);
      int32_t c[16];
      for (int32_t k = 0; k < 16; ++k) {
        int32_t u = GetLE16(f.coefficients + 2 * k);
        c[k] = ((((u >> 1) * 32404) >> 11) - 261902) / 2;
      }
      while (given * natural <= (acc + n / 2) * target && s.outUsed < kMaxWordSamples) {
        FilterRun(s, excitation, f.n, c);
        given += n;
      }
    }
    acc += n;
  }
}

// Looks a diphone up by bisection; null when missing.
const uint8_t* FindDiphone(const VoiceHeader& h, uint8_t a, uint8_t b) {
  int32_t lo = 0, hi = int32_t(h.diphoneCount) - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    const uint8_t* e = h.diphones + 8 * mid;
    int cmp = e[0] != a ? int(e[0]) - int(a) : int(e[1]) - int(b);
    if (cmp == 0) return e;
    if (cmp < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

void PlayDiphone(Synth& s, const uint8_t* entry, uint8_t markFirst, uint8_t markSecond) {
  uint32_t total = GetLE16(entry + 6);
  uint32_t firstHalf = GetLE16(entry + 4);
  if (total < 1 || total > 128 || firstHalf > total) Fatal(5425);
  uint32_t length;
  const uint8_t* r = Record(GetLE16(entry + 2), &length);
  FrameView frames[128];
  uint32_t at = 0;
  for (uint32_t i = 0; i < total; ++i) {
    if (at + 34 > length) Fatal(5440);
    FrameView& f = frames[i];
    f.n = r[at];
    f.length = r[at + 1];
    if (f.n > 320) Fatal(5465);
    f.coefficients = r + at + 2;
    f.code = r + at + 34;
    at += 34 + uint32_t(f.length);
    if (at > length) Fatal(5440);
  }
  if (at != length) Fatal(5440);
  PlayHalf(s, frames, 0, int32_t(firstHalf), markFirst);
  PlayHalf(s, frames, int32_t(firstHalf), int32_t(total), markSecond);
}

}  // namespace

// ---------------------------------------------------------------------------

bool EnsureVoiceLoaded() {
  MapString folder = state.speechFolder.IsEmpty() ? ProgramFolder() : state.speechFolder;
  MapString path = folder + voiceFileName;
  if (voice.mapped) {
    if (!voice.ownMapping || !platform::MappingDamaged(voice.base)) return true;
    // The file was cut or rewritten while mapped: what is gone read as zeros.
    UnmapVoice();
    ShowWarningWith(textUnableToRead, path.c_str());
    voice.failed = true;
    return false;
  }
  if (voice.failed) return false;
  bool ok = MapVoiceAt(path.c_str());
  if (!ok) {
    StringList roots, found;
    Wait(1);
    SearchRoots(roots);
    for (int32_t i = 0; i < roots.count; ++i) FindFiles(voiceFileName, roots[i], found, true);
    Wait(0);
    if (found.count > 1) ShowWarningWith("%s: Multiple copies found", voiceFileName);
    if (found.count > 0 && MapVoiceAt(found[0])) {
      path = found[0];
      state.speechFolder = FolderOf(found[0]);
      ok = true;
    } else {
      state.speechFolder.Clear();
      ShowWarningWith("%s - Not Found", voiceFileName);
      voice.failed = true;
      return false;
    }
  }
  if (!CheckVoiceImage()) {
    UnmapVoice();
    ShowWarningWith(textUnableToRead, path.c_str());
    voice.failed = true;
    return false;
  }
  return true;
}

void ReleaseVoice() {
  if (voice.ownMapping) UnmapVoice();
}

bool LoadVoiceFrom(const char* path) {
  UnmapVoice();
  voice.failed = false;
  if (!MapVoiceAt(path)) return false;
  if (!CheckVoiceImage()) {
    UnmapVoice();
    return false;
  }
  return true;
}

bool UseVoiceImage(const uint8_t* data, uint32_t size) {
  UnmapVoice();
  voice.failed = false;
  voice.base = data;
  voice.end = data + size;
  voice.mapped = true;
  if (!CheckVoiceImage()) {
    UnmapVoice();
    return false;
  }
  return true;
}

void ResetVoice() {
  UnmapVoice();
  voice.failed = false;
}

int32_t ScaleByRate(int32_t v) {
  int32_t speed = settings.speechSpeed > 9 ? 9 : settings.speechSpeed;
  return (kRateFactor[speed] * v + 16) >> 5;
}

int32_t ToPhonemes(const char* word, uint8_t* out, int32_t capacity) {
  if (!EnsureVoiceLoaded()) return 0;
  VoiceHeader h = ReadHeader();
  char letters[kMaxLetters + 1];
  int32_t n = WordLetters(word, letters);
  uint8_t buffer[4 * kMaxPhonemes];
  int32_t used = LettersToPhonemes(h, letters, n, buffer, 4 * kMaxPhonemes, 0);
  if (used > capacity) used = capacity;
  std::memcpy(out, buffer, size_t(used));
  return used;
}

int32_t WordPhonemes(const char* word, uint8_t* phonemes, uint8_t* marks, int32_t capacity) {
  if (!EnsureVoiceLoaded()) return 0;
  VoiceHeader h = ReadHeader();
  uint8_t p[kMaxPhonemes], m[kMaxPhonemes];
  int32_t count = PhonemeString(h, word, p, m);
  if (count > capacity) count = capacity;
  std::memcpy(phonemes, p, size_t(count));
  std::memcpy(marks, m, size_t(count));
  return count;
}

static PcmBuffer SynthesizeLoadedWord(const char* word);

PcmBuffer SynthesizeWord(const char* word) {
  if (!word || !word[0] || !EnsureVoiceLoaded()) return PcmBuffer{nullptr, 0};
  try {
    return SynthesizeLoadedWord(word);
  } catch (const DamagedFileRead&) {
    EnsureVoiceLoaded();  // the file was cut during the word: speech goes off
    return PcmBuffer{nullptr, 0};
  }
}

static PcmBuffer SynthesizeLoadedWord(const char* word) {
  PcmBuffer result{nullptr, 0};
  VoiceHeader h = ReadHeader();
  uint8_t phonemes[kMaxPhonemes], marks[kMaxPhonemes];
  int32_t count = PhonemeString(h, word, phonemes, marks);
  if (count < 2) return result;
  uint8_t* work = static_cast<uint8_t*>(heapAllocate(kMaxWordSamples));
  if (!work) return result;
  // The work buffer is freed however generation ends (the internal-error
  // path may unwind through here).
  struct WorkGuard {
    uint8_t*& block;
    ~WorkGuard() {
      if (block) heapFree(block);
    }
  } guard{work};
  Synth s;
  std::memset(&s, 0, sizeof s);
  s.out = work;
  int32_t volume = settings.voiceVolume > 9 ? 9 : settings.voiceVolume;
  s.volume = kVolumeFactor[volume];
  for (int32_t p = 0; p + 1 < count && s.outUsed < kMaxWordSamples; ++p) {
    const uint8_t* entry = FindDiphone(h, phonemes[p], phonemes[p + 1]);
    if (entry) PlayDiphone(s, entry, marks[p], marks[p + 1]);
    EmitBlocks(s);
  }
  if (s.outUsed == 0) return result;
  uint8_t* exact = static_cast<uint8_t*>(heapAllocate(s.outUsed));
  if (!exact) return result;
  std::memcpy(exact, work, s.outUsed);
  result.samples = exact;
  result.length = s.outUsed;
  return result;
}

bool IsPronounceable(const char* word) {
  char letters[kMaxLetters + 1];
  int32_t raw = int32_t(std::strlen(word));
  if (raw < 2) return false;
  if (!EnsureVoiceLoaded()) return true;
  int32_t n = WordLetters(word, letters);
  if (n > 0) {
    VoiceHeader h = ReadHeader();
    uint8_t buffer[4 * kMaxPhonemes];
    int32_t produced;
    if (DictionaryPrefix(h, letters, n, buffer, &produced) == n) return true;
  }
  if (raw == 2) return false;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(word); *p; ++p)
    if (std::strchr("aeiouy", *p | 0x20) || *p >= 192) return true;
  return false;
}
