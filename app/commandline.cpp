// The command-line language: keyword=value pairs (also the hand-over file).
#include <cstring>

#include "app/commands.h"

const char* const commandKeywords[KwCount] = {"F", "A", "C", "Z", "SA", "SC", "SZ", "OPT",
                                              "ZL", "BTN", "LAT", "LON", "S", "V", "E"};
static bool KeywordChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 65 && u <= 127;
}

static int FindKeyword(const char* start, int length) {
  for (int k = 0; k < KwCount; k++) {
    const char* name = commandKeywords[k];
    if (int(std::strlen(name)) != length)
      continue;
    bool same = true;
    for (int i = 0; i < length && same; i++) {
      char a = start[i], b = name[i];
      if (a >= 'a' && a <= 'z')
        a = char(a - 32);
      same = a == b;
    }
    if (same)
      return k;
  }
  return -1;
}

ParseResult ParseCommandLineText(const char* text, CommandLineValues& values, MapString& keyword) {
  for (MapString& v : values.value)
    v.Clear();
  keyword.Clear();
  const char* p = text ? text : "";
  while (*p == ' ')
    p++;
  while (*p) {
    const char* k = p;
    while (*p && KeywordChar(*p))
      p++;
    const int kw = FindKeyword(k, int(p - k));
    if (kw < 0) {
      keyword.Assign(k, int32_t(p - k));
      return ParseUnknownKeyword;
    }
    while (*p == ' ')
      p++;
    if (*p != '=')
      return ParseNoEquals;
    p++;
    while (*p == ' ')
      p++;
    // The value runs to the next "=", less the spaces before it and the next
    // keyword before those spaces.
    const char* eq = std::strchr(p, '=');
    const char* end;
    if (!eq) {
      end = p + std::strlen(p);
    } else {
      end = eq;
      while (end > p && end[-1] == ' ')
        end--;
      while (end > p && KeywordChar(end[-1]))
        end--;
    }
    const char* next = end;
    while (end > p && (end[-1] == ' ' || end[-1] == ','))
      end--;
    // S, V and E have no store: accepted, their values ignored.
    if (kw < KwS)
      values.value[kw].Assign(p, int32_t(end - p));
    p = next;
  }
  return ParseOk;
}

