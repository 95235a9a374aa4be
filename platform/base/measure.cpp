// The locale's measurement system.
#include "platform/base/measure.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

// Takes the first of three environment variables that is set and not empty, cuts the territory out
// of its value and compares it in capitals.
int MeasurementSystem() {
  const char* names[] = {"LC_ALL", "LC_MEASUREMENT", "LANG"};
  const char* value = nullptr;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (!value) return 0;
  // language[_TERRITORY][.codeset][@modifier]
  std::string locale(value);
  // "en_US.UTF-8" is cut to "en_US", whose territory "US" gives 1; "de_DE@euro" leaves "DE" and
  // gives 0.
  size_t cut = locale.find_first_of(".@");
  if (cut != std::string::npos) locale.resize(cut);
  size_t underscore = locale.find('_');
  if (underscore == std::string::npos) return 0;
  std::string territory = locale.substr(underscore + 1);
  for (char& c : territory)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return territory == "US" || territory == "LR" || territory == "MM" ? 1 : 0;
}

}  // namespace platform
