// Fixed tables of the speech engine that the voice data is built against: the
// three prefix code trees (generated with the voice data, see voicecodes.cpp)
// and the leaf strings of the letter-to-sound rule tree.
#pragma once

#include <cstdint>

// Prefix code trees. A node value below 0x8000 is an inner node: read one bit;
// 1 moves forward by the value, 0 to the next node. 0x8000 + symbol is a leaf.
extern const uint16_t excitationCodeTree[511];  // excitation symbols 0-255
extern const uint16_t letterCodeTree[55];       // 0 (end of word) and letters 1-26, 27 unused
extern const uint16_t phonemeCodeTree[123];     // 0 (end), phonemes 1-50, marks 51-58, ';' 59, '<' 60, 61 unused

// Rule leaf strings by leaf value - 4000: up to three bytes of phoneme codes
// and duration marks, zero-terminated.
enum { kRuleLeafCount = 74 };
extern const uint8_t ruleLeafStrings[kRuleLeafCount][4];
