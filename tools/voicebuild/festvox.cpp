// Festival's kal diphones (LPC tracks and mu-law residuals, 16 kHz), the CMU
// dictionary and the CMU letter-to-sound trees, turned into our voice model.
#include "tools/voicebuild/festvox.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "speech/voicecodes.h"

namespace voicebuild {

namespace {

// Reads the whole file into out in binary mode, so a byte offset stored in the file can be used
// directly as an index into the string. False means that the file could not be opened; out is then
// left as it was.
bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Builds the value byte by byte, so the host's byte order does not matter; memcpy then
// reinterprets the bits without breaking the aliasing rules. It relies on float being a 32-bit
// IEEE number.
float LE32Float(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
// The residuals' .snd headers are big-endian, while the track records beside them are
// little-endian, hence the two helpers.
uint32_t BE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// ---------------------------------------------------------------------------
// The diphone group file.

struct SourceFrame {
  // Predictor coefficients: output y[n] = residual[n] + sum of coef[k] * y[n-1-k].
  double coef[16];
  std::vector<int16_t> residual;  // linear
};

// Frames of one recorded transition. The first firstHalf frames belong to the left phone and the
// rest to the right one, so a step that adds or removes frames must recompute firstHalf as well.
struct SourceDiphone {
  std::string left, right;
  bool cluster = false;
  int firstHalf = 0;
  std::vector<SourceFrame> frames;
};

// Reads the text index first, then visits the binary track and residual of each usable entry.
// Diphones are appended to out as they are decoded, so after a failure out may hold the ones that
// came before it.
bool ReadGroup(const std::string& path, std::vector<SourceDiphone>& out, std::string& error) {
  std::string data;
  if (!ReadFile(path, data)) {
    error = "cannot read " + path;
    return false;
  }
  size_t pos = data.find("EST_Header_End\n");
  if (pos == std::string::npos) {
    error = "no index header in " + path;
    return false;
  }
  // 15 is the length of the marker including its newline, which leaves pos on the first index
  // line.
  pos += 15;
  int entries = 0;
  {
    size_t n = data.find("NumEntries ");
    if (n != std::string::npos) entries = std::atoi(data.c_str() + n + 11);
  }
  struct IndexLine {
    std::string name;
    size_t track, wave;
    int middle;
  };
  std::vector<IndexLine> lines;
  for (int i = 0; i < entries; ++i) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) break;
    std::istringstream l(data.substr(pos, end - pos));
    IndexLine e;
    l >> e.name >> e.track >> e.wave >> e.middle;
    lines.push_back(e);
    pos = end + 1;
  }
  // The track and wave offsets in the index count from the byte after the last index line, so the
  // index has to be read to its end before any of them can be used.
  const size_t base = pos;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (const IndexLine& e : lines) {
    // The name splits at its first dash: "k-ae" gives left "k" and right "ae". Entries without a
    // dash are no diphones and are passed over.
    size_t dash = e.name.find('-');
    if (dash == std::string::npos) continue;
    SourceDiphone d;
    d.left = e.name.substr(0, dash);
    d.right = e.name.substr(dash + 1);
    // Consonant-cluster variants ("s_-_t": s and t in one syllable).
    if (d.left.size() > 1 && d.left.back() == '_' && d.right.size() > 1 && d.right[0] == '_') {
      d.left.pop_back();
      d.right.erase(0, 1);
      d.cluster = true;
    } else if (e.name.find('_') != std::string::npos) {
      // Underscores in any other position mark variants that are not used here.
      continue;
    }
    // Track header.
    size_t t = base + e.track;
    size_t headerEnd = data.find("EST_Header_End\n", t);
    if (headerEnd == std::string::npos) {
      error = "bad track of " + e.name;
      return false;
    }
    std::string head = data.substr(t, headerEnd - t);
    int frames = 0, channels = 0;
    {
      size_t n = head.find("NumFrames ");
      if (n != std::string::npos) frames = std::atoi(head.c_str() + n + 10);
      n = head.find("NumChannels ");
      if (n != std::string::npos) channels = std::atoi(head.c_str() + n + 12);
    }
    // The record size and the coefficient offsets below hold for 17 channels only, so any other
    // layout has to stop the build.
    if (channels != 17 || frames <= 0) {
      error = "unexpected track layout of " + e.name;
      return false;
    }
    const uint8_t* rec = bytes + headerEnd + 15;
    // Residual.
    const uint8_t* snd = bytes + base + e.wave;
    // A .snd header holds the magic, data offset, data size, encoding, rate and channel count as
    // 32-bit words. Encoding 1 is 8-bit mu-law, which is why the data size in bytes can serve
    // below as a sample count.
    if (BE32(snd) != 0x2e736e64 || BE32(snd + 12) != 1 || BE32(snd + 16) != 16000) {
      error = "unexpected residual format of " + e.name;
      return false;
    }
    uint32_t sndHeader = BE32(snd + 4), sndSize = BE32(snd + 8);
    const uint8_t* samples = snd + sndHeader;
    // End of the samples already handed out; each frame takes the residual from here up to its own
    // time.
    int32_t previous = 0;
    for (int f = 0; f < frames; ++f) {
      // A record is 19 floats, 76 bytes: the time, one value that is not used, then the 17
      // channels. The first channel is skipped too, so the 16 coefficients start at float 3.
      const uint8_t* r = rec + size_t(f) * 19 * 4;
      double time = LE32Float(r);
      SourceFrame frame;
      for (int k = 0; k < 16; ++k) frame.coef[k] = LE32Float(r + (3 + k) * 4);
      // Times are in seconds from the start of the diphone. Frames at 0.0125 and 0.02 end at
      // samples 200 and 320, so the second one gets 120 samples.
      int32_t end = int32_t(std::lround(time * 16000.0));
      end = std::min<int32_t>(end, int32_t(sndSize));
      for (int32_t s = previous; s < end; ++s) frame.residual.push_back(MulawToLinear(samples[s]));
      // Never moves back: a frame whose time is not later than the one before gets an empty
      // residual, and no sample is handed out twice.
      previous = std::max(previous, end);
      d.frames.push_back(std::move(frame));
    }
    // middle is the index of the last frame of the left phone, so the count is one more: middle 4
    // means five frames. The clamp keeps the split inside the diphone.
    d.firstHalf = std::clamp(e.middle + 1, 0, frames);
    out.push_back(std::move(d));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Filter checks.

// Step-down recursion on 1 - sum c_k z^-k: true when every reflection
// coefficient lies inside the unit circle with a small margin.
bool IsStable(const double* c) {
  // a[1..16] are the coefficients of the polynomial with its leading 1 left out. Each round takes
  // the last one as the reflection coefficient and reduces the order by one. With c = {1.8, -0.9}
  // and the rest zero, order 2 gives k = 0.9 and a[1] = (-1.8 + 0.9 * 1.8) / 0.19 = -0.947, which
  // passes too.
  double a[17], b[17];
  for (int k = 1; k <= 16; ++k) a[k] = -c[k - 1];
  for (int p = 16; p >= 1; --p) {
    double k = a[p];
    // The margin also keeps the divisor d below away from zero.
    if (std::fabs(k) >= 0.9995) return false;
    double d = 1 - k * k;
    // The new values go to b first, because a[i] and a[p - i] are both needed in their old state.
    for (int i = 1; i < p; ++i) b[i] = (a[i] - k * a[p - i]) / d;
    for (int i = 1; i < p; ++i) a[i] = b[i];
  }
  return true;
}

// Gives the stored form together with the value it decodes to, in units of 1/16384 (8192 is 0.5).
// Stability and level are judged on the decoded values, since rounding can push a filter that was
// just stable over the edge.
void Quantise(const double* c, uint16_t* stored, double* decoded) {
  for (int k = 0; k < 16; ++k) {
    stored[k] = EncodeCoefficient(c[k]);
    decoded[k] = DecodeCoefficient(stored[k]) / 16384.0;
  }
}

// ---------------------------------------------------------------------------
// A small reader of the s-expressions of the rule file.

struct Sexp {
  // An atom uses the string and a list uses the vector; isList is what tells an empty list from an
  // empty atom.
  std::string atom;
  std::vector<Sexp> list;
  bool isList = false;
};

// Skips white space and comments, which run from a semicolon to the end of the line.
void SkipSpace(const std::string& s, size_t& i) {
  while (i < s.size()) {
    if (s[i] == ';') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (std::isspace(uint8_t(s[i]))) {
      ++i;
    } else {
      break;
    }
  }
}

// Parses one expression from i and leaves i just behind it. Input that ends inside a list closes
// that list without an error, so callers check the shape of what they get.
Sexp ParseSexp(const std::string& s, size_t& i) {
  SkipSpace(s, i);
  Sexp e;
  if (i < s.size() && s[i] == '(') {
    e.isList = true;
    ++i;
    for (;;) {
      SkipSpace(s, i);
      if (i >= s.size()) break;
      if (s[i] == ')') {
        ++i;
        break;
      }
      // A closing bracket has been dealt with above, so the nested call always consumes at least
      // one character and the loop ends.
      e.list.push_back(ParseSexp(s, i));
    }
    return e;
  }
  // The quote itself is dropped: '(a b) parses the same as (a b).
  if (i < s.size() && s[i] == '\'') {
    ++i;
    return ParseSexp(s, i);
  }
  size_t start = i;
  while (i < s.size() && !std::isspace(uint8_t(s[i])) && s[i] != '(' && s[i] != ')') ++i;
  e.atom = s.substr(start, i - start);
  return e;
}

// CMU rule classes to our leaf values (index into the engine's leaf strings).
const std::map<std::string, int>& LeafClasses() {
  // Several classes may share a value, as ah0 and ax0 share 5. The numbers are positions in the
  // engine's leaf strings, which ApplyRules looks up, so the two tables must change together.
  static const std::map<std::string, int> table = {
      {"_epsilon_", 0}, {"aa1", 1},   {"aa0", 32},  {"ao1", 2},    {"ao0", 15},   {"ey1", 3},
      {"ey0", 6},       {"aw1", 4},   {"aw0", 9},   {"ay1", 7},    {"ay0", 14},   {"ae1", 8},
      {"ae0", 17},      {"eh1", 10},  {"eh0", 11},  {"iy1", 12},   {"iy0", 16},   {"ih1", 19},
      {"ih0", 13},      {"ow1", 29},  {"ow0", 31},  {"er1", 33},   {"er0", 36},   {"uh1", 51},
      {"uh0", 52},      {"uw1", 59},  {"uw0", 58},  {"oy1", 34},   {"oy0", 54},   {"ah1", 50},
      {"ah0", 5},       {"ax0", 5},   {"zh", 20},   {"b", 21},     {"g", 22},     {"s", 24},
      {"z", 25},        {"dh", 26},   {"k", 27},    {"d", 28},     {"f", 37},     {"t", 38},
      {"p", 39},        {"n", 40},    {"y", 41},    {"l", 42},     {"m", 44},     {"r", 48},
      {"v", 49},        {"w", 53},    {"ng", 56},   {"hh", 57},    {"ch", 60},    {"jh", 61},
      {"sh", 62},       {"th", 68},   {"y-uw1", 65}, {"y-uw0", 64}, {"y-er1", 30}, {"y-er0", 35},
      {"y-ax0", 66},    {"y-uh1", 63}, {"w-ey1", 18}, {"w-ah1", 55}, {"ax0-l", 43}, {"ax0-m", 45},
      {"m-ax0", 46},    {"m-ae1", 47}, {"k-s", 23},  {"g-z", 71},
      // No leaf string of their own: the nearest sound.
      {"w-ax0", 53},    {"t-s", 24},  {"k-sh", 23}, {"n-y", 40},   {"g-zh", 22},
  };
  return table;
}

// Classes counted in the report when a tree uses them; they are still mapped through the table
// above.
const std::set<std::string> kApproximated = {"w-ax0", "t-s", "k-sh", "n-y", "g-zh", "ah0"};

// One letter's decision tree as read: question nodes and leaves.
struct TreeNode {
  // yes and no are indices into LetterTree::nodes. Slots 1 to 6 stand for the third letter before
  // to the third letter after the current one.
  int slot = 0, letter = 0, yes = -1, no = -1;
  int leaf = -1;  // leaf value - 4000 for a leaf
};

// Call Read first, check error, then Count; MajorityLeaf needs the counts. visits and outcomes run
// parallel to nodes.
struct LetterTree {
  std::vector<TreeNode> nodes;  // node 0 is the root
  std::vector<int64_t> visits;
  std::vector<std::array<int32_t, kRuleLeafCount>> outcomes;  // leaves reached through each node
  int approximated = 0;
  std::string error;

  // Adds the expression and everything below it, and returns its index. On a bad shape the node
  // stays without leaf or children, so a tree with error set must not be walked.
  int Read(const Sexp& e) {
    // The slot is taken before the children are read, which makes the root node 0. Later code goes
    // through nodes[id] and holds no reference, because the recursion may move the vector.
    int id = int(nodes.size());
    nodes.emplace_back();
    // Leaf: ((dist...) best), the first element a list of lists.
    if (e.isList && e.list.size() == 1 && e.list[0].isList) {
      const Sexp& inner = e.list[0];
      std::string best = inner.list.empty() ? "" : inner.list.back().atom;
      auto it = LeafClasses().find(best);
      if (it == LeafClasses().end()) {
        error = "unknown rule class " + best;
        return id;
      }
      // Counts leaves of the tree, not how often words reach them.
      if (kApproximated.count(best)) ++approximated;
      nodes[id].leaf = it->second;
      return id;
    }
    if (!e.isList || e.list.size() != 3 || !e.list[0].isList || e.list[0].list.size() != 3) {
      error = "unexpected rule tree shape";
      return id;
    }
    // A question has three elements, the feature, an operator and the value; the operator is not
    // looked at.
    const std::string& feature = e.list[0].list[0].atom;
    const std::string& value = e.list[0].list[2].atom;
    static const std::map<std::string, int> slots = {{"p.p.p.name", 1}, {"p.p.name", 2}, {"p.name", 3},
                                                     {"n.name", 4},     {"n.n.name", 5}, {"n.n.n.name", 6}};
    auto slot = slots.find(feature);
    // Codes are character minus 'a', as in the padded words: '{' follows 'z' and gives 26, '|'
    // gives 27. So "0" matches the padding beyond the word and "#" its boundary.
    int letter = -1;
    if (value == "#")
      letter = 27;
    else if (value == "0")
      letter = 26;
    else if (value.size() == 1 && value[0] >= 'a' && value[0] <= 'z')
      letter = value[0] - 'a';
    if (slot == slots.end() || letter < 0) {
      error = "unknown rule question " + feature + " " + value;
      return id;
    }
    int yes = Read(e.list[1]);
    int no = Read(e.list[2]);
    nodes[id].slot = slot->second;
    nodes[id].letter = letter;
    nodes[id].yes = yes;
    nodes[id].no = no;
    return id;
  }

  // Counts how the words of the dictionary pass through the tree.
  void Count(const std::vector<std::string>& words, char c) {
    visits.assign(nodes.size(), 0);
    outcomes.assign(nodes.size(), {});
    static const int kOffsets[8] = {-4, -3, -2, -1, 1, 2, 3, 4};
    std::vector<int> path;
    for (const std::string& w : words) {
      if (w.find(c) == std::string::npos) continue;
      // Four characters on either side keep every offset from -4 to 4 inside the string. "cab"
      // becomes "{{{|cab|{{{", and the loop visits positions 4 to 6, its three letters.
      std::string padded = "{{{|" + w.substr(0, 60) + "|{{{";
      for (size_t i = 4; i + 4 < padded.size(); ++i) {
        if (padded[i] != c) continue;
        path.clear();
        int n = 0;
        while (nodes[n].leaf < 0) {
          path.push_back(n);
          int ch = padded[i + kOffsets[nodes[n].slot]] - 'a';
          n = ch == nodes[n].letter ? nodes[n].yes : nodes[n].no;
        }
        path.push_back(n);
        // The leaf is credited to every node on the way, so an inner node knows the spread of
        // results below it and can be replaced by the commonest.
        for (int k : path) {
          visits[k]++;
          outcomes[k][nodes[n].leaf]++;
        }
      }
    }
  }

  // The most frequent leaf reached through a node (its first leaf when unused).
  int MajorityLeaf(int n) const {
    int best = -1;
    int32_t bestCount = 0;
    for (int l = 0; l < kRuleLeafCount; ++l)
      if (outcomes[n][l] > bestCount) {
        best = l;
        bestCount = outcomes[n][l];
      }
    if (best >= 0) return best;
    while (nodes[n].leaf < 0) n = nodes[n].no;
    return nodes[n].leaf;
  }
};

// The tree as shared question nodes, with every subtree that fewer than
// `threshold` dictionary letters pass through replaced by its usual leaf.
// References: 4000 + leaf, or -(node + 1).
struct SharedTree {
  // Maps a question with its two finished branches to its index in nodes, so that equal subtrees
  // are stored once.
  std::map<std::tuple<int, int, int, int>, int> unique;
  std::vector<std::tuple<int, int, int, int>> nodes;

  // Works from the leaves up: both branches are turned into references first, so two subtrees are
  // equal exactly when their keys are. Threshold 0 prunes nothing, and 1 removes just the subtrees
  // that no dictionary letter reached.
  int Add(const LetterTree& t, int n, int64_t threshold) {
    const TreeNode& node = t.nodes[n];
    if (node.leaf >= 0) return kRuleLeafBase + node.leaf;
    if (t.visits[n] < threshold) return kRuleLeafBase + t.MajorityLeaf(n);
    int yes = Add(t, node.yes, threshold);
    int no = Add(t, node.no, threshold);
    // A question whose answers lead to the same place decides nothing, so it is left out. Pruning
    // makes this common, and it can shrink the tree further up.
    if (yes == no) return yes;
    auto key = std::make_tuple(node.slot, node.letter, yes, no);
    auto found = unique.find(key);
    // The added 1 keeps node 0 apart from a non-negative number: node 0 is -1 and node 3 is -4.
    // PlaceLetter undoes this with -ref - 1.
    if (found != unique.end()) return -(found->second + 1);
    int id = int(nodes.size());
    nodes.push_back(key);
    unique[key] = id;
    return -(id + 1);
  }
};

// Places one letter's nodes: the root first, then the others in depth-first
// order, each branch an offset from the root.
void PlaceLetter(const SharedTree& b, int root, std::vector<uint32_t>& out) {
  if (root >= kRuleLeafBase) {
    // A letter whose rule is a single leaf: one question with both branches the leaf.
    out.push_back(RuleNode(0, 0, root, root));
    return;
  }
  std::vector<int> order;
  // Offset of each node from the root, or -1 while it is not placed.
  std::vector<int> position(b.nodes.size(), -1);
  std::vector<int> stack = {-root - 1};
  while (!stack.empty()) {
    int n = stack.back();
    stack.pop_back();
    // A shared node can be pushed by several parents before it is popped, so the test belongs
    // here; without it the node would be written twice.
    if (position[n] >= 0) continue;
    position[n] = int(order.size());
    order.push_back(n);
    auto [slot, letter, equal, other] = b.nodes[n];
    // The "other" branch is pushed first so that the "equal" branch is popped, and placed, first.
    if (other < 0) stack.push_back(-other - 1);
    if (equal < 0) stack.push_back(-equal - 1);
  }
  // A second pass is needed because a branch may point to a node placed later, whose offset is
  // known only once the order is complete.
  for (int n : order) {
    auto [slot, letter, equal, other] = b.nodes[n];
    int e = equal >= kRuleLeafBase ? equal : position[-equal - 1];
    int o = other >= kRuleLeafBase ? other : position[-other - 1];
    out.push_back(RuleNode(slot, letter, e, o));
  }
}

// ---------------------------------------------------------------------------
// Dictionary.

struct Pronunciation {
  std::vector<std::pair<std::string, int>> phones;  // phone, stress (-1 for consonants)
};

// Collects the phones of all syllables in order. For (((hh ax) 0) ((l ow) 1)) it yields hh -1, ax
// 0, l -1, ow 1. An entry without a syllable list leaves p empty, and the caller skips it.
void ParsePronunciation(const std::string& line, Pronunciation& p) {
  // ("word" pos (((syl phones) stress) ...))
  size_t i = line.find('(', 1);  // the syllable list
  i = line.find("(((", 0);
  if (i == std::string::npos) return;
  // Steps over the outermost bracket, so that the first "((" found is the start of a syllable.
  i += 1;
  while (true) {
    size_t open = line.find("((", i);
    if (open == std::string::npos) break;
    size_t close = line.find(')', open);
    if (close == std::string::npos) break;
    std::istringstream phones(line.substr(open + 2, close - open - 2));
    // The stress follows the bracket that closes the phones; atoi skips the space and stops at the
    // next bracket.
    int stress = std::atoi(line.c_str() + close + 1);
    std::string ph;
    while (phones >> ph) {
      uint8_t code = PhoneCode(ph);
      // A phone counts as a vowel by its first letter, which takes in ax and er as well.
      // Consonants get -1, so the stress of their syllable never marks them.
      bool vowel = std::string("aeiou").find(ph[0]) != std::string::npos;
      p.phones.push_back({ph, vowel ? stress : -1});
      (void)code;
    }
    // Moves behind the bracket that closes this syllable, ready for the next one.
    i = line.find(')', close + 1);
    if (i == std::string::npos) break;
    i += 1;
  }
}

// Template of a dictionary word: a zero-length boundary in front (so that the
// word starts from silence), then the phonemes, stressed vowels marked '8'.
uint8_t stressedMark = kMarkStressed, unstressedMark = kMarkNatural;

// A mark follows the code of its vowel. kMarkNatural means that no mark byte is written at all,
// and phones with code 0 are left out together with their mark.
std::vector<uint8_t> TemplateOf(const Pronunciation& p, bool onset) {
  std::vector<uint8_t> t;
  if (onset) t = {kPhPau, kMarkZero};
  for (auto& [ph, stress] : p.phones) {
    uint8_t code = PhoneCode(ph);
    if (code == 0) continue;
    t.push_back(code);
    if (stress == 1 && stressedMark != kMarkNatural) t.push_back(stressedMark);
    if (stress == 0 && unstressedMark != kMarkNatural) t.push_back(unstressedMark);
  }
  return t;
}

// Words that the program says and that the dictionary does not hold, or holds
// in another sense.
const std::pair<const char*, const char*> kOwnWords[] = {
    {"oclock", "ax k l aa1 k"},
    {"fmrd", "eh1 f eh1 m r ow1 d"},
    {"rmrd", "aa1 r eh1 m r ow1 d"},
    {"cv", "k ow1 v"},
    {"tfwy", "t ow1 l f r iy1 w ey"},
    {"thruway", "th r uw1 w ey"},
    {"skyway", "s k ay1 w ey"},
    {"mountainway", "m aw1 n t ax n w ey"},
    {"walkway", "w ao1 k w ey"},
    {"xing", "k r ao1 s ih ng"},
    {"gps", "jh iy1 p iy1 eh1 s"},
    {"quillmere", "k w ih1 l m ih r"},
};

// Reads the notation of kOwnWords: a digit at the end is the stress, a vowel without one has
// stress 0, and other phones get -1. "k ow1 v" gives k -1, ow 1, v -1.
Pronunciation PronunciationOf(const char* text) {
  Pronunciation p;
  std::istringstream in(text);
  std::string ph;
  while (in >> ph) {
    int stress = -1;
    if (std::isdigit(uint8_t(ph.back()))) {
      stress = ph.back() - '0';
      ph.pop_back();
    } else if (std::string("aeiou").find(ph[0]) != std::string::npos) {
      stress = 0;
    }
    p.phones.push_back({ph, stress});
  }
  return p;
}

}  // namespace

// Speaks a lower-case word by the packed rules. The first 26 entries of nodes hold the index of
// each letter's root; characters outside a to z add nothing to the output.
std::vector<uint8_t> ApplyRules(const std::vector<uint32_t>& nodes, const std::string& word) {
  std::string padded = "{{{|" + word.substr(0, 60) + "|{{{";
  std::vector<uint8_t> out;
  for (size_t i = 4; i + 4 < padded.size(); ++i) {
    int c = padded[i] - 'a';
    if (c < 0 || c >= 26 || size_t(c) >= nodes.size()) continue;
    uint32_t root = nodes[c];
    uint32_t n = root;
    // The step limit and the bounds test end the walk even if a damaged table sends it in a circle
    // or past the end.
    for (int steps = 0; steps < 2000 && n < nodes.size(); ++steps) {
      uint32_t node = nodes[n];
      // Layout of a node: 3 bits of slot, 5 bits of letter, then 12 bits each for the branch on a
      // match and the other branch.
      int slot = node >> 29;
      int letter = (node >> 24) & 31;
      static const int kOffsets[8] = {-4, -3, -2, -1, 1, 2, 3, 4};
      int ch = padded[i + kOffsets[slot]] - 'a';
      uint32_t next = ch == letter ? (node >> 12) & 0xFFF : node & 0xFFF;
      if (next >= kRuleLeafBase) {
        for (const uint8_t* s = ruleLeafStrings[next - kRuleLeafBase]; *s; ++s)
          if (out.size() < 58) out.push_back(*s);
        break;
      }
      // Branches are relative to the letter's root, not to the current node, which is why root is
      // kept.
      n = root + next;
    }
  }
  return out;
}

namespace {

// Mean phone durations in seconds from the voice's duration model.
bool ReadDurations(const std::string& path, std::map<std::string, double>& means, std::string& error) {
  std::string text;
  if (!ReadFile(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  size_t at = text.find("(set! kal_durs");
  if (at == std::string::npos) {
    error = "no phone durations in " + path;
    return false;
  }
  size_t i = at;
  Sexp set = ParseSexp(text, i);
  if (set.list.size() < 3) {
    error = "unexpected duration layout in " + path;
    return false;
  }
  for (const Sexp& e : set.list[2].list)
    if (e.isList && e.list.size() >= 2) means[e.list[0].atom] = std::atof(e.list[1].atom.c_str());
  return true;
}

// Keeps the frames of [from, to) that the engine's stretching rule keeps for
// the target length (each frame at most once).
void ShortenHalf(const std::vector<SourceFrame>& frames, size_t from, size_t to, double targetSamples,
                 std::vector<SourceFrame>& out) {
  int64_t natural = 0;
  for (size_t i = from; i < to; ++i) natural += int64_t(frames[i].residual.size());
  // Frames are never repeated to reach a longer target; the half is then copied as it is, empty
  // frames included.
  if (natural == 0 || targetSamples >= double(natural)) {
    out.insert(out.end(), frames.begin() + long(from), frames.begin() + long(to));
    return;
  }
  int64_t target = int64_t(targetSamples);
  int64_t acc = 0, given = 0;
  size_t before = out.size();
  for (size_t i = from; i < to; ++i) {
    int64_t n = int64_t(frames[i].residual.size());
    // Keeps a frame when the samples given so far lag behind the target at the frame's middle.
    // Four frames of 100 with target 200 keep the first (0 <= 10000) and third (40000 <= 50000),
    // but not the second (40000 > 30000) or fourth (80000 > 70000). Multiplying across avoids
    // fractions.
    if (n > 0 && given * natural <= (acc + n / 2) * target) {
      out.push_back(frames[i]);
      given += n;
    }
    acc += n;
  }
  if (out.size() == before && to > from) out.push_back(frames[from + (to - from) / 2]);
}

}  // namespace

// Expects an empty model, since most parts are appended to it. The order matters: frames are split
// and shortened before they are quantised, and the rules are finished before the extra words use
// them. On failure error is set, and model and report may be partly filled.
bool BuildVoiceModel(const BuildOptions& options, VoiceModel& model, BuildReport& report,
                     std::string& error) {
  // --- Diphones.
  std::vector<SourceDiphone> source;
  if (!ReadGroup(options.groupPath, source, error)) return false;
  // A frame's sample count is one byte: longer periods (unvoiced stretches)
  // become two frames with the same filter.
  for (SourceDiphone& d : source) {
    std::vector<SourceFrame> frames;
    int firstHalf = 0;
    for (size_t i = 0; i < d.frames.size(); ++i) {
      SourceFrame& f = d.frames[i];
      std::vector<SourceFrame> parts;
      if (f.residual.size() > 255) {
        // The first piece gets the odd sample: 301 becomes 151 and 150.
        size_t half = (f.residual.size() + 1) / 2;
        SourceFrame a = f, b = f;
        a.residual.assign(f.residual.begin(), f.residual.begin() + long(half));
        b.residual.assign(f.residual.begin() + long(half), f.residual.end());
        parts = {a, b};
        report.framesSplit++;
      } else {
        parts = {f};
      }
      for (SourceFrame& p : parts) {
        frames.push_back(std::move(p));
        // i still counts the old frames, so both pieces of a split frame stay on the side of the
        // frame they came from.
        if (int(i) < d.firstHalf) ++firstHalf;
      }
    }
    d.frames = std::move(frames);
    d.firstHalf = firstHalf;
  }
  std::map<std::string, double> means;
  if (!options.durationsPath.empty() && !ReadDurations(options.durationsPath, means, error)) return false;
  if (options.halfDurationShare > 0)
    for (SourceDiphone& d : source) {
      std::vector<SourceFrame> kept;
      auto target = [&](const std::string& phone) {
        // "ah" is spoken with the "aa" recordings, so it takes their mean duration too.
        auto it = means.find(phone == "ah" ? "aa" : phone);
        // Stops, fricatives and affricates keep their natural length: their
        // bursts and noise are what makes them heard.
        static const std::set<std::string> kept = {"p", "t", "k", "b", "d", "g", "f", "v", "th", "dh",
                                                   "s", "z", "sh", "zh", "hh", "ch", "jh"};
        // In this lambda "kept" is the set of phones above, which hides the frame list of the same
        // name. Mode 1 spares the phones in the set, mode 2 spares everything that is not a vowel,
        // and other values spare nothing.
        bool keep = options.shortenOnly == 1 ? kept.count(phone) > 0
                  : options.shortenOnly == 2 ? std::string("aeiou").find(phone[0]) == std::string::npos
                                             : false;
        // 1e9 samples is longer than any half, so ShortenHalf leaves that half alone. Otherwise a
        // mean of 0.08 s with a share of 0.5 gives 640 samples.
        return phone == "pau" || keep || it == means.end() ? 1e9 : it->second * options.halfDurationShare * 16000.0;
      };
      size_t total = d.frames.size();
      size_t half = size_t(d.firstHalf);
      ShortenHalf(d.frames, 0, half, target(d.left), kept);
      // The left half is complete at this point, so the count is the new firstHalf.
      size_t firstKept = kept.size();
      ShortenHalf(d.frames, half, total, target(d.right), kept);
      report.framesDropped += int(total - kept.size());
      d.frames = std::move(kept);
      d.firstHalf = int(firstKept);
    }

  // Stability after quantisation, widening bandwidths where needed.
  struct Quantised {
    uint16_t stored[16];
    double decoded[16];
  };
  // Runs parallel to source and its frames; from here on no frame may be added or dropped.
  std::vector<std::vector<Quantised>> quantised(source.size());
  for (size_t d = 0; d < source.size(); ++d) {
    for (SourceFrame& f : source[d].frames) {
      Quantised q;
      double c[16];
      std::copy(f.coef, f.coef + 16, c);
      Quantise(c, q.stored, q.decoded);
      double gamma = 1.0;
      int tries = 0;
      while (!IsStable(q.decoded) && tries < 200) {
        // Multiplying coefficient k by gamma to the power k pulls every pole towards the centre by
        // that factor. The first try scales the first coefficient by 0.998 and the sixteenth by
        // about 0.969. Each try starts again from f.coef, so rounding does not pile up.
        gamma *= 0.998;
        double g = 1.0;
        for (int k = 0; k < 16; ++k) {
          g *= gamma;
          c[k] = f.coef[k] * g;
        }
        Quantise(c, q.stored, q.decoded);
        ++tries;
      }
      if (tries > 0) ++report.widened;
      quantised[d].push_back(q);
    }
  }

  // Output level: run every diphone through the filter from rest and find the
  // level, so that the excitation can be scaled to fill the 8-bit output at the
  // upper voice volumes without overflowing the engine's 16-bit samples.
  double peak = 0;
  std::vector<double> peaks;
  for (size_t d = 0; d < source.size(); ++d) {
    // Past outputs, newest first. They are cleared for each diphone but carried across its frames,
    // as the filter has to run on when the coefficients change.
    double ring[16] = {0};
    for (size_t fi = 0; fi < source[d].frames.size(); ++fi) {
      const SourceFrame& f = source[d].frames[fi];
      const double* c = quantised[d][fi].decoded;
      for (int16_t x : f.residual) {
        double y = x;
        for (int k = 0; k < 16; ++k) y += c[k] * ring[k];
        for (int k = 15; k > 0; --k) ring[k] = ring[k - 1];
        ring[0] = y;
        peaks.push_back(std::fabs(y));
      }
    }
  }
  std::sort(peaks.begin(), peaks.end());
  peak = peaks.empty() ? 1 : peaks.back();
  // For a million samples this is index 999500. With no samples at all, 1 stands in to avoid a
  // division by zero.
  double p999 = peaks.empty() ? 1 : peaks[size_t(peaks.size() * 0.9995)];
  // The 99.95th percentile of the output goes to 6000: at voice volume 5 that
  // just fills the 8-bit output; louder settings saturate the peaks.
  double gain = options.excitationGain > 0 ? options.excitationGain : 6000.0 / p999;
  // The filter is linear, so the output scales with the excitation. With a percentile of 3000 and
  // a peak of 20000, gain 2 would reach 40000 and is cut to 1.5. The limit applies to a gain from
  // the options as well.
  if (gain * peak > 30000) gain = 30000 / peak;
  report.gain = gain;
  report.peakOutput = peak * gain;

  // Frame sets.
  // Phone codes -> frame set and first-half frames.
  std::map<std::pair<uint8_t, uint8_t>, std::pair<size_t, int>> bySource;
  for (size_t d = 0; d < source.size(); ++d) {
    uint8_t a = PhoneCode(source[d].left), b = PhoneCode(source[d].right);
    // "ah" is spoken with the "aa" recordings; its own are not kept.
    if (a == 0 || b == 0 || a == kPhAh || b == kPhAh) continue;
    // One recording per pair: the plain one, or with useClusters the cluster
    // one ("s_-_t", as in "street"); the other kind only where the chosen one
    // is missing.
    if (source[d].cluster != options.useClusters) {
      bool otherExists = false;
      for (const SourceDiphone& o : source)
        otherExists = otherExists || (o.cluster == options.useClusters && o.left == source[d].left &&
                                      o.right == source[d].right);
      if (otherExists) continue;
    }
    DiphoneFrames set;
    for (size_t fi = 0; fi < source[d].frames.size(); ++fi) {
      VoiceFrame vf;
      // The coefficients are stored without the gain, which goes into the residual alone; scaling
      // both would change the filter.
      std::copy(quantised[d][fi].stored, quantised[d][fi].stored + 16, vf.coef);
      for (int16_t x : source[d].frames[fi].residual)
        vf.mulaw.push_back(LinearToMulaw(int32_t(std::lround(x * gain))));
      report.frames++;
      set.frames.push_back(std::move(vf));
    }
    if (set.frames.empty()) continue;
    // The size before the push is the index that the new set receives.
    bySource[{a, b}] = {model.frameSets.size(), source[d].firstHalf};
    model.frameSets.push_back(std::move(set));
    report.frameSets++;
  }
  // Table entries for every pair of our phonemes: the recorded diphone; "ah"
  // spoken with the "aa" recordings; a right-hand "er" missing replaced by "ax".
  std::vector<uint8_t> codes;
  for (uint8_t c = 1; c <= 50; ++c)
    if (std::string(PhoneName(c)) != "?") codes.push_back(c);
  auto sourceCode = [](uint8_t c) { return c == kPhAh ? uint8_t(kPhAa) : c; };
  for (uint8_t a : codes)
    for (uint8_t b : codes) {
      // The entry keeps the codes a and b that were asked for, while sa and sb name the recording
      // behind them. Aliases thus share a frame set and cost just a table entry.
      uint8_t sa = sourceCode(a), sb = sourceCode(b);
      // Pause next to pause is left alone; otherwise the soft options use the recording with "ax"
      // in place of the pause.
      if (options.softEnds && a != kPhPau && sb == kPhPau) sb = kPhAx;
      if (options.softStarts && b != kPhPau && sa == kPhPau) sa = kPhAx;
      auto it = bySource.find({sa, sb});
      bool alias = sa != a || sb != b;
      if (it == bySource.end() && sb == kPhEr) {
        it = bySource.find({sa, uint8_t(kPhAx)});
        alias = true;
      }
      // A pair with neither a recording nor a substitute gets no entry.
      if (it == bySource.end()) continue;
      DiphoneEntry e{a, b, int32_t(it->second.first), it->second.second};
      model.diphones.push_back(e);
      if (alias) report.aliases++;
    }
  report.diphones = int(model.diphones.size());

  // --- Rules.
  std::string rulesText;
  if (!ReadFile(options.rulesPath, rulesText)) {
    error = "cannot read " + options.rulesPath;
    return false;
  }
  size_t start = rulesText.find("(set! cmu_lts_rules");
  if (start == std::string::npos) {
    error = "no rules in " + options.rulesPath;
    return false;
  }
  size_t i = start;
  Sexp set = ParseSexp(rulesText, i);
  if (set.list.size() < 3 || !set.list[2].isList) {
    error = "unexpected rule file layout";
    return false;
  }
  // Dictionary words, for counting how the rules are used.
  std::vector<std::string> countWords;
  {
    std::string dictText;
    if (!ReadFile(options.dictionaryPath, dictText)) {
      error = "cannot read " + options.dictionaryPath;
      return false;
    }
    std::istringstream lines(dictText);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.size() < 4 || line[0] != '(' || line[1] != '"') continue;
      size_t q = line.find('"', 2);
      std::string w = line.substr(2, q - 2);
      bool ok = !w.empty();
      for (char c : w) ok = ok && c >= 'a' && c <= 'z';
      // Entries of one word that follow each other, such as several pronunciations, count once.
      if (ok && (countWords.empty() || countWords.back() != w)) countWords.push_back(w);
    }
  }
  std::vector<std::vector<uint32_t>> letterNodes(26);
  for (const Sexp& letterTree : set.list[2].list) {
    if (!letterTree.isList || letterTree.list.size() != 2) continue;
    const std::string& letter = letterTree.list[0].atom;
    if (letter.size() != 1 || letter[0] < 'a' || letter[0] > 'z') continue;
    LetterTree t;
    t.Read(letterTree.list[1]);
    // Must come before Count, which would follow missing branches in a tree that was not fully
    // read.
    if (!t.error.empty()) {
      error = t.error;
      return false;
    }
    report.ruleLeavesApproximated += t.approximated;
    t.Count(countWords, letter[0]);
    // The smallest pruning that fits the 4000 offsets of a letter.
    for (int64_t threshold = 0;; threshold = threshold < 2 ? threshold + 1 : threshold * 3 / 2) {
      // Built afresh for each threshold: 0, 1, 2, 3, 4, 6, 9, 13 and so on. The loop is sure to
      // end, because a threshold above the root's own visits turns the whole tree into a single
      // leaf.
      SharedTree shared;
      int root = shared.Add(t, 0, threshold);
      if (shared.nodes.size() <= size_t(kRuleMaxOffset)) {
        PlaceLetter(shared, root, letterNodes[letter[0] - 'a']);
        if (threshold > 0) report.rulePruned.push_back(letter + ":" + std::to_string(threshold));
        break;
      }
    }
  }
  // Reserves the 26 root indices in front. With 500 nodes for "a", its root is 26 and that of "b"
  // is 526.
  model.ruleNodes.assign(26, 0);
  for (int l = 0; l < 26; ++l) {
    // A letter without a tree gets one question with leaf 0, the _epsilon_ class, on both sides,
    // so its root index still points to a valid node.
    if (letterNodes[l].empty()) letterNodes[l].push_back(RuleNode(0, 0, kRuleLeafBase, kRuleLeafBase));
    model.ruleNodes[l] = uint32_t(model.ruleNodes.size());
    model.ruleNodes.insert(model.ruleNodes.end(), letterNodes[l].begin(), letterNodes[l].end());
  }
  report.ruleNodes = int(model.ruleNodes.size());

  // --- Dictionary.
  stressedMark = options.stressedMark;
  unstressedMark = options.unstressedMark;
  std::string dictText;
  if (!ReadFile(options.dictionaryPath, dictText)) {
    error = "cannot read " + options.dictionaryPath;
    return false;
  }
  std::map<std::string, std::vector<uint8_t>> words;
  std::set<std::string> fromLowerCase;
  std::istringstream lines(dictText);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 4 || line[0] != '(' || line[1] != '"') continue;
    size_t q = line.find('"', 2);
    if (q == std::string::npos) continue;
    std::string word = line.substr(2, q - 2);
    bool lower = true, ok = !word.empty();
    for (char& c : word) {
      if (c >= 'A' && c <= 'Z') {
        c = char(c - 'A' + 'a');
        lower = false;
      } else if (c < 'a' || c > 'z') {
        ok = false;
      }
    }
    if (!ok || word.size() > 61) continue;
    // The first lower-case entry of a word wins over capitalised ones.
    if (words.count(word) && (fromLowerCase.count(word) || !lower)) continue;
    Pronunciation p;
    ParsePronunciation(line, p);
    if (p.phones.empty()) continue;
    words[word] = TemplateOf(p, options.onsetFromSilence);
    // Noted only after the template is stored, so an entry without phones does not block a later
    // one.
    if (lower) fromLowerCase.insert(word);
  }
  // Overwrites whatever the dictionary gave for these words.
  for (auto& [word, phones] : kOwnWords) words[word] = TemplateOf(PronunciationOf(phones), options.onsetFromSilence);
  // Extra words (street names of the maps we ship): spoken by the rules, but
  // held with the leading boundary so that they start from silence.
  for (const std::string& path : options.extraWordFiles) {
    std::string text;
    if (!ReadFile(path, text)) {
      error = "cannot read " + path;
      return false;
    }
    std::istringstream in(text);
    std::string w, commentLine;
    while (in >> w) {
      // A "#" at the start of a token makes the rest of the line a comment, even after other
      // words.
      if (w[0] == '#') {
        std::getline(in, commentLine);
        continue;
      }
      // Lower-cases letters and drops everything else, so "O'Neil" becomes "oneil", in line with
      // the a-to-z keys of words.
      std::string clean;
      for (char c : w) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c >= 'a' && c <= 'z') clean += c;
      }
      // Words already held keep their pronunciation, and a name listed twice is added once.
      if (clean.size() < 2 || clean.size() > 61 || words.count(clean)) continue;
      std::vector<uint8_t> t;
      if (options.onsetFromSilence) t = {kPhPau, kMarkZero};
      std::vector<uint8_t> r = ApplyRules(model.ruleNodes, clean);
      if (r.empty()) continue;
      t.insert(t.end(), r.begin(), r.end());
      words[clean] = t;
      report.extraWords++;
    }
  }
  // The map hands the words over in sorted order, without duplicates.
  for (auto& [word, phones] : words) model.dictionary.push_back({word, phones});
  report.dictionaryWords = int(model.dictionary.size());
  return true;
}

}  // namespace voicebuild
