// The extract's bounds and the input cut to them.
#include "tools/mapbuild/clip.h"

#include <osmium/io/any_input.hpp>
#include <osmium/io/reader.hpp>

#include <algorithm>

namespace {

// Finds the area an extract declares for itself and cuts the input to it. The box comes from the
// file headers alone, converted to map units and joined over the files; ClipInput then changes the
// OsmInput in place, splitting lines into runs, cutting rings and dropping points outside, with
// border points counted as inside. An invalid box means that nothing is cut, so unreadable headers
// and absent bounds leave the input as it was.
bool Inside(const ClipBox& b, MbPoint p) { return p.x >= b.minX && p.x <= b.maxX && p.y >= b.minY && p.y <= b.maxY; }

void Join(ClipBox* into, const ClipBox& b) {
    if (!b.valid) return;
    // An invalid box still holds zeros, which would pull the union towards the point 0, 0; the
    // first valid box is therefore taken whole.
    if (!into->valid) {
        *into = b;
        return;
    }
    into->minX = std::min(into->minX, b.minX);
    into->minY = std::min(into->minY, b.minY);
    into->maxX = std::max(into->maxX, b.maxX);
    into->maxY = std::max(into->maxY, b.maxY);
}

ClipBox BoxOfHeader(const osmium::io::File& file) {
    ClipBox b;
    osmium::io::Reader reader{file, osmium::osm_entity_bits::nothing};
    const osmium::io::Header header = reader.header();
    reader.close();
    for (const osmium::Box& box : header.boxes()) {
        if (!box.valid()) continue;
        ClipBox one;
        const MbPoint lo = MapUnitsFromDegrees(box.bottom_left().lon(), box.bottom_left().lat());
        const MbPoint hi = MapUnitsFromDegrees(box.top_right().lon(), box.top_right().lat());
        one.valid = lo.x < hi.x && lo.y < hi.y;
        one.minX = lo.x;
        one.minY = lo.y;
        one.maxX = hi.x;
        one.maxY = hi.y;
        Join(&b, one);
    }
    return b;
}

// The runs of consecutive points inside the box, as index ranges [first, last].
std::vector<std::pair<size_t, size_t>> RunsInside(const ClipBox& b, const std::vector<MbPoint>& points) {
    std::vector<std::pair<size_t, size_t>> runs;
    size_t i = 0;
    while (i < points.size()) {
        while (i < points.size() && !Inside(b, points[i])) ++i;
        size_t start = i;
        while (i < points.size() && Inside(b, points[i])) ++i;
        // A run needs two points to be a line: with points 1, 2 and 4 of five inside, the result
        // is [1, 2] alone. No point is made on the border.
        if (i > start + 1) runs.emplace_back(start, i - 1);
    }
    return runs;
}

// One side of the box: which points it keeps and where a segment crosses it.
struct Edge {
    int side;  // 0 left, 1 right, 2 bottom, 3 top
    int32_t at;
    bool Keeps(MbPoint p) const {
        switch (side) {
            case 0: return p.x >= at;
            case 1: return p.x <= at;
            case 2: return p.y >= at;
            default: return p.y <= at;
        }
    }
    MbPoint Cross(MbPoint a, MbPoint b) const {
        const bool vertical = side < 2;
        const double da = vertical ? double(a.x) - at : double(a.y) - at;
        const double db = vertical ? double(b.x) - at : double(b.y) - at;
        // The ends lie on different sides, as ClipRing sees to, so da and db differ. With the side
        // at 100 and x going from 80 to 120, da is -20, db is 20 and t is 0.5.
        const double t = da / (da - db);
        MbPoint p;
        if (vertical) {
            p.x = at;
            p.y = (int32_t)std::llround(a.y + t * (double(b.y) - a.y));
        } else {
            p.y = at;
            p.x = (int32_t)std::llround(a.x + t * (double(b.x) - a.x));
        }
        return p;
    }
};

// A closed ring (first point repeated at the end, or not) cut to the box;
// the result is closed. Empty when nothing of it lies inside.
std::vector<MbPoint> ClipRing(const ClipBox& b, const std::vector<MbPoint>& ring) {
    std::vector<MbPoint> poly(ring);
    if (poly.size() > 1 && poly.front() == poly.back()) poly.pop_back();
    const Edge edges[4] = {{0, b.minX}, {1, b.maxX}, {2, b.minY}, {3, b.maxY}};
    // Sutherland-Hodgman: each side cuts what the previous one left. For a square from 0,0 to
    // 10,10 and a right side at 5, the points at x 10 go and 5,0 and 5,10 take their place.
    for (const Edge& e : edges) {
        if (poly.empty()) break;
        std::vector<MbPoint> out;
        for (size_t i = 0; i < poly.size(); ++i) {
            // The point before the first is the last, which covers the closing segment; hence the
            // repeated end point was removed above.
            const MbPoint cur = poly[i], prev = poly[(i + poly.size() - 1) % poly.size()];
            const bool ci = e.Keeps(cur), pi = e.Keeps(prev);
            if (ci) {
                if (!pi) out.push_back(e.Cross(prev, cur));
                out.push_back(cur);
            } else if (pi) {
                out.push_back(e.Cross(prev, cur));
            }
        }
        poly.swap(out);
    }
    // Repeated points from cuts at a corner go.
    std::vector<MbPoint> clean;
    for (MbPoint p : poly)
        if (clean.empty() || !(clean.back() == p)) clean.push_back(p);
    if (clean.size() > 1 && clean.front() == clean.back()) clean.pop_back();
    if (clean.size() < 3) return {};
    clean.push_back(clean.front());
    return clean;
}

template <class T, class F>
void KeepIf(std::vector<T>& items, F keep) {
    items.erase(std::remove_if(items.begin(), items.end(), [&](const T& t) { return !keep(t); }), items.end());
}

}  // namespace

// One file that declares no bounds or cannot be read makes the whole result invalid, since the
// union of the others could cut away its data.
ClipBox DeclaredBounds(const std::vector<std::string>& files) {
    ClipBox all;
    for (const std::string& name : files) {
        ClipBox b;
        try {
            b = BoxOfHeader(osmium::io::File{name});
        } catch (const std::exception&) {
            return ClipBox();
        }
        if (!b.valid) return ClipBox();  // a file without bounds: nothing is cut
        Join(&all, b);
    }
    return all;
}

ClipBox DeclaredBoundsOfBuffer(const char* data, size_t size, const char* format) {
    try {
        return BoxOfHeader(osmium::io::File{data, size, format});
    } catch (const std::exception&) {
        return ClipBox();
    }
}

void ClipInput(OsmInput* in, const ClipBox& b) {
    if (!b.valid) return;
    std::vector<OsmStreet> streets;
    for (OsmStreet& s : in->streets) {
        const auto runs = RunsInside(b, s.points);
        for (const auto& [first, last] : runs) {
            // Each piece copies the street's id, name and flags. points and nodes are cut by the
            // same indices and must have equal length; last is included, so 2 to 5 gives four
            // points.
            OsmStreet piece = s;
            piece.points.assign(s.points.begin() + first, s.points.begin() + last + 1);
            piece.nodes.assign(s.nodes.begin() + first, s.nodes.begin() + last + 1);
            streets.push_back(std::move(piece));
        }
    }
    in->streets.swap(streets);
    std::vector<OsmLine> rails;
    for (OsmLine& l : in->rails)
        for (const auto& [first, last] : RunsInside(b, l.points)) {
            OsmLine piece = l;
            piece.points.assign(l.points.begin() + first, l.points.begin() + last + 1);
            rails.push_back(std::move(piece));
        }
    in->rails.swap(rails);
    // Kept whole or dropped: CompileMaps spreads numbers by distance between two numbered nodes of
    // a line, and a cut could take one of them.
    KeepIf(in->interpolations, [&](const OsmInterpolation& l) {
        return std::all_of(l.points.begin(), l.points.end(), [&](MbPoint p) { return Inside(b, p); });
    });
    for (OsmArea& a : in->areas) {
        std::vector<OsmArea::Part> parts;
        for (OsmArea::Part& part : a.parts) {
            OsmArea::Part cut;
            cut.outer = ClipRing(b, part.outer);
            if (cut.outer.empty()) continue;
            for (const auto& inner : part.inners) {
                std::vector<MbPoint> ring = ClipRing(b, inner);
                if (!ring.empty()) cut.inners.push_back(std::move(ring));
            }
            parts.push_back(std::move(cut));
        }
        a.parts.swap(parts);
    }
    KeepIf(in->areas, [](const OsmArea& a) { return !a.parts.empty(); });
    KeepIf(in->addresses, [&](const OsmAddress& a) { return Inside(b, a.pos); });
    KeepIf(in->places, [&](const OsmPlace& p) { return Inside(b, p.pos); });
    KeepIf(in->settlements, [&](const OsmSettlement& s) { return Inside(b, s.pos); });
    // The overlap of both boxes. Where there is none, a minimum passes its maximum, as with 150 to
    // 200 against 0 to 100, which gives 150 to 100, and KeepIf below drops it.
    for (OsmPostal& p : in->postals) {
        p.minX = std::max(p.minX, b.minX);
        p.minY = std::max(p.minY, b.minY);
        p.maxX = std::min(p.maxX, b.maxX);
        p.maxY = std::min(p.maxY, b.maxY);
    }
    KeepIf(in->postals, [](const OsmPostal& p) { return p.minX <= p.maxX && p.minY <= p.maxY; });
    // The bounds start from the first street point, so the old, wider ones do not linger.
    // CompileMaps takes its latitude factor and tile grid from them; railways and areas reaching
    // further do not count.
    bool first = true;
    for (const OsmStreet& s : in->streets)
        for (MbPoint p : s.points) {
            if (first) {
                in->minX = in->maxX = p.x;
                in->minY = in->maxY = p.y;
                first = false;
            }
            in->minX = std::min(in->minX, p.x);
            in->maxX = std::max(in->maxX, p.x);
            in->minY = std::min(in->minY, p.y);
            in->maxY = std::max(in->maxY, p.y);
        }
}
