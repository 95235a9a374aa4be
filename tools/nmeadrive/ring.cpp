// nmeadrive: writes the NMEA log of a drive around the Friedrich-Engels-Ring,
// the one-way ring road round the old town of Neubrandenburg, as a receiver
// in the car would record it: one "$GPRMC", "$GPGGA" and "$GPGSA" a second,
// a "$GPGSV" cycle every five seconds. The log begins with a few seconds
// without a fix and ends with the fix lost, so that a navigator driven by it
// meets the first fix, the drive and the loss.
//
//   nmeadrive [--laps N] [--kmh K] [--lead S] [--park P] [--out FILE]
//
// N may be a fraction (1.5 ends half way round the second lap); S is the
// number of seconds without a fix before the drive (4 by default), P the
// seconds the car stands at the end with the fix still there (10).
//
// The points follow the ring's OpenStreetMap ways (anticlockwise from the
// north-east corner, the way the one-way traffic runs); the car keeps K km/h (40 by
// default) and slows down to half of it in the sharper bends.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct LatLon {
  double lat, lon;
};

// The ring's nodes in driving order; the last one is the first again.
const LatLon kRing[] = {
    {53.5581854, 13.2666088},
    {53.5587887, 13.2665229},
    {53.5589964, 13.2664527},
    {53.5591028, 13.2663953},
    {53.5592860, 13.2662424},
    {53.5594382, 13.2660630},
    {53.5598052, 13.2655698},
    {53.5599465, 13.2653961},
    {53.5601201, 13.2651410},
    {53.5602374, 13.2649219},
    {53.5603983, 13.2645486},
    {53.5604262, 13.2644830},
    {53.5607006, 13.2637232},
    {53.5608234, 13.2629646},
    {53.5608677, 13.2624107},
    {53.5608806, 13.2621827},
    {53.5608873, 13.2619559},
    {53.5608995, 13.2617527},
    {53.5609062, 13.2614711},
    {53.5609090, 13.2614094},
    {53.5609051, 13.2611853},
    {53.5609011, 13.2608875},
    {53.5608960, 13.2606865},
    {53.5608718, 13.2599907},
    {53.5608628, 13.2598433},
    {53.5608547, 13.2597524},
    {53.5608447, 13.2596497},
    {53.5608362, 13.2595523},
    {53.5608206, 13.2594534},
    {53.5606459, 13.2587074},
    {53.5602974, 13.2576094},
    {53.5597687, 13.2563609},
    {53.5595019, 13.2557752},
    {53.5594203, 13.2556214},
    {53.5591864, 13.2553303},
    {53.5589607, 13.2551243},
    {53.5584030, 13.2546740},
    {53.5580108, 13.2543646},
    {53.5579757, 13.2543436},
    {53.5577038, 13.2541812},
    {53.5575083, 13.2541133},
    {53.5573526, 13.2540553},
    {53.5571306, 13.2540035},
    {53.5570236, 13.2540035},
    {53.5569522, 13.2540035},
    {53.5568454, 13.2540175},
    {53.5565596, 13.2540550},
    {53.5559982, 13.2541211},
    {53.5559200, 13.2541287},
    {53.5558606, 13.2541344},
    {53.5555788, 13.2541616},
    {53.5552017, 13.2542084},
    {53.5550944, 13.2542217},
    {53.5549772, 13.2542646},
    {53.5549319, 13.2542932},
    {53.5548956, 13.2543161},
    {53.5547754, 13.2544316},
    {53.5546389, 13.2545612},
    {53.5545644, 13.2546668},
    {53.5545195, 13.2547434},
    {53.5544503, 13.2548696},
    {53.5543231, 13.2552283},
    {53.5542799, 13.2553906},
    {53.5540983, 13.2565037},
    {53.5539256, 13.2575545},
    {53.5534308, 13.2602558},
    {53.5534085, 13.2603873},
    {53.5533206, 13.2609701},
    {53.5532895, 13.2617087},
    {53.5532775, 13.2620596},
    {53.5532912, 13.2630294},
    {53.5533212, 13.2633371},
    {53.5533927, 13.2639722},
    {53.5534509, 13.2643842},
    {53.5535466, 13.2649268},
    {53.5536663, 13.2653534},
    {53.5537881, 13.2656655},
    {53.5539032, 13.2659114},
    {53.5539992, 13.2660484},
    {53.5541613, 13.2662457},
    {53.5543387, 13.2663971},
    {53.5547547, 13.2665858},
    {53.5549672, 13.2666608},
    {53.5551641, 13.2667195},
    {53.5554424, 13.2667793},
    {53.5559989, 13.2668191},
    {53.5562094, 13.2668135},
    {53.5571063, 13.2667866},
    {53.5581854, 13.2666088},
};
const int kRingCount = int(sizeof kRing / sizeof kRing[0]);

const double kPi = 3.14159265358979323846;
const double kEarthRadius = 6371000.0;

// Metres east and north of a from b on a local flat map.
void Offset(const LatLon& a, const LatLon& b, double& east, double& north) {
  double k = kPi / 180.0;
  east = (b.lon - a.lon) * k * std::cos(a.lat * k) * kEarthRadius;
  north = (b.lat - a.lat) * k * kEarthRadius;
}

double CourseOf(const LatLon& a, const LatLon& b) {
  double e, n;
  Offset(a, b, e, n);
  double c = std::atan2(e, n) * 180.0 / kPi;
  return c < 0 ? c + 360.0 : c;
}

std::string WithChecksum(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail;
}

std::string Coordinate(double value, bool longitude) {
  char hemisphere = longitude ? (value < 0 ? 'W' : 'E') : (value < 0 ? 'S' : 'N');
  value = std::fabs(value);
  int degrees = int(value);
  double minutes = (value - degrees) * 60.0;
  if (minutes >= 59.99995) {
    degrees++;
    minutes = 0;
  }
  char text[32];
  std::snprintf(text, sizeof text, longitude ? "%03d%07.4f,%c" : "%02d%07.4f,%c", degrees, minutes,
                hemisphere);
  return text;
}

std::string TimeText(long second) {
  char text[16];
  std::snprintf(text, sizeof text, "%02ld%02ld%02ld.00", (second / 3600) % 24, (second / 60) % 60,
                second % 60);
  return text;
}

const char kDate[] = "150626";  // 15 June 2026
const char kSatellites[] = "04,05,09,12,17,20,25,28";

void WriteSecond(std::FILE* out, long second, bool fix, const LatLon& p, double kmh, double course) {
  std::string t = TimeText(second);
  std::string position = Coordinate(p.lat, false) + "," + Coordinate(p.lon, true);
  char tail[96];
  std::snprintf(tail, sizeof tail, ",%.1f,%.1f,%s,,,%c", fix ? kmh / 1.852 : 0.0, fix ? course : 0.0,
                kDate, fix ? 'A' : 'N');
  std::fprintf(out, "%s\r\n",
               WithChecksum("GPRMC," + t + (fix ? ",A," : ",V,") + position + tail).c_str());
  std::snprintf(tail, sizeof tail, ",%d,%s,%s,22.0,M,41.3,M,,", fix ? 1 : 0, fix ? "08" : "00",
                fix ? "1.1" : "99.9");
  std::fprintf(out, "%s\r\n", WithChecksum("GPGGA," + t + "," + position + tail).c_str());
  std::fprintf(out, "%s\r\n",
               WithChecksum(std::string("GPGSA,A,") + (fix ? "3," : "1,") +
                            (fix ? "04,05,09,12,17,20,25,28,,,,," : ",,,,,,,,,,,,") +
                            (fix ? "1.9,1.1,1.5" : "99.9,99.9,99.9")).c_str());
  if (second % 5 == 0) {
    // Eight satellites in two sentences of four.
    static const int elevation[8] = {62, 17, 41, 8, 75, 33, 24, 50};
    static const int azimuth[8] = {288, 45, 121, 330, 190, 260, 82, 150};
    for (int s = 0; s < 2; s++) {
      std::string body = "GPGSV,2," + std::to_string(s + 1) + ",08";
      for (int i = s * 4; i < s * 4 + 4; i++) {
        char sat[32];
        std::snprintf(sat, sizeof sat, ",%.2s,%02d,%03d,%02d", kSatellites + i * 3, elevation[i],
                      azimuth[i], fix ? 30 + (i * 7) % 18 : 0);
        body += sat;
      }
      std::fprintf(out, "%s\r\n", WithChecksum(body).c_str());
    }
  }
}

// The turn at node i (degrees, 0..180) between the legs before and after it.
double TurnAt(int i) {
  if (i <= 0 || i >= kRingCount - 1) return 0;
  double d = CourseOf(kRing[i], kRing[i + 1]) - CourseOf(kRing[i - 1], kRing[i]);
  while (d > 180) d -= 360;
  while (d < -180) d += 360;
  return std::fabs(d);
}

int Usage() {
  std::fprintf(stderr, "usage: nmeadrive [--laps N] [--kmh K] [--lead S] [--park P] [--out FILE]\n");
  return 2;
}

}  // namespace

int RingMain(int argc, char** argv) {
  double laps = 1;
  int lead = 4;
  int park = 10;
  double kmh = 40;
  const char* path = nullptr;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--laps") == 0 && i + 1 < argc) {
      laps = std::atof(argv[++i]);
      if (!(laps > 0 && laps <= 100)) return Usage();
    } else if (std::strcmp(argv[i], "--lead") == 0 && i + 1 < argc) {
      lead = std::atoi(argv[++i]);
      if (lead < 0 || lead > 3600) return Usage();
    } else if (std::strcmp(argv[i], "--kmh") == 0 && i + 1 < argc) {
      kmh = std::atof(argv[++i]);
      if (!(kmh >= 5 && kmh <= 200)) return Usage();
    } else if (std::strcmp(argv[i], "--park") == 0 && i + 1 < argc) {
      park = std::atoi(argv[++i]);
      if (park < 0 || park > 3600) return Usage();
    } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else {
      return Usage();
    }
  }
  std::FILE* out = path ? std::fopen(path, "wb") : stdout;
  if (!out) {
    std::fprintf(stderr, "nmeadrive: cannot write %s\n", path);
    return 1;
  }
  long second = 10 * 3600;  // 10:00:00
  // Waiting for the first fix at the start point.
  for (int i = 0; i < lead; i++) WriteSecond(out, second++, false, kRing[0], 0, 0);
  // The drive: one position a second along the legs of the ring, until the
  // laps asked for are driven.
  double ringLength = 0;
  for (int i = 0; i + 1 < kRingCount; i++) {
    double e, n;
    Offset(kRing[i], kRing[i + 1], e, n);
    ringLength += std::sqrt(e * e + n * n);
  }
  const double total = ringLength * laps;
  double driven = 0;   // metres from the start
  double carried = 0;  // metres already driven into the current leg
  LatLon last = kRing[0];
  double lastCourse = 0;
  for (int i = 0; driven < total; i = (i + 1) % (kRingCount - 1)) {
    const LatLon& a = kRing[i];
    const LatLon& b = kRing[i + 1];
    double e, n;
    Offset(a, b, e, n);
    double length = std::sqrt(e * e + n * n);
    double course = CourseOf(a, b);
    // Slow through a sharp bend at the leg's end.
    double legKmh = TurnAt(i + 1) > 35 ? kmh / 2 : kmh;
    double step = legKmh / 3.6;
    while (carried < length && driven < total) {
      double f = length > 0 ? carried / length : 0;
      last = LatLon{a.lat + (b.lat - a.lat) * f, a.lon + (b.lon - a.lon) * f};
      lastCourse = course;
      WriteSecond(out, second++, true, last, legKmh, course);
      carried += step;
      driven += step;
    }
    carried -= length;
    if (carried < 0) carried = 0;
  }
  // Parked; then the receiver loses the sky.
  for (int i = 0; i < park; i++) WriteSecond(out, second++, true, last, 0, lastCourse);
  for (int i = 0; i < 4; i++) WriteSecond(out, second++, false, last, 0, 0);
  if (path) std::fclose(out);
  return 0;
}
