// Route search: a uniform-cost search over route states (a node and the
// direction it was reached in) with the open set held in a fixed pool of
// search nodes. When the pool runs out, the open node with the worst estimate
// is dropped for good. All working memory comes from the work arena, released
// after every leg.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"
#include "routing/route.h"
#include "routing/search_internal.h"

// Finds the cheapest path for one leg and returns it as an array of hops. FindLeg puts the options
// into the single global Search; RunLeg then resets that state, fills the pool, marks blocked
// states and enters the destinations before the starts. PopCheapest, Expand, Relax and InsertNode
// take turns until the cheapest open node costs no less than the best arrival. Results live in
// packed three-byte state entries rather than in the nodes, so nodes can be recycled, and the path
// is read back from those entries. As the state is shared, one leg must end before another begins.
static const uint8_t routeSpeed[8] = {143, 129, 106, 85, 65, 45, 24, 10};
static const uint8_t poolBase[5] = {20, 32, 46, 64, 80};

// Set by RunLeg after a pooled search has failed, and nothing in the search puts it back to 0, so
// later legs start with the larger pool too. A nonzero value also means that the one retry has
// been used.
int32_t poolExtra = 0;

// Clamps the effort to the five table rows. With no extra, effort 0 gives 16 * 20 = 320 nodes and
// effort 4 gives 16 * 80 = 1280.
int32_t PoolSize(int32_t effort) {
  if (effort < 0) effort = 0;
  if (effort > 4) effort = 4;
  return poolExtra + 16 * poolBase[effort];
}

// The mask keeps the index inside the table of eight. No speed is zero, so callers may divide by
// the result.
uint8_t RouteSpeed(int32_t roadClass) { return routeSpeed[roadClass & 7]; }

// ---------------------------------------------------------------------------
// Search nodes and the open set.

namespace {

// A node in the pooled open set hangs in two doubly linked lists at once, one by cost and one by
// estimate. On the free list nextByCost serves as the link. The node was reached at `at`, coming
// from `from`, and the lowest bit of state is 1 when that move went toward earlier entries.
struct SearchNode {
  SearchNode* nextByCost;
  SearchNode* prevByCost;
  SearchNode* nextByEstimate;
  SearchNode* prevByEstimate;
  MapPoint position;
  EntryRef from, at;
  int32_t state;
  uint32_t cost;
  uint32_t estimate;
  bool inBuffer;
};

// An arrival that ends the leg. The overshoot is how far the node lies beyond the destination
// point, in units of 16, and is 0 when the destination is itself a node.
struct DestinationState {
  EntryRef node;
  int32_t direction;
  int32_t overshoot;
};

// One open map's state table directory.
struct StateDirectory {
  MapFile* map;
  uint8_t** chunks;  // (routeStates >> 7) + 1 pointers
  // Chunks hold 128 states and are allocated on first use, so a large map of which little is
  // searched costs little memory.
  uint32_t count;
};

// The slot count is a power of two, for masking, and twice the map limit, so probing meets an
// empty slot. The cost limit is the largest 19-bit number, which is what a packed entry can hold;
// it also stands for a state not yet reached.
enum { kMaxSearchMaps = 4096, kMapSlots = 8192, kBufferMerge = 49, kCostLimit = 524287 };

// The cost lists ascend and the estimate lists descend, so the heads are the cheapest and the
// worst nodes. New nodes go to the small buffer lists, and MergeBuffer moves them to the main
// ones. The finger is the node inserted last and must point into the buffer or be null.
struct Search {
  RouteOptions options;
  SearchNode* freeList;
  SearchNode* mainCost;
  SearchNode* mainEstimate;
  SearchNode* bufferCost;
  SearchNode* bufferEstimate;
  SearchNode* finger;
  int32_t bufferCount;
  DestinationState destinations[4];
  int32_t destinationCount;
  uint32_t best;
  MapPoint target;
  StateDirectory maps[kMaxSearchMaps];
  int32_t mapCount;
  int16_t slots[kMapSlots];  // open addressing by map: index + 1, 0 empty
  StateDirectory* lastMap;
  // Exact mode: a binary heap of open nodes by cost.
  std::vector<SearchNode*>* heap;
  uint64_t expanded;
};

// Static storage starts out zeroed, and the first leg relies on that: ResetSearch clears the slots
// only when mapCount is nonzero.
Search search;

// --- state tables

StateDirectory& DirectoryOf(MapFile* map) {
  // Successive lookups tend to stay in one map, so the last directory is tried before the hash.
  if (search.lastMap && search.lastMap->map == map) return *search.lastMap;
  uint32_t slot = uint32_t((reinterpret_cast<uintptr_t>(map) >> 4) * 2654435761u) & (kMapSlots - 1);
  while (search.slots[slot]) {
    StateDirectory& d = search.maps[search.slots[slot] - 1];
    if (d.map == map) return *(search.lastMap = &d);
    slot = (slot + 1) & (kMapSlots - 1);
  }
  if (search.mapCount == kMaxSearchMaps) Fatal(kRouteStateBeyond);
  search.slots[slot] = int16_t(search.mapCount + 1);
  StateDirectory& d = search.maps[search.mapCount++];
  d.map = map;
  // Rounds up without a special case: 300 states give 2 + 1 = 3 chunks, covering states 0 to 383.
  // An exact multiple of 128 gets one spare pointer.
  d.count = (map->routeStates >> 7) + 1;
  d.chunks = static_cast<uint8_t**>(ArenaAllocate(workArena, d.count * sizeof(uint8_t*)));
  std::memset(d.chunks, 0, d.count * sizeof(uint8_t*));
  search.lastMap = &d;
  return d;
}

// Returns the three bytes of a state and makes its chunk if need be. State 300 is in chunk 2 at
// byte 3 * 44 = 132. The pointer stays good until the arena is released.
uint8_t* StateEntry(MapFile* map, int32_t state) {
  if (!map || state < 0 || uint32_t(state) >= map->routeStates) Fatal(kRouteStateBeyond);
  StateDirectory& d = DirectoryOf(map);
  uint32_t k = uint32_t(state) >> 7;
  if (!d.chunks[k]) {
    d.chunks[k] = static_cast<uint8_t*>(ArenaAllocate(workArena, 384));
    // A first byte of 0xFF marks a state as unreached; EntryCost then reports the cost limit, so a
    // first path with a lower cost wins.
    std::memset(d.chunks[k], 0xFF, 384);
  }
  return d.chunks[k] + 3 * (uint32_t(state) & 127);
}

uint32_t EntryCost(const uint8_t* e) {
  if (e[0] == 0xFF) return kCostLimit;
  return (uint32_t(e[0] & 7) << 16) | (uint32_t(e[1]) << 8) | e[2];
}
int32_t EntryBack(const uint8_t* e) { return e[0] >> 3; }
// Packs five bits of back code above nineteen bits of cost. Cost 70000 with back code 5 becomes
// 41, 17, 112: 5 * 8 + 1, then 17 * 256 + 112 for the remaining 4464.
void WriteEntry(uint8_t* e, uint32_t cost, int32_t back) {
  e[0] = uint8_t((back << 3) | ((cost >> 16) & 7));
  e[1] = uint8_t(cost >> 8);
  e[2] = uint8_t(cost);
}

// --- the pool

void Unlink(SearchNode* n) {
  SearchNode*& costHead = n->inBuffer ? search.bufferCost : search.mainCost;
  SearchNode*& estimateHead = n->inBuffer ? search.bufferEstimate : search.mainEstimate;
  if (n->prevByCost) n->prevByCost->nextByCost = n->nextByCost;
  else costHead = n->nextByCost;
  if (n->nextByCost) n->nextByCost->prevByCost = n->prevByCost;
  if (n->prevByEstimate) n->prevByEstimate->nextByEstimate = n->nextByEstimate;
  else estimateHead = n->nextByEstimate;
  if (n->nextByEstimate) n->nextByEstimate->prevByEstimate = n->prevByEstimate;
  if (n->inBuffer) {
    search.bufferCount--;
    if (search.finger == n) search.finger = nullptr;
  }
  n->nextByCost = n->prevByCost = n->nextByEstimate = n->prevByEstimate = nullptr;
}

// Overwrites nextByCost, so the node must already be out of the open lists.
void Release(SearchNode* n) {
  n->nextByCost = search.freeList;
  search.freeList = n;
}

// Returns a zeroed node from the free list, or from the arena in exact mode, or by evicting an
// open one. The heads of the two estimate lists are the worst of their sets, so comparing them
// finds the victim. Its state entry keeps its cost, so the state can come back only by a cheaper
// path. The node being expanded is already unlinked and cannot be chosen.
SearchNode* TakeNode() {
  if (SearchNode* n = search.freeList) {
    search.freeList = n->nextByCost;
    std::memset(n, 0, sizeof(*n));
    return n;
  }
  if (search.options.exact) {
    SearchNode* n = static_cast<SearchNode*>(ArenaAllocate(workArena, sizeof(SearchNode)));
    std::memset(n, 0, sizeof(*n));
    return n;
  }
  SearchNode* m = search.mainEstimate;
  SearchNode* b = search.bufferEstimate;
  SearchNode* victim = (b && (!m || b->estimate >= m->estimate)) ? b : m;
  if (!victim) Fatal(kRouteOutOfMemory);  // a pool of no nodes
  Unlink(victim);
  std::memset(victim, 0, sizeof(*victim));
  return victim;
}

// Merges each sorted buffer list into its main list in one pass. With main costs 10, 30 and buffer
// costs 20, 40, the 20 goes before the 30 and the scan for 40 resumes there.
void MergeBuffer() {
  // Costs: the buffer is ascending, so the insertion places move forward.
  SearchNode* prev = nullptr;
  SearchNode* cur = search.mainCost;
  for (SearchNode* b = search.bufferCost; b;) {
    SearchNode* next = b->nextByCost;
    while (cur && cur->cost < b->cost) { prev = cur; cur = cur->nextByCost; }
    b->prevByCost = prev;
    b->nextByCost = cur;
    if (prev) prev->nextByCost = b; else search.mainCost = b;
    if (cur) cur->prevByCost = b;
    prev = b;
    b = next;
  }
  prev = nullptr;
  cur = search.mainEstimate;
  for (SearchNode* b = search.bufferEstimate; b;) {
    SearchNode* next = b->nextByEstimate;
    while (cur && cur->estimate > b->estimate) { prev = cur; cur = cur->nextByEstimate; }
    b->prevByEstimate = prev;
    b->nextByEstimate = cur;
    if (prev) prev->nextByEstimate = b; else search.mainEstimate = b;
    if (cur) cur->prevByEstimate = b;
    prev = b;
    // Cleared in the second pass because the first still leaves the estimate links in the buffer.
    // Unlink would pick the wrong heads if the flag stayed set.
    b->inBuffer = false;
    b = next;
  }
  search.bufferCost = search.bufferEstimate = search.finger = nullptr;
  search.bufferCount = 0;
}

// The standard heap functions keep the largest element in front, so the comparison is reversed to
// bring out the cheapest.
bool HeapBefore(const SearchNode* a, const SearchNode* b) { return a->cost > b->cost; }

void InsertNode(SearchNode* n) {
  // Arrivals at a destination are not queued. They lower the bound that stops the search, and the
  // node goes back at once; extraction later reads the state entry, which the caller must have
  // written before this call.
  for (int32_t i = 0; i < search.destinationCount; i++) {
    const DestinationState& d = search.destinations[i];
    if (n->at == d.node && (n->state & 1) == d.direction) {
      search.best = std::min(search.best, n->cost);
      Release(n);
      return;
    }
  }
  // Approximates the straight distance to the target as a + b - ab / (a + b). For 300 and 400 that
  // is 700 - 171 = 529, where the true value is 500. The estimate decides evictions in the pool,
  // not the order of expansion.
  uint32_t a = uint32_t(std::abs(n->position.x - search.target.x)) >> 4;
  uint32_t b = uint32_t(std::abs(n->position.y - search.target.y)) >> 4;
  int32_t s = 0;
  // Brings both parts below 65536 by dividing by four as often as needed; s remembers the shift so
  // that the sum can be scaled back.
  while (a >= 65536 || b >= 65536) { a >>= 2; b >>= 2; s += 2; }
  uint32_t h = a + b;
  if (h > 0) h -= uint32_t((uint64_t(a) * b) / h);
  n->estimate = n->cost + (h << s);

  if (search.options.exact) {
    search.heap->push_back(n);
    std::push_heap(search.heap->begin(), search.heap->end(), HeapBefore);
    return;
  }
  // Each list is searched from the finger if that node may stand before the new one, otherwise
  // from the head. If the head may not stand before it either, the new node becomes the head.
  n->inBuffer = true;
  // Cost list, ascending.
  SearchNode* c = (search.finger && search.finger->cost <= n->cost) ? search.finger : nullptr;
  if (!c && search.bufferCost && search.bufferCost->cost < n->cost) c = search.bufferCost;
  if (c) {
    while (c->nextByCost && c->nextByCost->cost < n->cost) c = c->nextByCost;
    n->prevByCost = c;
    n->nextByCost = c->nextByCost;
    if (c->nextByCost) c->nextByCost->prevByCost = n;
    c->nextByCost = n;
  } else {
    n->prevByCost = nullptr;
    n->nextByCost = search.bufferCost;
    if (search.bufferCost) search.bufferCost->prevByCost = n;
    search.bufferCost = n;
  }
  // Estimate list, descending.
  c = (search.finger && search.finger->estimate >= n->estimate) ? search.finger : nullptr;
  if (!c && search.bufferEstimate && search.bufferEstimate->estimate > n->estimate) c = search.bufferEstimate;
  if (c) {
    while (c->nextByEstimate && c->nextByEstimate->estimate > n->estimate) c = c->nextByEstimate;
    n->prevByEstimate = c;
    n->nextByEstimate = c->nextByEstimate;
    if (c->nextByEstimate) c->nextByEstimate->prevByEstimate = n;
    c->nextByEstimate = n;
  } else {
    n->prevByEstimate = nullptr;
    n->nextByEstimate = search.bufferEstimate;
    if (search.bufferEstimate) search.bufferEstimate->prevByEstimate = n;
    search.bufferEstimate = n;
  }
  search.finger = n;
  // The merge comes at 49 nodes, which bounds the length of the linear scans above.
  if (++search.bufferCount >= kBufferMerge) MergeBuffer();
}

// Takes the cheapest open node out of the open set and gives it to the caller, who must release
// it. Null means that the set is empty. On equal cost the buffer goes before the main list.
SearchNode* PopCheapest() {
  if (search.options.exact) {
    while (!search.heap->empty()) {
      std::pop_heap(search.heap->begin(), search.heap->end(), HeapBefore);
      SearchNode* n = search.heap->back();
      search.heap->pop_back();
      // A node whose state has since been reached more cheaply is stale.
      if (EntryCost(StateEntry(n->at.map, n->state)) < n->cost) {
        Release(n);
        continue;
      }
      return n;
    }
    return nullptr;
  }
  SearchNode* m = search.mainCost;
  SearchNode* b = search.bufferCost;
  SearchNode* n = (b && (!m || b->cost <= m->cost)) ? b : m;
  if (n) Unlink(n);
  return n;
}

// --- moves

bool IsRecordEnd(EntryRef e) {
  // True for the first or last entry of a record; a short entry does not count as an end.
  EntryInfo i = EntryInfoOf(e);
  return i.isLong && ((i.flags & EntryLast) || i.back == 0);
}

// The next (previous) node of a record and the offset to it, in one walk.
EntryRef NextNodeWith(EntryRef e, MapPoint& offset) {
  // Entries hold the offset from their predecessor, so the sum over the entries passed is the
  // offset between the nodes. When there is no next node the sum is partial and must not be used.
  offset = MapPoint{0, 0};
  EntryRef c = e;
  EntryInfo ci = EntryInfoOf(c);
  for (;;) {
    if (ci.isLong && (ci.flags & EntryLast)) return NoEntry();
    const uint8_t* n = c.at + ci.length;
    if (n >= c.map->dataEnd) Fatal(kFatalBadEntry);
    c = EntryRef{c.map, n};
    ci = EntryInfoOf(c);
    offset.x += ci.dx;
    offset.y += ci.dy;
    if (ci.isNode) return c;
  }
}

EntryRef PrevNodeWith(EntryRef e, MapPoint& offset) {
  offset = MapPoint{0, 0};
  for (EntryRef c = e;;) {
    const EntryInfo ci = EntryInfoOf(c);
    const EntryRef p = PrevEntry(c);
    if (!p) return NoEntry();
    // The offset belongs to the entry being left, so it is subtracted before stepping back.
    offset.x -= ci.dx;
    offset.y -= ci.dy;
    if (IsNode(p)) return p;
    c = p;
  }
}

// Relaxes from S over from -> to; n is the link count of S.at (0 for the move
// along the record); o is the offset from `from` to `to`.
void Relax(const SearchNode* s, EntryRef from, EntryRef to, int32_t n, MapPoint o) {
  // Entries of a record lie in memory in order, so comparing addresses gives the direction of
  // travel. Along the record, neighbouring nodes are two states apart and the direction bit stays
  // as it is.
  const bool toEarlier = to.at < from.at;
  int32_t state;
  if (n == 0) state = s->state + (toEarlier ? -2 : 2);
  else state = RouteState(to, toEarlier ? 1 : 0);

  uint8_t* entry = StateEntry(to.map, state);
  const uint32_t stored = EntryCost(entry);
  // A move cannot lower the cost, so a state already this cheap is settled before the stretch is
  // decoded.
  if (stored <= s->cost) return;

  // A stretch keeps its attributes at its earlier node, whichever way it is driven.
  const EntryRef p = toEarlier ? to : from;
  const NetworkNode node = NodeOf(p);
  const uint32_t len = uint32_t(DecodeSegmentLength(node.storedLength));
  const uint8_t cls = node.roadClass & 7;
  const uint8_t flags = node.segmentFlags;
  uint32_t cost;
  if (search.options.shortest) {
    cost = len >> 4;
  } else {
    // Length 1700 on class 3 costs 6800 / 85 = 80.
    cost = (len * 4) / routeSpeed[cls];
    if (node.delay) cost += 12;
    if (n >= 1 && from.map != s->at.map && IsRecordEnd(s->at) && IsRecordEnd(from)) {
      // A street cut at the edge of a map goes on in the next one: no turn.
    } else if (n >= 2) {
      cost += 16;
    } else if (n == 1) {
      // With a single link, the number of street ends tells the junction apart. Two ends meeting
      // are one road going on and cost nothing, one end is a side street and costs 11 from class 3
      // up, and no end is a crossing and costs 16.
      const int32_t e = (IsRecordEnd(s->at) ? 1 : 0) + (IsRecordEnd(from) ? 1 : 0);
      if (e == 0) cost += 16;
      else if (e == 1 && cls >= 3) cost += 11;
    }
  }
  // A penalised stretch pays the surcharge in any case, a toll stretch only when tolls are to be
  // avoided.
  if ((flags & (StretchToll | StretchPenalised)) && (search.options.avoidTolls || (flags & StretchPenalised)))
    cost += len >> 2;
  const bool oneWay = (flags & (StretchForwardOpen | StretchBackwardOpen)) !=
                      (StretchForwardOpen | StretchBackwardOpen);
  // Setting 1 takes a quarter off the cost, so 80 becomes 60; another nonzero setting adds a
  // quarter of the length instead.
  if (search.options.freeways != 0 && cls <= 2 && oneWay) {
    if (search.options.freeways == 1) cost -= cost >> 2;
    else cost += len >> 2;
  }
  const uint32_t total = s->cost + cost;
  if (stored <= total) return;
  if (total >= kCostLimit) Fatal(kRouteCostOverflow);

  int32_t back;
  if (n == 0) {
    back = 1;
  } else {
    EntryRef targets[kMaxLinks];
    uint8_t permissions[kMaxLinks];
    // The back code counts links as seen from `from`, because that is where the walk back will
    // stand. It therefore needs links that are listed on both sides. Link index 1 with S reached
    // toward earlier entries gives 2 * 2 | 1 = 5.
    const int32_t count = DecodeLinks(from, targets, permissions);
    int32_t i = 0;
    while (i < count && targets[i] != s->at) i++;
    if (i == count) Fatal(kRouteLinkBackMissing);
    back = 2 * (i + 1) | (s->state & 1);
  }
  // The node may evict an open node; take it before writing the entry so
  // that the written entry is this move's.
  SearchNode* t = TakeNode();
  // Linked nodes count as lying at the same place, so the offset can be added to the position of
  // S.
  t->position = MapPoint{s->position.x + o.x, s->position.y + o.y};
  t->from = from;
  t->at = to;
  t->state = state;
  t->cost = total;
  WriteEntry(entry, total, back);
  InsertNode(t);
}

// Tries the way on along the record, then both directions at each linked node. The stretch just
// driven is not tried in reverse.
void Expand(const SearchNode* s) {
  EntryRef targets[kMaxLinks];
  uint8_t permissions[kMaxLinks];
  const int32_t n = DecodeLinks(s->at, targets, permissions);
  const bool forward = s->at.at > s->from.at;
  MapPoint o;
  if (forward) {
    if (ForwardOpen(s->at)) {
      const EntryRef next = NextNodeWith(s->at, o);
      if (next) Relax(s, s->at, next, 0, o);
    }
  } else {
    const EntryRef before = PrevNodeWith(s->at, o);
    if (before && BackwardOpenInto(before)) Relax(s, s->at, before, 0, o);
  }
  // The upper half of a permission byte has two bits for arriving forward and two for arriving
  // backward; in each pair the higher bit allows leaving forward, the lower one leaving backward.
  const uint8_t fwdBit = forward ? 0x80 : 0x20;
  const uint8_t backBit = forward ? 0x40 : 0x10;
  for (int32_t i = 0; i < n; i++) {
    const EntryRef t = targets[i];
    // The link's permission and the stretch's own open direction.
    if ((permissions[i] & fwdBit) && ForwardOpen(t)) {
      const EntryRef next = NextNodeWith(t, o);
      if (next) Relax(s, t, next, n, o);
    }
    if (permissions[i] & backBit) {
      const EntryRef before = PrevNodeWith(t, o);
      if (before && BackwardOpenInto(before)) Relax(s, t, before, n, o);
    }
  }
}

// Releasing the arena invalidates nodes, directories and chunks together, so the pointers to them
// are cleared here as well. Options, target and the heap pointer are kept.
void ResetSearch() {
  ArenaReleaseAll(workArena);
  FreeDecodeBuffer();
  search.freeList = search.mainCost = search.mainEstimate = nullptr;
  search.bufferCost = search.bufferEstimate = search.finger = nullptr;
  search.bufferCount = 0;
  search.destinationCount = 0;
  search.best = 1073741823u;
  if (search.mapCount) std::memset(search.slots, 0, sizeof search.slots);
  search.mapCount = 0;
  search.lastMap = nullptr;
  search.expanded = 0;
  if (search.heap) search.heap->clear();
}

void AddDestination(EntryRef node, int32_t direction, int32_t overshoot) {
  // Four places are enough for RunLeg: two directions at the node and two at its first link.
  if (search.destinationCount == 4) return;
  search.destinations[search.destinationCount++] = DestinationState{node, direction, overshoot};
}

// Enters a start hop: back code 0, the given cost.
void AddStart(EntryRef from, EntryRef at, uint32_t cost, MapPoint position) {
  const int32_t state = RouteState(at, at.at < from.at ? 1 : 0);
  uint8_t* entry = StateEntry(at.map, state);
  // A blocked state already holds cost 1, and starts cost at least 1, so a blocked start is not
  // entered.
  if (EntryCost(entry) <= cost) return;
  WriteEntry(entry, cost, 0);
  SearchNode* t = TakeNode();
  t->position = position;
  t->from = from;
  t->at = at;
  t->state = state;
  t->cost = cost;
  InsertNode(t);
}

}  // namespace

// ---------------------------------------------------------------------------
// One leg.

static bool RunLeg(const LegStart& start, const LegTarget& target, const RouteHop* blocked,
                   int32_t blockedCount, LegResult& out) {
  for (;;) {
    ResetSearch();
    const int32_t pool = search.options.exact ? 0 : PoolSize(search.options.effort);
    if (pool > 0) {
      SearchNode* nodes = static_cast<SearchNode*>(ArenaAllocate(workArena, uint32_t(pool) * sizeof(SearchNode)));
      std::memset(nodes, 0, size_t(pool) * sizeof(SearchNode));
      for (int32_t i = pool - 1; i >= 0; i--) Release(&nodes[i]);
    }
    // Cost 1 is as low as a start can be, so no later arrival at these states is cheaper and Relax
    // turns each one away.
    for (int32_t i = 0; i < blockedCount; i++) {
      const RouteHop& h = blocked[i];
      WriteEntry(StateEntry(h.at.map, RouteState(h.at, h.at.at < h.from.at ? 1 : 0)), 1, 0);
    }
    // Must be set before the first AddStart, since InsertNode measures the distance to it. The
    // destinations too must be in place by then, or a start that is already an arrival would be
    // queued.
    search.target = target.position;
    // Destination states.
    if (target.atNode) {
      EntryRef nd = NodeAtOrBefore(target.map, target.record, target.pointIndex);
      if (ForwardOpenInto(nd)) AddDestination(nd, 0, 0);
      if (BackwardOpenInto(nd)) AddDestination(nd, 1, 0);
      EntryRef targets[kMaxLinks];
      uint8_t permissions[kMaxLinks];
      if (DecodeLinks(nd, targets, permissions) > 0) {
        const EntryRef t = targets[0];
        if (ForwardOpenInto(t)) AddDestination(t, 0, 0);
        if (BackwardOpenInto(t)) AddDestination(t, 1, 0);
      }
    } else {
      // The destination lies between nodes a and b, so the leg runs over the whole stretch and
      // ends at a going backward or at b going forward.
      const EntryRef a = NodeAtOrBefore(target.map, target.record, target.pointIndex);
      const EntryRef b = NextNode(a);
      if (!b) Fatal(kRouteNoNodeAfter);
      const MapPoint pa = Position(a), pb = Position(b);
      if (BackwardOpenInto(a))
        AddDestination(a, 1, IntHypot(pa.x - target.position.x, pa.y - target.position.y) >> 4);
      if (ForwardOpenInto(b))
        AddDestination(b, 0, IntHypot(pb.x - target.position.x, pb.y - target.position.y) >> 4);
    }
    if (search.destinationCount == 0) return false;
    // Start states.
    int32_t starts = 0;
    if (start.hop) {
      AddStart(start.hop->from, start.hop->at, 1, Position(start.hop->at));
      starts++;
    } else if (start.atNode) {
      const EntryRef nd = NodeAtOrBefore(start.map, start.record, start.pointIndex);
      const MapPoint p = Position(nd);
      // A start on a node is entered as if the stretch before it had just been driven, which gives
      // the state its direction.
      if (ForwardOpenInto(nd)) { AddStart(PrevNode(nd), nd, 1, p); starts++; }
      if (BackwardOpenInto(nd) && NextNode(nd)) { AddStart(NextNode(nd), nd, 1, p); starts++; }
    } else {
      const EntryRef a = NodeAtOrBefore(start.map, start.record, start.pointIndex);
      const EntryRef b = NextNode(a);
      if (!b) Fatal(kRouteNoNodeAfter);
      const MapPoint pa = Position(a), pb = Position(b);
      if (BackwardOpenInto(a)) {
        // The added 1 keeps the cost from being 0. The direction preference does not forbid the
        // other way but makes it 280 dearer: a distance of 800 gives 50 + 1 = 51, or 331 with the
        // penalty.
        uint32_t c = uint32_t(IntHypot(pa.x - start.position.x, pa.y - start.position.y) >> 4) + 1;
        if (start.directionPreference == 2) c += 280;
        AddStart(b, a, c, pa);
        starts++;
      }
      if (ForwardOpen(a)) {
        uint32_t c = uint32_t(IntHypot(pb.x - start.position.x, pb.y - start.position.y) >> 4) + 1;
        if (start.directionPreference == 1) c += 280;
        AddStart(a, b, c, pb);
        starts++;
      }
    }
    if (starts == 0) return false;

    bool retry = false;
    for (;;) {
      SearchNode* s = PopCheapest();
      if (!s) {
        if (search.best != 1073741823u) break;
        // Evictions may have cut off the path, so a first failure is repeated once with more
        // nodes. At effort 2 the pool of 736 grows by 368 + 200 to 1304.
        if (!search.options.exact && poolExtra == 0) {
          poolExtra = pool / 2 + 200;
          retry = true;
          break;
        }
        return false;
      }
      // Costs do not fall along a path, so nothing still open can beat the best arrival.
      if (s->cost >= search.best) break;
      search.expanded++;
      Expand(s);
      // Released only now, because Relax reads the node during the expansion while TakeNode hands
      // out free ones.
      Release(s);
    }
    if (retry) continue;

    // Path extraction: the reached destination state with the smallest cost
    // less overshoot.
    int32_t chosen = -1;
    int64_t chosenValue = 0;
    for (int32_t i = 0; i < search.destinationCount; i++) {
      const DestinationState& d = search.destinations[i];
      const uint8_t* e = StateEntry(d.node.map, RouteState(d.node, d.direction));
      if (e[0] == 0xFF) continue;
      // A cost of 500 with overshoot 20 counts as 480 and beats a cost of 490 that has none.
      const int64_t v = int64_t(EntryCost(e)) - d.overshoot;
      if (chosen < 0 || v < chosenValue) {
        chosen = i;
        chosenValue = v;
      }
    }
    if (chosen < 0) Fatal(kRouteNoDestination);
    const DestinationState& d = search.destinations[chosen];
    const EntryRef firstFrom = d.direction == 1 ? NextNode(d.node) : PrevNode(d.node);
    // Follows the back codes from the destination to a start. The first call counts the hops and
    // the second fills the array from its end, so the hops come out in driving order.
    auto walk = [&](RouteHop* fill, int32_t total) -> int32_t {
      EntryRef from = firstFrom, at = d.node;
      int32_t count = 0;
      const int64_t limit = 50000000;
      for (;;) {
        if (!from || !at) Fatal(kRouteBackLinkMissing);
        count++;
        if (fill) fill[total - count] = RouteHop{from, at};
        // Stops a walk that would go round in a circle.
        if (count > limit) Fatal(kRouteBackLinkMissing);
        const uint8_t* e = StateEntry(at.map, RouteState(at, at.at < from.at ? 1 : 0));
        if (e[0] == 0xFF) Fatal(kRouteBackLinkMissing);
        const int32_t code = EntryBack(e);
        int32_t direction = at.at < from.at ? 1 : 0;
        if (code == 0) break;
        if (code == 1) {
          at = from;
        } else {
          EntryRef targets[kMaxLinks];
          uint8_t permissions[kMaxLinks];
          const int32_t n = DecodeLinks(from, targets, permissions);
          // Undoes the code written by Relax: 5 gives index (5 - 2) / 2 = 1 and direction 1.
          const int32_t i = (code - 2) / 2;
          if (i >= n) Fatal(kRouteBackLinkMissing);
          at = targets[i];
          direction = code & 1;
        }
        from = direction == 1 ? NextNode(at) : PrevNode(at);
      }
      return count;
    };
    const int32_t count = walk(nullptr, 0);
    // Allocated outside the work arena, which FindLeg releases before it returns. The caller owns
    // the block.
    RouteHop* hops = static_cast<RouteHop*>(Allocate(size_t(count) * sizeof(RouteHop)));
    walk(hops, count);
    // Back code 0 also marks blocked states, so a walk may end somewhere other than at the
    // required hop.
    if (start.hop && (hops[0].from != start.hop->from || hops[0].at != start.hop->at)) {
      FreeBlock(hops);
      return false;
    }
    out.hops = hops;
    out.count = count;
    // The cost to the destination point: the state's cost less the part of
    // the stretch beyond the destination.
    out.cost = chosenValue > 0 ? uint32_t(chosenValue) : 0;
    out.expanded = search.expanded;
    return true;
  }
}

bool FindLeg(const RouteOptions& options, const LegStart& start, const LegTarget& target,
             const RouteHop* blocked, int32_t blockedCount, LegResult& out) {
  search.options = options;
  std::vector<SearchNode*> heap;
  search.heap = &heap;
  out = LegResult{};
  // Runs whether RunLeg returns or throws, and before the local heap is destroyed, so no pointer
  // to it is left behind.
  struct Cleanup {
    ~Cleanup() {
      ArenaReleaseAll(workArena);
      search.heap = nullptr;
      if (search.mapCount) std::memset(search.slots, 0, sizeof search.slots);
      search.mapCount = 0;
      search.lastMap = nullptr;
    }
  } cleanup;
  return RunLeg(start, target, blocked, blockedCount, out);
}
