#include "sources/CaptureFeed.h"
