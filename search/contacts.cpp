// vCard files: unfolding, content lines, parameters, quoted-printable and
// UTF-8 values, names and addresses.
#include "search/contacts.h"

#include <cstring>
#include <string>

#include "core/fatal.h"
#include "core/files.h"

namespace {

// Reads vCard text into contacts with a name and up to one address per kind, as 8-bit text.
// ReadVCards joins folded lines, SplitLine cuts each into name, parameters and value, and
// DecodeValue undoes the transfer encoding and character set. Components then splits structured
// values, and Field tidies the text for display. A card is gathered between BEGIN and END, where
// FinishCard settles its name and adds it to the list. LoadContacts feeds this from the contacts
// folder and one extra file.
enum { kMaxValue = 1000, kMaxFileSize = 64 * 1024 * 1024 };

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

bool EqualsNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b))
    return false;
  for (size_t i = 0; i < a.size(); i++)
    if (Upper(a[i]) != Upper(b[i]))
      return false;
  return true;
}

bool ContainsNoCase(const std::string& text, const char* word) {
  const size_t n = std::strlen(word);
  // Written as i + n <= size, because size - n would wrap around for a text shorter than the word.
  for (size_t i = 0; i + n <= text.size(); i++) {
    size_t k = 0;
    while (k < n && Upper(text[i + k]) == Upper(word[k]))
      k++;
    if (k == n)
      return true;
  }
  return false;
}

// Letters beyond Latin-1 that have a plain letter (Latin Extended-A).
char PlainLetter(uint32_t c) {
  // The first matching range wins and its letter is the capital. An odd distance from the range's
  // start gives the small letter: 0x10D - 0x106 = 7, so it becomes "c", while 0x10C gives "C".
  // Punctuation from 0x2000 up has no case and skips that step. Whatever matches no range becomes
  // "?".
  static const struct {
    uint32_t from, to;
    char letter;
  } folds[] = {
      {0x100, 0x105, 'A'}, {0x106, 0x10D, 'C'}, {0x10E, 0x111, 'D'}, {0x112, 0x11B, 'E'},
      {0x11C, 0x123, 'G'}, {0x124, 0x127, 'H'}, {0x128, 0x131, 'I'}, {0x134, 0x135, 'J'},
      {0x136, 0x138, 'K'}, {0x139, 0x142, 'L'}, {0x143, 0x14B, 'N'}, {0x14C, 0x151, 'O'},
      {0x154, 0x159, 'R'}, {0x15A, 0x161, 'S'}, {0x162, 0x167, 'T'}, {0x168, 0x173, 'U'},
      {0x174, 0x175, 'W'}, {0x176, 0x178, 'Y'}, {0x179, 0x17E, 'Z'},
      {0x2018, 0x2019, '\''}, {0x201C, 0x201E, '"'}, {0x2010, 0x2015, '-'},
  };
  for (const auto& f : folds)
    if (c >= f.from && c <= f.to) {
      // Lower-case letters alternate with their capitals in this block.
      if (c < 0x2000 && ((c - f.from) & 1) && f.letter >= 'A' && f.letter <= 'Z')
        return char(f.letter + 32);
      return f.letter;
    }
  return '?';
}

// Quoted-printable to bytes ("=" with two hex digits; a lone "=" dropped).
std::string DecodeQuotedPrintable(const std::string& v) {
  std::string out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = Upper(c);
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < v.size(); i++) {
    // Both digits must exist and be hex: "=C3=BC" gives the two bytes C3 BC. Otherwise just the
    // "=" is dropped and the characters after it are kept.
    if (v[i] == '=' && i + 2 < v.size() && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
      out += char(hex(v[i + 1]) * 16 + hex(v[i + 2]));
      i += 2;
    } else if (v[i] == '=') {
      continue;
    } else {
      out += v[i];
    }
  }
  return out;
}

// Whether the bytes are valid UTF-8.
bool IsUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = uint8_t(s[i]);
    int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // A stray continuation byte or an impossible lead byte gives -1. C0 and C1 could only encode
    // values below 0x80 in two bytes, so they are refused too.
    if (n < 0 || (n == 1 && c < 0xC2))
      return false;
    for (int k = 1; k <= n; k++)
      if (i + size_t(k) >= s.size() || (uint8_t(s[i + size_t(k)]) & 0xC0) != 0x80)
        return false;
    i += size_t(n) + 1;
  }
  return true;
}

struct ContentLine {
  std::string name;    // upper case, group removed
  std::string params;  // everything between the name and the ":"
  std::string value;
};

bool SplitLine(const std::string& line, ContentLine& out) {
  // The name and parameters run to the first ":" outside quotes.
  size_t colon = std::string::npos;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    // A quoted parameter may contain a colon, which must not end the head. The scan stops at the
    // first real one, so colons and quotes in the value don't matter.
    if (line[i] == '"')
      quoted = !quoted;
    else if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string::npos)
    return false;
  const std::string head = line.substr(0, colon);
  const size_t semi = head.find(';');
  std::string name = head.substr(0, semi);
  // Drops a group prefix: "item1.ADR;type=HOME:..." gives the name "ADR" and the parameters
  // "type=HOME".
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos)
    name = name.substr(dot + 1);
  for (char& c : name)
    c = Upper(c);
  out.name = name;
  out.params = semi == std::string::npos ? std::string() : head.substr(semi + 1);
  out.value = line.substr(colon + 1);
  return !out.name.empty();
}

// The value as program text: quoted-printable decoded, the character set
// (UTF-8 unless the card says Latin-1, or the bytes are not UTF-8) turned
// into 8-bit text.
std::string DecodeValue(const ContentLine& l) {
  std::string v = l.value;
  if (ContainsNoCase(l.params, "QUOTED-PRINTABLE") || ContainsNoCase(l.params, "ENCODING=QP"))
    v = DecodeQuotedPrintable(v);
  // Tested on the decoded bytes, since undecoded quoted-printable is plain ASCII and would always
  // pass as UTF-8. Text taken as Latin-1 is left as it is.
  const bool latin1 = ContainsNoCase(l.params, "CHARSET=ISO-8859-1") || ContainsNoCase(l.params, "CHARSET=WINDOWS-1252") ||
                      !IsUtf8(v);
  if (!latin1) {
    const MapString t = Latin1FromUtf8(v.c_str(), v.size());
    v = t.text;
  }
  // Cut after the conversion, when each character is one byte, so the limit can't split a UTF-8
  // sequence.
  if (v.size() > kMaxValue)
    v.resize(kMaxValue);
  return v;
}

// Components separated by unescaped ";", with the escapes \n \, \; \\ read.
std::vector<std::string> Components(const std::string& v) {
  // Starts with one empty part, so back() is valid from the first character and an empty value
  // gives one empty component.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < v.size(); i++) {
    const char c = v[i];
    // An escaped character joins the current part without being looked at as a separator: "a;b\;c"
    // gives "a" and "b;c". A backslash at the very end is kept.
    if (c == '\\' && i + 1 < v.size()) {
      const char e = v[++i];
      parts.back() += (e == 'n' || e == 'N') ? '\n' : e;
    } else if (c == ';') {
      // The separator after the sixteenth part ends the reading and the rest is dropped.
      if (parts.size() >= 16)
        break;
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// A text with its line breaks as ", " and spaces trimmed.
MapString Field(std::string s) {
  std::string out;
  for (char c : s) {
    // Only "\n" makes the ", ", so a "\r\n" pair gives one separator, not two.
    if (c == '\r')
      continue;
    if (c == '\n') {
      out += ", ";
      continue;
    }
    // The cast matters where char is signed: accented letters would be negative there and turn
    // into spaces.
    out += (uint8_t(c) < 32) ? ' ' : c;
  }
  MapString t(out.c_str());
  TrimSpaces(t);
  return t;
}

int32_t AddressKind(const std::string& params) {
  // TYPE=home, TYPE=HOME,PREF, type="work,voice", and 2.1's bare HOME / WORK.
  std::string p;
  // Every separator becomes ";" and the text gets one at each end, so a word matches only as a
  // whole. "TYPE=home" turns into ";TYPE;HOME;". Home is tested first and wins when both are
  // given.
  for (char c : params)
    p += (c == '"' || c == ',' || c == '=') ? ';' : Upper(c);
  p = ";" + p + ";";
  if (p.find(";HOME;") != std::string::npos)
    return ContactHome;
  if (p.find(";WORK;") != std::string::npos)
    return ContactWork;
  return ContactOther;
}

void FinishCard(Contact& card, const std::string& structuredName, std::vector<Contact>& out) {
  // FN is preferred, and N is used only when FN gave nothing, wherever the two stood in the card.
  // "Smith;Anna" becomes "Anna Smith", and a family name alone stands without a space.
  if (card.name.IsEmpty() && !structuredName.empty()) {
    // N: family; given; additional; prefixes; suffixes -> "Given Family".
    const std::vector<std::string> n = Components(structuredName);
    std::string name;
    if (n.size() > 1)
      name = n[1];
    if (!n.empty() && !n[0].empty())
      name += (name.empty() ? "" : " ") + n[0];
    card.name = Field(name);
  }
  if (card.name.IsEmpty()) {
    // A card without a name: named by its first address.
    for (const ContactAddress& a : card.address)
      if (!a.street.IsEmpty()) {
        card.name = a.street;
        break;
      }
  }
  // A card with neither a name nor a street is dropped, which is why ReadVCards compares list
  // sizes to count cards.
  if (!card.name.IsEmpty())
    out.push_back(card);
}

}  // namespace

MapString Latin1FromUtf8(const char* text, size_t length) {
  std::string out;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  while (i < length) {
    const uint8_t c = p[i];
    if (c < 0x80) {
      // A zero byte ends the text, whatever length says.
      if (c == 0)
        break;
      out += char(c);
      i++;
      continue;
    }
    int n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // Keeps the payload bits of the lead byte; each continuation byte then adds six. C3 BC gives
    // 3, then 3 * 64 + 0x3C = 0xFC.
    uint32_t cp = n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    bool ok = n > 0;
    for (int k = 1; ok && k <= n; k++) {
      if (i + size_t(k) >= length || (p[i + size_t(k)] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (p[i + size_t(k)] & 0x3F);
    }
    // Only the one byte is used up, so decoding resumes at the very next byte after a broken or
    // cut-off sequence. The second test catches two-byte forms of plain ASCII.
    if (!ok || (n == 1 && cp < 0x80)) {
      out += char(c);  // not UTF-8: the byte as Latin-1
      i++;
      continue;
    }
    // 0x80 to 0x9F are control codes in Latin-1, so they become spaces.
    if (cp < 0x100)
      out += cp >= 0xA0 ? char(cp) : ' ';
    else
      out += PlainLetter(cp);
    i += size_t(n) + 1;
  }
  return MapString(out.c_str());
}

int32_t ReadVCards(const char* text, size_t length, std::vector<Contact>& out) {
  int32_t cards = 0;
  bool inCard = false;
  Contact card;
  std::string structuredName;
  size_t i = 0;
  std::string line;
  while (i < length) {
    // One physical line.
    size_t end = i;
    // Either "\r" or "\n" ends a line and a "\r\n" pair is consumed as one, so all three styles of
    // line ending work.
    while (end < length && text[end] != '\n' && text[end] != '\r')
      end++;
    std::string physical(text + i, end - i);
    i = end;
    if (i < length && text[i] == '\r')
      i++;
    if (i < length && text[i] == '\n')
      i++;
    // Unfolding: after a quoted-printable soft break ("=" at the end) the
    // next line continues this one as it stands; otherwise a following line
    // that starts with a space or tab does, without that space.
    line = physical;
    for (;;) {
      // Only the part before the first colon is searched, so the same words inside a value don't
      // switch the mode on.
      const bool qp = ContainsNoCase(line.substr(0, line.find(':')), "QUOTED-PRINTABLE");
      const bool soft = qp && !line.empty() && line.back() == '=';
      if (soft && i < length) {
        line.pop_back();
        size_t e = i;
        while (e < length && text[e] != '\n' && text[e] != '\r')
          e++;
        if (line.size() < 2 * kMaxValue + 256)
          line.append(text + i, std::min(e - i, size_t(2 * kMaxValue)));
        i = e;
      } else if (i < length && (text[i] == ' ' || text[i] == '\t')) {
        size_t e = i + 1;
        while (e < length && text[e] != '\n' && text[e] != '\r')
          e++;
        // A line that has reached 2256 characters grows no further, but i still moves past the
        // continuation, so the loop goes on to the next line.
        if (line.size() < 2 * kMaxValue + 256)
          line.append(text + i + 1, std::min(e - i - 1, size_t(2 * kMaxValue)));
        i = e;
      } else {
        break;
      }
      if (i < length && text[i] == '\r')
        i++;
      if (i < length && text[i] == '\n')
        i++;
    }
    ContentLine l;
    if (!SplitLine(line, l))
      continue;
    if (l.name == "BEGIN" && EqualsNoCase(l.value, "VCARD")) {
      inCard = true;
      // A new BEGIN discards whatever was gathered, so a card without its END is never added.
      card = Contact();
      structuredName.clear();
      continue;
    }
    if (!inCard)
      continue;
    if (l.name == "END") {
      const size_t before = out.size();
      FinishCard(card, structuredName, out);
      cards += int32_t(out.size() - before);
      inCard = false;
      continue;
    }
    if (l.name == "FN") {
      card.name = Field(DecodeValue(l));
    } else if (l.name == "N") {
      // Kept apart until END, because FN may still follow and takes precedence.
      structuredName = DecodeValue(l);
    } else if (l.name == "ADR") {
      // PO box; extended; street; locality; region; postal code; country.
      const std::vector<std::string> a = Components(DecodeValue(l));
      ContactAddress adr;
      // For ";;12 Elm St;Leeds;;LS1;" the street is part 2, the city part 3 and the postal code
      // part 5. The extended address in part 1 stands in when the street is empty, and an address
      // with neither is skipped.
      std::string street = a.size() > 2 ? a[2] : std::string();
      if (street.empty() && a.size() > 1)
        street = a[1];
      adr.street = Field(street);
      adr.city = Field(a.size() > 3 ? a[3] : std::string());
      adr.postal = Field(a.size() > 5 ? a[5] : std::string());
      if (adr.street.IsEmpty())
        continue;
      int32_t kind = AddressKind(l.params);
      // The first address of a kind keeps its place. A second home address goes to ContactOther if
      // that is free, and otherwise it is dropped.
      if (!card.address[kind].street.IsEmpty())
        kind = ContactOther;
      if (card.address[kind].street.IsEmpty())
        card.address[kind] = adr;
    }
  }
  return cards;
}

bool LoadContacts(const char* extraFile, std::vector<Contact>& out) {
  StringList files;
  const MapString home = ProgramFolder();
  if (!home.IsEmpty()) {
    MapString folder = home;
    folder += "contacts/";
    FindFiles("*.vcf", folder.text, files, false);
  }
  if (extraFile && extraFile[0])
    files.Add(extraFile);
  bool any = false;
  for (int32_t f = 0; f < files.count; f++) {
    uint32_t size = 0;
    uint8_t* data = ReadWholeFile(files[f], &size);
    if (!data)
      continue;
    // Set as soon as a file could be read, so the result is true even when no card came out of it.
    // Files above 64 MB are not parsed.
    any = true;
    if (size <= kMaxFileSize)
      ReadVCards(reinterpret_cast<const char*>(data), size, out);
    FreeBlock(data);
  }
  return any;
}
