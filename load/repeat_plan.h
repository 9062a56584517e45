#pragma once
// The one builder of a repeated send's plan. The CLI's options, a scenario step's keys and the
// window's repeat dialog hand over their repeat fields as typed; the builder checks them against
// one set of limits, fills the defaults and returns the plan with its camera and source ranges,
// or the problems in one set of texts. Pure apart from asking which addresses this machine has;
// any thread.

#include <optional>
#include <string>
#include <vector>

#include "load/load_limits.h"
#include "load/load_plan.h"
#include "load/value_range.h"

// The largest camera number of the kinds that send a number.
constexpr uint64_t kMaxCameraNumber = 65535;

enum class ERepeatField { Count, Duration, Rate, Interval, Concurrency, Source, Camera };

// A field's name as options and scenario keys write it ("count", "duration", ...). Never null.
const char* RepeatFieldName(ERepeatField field);

// The repeat fields as typed; a field left empty (std::nullopt) was not given.
struct RepeatFields {
    std::optional<std::string> optCount, optDuration, optRate, optInterval, optConcurrency,
        optSource;
    std::string strCamera;       // one camera, or "FIRST-LAST" of digits for a range
    bool bNumberCamera = false;  // the kind sends a number 0..kMaxCameraNumber
};

// What a repeated send will do.
struct RepeatPlan {
    bool bRepeated = false;   // false: nothing beyond one alarm was asked for
    LoadPlan load;            // checked with CheckLoadPlan; count defaults to the longer range
    CameraRange cameras;      // bRange: each alarm takes the next camera
    AddressRange sources;     // nCount 0: no source given
};

// One problem of the fields: the field it is about (a reader points there) and its text, which
// names fields as namePrefix + RepeatFieldName ("--count takes a whole number from 1 to ...").
struct RepeatProblem {
    ERepeatField eField = ERepeatField::Count;
    std::string strText;
};

// Checks every field, then how they combine (count xor duration, rate xor interval), and that
// each source address is one of this machine's. True with plan filled; false with every problem
// found in problems (plan then undefined).
bool BuildRepeatPlan(const RepeatFields& fields, const std::string& namePrefix, RepeatPlan& plan,
                     std::vector<RepeatProblem>& problems);
