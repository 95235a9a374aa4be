/*
 * Turns a list of points into a simulated drive, written second by second as NMEA sentences.
 * SimulateDrive has the program's router fill the global route, RouteLegs cuts its line into legs
 * with speeds, and the drive lambda walks the legs, passing each position through emit to
 * Writer::Second, which appends text to the result. A wrong turn replaces the global route, so the
 * legs must be built again after it. Sky and noise draw from one seeded generator, so the order of
 * the draws is part of the output.
 */
#include "tools/nmeadrive/drive.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/fatal.h"
#include "core/settings.h"
#include "display/view.h"
#include "mapdata/mapfile.h"
#include "mapdata/network.h"
#include "routing/route.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Cruising speed by road class, km/h.
const double kClassKmh[8] = {100, 90, 70, 60, 50, 40, 30, 25};

// One y unit is 1/111111 degree, close to a metre, while a degree of longitude has only about
// 85116 x units. This is why distances further down scale x but not y.
double Latitude(int32_t y) { return double(y) * 100.0 / 11111111.0; }
double Longitude(int32_t x) { return double(x) * 100.0 / 8511605.0; }

// The checksum is the XOR of the characters between "$" and "*", so the body must come in without
// either mark.
std::string WithChecksum(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail + "\r\n";
}

// Gives degrees and minutes run together, as NMEA wants: latitude 12.5 becomes "1230.0000,N",
// longitude -0.25 becomes "00015.0000,W". The hemisphere is read before the sign is dropped.
std::string Coordinate(double value, bool longitude) {
  char hemisphere = longitude ? (value < 0 ? 'W' : 'E') : (value < 0 ? 'S' : 'N');
  value = std::fabs(value);
  int degrees = int(value);
  double minutes = (value - degrees) * 60.0;
  // From 59.99995 on, four decimals would print "60.0000", so the value is carried into the next
  // degree.
  if (minutes >= 59.99995) {
    degrees++;
    minutes = 0;
  }
  char text[32];
  std::snprintf(text, sizeof text, longitude ? "%03d%07.4f,%c" : "%02d%07.4f,%c", degrees, minutes, hemisphere);
  return text;
}

// Twelve satellites on slow tracks across the sky; a satellite below 5
// degrees is not in view, one below 15 is not tracked.
struct Sky {
  struct Satellite {
    int prn;
    double azimuth, elevation, rate;
  };
  std::vector<Satellite> satellites;
  // Elevations start between -10 and 89 degrees and move 0.02 to 0.0425 degrees a step, up or
  // down.
  explicit Sky(std::mt19937& random) {
    const int prns[12] = {2, 5, 7, 9, 12, 13, 15, 17, 20, 24, 28, 30};
    for (int i = 0; i < 12; ++i)
      satellites.push_back(Satellite{prns[i], double(random() % 360), double(int(random() % 100) - 10),
                                     (int(random() % 2) ? 1 : -1) * (0.02 + (random() % 10) / 400.0)});
  }
  void Step() {
    for (Satellite& s : satellites) {
      s.elevation += s.rate;
      if (s.elevation > 88 || s.elevation < -20) s.rate = -s.rate;
      s.azimuth = std::fmod(s.azimuth + 0.01 + 360, 360);
    }
  }
};

// Holds references to the output text and the generator, so both must outlive it. The sky is drawn
// in the constructor, before any noise, so the noise setting does not change where the satellites
// start.
struct Writer {
  std::string& out;
  long second;
  std::mt19937& random;
  Sky sky;
  Writer(std::string& o, long s, std::mt19937& r) : out(o), second(s), random(r), sky(r) {}

  // Writes RMC, GGA and GSA for one second, and GSV when the second divides by 5, then advances
  // sky and clock. Without a fix the position is still written; the status fields, speed, course
  // and satellite data show the loss.
  void Second(bool fix, double lat, double lon, double kmh, double course) {
    char t[16];
    std::snprintf(t, sizeof t, "%02ld%02ld%02ld.00", (second / 3600) % 24, (second / 60) % 60, second % 60);
    const std::string position = Coordinate(lat, false) + "," + Coordinate(lon, true);
    std::vector<const Sky::Satellite*> inView, tracked;
    for (const Sky::Satellite& s : sky.satellites) {
      if (s.elevation >= 5) inView.push_back(&s);
      if (s.elevation >= 15) tracked.push_back(&s);
    }
    // Fewer than four tracked satellites cancel the fix even when the caller asked for one. This
    // must come before the sentences are formatted, as all of them depend on it.
    if (tracked.size() < 4) fix = false;
    char tail[128];
    // RMC carries speed in knots, hence the division: 36 km/h is written as 19.4.
    std::snprintf(tail, sizeof tail, ",%.1f,%.1f,150626,,,%c", fix ? kmh / 1.852 : 0.0, fix ? course : 0.0,
                  fix ? 'A' : 'N');
    out += WithChecksum(std::string("GPRMC,") + t + (fix ? ",A," : ",V,") + position + tail);
    std::snprintf(tail, sizeof tail, ",%d,%02d,%s,%.1f,M,41.3,M,,", fix ? 1 : 0, fix ? int(tracked.size()) : 0,
                  fix ? "1.1" : "99.9", 22.0 + std::sin(second / 60.0) * 3);
    out += WithChecksum(std::string("GPGGA,") + t + "," + position + tail);
    std::string gsa = std::string("GPGSA,A,") + (fix ? "3" : "1");
    for (int i = 0; i < 12; ++i) {
      char prn[8] = "";
      if (fix && i < int(tracked.size())) std::snprintf(prn, sizeof prn, "%02d", tracked[size_t(i)]->prn);
      gsa += std::string(",") + prn;
    }
    gsa += fix ? ",1.9,1.1,1.5" : ",99.9,99.9,99.9";
    out += WithChecksum(gsa);
    if (second % 5 == 0) {
      // Four satellites fit in a GSV sentence, so 9 in view need (9 + 3) / 4 = 3. With none in
      // view one sentence still goes out, with count 00.
      const int count = int(inView.size()), sentences = std::max(1, (count + 3) / 4);
      for (int s = 0; s < sentences; ++s) {
        std::string body = "GPGSV," + std::to_string(sentences) + "," + std::to_string(s + 1) + "," +
                           (count < 10 ? "0" : "") + std::to_string(count);
        for (int i = s * 4; i < s * 4 + 4 && i < count; ++i) {
          const Sky::Satellite& v = *inView[size_t(i)];
          const int snr = v.elevation >= 15 && fix ? 25 + int(v.elevation / 4) : 0;
          char sat[32];
          std::snprintf(sat, sizeof sat, ",%02d,%02d,%03d,%02d", v.prn, int(v.elevation), int(v.azimuth), snr);
          body += sat;
        }
        out += WithChecksum(body);
      }
    }
    sky.Step();
    ++second;
  }
};

// A piece of the path with the speed it is driven at.
struct Leg {
  MapPoint a, b;
  double kmh;
};

// Scales the x difference by the latitude factor at a, a fraction of 1024, so that both axes are
// in about metres.
double Metres(MapPoint a, MapPoint b) {
  const double f = LatitudeFactor(a.y) / 1024.0;
  const double dx = (b.x - a.x) * f, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// East goes first into atan2, which gives degrees clockwise from north: due west comes out as -90
// and is returned as 270.
double CourseOf(MapPoint a, MapPoint b) {
  const double f = LatitudeFactor(a.y) / 1024.0;
  double c = std::atan2((b.x - a.x) * f, double(b.y - a.y)) * 180.0 / kPi;
  return c < 0 ? c + 360 : c;
}

double StepKmh(const RouteStep& s) {
  if (!s.record) return kClassKmh[4];
  // A node describes the stretch towards the next higher index. Taking the lower index finds the
  // right node in both driving directions: from 5 to 2 it looks at 2.
  const EntryRef node = NodeAtOrBefore(s.map, s.record, std::min(s.fromIndex, s.atIndex));
  return kClassKmh[RoadClass(node) & 7];
}

// The route's line as legs; legs within 40 m before a turn of 30 degrees or
// more are driven at 20 km/h. Maneuver positions come back in `turns` with
// the index of the leg ending there.
void RouteLegs(std::vector<Leg>& legs, std::vector<std::pair<size_t, int32_t>>& maneuverEnds) {
  // Each pair in maneuverEnds is a leg index and a step index. Both lists are cleared because the
  // caller passes them again after a new route.
  legs.clear();
  maneuverEnds.clear();
  // k is the step whose end the line is heading for; it moves on when a leg ends exactly at that
  // step's position.
  int32_t k = 1;
  for (int32_t i = 0; i + 1 < route.lineCount; ++i) {
    while (k < route.stepCount - 1 && route.steps[k].record == nullptr) ++k;
    const RouteStep& s = route.steps[std::min(k, route.stepCount - 1)];
    legs.push_back(Leg{route.line[i], route.line[i + 1], StepKmh(s)});
    const MapPoint end = route.line[i + 1];
    while (k < route.stepCount && end.x == route.steps[k].position.x && end.y == route.steps[k].position.y) {
      // The last step is left out, so a recorded step always has a successor; the wrong-turn
      // search reads step + 1.
      if (route.steps[k].maneuver != ManeuverNone && k < route.stepCount - 1)
        maneuverEnds.push_back({legs.size() - 1, k});
      ++k;
    }
  }
  // Slow down before sharp turns.
  for (const auto& [leg, step] : maneuverEnds) {
    if (std::abs(route.steps[step].turns[0]) < 30) continue;
    double left = 40;
    // Walks back from the leg ending at the turn. Legs are slowed whole: with 25, 25 and 30 m
    // before the turn, the nearest two are slowed, as 40 - 25 - 25 is below zero. Testing j before
    // decrementing lets the unsigned index stop after leg 0.
    for (size_t j = leg + 1; j-- > 0 && left > 0;) {
      legs[j].kmh = std::min(legs[j].kmh, 20.0);
      left -= Metres(legs[j].a, legs[j].b);
    }
  }
}

// The record's points beyond the step's end in its driving direction, up to
// about `metres`; empty when the street does not go on.
std::vector<MapPoint> StraightOn(const RouteStep& s, double metres) {
  std::vector<MapPoint> out;
  if (!s.record) return out;
  int32_t n = 0;
  const MapPoint* pts = DecodeRecordPoints(s.map, s.record, &n);
  if (!pts) return out;
  const int32_t dir = s.atIndex > s.fromIndex ? 1 : -1;
  double sum = 0;
  // The step's end comes first, so the result joins on to the leg just driven. That point alone is
  // no way onward, and the list is then emptied.
  out.push_back(pts[s.atIndex]);
  for (int32_t i = s.atIndex + dir; i >= 0 && i < n && sum < metres; i += dir) {
    sum += Metres(out.back(), pts[i]);
    out.push_back(pts[i]);
  }
  if (out.size() < 2) out.clear();
  return out;
}

// Leaves its result in the global route. The caller must pass at least two points; those between
// the first and last become vias, in order.
bool RouteThrough(const std::vector<MapPoint>& points, std::string& error) {
  if (!SetEndpointFromPoint(true, points.front(), "Start") ||
      !SetEndpointFromPoint(false, points.back(), "Destination")) {
    error = textLocationUnusable;
    return false;
  }
  viaCount = 0;
  for (size_t i = 1; i + 1 < points.size(); ++i)
    if (!AppendVia(HitAtPoint(points[i]))) {
      error = textLocationUnusable;
      return false;
    }
  const int32_t code = ComputeRouteWith(RouteOptionsFromSettings());
  if (code != 0) {
    error = RouteFailureText(code, points.size() > 2).c_str();
    return false;
  }
  return true;
}

}  // namespace

// Accepts "lat,lon" in degrees with nothing between the latitude and the comma or after the
// longitude. p is written only on success; latitude 45 gives y = 5000000.
bool ParseLatLon(const char* text, MapPoint& p) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not reset it, so an old value would reject good
  // input.
  errno = 0;
  const double lat = std::strtod(text, &end);
  if (end == text || *end != ',') return false;
  const char* second = end + 1;
  const double lon = std::strtod(second, &end);
  if (end == second || *end != 0 || errno != 0) return false;
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  if (!(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180)) return false;
  p.y = int32_t(std::lround(lat * 11111111.0 / 100.0));
  p.x = int32_t(std::lround(lon * 8511605.0 / 100.0));
  return true;
}

bool SimulateDrive(const DriveOptions& o, DriveResult& r) {
  r = DriveResult{};
  if (o.points.size() < 2) {
    r.error = "a drive needs a start and a destination";
    return false;
  }
  if (!RouteThrough(o.points, r.error)) return false;
  // Taken before any wrong turn, so these two figures describe the first route even if a second
  // one is driven.
  r.maneuvers = route.maneuverCount;
  r.routeLength = route.totalLength;

  std::mt19937 random(o.seed);
  // The distribution needs a positive deviation; the 1.0 is a filler that goes unused, since emit
  // draws only when noise is above zero.
  std::normal_distribution<double> noise(0.0, o.noiseMetres > 0 ? o.noiseMetres : 1.0);
  Writer w(r.nmea, o.startSecond, random);
  const MapPoint first = route.line[0];
  for (int i = 0; i < o.lead; ++i) w.Second(false, Latitude(first.y), Longitude(first.x), 0, 0);

  int driveSecond = 0;
  MapPoint last = first;
  double lastCourse = 0;
  // Writes one second of driving. Noise goes only into the written position; last keeps the exact
  // one, so errors do not add up from second to second.
  auto emit = [&](MapPoint p, double kmh, double course) {
    double lat = Latitude(p.y), lon = Longitude(p.x);
    if (o.noiseMetres > 0) {
      lat += noise(random) / 111111.0;
      lon += noise(random) / (111111.0 * std::cos(lat * kPi / 180.0));
    }
    // The window counts driving seconds, without the lead: a dropout at 60 for 10 seconds covers
    // 60 to 69. The car keeps moving through it.
    const bool dropped = o.dropoutAt >= 0 && driveSecond >= o.dropoutAt && driveSecond < o.dropoutAt + o.dropoutSeconds;
    w.Second(!dropped, lat, lon, kmh, course);
    ++driveSecond;
    last = p;
    lastCourse = course;
  };
  // Drives along legs one second at a time; stops at every third maneuver.
  auto drive = [&](const std::vector<Leg>& legs, const std::vector<std::pair<size_t, int32_t>>& ends,
                   size_t stopAtLeg) {
    // Metres already driven into the current leg; the overshoot passes to the next one. At 36 km/h
    // a 25 m leg gets positions at 0, 10 and 20 m, and the next leg starts at 5 m. A leg shorter
    // than the overshoot gets none.
    double carried = 0;
    size_t nextEnd = 0;
    int maneuversPassed = 0;
    for (size_t i = 0; i < legs.size() && i <= stopAtLeg; ++i) {
      const Leg& leg = legs[i];
      const double length = Metres(leg.a, leg.b);
      const double course = CourseOf(leg.a, leg.b);
      const double step = leg.kmh / 3.6;
      while (carried < length) {
        const double f = length > 0 ? carried / length : 0;
        emit(MapPoint{int32_t(leg.a.x + (leg.b.x - leg.a.x) * f), int32_t(leg.a.y + (leg.b.y - leg.a.y) * f)},
             leg.kmh, course);
        carried += step;
        r.metres += step;
      }
      carried -= length;
      if (nextEnd < ends.size() && ends[nextEnd].first == i) {
        ++nextEnd;
        if (++maneuversPassed % 3 == 0) {
          ++r.stops;
          for (int s = 0; s < 4; ++s) emit(leg.b, 0, course);
        }
      }
    }
  };

  std::vector<Leg> legs;
  std::vector<std::pair<size_t, int32_t>> ends;
  RouteLegs(legs, ends);
  // An index past the last leg means no wrong turn: drive then runs to the end and the branch
  // after it is skipped.
  size_t wrongLeg = legs.size();
  std::vector<MapPoint> onward;
  if (o.wrongTurn > 0) {
    // The first maneuver from the N-th on where the street goes straight on
    // onto another record than the route's.
    for (size_t k = size_t(o.wrongTurn - 1); k < ends.size(); ++k) {
      const RouteStep& s = route.steps[ends[k].second];
      const RouteStep& next = route.steps[ends[k].second + 1];
      // Passes over maneuvers where the street does not continue, where the route stays on the
      // same record, or where the turn is under 30 degrees.
      if (!(s.flags & StepContinues) || next.record == s.record || std::abs(s.turns[0]) < 30) continue;
      onward = StraightOn(s, 260);
      if (onward.size() >= 2) {
        wrongLeg = ends[k].first;
        break;
      }
    }
  }
  drive(legs, ends, wrongLeg);
  if (wrongLeg < legs.size()) {
    r.wrongTurnMade = true;
    // On along the wrong street, then a new route from where the car is.
    // Until the car is as far from the route as a navigator needs to call
    // it off the route (about 140 units), or the street ends.
    std::vector<MapPoint> line(route.line, route.line + route.lineCount);
    // Measures against a copy of the route's line and keeps the smallest distance to any of its
    // segments.
    auto offRoute = [&](MapPoint p) {
      int32_t best = INT32_MAX;
      for (size_t i = 0; i + 1 < line.size(); ++i) {
        MapPoint q;
        best = std::min(best, NearestOnSegment(line[i], line[i + 1], p, &q));
      }
      return best > 150;
    };
    double carried = 0;
    bool away = false;
    for (size_t i = 0; i + 1 < onward.size() && !away; ++i) {
      const Leg leg{onward[i], onward[i + 1], 30};
      const double length = Metres(leg.a, leg.b), course = CourseOf(leg.a, leg.b);
      for (; carried < length && !away; carried += leg.kmh / 3.6) {
        const double f = length > 0 ? carried / length : 0;
        emit(MapPoint{int32_t(leg.a.x + (leg.b.x - leg.a.x) * f), int32_t(leg.a.y + (leg.b.y - leg.a.y) * f)},
             leg.kmh, course);
        r.metres += leg.kmh / 3.6;
        away = offRoute(last);
      }
      carried -= length;
      if (carried < 0) carried = 0;
    }
    // The new route from the position as the receiver gives it, heading and
    // speed included, as a navigator re-routes.
    static MapPoint fixAt;
    // Static so that the hook lambda below can read them without captures.
    static int32_t fixHeading;
    fixAt = last;
    fixHeading = int32_t(lastCourse);
    // The hook is borrowed for this one routing call and put back before the result is tested, so
    // a failure also leaves it restored.
    auto savedFix = routeHooks.currentFix;
    routeHooks.currentFix = [](RouteFix* f) {
      f->valid = true;
      f->x = fixAt.x;
      f->y = fixAt.y;
      f->speedKmh = 30;
      f->heading = fixHeading;
      return true;
    };
    const bool routed = SetEndpointFromGps(true, true) && ComputeRouteWith(RouteOptionsFromSettings()) == 0;
    routeHooks.currentFix = savedFix;
    if (!routed) {
      r.error = "no route after the wrong turn";
      return false;
    }
    ++r.reroutes;
    RouteLegs(legs, ends);
    drive(legs, ends, legs.size());
  }
  // Past the destination to a parking place beside it, then standing.
  for (int i = 0; i < 3; ++i) {
    const double rad = lastCourse * kPi / 180.0;
    const double f = LatitudeFactor(last.y) / 1024.0;
    // The reverse of Metres: the eastward part is divided by the factor to get x units. Each emit
    // moves last, so the three steps add up to about 24 m.
    emit(MapPoint{int32_t(last.x + 8 * std::sin(rad) / f), int32_t(last.y + 8 * std::cos(rad))}, 15, lastCourse);
    r.metres += 8;
  }
  // Into a car park beside the street: off the route, as a driver who has
  // arrived leaves it.
  {
    const double rad = (lastCourse + 90) * kPi / 180.0;
    const double f = LatitudeFactor(last.y) / 1024.0;
    // Turns right by 90 degrees; fmod keeps the written course below 360, so 300 becomes 30. emit
    // stores this course, and the parked seconds repeat it.
    emit(MapPoint{int32_t(last.x + 160 * std::sin(rad) / f), int32_t(last.y + 160 * std::cos(rad))}, 20,
         std::fmod(lastCourse + 90, 360));
    r.metres += 160;
  }
  for (int i = 0; i < o.park; ++i) emit(last, 0, lastCourse);
  for (int i = 0; i < 3; ++i) w.Second(false, Latitude(last.y), Longitude(last.x), 0, 0);
  // Counts every second written, including the lead and the closing seconds without a fix.
  r.seconds = int(w.second - o.startSecond);
  return true;
}
