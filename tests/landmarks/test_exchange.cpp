#include "landmarks_fixture.h"
