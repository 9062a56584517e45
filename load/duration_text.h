#pragma once
// The duration reader and formatter as the floors from load/ up include them. They live in config/
// so that faults/, below load/, reads durations the same way as load/ and scenario/.
#include "config/duration_text.h"
