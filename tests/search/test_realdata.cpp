// Search on real maps: every address of the Neubrandenburg and Liechtenstein
// extracts typed as people type it, crossings of streets that meet in the
// data, and quick find against a plain count of the extract's places.
// Skipped when the extracts have not been fetched.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/search/search_fixture.h"
#include "tools/mapbuild/clip.h"
#include "tools/mapbuild/build.h"
#include "tools/mapbuild/clip.h"
#include "tools/mapbuild/osminput.h"

namespace {

std::string DataFile(const char* name) { return std::string(QM_DATA_DIR) + "/osm/" + name; }

uint8_t Lower(uint8_t c) {
  if (c >= 'A' && c <= 'Z')
    return uint8_t(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
    return uint8_t(c + 32);
  return c;
}

// "IHLENFELDER STRASSE" as people write it: capitalised words, and a street
// type "strasse" at a word's end with its sharp s.
std::string Written(const std::string& capitals) {
  std::string s;
  bool start = true;
  for (char ch : capitals) {
    const uint8_t c = uint8_t(ch);
    s += start ? char(c) : char(Lower(c));
    start = !((c >= 'A' && c <= 'Z') || c >= 0xC0);
  }
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const bool atSuffix = s.compare(i + 1, 6, "trasse") == 0 && (s[i] == 'S' || s[i] == 's') &&
                          (i + 7 == s.size() || s[i + 7] == ' ' || s[i + 7] == '-');
    if (atSuffix) {
      out += s[i];
      out += "tra\xdf" "e";
      i += 7;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string LowerCase(const std::string& s) {
  std::string out;
  for (char c : s)
    out += char(Lower(uint8_t(c)));
  return out;
}

// "Straße" to "Str.", "straße" to "str.".
std::string Abbreviated(const std::string& s) {
  std::string out = s;
  for (size_t at; (at = out.find("tra\xdf" "e")) != std::string::npos;)
    out.replace(at, 5, "tr.");
  return out;
}

// Umlauts and the sharp s written out.
std::string WrittenOut(const std::string& s) {
  std::string out;
  for (char ch : s) {
    switch (uint8_t(ch)) {
      case 0xE4: out += "ae"; break;
      case 0xF6: out += "oe"; break;
      case 0xFC: out += "ue"; break;
      case 0xC4: out += "Ae"; break;
      case 0xD6: out += "Oe"; break;
      case 0xDC: out += "Ue"; break;
      case 0xDF: out += "ss"; break;
      default: out += ch;
    }
  }
  return out;
}

// Without the street type word: "Ihlenfelder Straße" becomes "Ihlenfelder";
// empty when the type is part of the name's only word.
std::string WithoutType(const std::string& s) {
  const size_t space = s.rfind(' ');
  if (space == std::string::npos)
    return std::string();
  const std::string last = s.substr(space + 1);
  if (AddressWordGroup(last.c_str()) < 0)
    return std::string();
  return s.substr(0, space);
}

struct Form {
  const char* name;
  int32_t tried = 0, found = 0;  // found: the first hit within 50 m
  int32_t listed = 0;             // one of the hits (the user's choice) within 50 m
};

int32_t Distance(MapPoint a, MbPoint b) { return IntHypot(a.x - b.x, a.y - b.y); }

struct RealMap {
  OsmInput input;
  std::string path;
};

bool Compile(const std::string& source, const std::string& path, OsmInput& input) {
  std::string error;
  if (!ReadOsm({source}, &input, &error))
    return false;
  // The compiler keeps only the extract's declared area; so does the count.
  ClipInput(&input, DeclaredBounds({source}));
  BuildJob job;
  job.inputs.push_back(source);
  job.quiet = true;
  job.write = false;
  job.check = false;
  BuildResult result;
  if (!RunBuild(job, &result, &error) || result.maps.empty())
    return false;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(result.maps[0].data()), std::streamsize(result.maps[0].size()));
  return true;
}

// The town of each postal code, from the places' "17033 NEUBRANDENBURG".
std::map<std::string, std::string> TownsOfCodes(const OsmInput& input) {
  std::map<std::string, std::map<std::string, int>> votes;
  for (const OsmPlace& p : input.places) {
    const size_t space = p.town.find(' ');
    if (space == std::string::npos)
      continue;
    votes[p.town.substr(0, space)][p.town.substr(space + 1)]++;
  }
  std::map<std::string, std::string> towns;
  for (const auto& [code, names] : votes) {
    int best = 0;
    for (const auto& [name, n] : names)
      if (n > best) {
        best = n;
        towns[code] = name;
      }
  }
  return towns;
}

struct AddressFigures {
  std::vector<Form> forms;
  int32_t addresses = 0;
};

AddressFigures TypeEveryAddress(const OsmInput& input) {
  AddressFigures f;
  f.forms = {{"as written (Strasse with sharp s)"}, {"Str."},          {"lower case"},    {"ss and umlauts written out"},
             {"with the town"},             {"with the postal code and town"}, {"without the street type"}};
  const std::map<std::string, std::string> towns = TownsOfCodes(input);
  std::set<std::pair<std::string, int>> seen;
  for (const OsmAddress& a : input.addresses) {
    if (a.interpolated || a.number <= 0 || a.street.empty() || !seen.insert({a.street, a.number}).second)
      continue;
    f.addresses++;
    const std::string written = Written(a.street);
    const std::string number = std::to_string(a.number);
    const auto town = towns.find(a.postcode);
    const std::string townName = town != towns.end() ? Written(town->second) : std::string();
    const std::string texts[] = {
        written + " " + number,
        Abbreviated(written) + " " + number,
        LowerCase(written) + " " + number,
        WrittenOut(written) + " " + number,
        townName.empty() ? std::string() : written + " " + number + ", " + townName,
        a.postcode.empty() ? std::string() : written + " " + number + ", " + a.postcode + " " + townName,
        WithoutType(written).empty() ? std::string() : WithoutType(written) + " " + number,
    };
    for (size_t k = 0; k < f.forms.size(); k++) {
      if (texts[k].empty() || (k == 1 && texts[1] == texts[0]))
        continue;
      f.forms[k].tried++;
      ParsedAddress parsed;
      if (!ParseAddressLine(texts[k].c_str(), parsed))
        continue;
      AddressHit hits[kMaxAddressHits];
      const int32_t n = SearchOpenMaps(parsed, hits);
      if (n > 0 && Distance(hits[0].position, a.pos) <= 50)
        f.forms[k].found++;
      for (int32_t i = 0; i < n; i++)
        if (Distance(hits[i].position, a.pos) <= 50) {
          f.forms[k].listed++;
          break;
        }
    }
  }
  return f;
}

void PrintFigures(const char* map, const AddressFigures& f) {
  std::printf("%s: %d addresses with a street\n", map, f.addresses);
  for (const Form& form : f.forms)
    std::printf("  %-34s %5d typed  first hit within 50 m %5d (%5.1f%%)  among the hits %5d (%5.1f%%)\n",
                form.name, form.tried, form.found, form.tried ? 100.0 * form.found / form.tried : 0.0, form.listed,
                form.tried ? 100.0 * form.listed / form.tried : 0.0);
}

}  // namespace

struct RealDataTest : SearchTest {
  RealMap real;
  bool Load(const char* file, const char* name) {
    const std::string source = DataFile(file);
    if (!std::filesystem::exists(source))
      return false;
    real.path = (card / name).string();
    EXPECT_TRUE(Compile(source, real.path, real.input));
    EXPECT_TRUE(Open(real.path));
    return true;
  }
};

TEST_F(RealDataTest, NeubrandenburgAddressesTypedAsPeopleWriteThem) {
  if (!Load("neubrandenburg.osm.bz2", "neubrandenburg.mlp"))
    GTEST_SKIP() << "the Neubrandenburg extract is not fetched";
  const AddressFigures f = TypeEveryAddress(real.input);
  PrintFigures("Neubrandenburg", f);
  ASSERT_GT(f.addresses, 1000);
  // Each form finds nearly every address at its house.
  for (const Form& form : f.forms) {
    SCOPED_TRACE(form.name);
    ASSERT_GT(form.tried, 100);
    EXPECT_GE(double(form.found) / form.tried, 0.88);
  }
}

TEST_F(RealDataTest, LiechtensteinAddressesTypedAsPeopleWriteThem) {
  if (!Load("liechtenstein-2013-08-03.osm.pbf", "liechtenstein.mlp"))
    GTEST_SKIP() << "the Liechtenstein extract is not fetched";
  const AddressFigures f = TypeEveryAddress(real.input);
  PrintFigures("Liechtenstein", f);
  ASSERT_GT(f.addresses, 50);
  // Many addresses there name their street otherwise than the street does
  // ("Wiesengasse" on the "Wiesengass"), so the map has no numbers for them.
  for (const Form& form : f.forms) {
    SCOPED_TRACE(form.name);
    if (form.tried < 20)
      continue;
    EXPECT_GE(double(form.found) / form.tried, 0.65);
  }
}

// Streets that share a node in the data cross at that node on the map.
TEST_F(RealDataTest, CrossingsOfStreetsThatMeetInTheData) {
  if (!Load("neubrandenburg.osm.bz2", "neubrandenburg.mlp"))
    GTEST_SKIP() << "the Neubrandenburg extract is not fetched";
  // Node -> named streets through it.
  std::map<int64_t, std::set<std::string>> namesAt;
  std::map<int64_t, MbPoint> where;
  for (const OsmStreet& s : real.input.streets) {
    if (s.plainName.empty() || s.name == "Z")
      continue;
    for (size_t i = 0; i < s.nodes.size(); i++) {
      namesAt[s.nodes[i]].insert(s.plainName);
      where[s.nodes[i]] = s.points[i];
    }
  }
  std::set<std::pair<std::string, std::string>> pairs;
  std::vector<std::pair<std::pair<std::string, std::string>, MbPoint>> junctions;
  for (const auto& [node, names] : namesAt) {
    if (names.size() != 2)
      continue;
    const std::pair<std::string, std::string> p{*names.begin(), *names.rbegin()};
    if (pairs.insert(p).second)
      junctions.push_back({p, where[node]});
  }
  ASSERT_GT(junctions.size(), 200u);
  int32_t tried = 0, found = 0;
  for (size_t j = 0; j < junctions.size() && tried < 300; j += junctions.size() / 300 + 1) {
    const auto& [names, at] = junctions[j];
    tried++;
    // The first street: every record named so, as choosing its row does.
    MatchArray first;
    ScanRequest q;
    q.minKind = q.maxKind = 8;
    q.pattern = names.first.c_str();
    ASSERT_TRUE(ScanRecords(q, first));
    std::vector<const uint8_t*> chosen;
    for (int32_t i = 0; i < first.count; i++)
      if (CompareSearchNames(first.items[i].part, names.first.c_str()) == 0)
        chosen.push_back(first.items[i].record);
    CrossingList list;
    for (int32_t i = 0; i < first.count; i++)
      if (CompareSearchNames(first.items[i].part, names.first.c_str()) == 0)
        FindCrossings(first.items[i].record, first.items[i].map, chosen.data(), int32_t(chosen.size()), list);
    bool hit = false;
    for (int32_t i = 0; i < list.count && !hit; i++)
      hit = CompareSearchNames(RecordName(list.items[i].other), names.second.c_str()) == 0 &&
            Distance(list.items[i].at, at) <= 30;
    // A pair that meets more than once may be listed at another of its
    // junctions: accept any crossing of the two within 30 m of one of them.
    if (!hit) {
      for (int32_t i = 0; i < list.count && !hit; i++) {
        if (CompareSearchNames(RecordName(list.items[i].other), names.second.c_str()) != 0)
          continue;
        for (const auto& [node, n] : namesAt)
          if (n.count(names.first) && n.count(names.second) && Distance(list.items[i].at, where[node]) <= 30) {
            hit = true;
            break;
          }
      }
    }
    found += hit;
    list.Release();
    first.Release();
  }
  std::printf("crossings: %d of %d street pairs found at their junction\n", found, tried);
  EXPECT_GE(double(found) / tried, 0.9);
}

// Quick find around the town centre: the counts per radius equal a plain
// count over the extract's places.
TEST_F(RealDataTest, QuickFindCountsTheExtractsPlaces) {
  if (!Load("neubrandenburg.osm.bz2", "neubrandenburg.mlp"))
    GTEST_SKIP() << "the Neubrandenburg extract is not fetched";
  std::map<std::string, int> categoryCount;
  for (const OsmPlace& p : real.input.places)
    categoryCount[p.category]++;
  std::vector<std::string> categories;
  for (const auto& [c, n] : categoryCount)
    if (n >= 5 && categories.size() < kQuickButtons)
      categories.push_back(c);
  ASSERT_GE(categories.size(), 3u);
  std::vector<const char*> buttons;
  for (const std::string& c : categories)
    buttons.push_back(c.c_str());
  // The market square of Neubrandenburg.
  const MbPoint centre = MapUnitsFromDegrees(13.2614, 53.5577);
  const MapPoint origin{centre.x, centre.y};
  static QuickFindResult r;
  for (int32_t choice = 0; choice <= 6; choice++) {
    const int32_t radius = QuickFindRadius(choice, true);
    CountNearby(buttons.data(), int32_t(buttons.size()), origin, radius, 0, r);
    for (size_t b = 0; b < buttons.size(); b++) {
      int32_t plain = 0;
      for (const OsmPlace& p : real.input.places) {
        if (p.name.empty() && p.category.empty())
          continue;
        // The first button whose name begins the place's category.
        size_t first = buttons.size();
        for (size_t k = 0; k < buttons.size(); k++)
          if (p.category.rfind(categories[k], 0) == 0) {
            first = k;
            break;
          }
        if (first == b && IntHypot(p.pos.x - origin.x, p.pos.y - origin.y) <= radius)
          plain++;
      }
      SCOPED_TRACE(categories[b] + " within " + std::to_string(radius));
      EXPECT_EQ(r.counts[b], plain);
    }
  }
}
