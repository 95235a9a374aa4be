// The contacts: address books as vCard files (versions 2.1, 3.0 and 4.0, as
// address books export them), read into display names and their home, work
// and other addresses in the program's 8-bit text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/mapstring.h"

enum { ContactHome = 0, ContactWork = 1, ContactOther = 2, kContactKinds = 3 };

struct ContactAddress {
  MapString street, city, postal;
};

struct Contact {
  MapString name;                          // the display name
  ContactAddress address[kContactKinds];   // home, work, other (empty street: none)
};

// Reads every card of one vCard text into `out` (appending). Broken lines
// are skipped; values are cut at 1000 bytes. Returns the cards read.
int32_t ReadVCards(const char* text, size_t length, std::vector<Contact>& out);
// Every "*.vcf" of the program folder's "contacts/" and the file named (may
// be null or empty). False when no file could be read.
bool LoadContacts(const char* extraFile, std::vector<Contact>& out);

// UTF-8 text to the program's 8-bit text: characters of Latin-1 as they are,
// the common letters beyond it without their accents, anything else "?".
// Invalid sequences read as Latin-1 bytes.
MapString Latin1FromUtf8(const char* text, size_t length);
