// mapdump: inspects and validates Quillmere map files.
#include <cstdio>
#include <cstring>

#include "tools/mapdump/mapdump.h"

namespace {

// Hands the command line to the sub-command named by its first argument. main looks the name up in
// the commands table and returns that command's status; Usage prints its help from the same table,
// so one new row serves both. Rows inside an #ifdef exist only in builds that define the macro,
// and elsewhere their names end in Usage.
struct DumpCommand {
  const char* name;
  DumpCommandFn run;
  const char* usage;
};

// One line per sub-command.
const DumpCommand commands[] = {
    {"check", RunCheck, "check FILE...           validate map files (exit 0 valid, 1 not)"},
    {"info", RunInfo, "info FILE               header, blocks and record counts"},
    {"record", RunRecord, "record FILE BLOCK INDEX one record: points, nodes, links, addresses, names"},
#ifdef QM_MAPDUMP_LANDMARKS
    {"landmarks", RunLandmarks, "landmarks import FILE.gpx|FILE.csv --into DIR [--map FILE...] | export PINSET.mlp --out FILE.gpx"},
#endif
#ifdef QM_MAPDUMP_RENDER
    {"render", RunRender, "render --map FILE... --centre LAT,LON --zoom Z --size WxH --out FILE.png"},
#endif
#ifdef QM_MAPDUMP_FIND
    {"find", RunFind, "find --map FILE... TEXT | --street NAME [--number N] [--area NAME] | --intersection NAME --and NAME | --place NAME | --category NAME --near LAT,LON [--radius KM]"},
#endif
#ifdef QM_MAPDUMP_ROUTE
    {"route", RunRoute, "route --map FILE... --from LAT,LON --to LAT,LON [--via LAT,LON]... [options]"},
#endif
};

int Usage() {
  std::fprintf(stderr, "usage: mapdump COMMAND ARGS\n");
  for (const DumpCommand& c : commands) std::fprintf(stderr, "  mapdump %s\n", c.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  // Names must match exactly. The program and command names are dropped, so "mapdump info a.mlp"
  // reaches RunInfo with argc 1.
  for (const DumpCommand& c : commands)
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
  return Usage();
}
