// What the binding takes from the utility core.
#pragma once

#include "utils/file.h"
#include "utils/system.h"
