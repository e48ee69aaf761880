#pragma once
// Transitional: the tracker moved to view/DragTracker.h. Remove once nothing
// includes this header.

#include "view/DragTracker.h"
