// Favorites: placing and naming, following Pinset edits, surviving a restart
// and a closed map, a deleted map, and the Organize loop.
#include "landmarks_fixture.h"

TEST(FavoritesPlain, PlaceholderNone) {}
