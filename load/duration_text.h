#pragma once
// The duration reader lives in config/ so the floors below load/ (faults/) read durations the
// same way; this name stays for the readers that include it from here.
#include "config/duration_text.h"
