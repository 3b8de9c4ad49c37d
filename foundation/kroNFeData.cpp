#include "foundation/kroNFeData.h"
