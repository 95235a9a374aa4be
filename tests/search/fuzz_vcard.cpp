// Fuzz target: reads the input as a vCard file and looks every contact's
// addresses up as the contact dialog would parse them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/contacts.h"
#include "search/search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<Contact> contacts;
  ReadVCards(reinterpret_cast<const char*>(data), size, contacts);
  for (const Contact& c : contacts) {
    for (const ContactAddress& a : c.address) {
      const MapString line = CleanStreetLine(a.street.text);
      ParsedAddress parsed;
      parsed.city = a.city;
      ParseAddress(line.text, a.postal.text, parsed);
    }
  }
  return 0;
}
