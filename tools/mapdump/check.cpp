// mapdump check: opens each map and walks all of it.
#include <cstdio>
#include <string>
#include <vector>

#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "tools/mapdump/mapdump.h"
#ifdef QM_MAPDUMP_LANDMARKS
#include "landmarks/pinset.h"
#endif

namespace {

// Opens the maps given, walks each one that opened, and prints one verdict line per map. RunCheck
// makes a new CheckState for each map and passes it through DumpGuard to WalkAll, which counts as
// it goes and hands the same state on to VisitJoin. A fault ends up either in problem, or in the
// reason that DumpOpen or DumpGuard fills in; a map is valid only when neither holds a text.
struct CheckState {
  MapFile* map;
  std::string problem;  // a fault found that is not an internal error
  long records = 0, nodes = 0, links = 0, joins = 0;
};

bool VisitJoin(uint64_t, EntryRef node, void* context) {
  CheckState* s = static_cast<CheckState*>(context);
  if (!(SegmentFlags(node) & StretchCrossMap)) s->problem = "join index names a node without its crossMap mark";
  return s->problem.empty();
}

// Reads every record, entry, node, link and name of the map.
void WalkAll(void* context) {
  CheckState* s = static_cast<CheckState*>(context);
  MapFile* m = s->map;
  // A node has two route states, so 10 states make node 4 the highest. The sum is done in signed
  // 64 bits so that 0 states gives -1, and then even node 0 is refused.
  const int64_t highest = int64_t(m->routeStates) / 2 - 1;
  MapWalk walk;
  StartMapWalk(walk, m);
  while (const uint8_t* r = NextMapRecord(walk)) {
    s->records++;
    RecordName(r);
    int32_t n = 0;
    DecodeRecordPoints(m, r, &n);
    if (n == 0) continue;
    for (EntryRef e = FirstEntry(m, r); e; e = NextEntry(e)) {
      EntryInfo info = EntryInfoOf(e);
      if (info.address) {
        // The break leaves only the innermost loop: the first negative number ends one role and
        // family, and the other combinations are still read.
        for (int32_t role = 0; role < 2; role++)
          for (int32_t family = 0; family < 2; family++)
            for (int32_t k = 0; k < 15; k++)
              if (AddressNumber(e, role, family, k) < 0) break;
      }
      if (!info.isNode) continue;
      int64_t number = NodeNumber(e);
      if (number > highest) {
        s->problem = "node number " + std::to_string(number) + " above the highest node " + std::to_string(highest);
        return;
      }
      EntryRef targets[kMaxLinks];
      uint8_t permissions[kMaxLinks];
      int32_t count = DecodeLinks(e, targets, permissions);
      s->nodes++;
      // A link whose target lies in another map counts as a join, not as a link.
      for (int32_t t = 0; t < count; t++) (targets[t].map == m ? s->links : s->joins)++;
    }
  }
  // The condition does the work: names are read until the first index that gives null.
  for (int32_t i = 0; PlaceCategoryName(m, i); i++) {
  }
  uint32_t codes = 0;
  PostalTable(m, &codes);
  WalkJoinIndex(m, VisitJoin, s);
}

}  // namespace

int RunCheck(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: mapdump check FILE...\n");
    return 2;
  }
  // All maps are opened first, so that joins between them are checked too.
  std::vector<MapFile*> maps(argc, nullptr);
  std::vector<std::string> reasons(argc);
  for (int i = 0; i < argc; i++) maps[i] = DumpOpen(argv[i], reasons[i]);
  int status = 0;
  for (int i = 0; i < argc; i++) {
    if (maps[i]) {
      CheckState s;
      s.map = maps[i];
#ifdef QM_MAPDUMP_LANDMARKS
      // A Pinset must also keep the page layout the navigator edits.
      MapString layout;
      if ((maps[i]->flags & MapKindPinset) && !CheckPinsetLayout(maps[i], &layout)) s.problem = layout.text;
#endif
      // A layout problem skips the walk. problem is tested again afterwards because WalkAll can
      // return normally after noting a fault, and DumpGuard then reports true.
      if (s.problem.empty() && DumpGuard(WalkAll, &s, reasons[i]) && s.problem.empty()) {
        std::printf("%s: valid (%ld records, %ld nodes, %ld links, %ld cross-map joins)\n", argv[i], s.records,
                    s.nodes, s.links, s.joins);
        continue;
      }
      if (!s.problem.empty() && reasons[i].empty()) reasons[i] = s.problem;
    }
    std::printf("%s: invalid: %s\n", argv[i], reasons[i].c_str());
    status = 1;
  }
  return status;
}
