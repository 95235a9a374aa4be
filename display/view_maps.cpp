// The view and the map set: keeping the centre on the open maps and the
// view remembered for each map.
#include <algorithm>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "display/render.h"
#include "display/view.h"
#include "mapdata/mapset.h"

// Maps that can become the current map: shown street maps, not landmark
// files or overview maps (the map set never makes those current either).
static bool CanBeCurrent(const MapFile* map)
{
    if (map->flags & (MapKindPinset | MapKindOverview))
        return false;
    return !(renderHooks.mapHidden && renderHooks.mapHidden(map));
}

void ClampCentre(bool force)
{
    if (!currentMap)
        return;
    std::vector<ViewMap> table;
    std::vector<MapFile*> maps;
    int current = -1;
    for (MapFile* m = openMaps; m; m = m->next) {
        if (m == currentMap)
            current = static_cast<int>(maps.size());
        maps.push_back(m);
        table.push_back(ViewMap{MapRect{m->minX, m->minY, m->maxX, m->maxY}, CanBeCurrent(m)});
    }
    if (current < 0) {
        // The current map is always open; clamp into it all the same.
        current = static_cast<int>(maps.size());
        maps.push_back(currentMap);
        table.push_back(ViewMap{MapRect{currentMap->minX, currentMap->minY, currentMap->maxX, currentMap->maxY}, true});
    }
    const int chosen = ClampCentreAmong(theView.centre, table.data(), static_cast<int>(table.size()), current, force);
    if (chosen != current)
        SetCurrentMap(maps[size_t(chosen)]);
}

void SaveMapView()
{
    if (!currentMap || (theView.centre.x == 0 && theView.centre.y == 0))
        return;
    CatalogueEntry* e = EntryOf(currentMap);
    e->viewX = theView.centre.x;
    e->viewY = theView.centre.y;
    e->viewZoom = static_cast<uint8_t>(theView.zoomShift);
    e->viewDetail = static_cast<uint8_t>(static_cast<int8_t>(theView.detailOffset));
    e->viewSaved = 1;
    const int32_t index = IndexOfMap(currentMap);
    theView.lastUsedMap = index;
    if (index >= 0)
        settings.currentIndex = static_cast<uint16_t>(index);
}

void RestoreMapView(MapFile* map, bool redraw)
{
    if (!map)
        Fatal(3710);
    const CatalogueEntry* e = EntryOf(map);   // 3710 when the map is not in the map set
    if (e->viewSaved) {
        theView.centre = MapPoint{e->viewX, e->viewY};
        // Clamped into the map itself, whichever map is current.
        MapPoint& c = theView.centre;
        const ViewMap own{MapRect{map->minX, map->minY, map->maxX, map->maxY}, true};
        ClampCentreAmong(c, &own, 1, 0, true);
        theView.zoomShift = std::clamp<int32_t>(e->viewZoom, 0, kMaxZoomShift);
        theView.detailOffset = static_cast<int8_t>(e->viewDetail);
    } else {
        const MapViewChoice v = DefaultViewCentre(map);
        theView.centre = MapPoint{v.x, v.y};
        theView.zoomShift = 3;
        theView.detailOffset = 0;
    }
    SetAngle(0);
    UpdateDetailMenu();
    theView.penDownTime = ViewTicks();
    if (redraw && viewHooks.redraw)
        viewHooks.redraw(kRedrawFull);
}

static bool CurrentView(MapViewChoice* view)
{
    view->x = theView.centre.x;
    view->y = theView.centre.y;
    view->zoom = static_cast<uint8_t>(theView.zoomShift);
    view->detail = static_cast<uint8_t>(static_cast<int8_t>(theView.detailOffset));
    return true;
}

void InstallViewHooks()
{
    currentViewHook = CurrentView;
}
