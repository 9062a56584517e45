/*
 * Turns the text fields of a repeated send into a RepeatPlan, or into a list of problems worded
 * for the person who typed them. Each field is read even after another has failed, so one pass
 * reports them together. The helpers write into the plan and add to the caller's list through
 * CProblems. Only when the fields raise no problem are the defaults derived and the plan checked
 * as a whole.
 */
#include "load/repeat_plan.h"

#include <algorithm>
#include <chrono>

#include "config/format.h"
#include "config/number_text.h"
#include "net/tcp_client.h"

namespace {

struct FieldName {
    ERepeatField eField;
    const char* pName;
};

// RepeatFieldName searches this table, so a new field needs an entry here; without one it would be
// reported as "count".
constexpr FieldName kFieldNames[] = {
    {ERepeatField::Count, "count"},         {ERepeatField::Duration, "duration"},
    {ERepeatField::Rate, "rate"},           {ERepeatField::Interval, "interval"},
    {ERepeatField::Concurrency, "concurrency"}, {ERepeatField::Source, "source"},
    {ERepeatField::Camera, "camera"},
};

// Collects problems, each naming its fields with the caller's prefix.
class CProblems {
public:
    // Keeps references to both arguments, so the prefix and the list must outlive this object.
    CProblems(const std::string& namePrefix, std::vector<RepeatProblem>& problems)
        : m_strPrefix(namePrefix), m_vecProblems(problems)
    {
    }

    // With the prefix "--", for example, Rate becomes "--rate", so messages can match the way the
    // caller's fields are written.
    std::string Name(ERepeatField field) const { return m_strPrefix + RepeatFieldName(field); }

    // "NAME takes EXPECTED, not 'TEXT'".
    void Takes(ERepeatField field, const std::string& expected, const std::string& text)
    {
        Add(field, Name(field) + " takes " + expected + ", not '" + text + "'");
    }

    // "FIRST and SECOND cannot both be given", reported at the second.
    void Both(ERepeatField first, ERepeatField second)
    {
        Add(second, Name(first) + " and " + Name(second) + " cannot both be given");
    }

    // A range reader's own text, which starts with the field's name ("camera range ...").
    void Range(ERepeatField field, const std::string& error) { Add(field, m_strPrefix + error); }

    void Add(ERepeatField field, std::string text)
    {
        m_vecProblems.push_back(RepeatProblem{field, std::move(text)});
    }

    // Includes problems the list held before this object was made, so callers compare two counts
    // instead of testing for zero.
    size_t Count() const { return m_vecProblems.size(); }

private:
    const std::string& m_strPrefix;
    std::vector<RepeatProblem>& m_vecProblems;
};

// A whole number field from 1 to max; false (the problem noted) when the text is not one.
bool ReadWhole(ERepeatField field, const std::optional<std::string>& text, long long max,
               long long& value, CProblems& problems)
{
    // A missing field is not a problem: value keeps what the caller put there, and the result is
    // true.
    if (!text || ParseInteger(*text, 1, max, value))
        return true;
    problems.Takes(field, "a whole number from 1 to " + std::to_string(max), *text);
    return false;
}

// The parsers' own error texts are dropped in favour of messages that carry the prefixed field
// name.
void ReadTimes(const RepeatFields& fields, LoadPlan& load, CProblems& problems)
{
    std::string error;
    if (fields.optDuration) {
        // A duration of 0 is refused because durRun 0 means that the plan runs by count.
        if (!ParseLoadDuration(*fields.optDuration, load.durRun, error) ||
            load.durRun.count() <= 0)
            problems.Takes(ERepeatField::Duration, "a time like 250ms, 30s or 2m above 0",
                           *fields.optDuration);
    }
    if (fields.optRate && !ParseRate(*fields.optRate, load.nRateCount, load.durRatePer, error))
        problems.Takes(ERepeatField::Rate,
                       FormatString("N/s or N/m with N from 1 to %llu",
                                    static_cast<unsigned long long>(kMaxRateCount)),
                       *fields.optRate);
    if (fields.optInterval && !ParseLoadDuration(*fields.optInterval, load.durInterval, error))
        problems.Takes(ERepeatField::Interval, "a time like 200ms, 5s or 2m", *fields.optInterval);
}

// Text that looks like a range must parse as one and does not fall back to a single camera. The
// number limit applies only when bNumberCamera is set; otherwise a single camera may be any text,
// even empty.
void ReadCamera(const RepeatFields& fields, CameraRange& cameras, CProblems& problems)
{
    const std::string& text = fields.strCamera;
    std::string error;
    if (IsCameraRangeText(text)) {
        // Checking the last camera is enough to bound the range by kMaxCameraNumber.
        if (!ParseCameraRange(text, cameras, error))
            problems.Range(ERepeatField::Camera, error);
        else if (fields.bNumberCamera && CameraRangeLast(cameras) > kMaxCameraNumber)
            problems.Range(ERepeatField::Camera,
                           "camera range '" + text + "' goes beyond " +
                               std::to_string(kMaxCameraNumber));
        return;
    }
    long long value = 0;
    if (fields.bNumberCamera &&
        !ParseInteger(text, 0, static_cast<long long>(kMaxCameraNumber), value))
        problems.Takes(ERepeatField::Camera,
                       "a whole number from 0 to " + std::to_string(kMaxCameraNumber), text);
    // The text is kept as typed, not rebuilt from the number, so leading zeros survive. It is
    // stored even after a problem, which is harmless because the build then fails.
    cameras = CameraRange();
    cameras.strSingle = text;
}

void ReadSources(const std::optional<std::string>& text, AddressRange& sources,
                 CProblems& problems)
{
    std::string error;
    if (!text)
        return;
    if (!ParseAddressRange(*text, sources, error)) {
        problems.Range(ERepeatField::Source, error);
        return;
    }
    // A typing error in a source would make every alarm fail: refuse it before anything is sent.
    for (uint64_t i = 0; i < sources.nCount; ++i) {
        // The first address that is not local ends the check, so a long wrong range gives one
        // problem rather than one for each address.
        if (!IsLocalIpv4Address(static_cast<uint32_t>(sources.nFirst + i))) {
            problems.Add(ERepeatField::Source, problems.Name(ERepeatField::Source) + " " +
                                                   AddressRangeValue(sources, i) +
                                                   " is not an address of this machine");
            return;
        }
    }
}

} // namespace

const char* RepeatFieldName(ERepeatField field)
{
    for (const FieldName& entry : kFieldNames) {
        if (entry.eField == field)
            return entry.pName;
    }
    return "count";
}

// Problems are added to the list and earlier ones stay; on false the plan may be partly filled and
// must not be run. A missing count comes from the longer range, not from the product: 4 cameras
// and 2 sources give 4 alarms, not 8. That count is also set beside a duration, where it has no
// effect.
bool BuildRepeatPlan(const RepeatFields& fields, const std::string& namePrefix, RepeatPlan& plan,
                     std::vector<RepeatProblem>& problems)
{
    CProblems found(namePrefix, problems);
    // Remembers how many problems the caller's list already held, so that only new ones make this
    // call fail.
    const size_t before = found.Count();
    plan = RepeatPlan();
    ReadCamera(fields, plan.cameras, found);
    ReadSources(fields.optSource, plan.sources, found);
    long long count = 1, concurrency = 1;
    if (ReadWhole(ERepeatField::Count, fields.optCount, kMaxRepeatCount, count, found))
        plan.load.nCount = static_cast<uint64_t>(count);
    if (ReadWhole(ERepeatField::Concurrency, fields.optConcurrency, kMaxConcurrency, concurrency, found))
        plan.load.nConcurrency = static_cast<int>(concurrency);
    ReadTimes(fields, plan.load, found);
    // Tests whether the fields were given, not whether they were valid, so a clash is reported
    // along with a bad value. CheckLoadPlan accepts a count beside a duration, so this is the only
    // place that refuses the pair.
    if (fields.optCount && fields.optDuration)
        found.Both(ERepeatField::Count, ERepeatField::Duration);
    if (fields.optRate && fields.optInterval)
        found.Both(ERepeatField::Rate, ERepeatField::Interval);
    if (found.Count() != before)
        return false;

    // Giving a field is enough: a count of "1" still makes the send repeated. A camera range
    // counts whatever its size, but a source range only with more than one address, since a single
    // source also suits a plain send.
    plan.bRepeated = fields.optCount || fields.optDuration || fields.optRate ||
                     fields.optInterval || fields.optConcurrency || plan.cameras.bRange ||
                     plan.sources.nCount > 1;
    // Without a count (or a duration) every camera and every source of a range gets one alarm.
    if (!fields.optCount)
        plan.load.nCount = std::max<uint64_t>(
            {1, plan.cameras.bRange ? plan.cameras.nCount : 1, plan.sources.nCount});
    std::string error;
    if (!CheckLoadPlan(plan.load, error)) {
        // CheckLoadPlan does not say which field is at fault, so its text is filed under the
        // count.
        found.Add(ERepeatField::Count, error);
        return false;
    }
    return true;
}
