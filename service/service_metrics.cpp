/*
 * Collects alarm figures as they happen and writes them out, with figures read from the bells and
 * the event hub, as one Prometheus text. CountAlarm feeds the counters kept here, while Format
 * asks for everything else at the moment of the call. m_mtxFigures covers only the alarm figures;
 * bells and hub are asked after it is released.
 */
#include "service/service_metrics.h"

#include <iterator>

#include "config/format.h"
#include "service/event_hub.h"
#include "service/service_bell.h"

void CServiceMetrics::CountAlarm(const std::string& kind, bool ok, std::chrono::nanoseconds duration)
{
    const double seconds = std::chrono::duration<double>(duration).count();
    std::lock_guard<std::mutex> guard(m_mtxFigures);
    ++m_mapAlarms[{kind, ok ? "ok" : "failed"}];
    // Buckets are cumulative, as Prometheus expects: 0.03 s raises the 0.05 bucket and all above
    // it. A duration of 12 s fits none and shows only in the total count, which Format prints as
    // "+Inf".
    for (size_t i = 0; i < std::size(kAlarmDurationBuckets); ++i)
        if (seconds <= kAlarmDurationBuckets[i])
            ++m_vecBucketCounts[i];
    ++m_nDurationCount;
    m_nDurationSum += seconds;
}

std::string PrometheusLabelValue(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        // The backslash goes in front and the character itself is added at the end of the loop. A
        // line feed is replaced altogether, so it skips that last step.
        if (c == '\\' || c == '"')
            escaped += '\\';
        if (c == '\n') {
            escaped += "\\n";
            continue;
        }
        escaped += c;
    }
    return escaped;
}

// The list must hold no null pointers, since each bell is used unchecked.
std::string CServiceMetrics::Format(const std::vector<std::shared_ptr<CServiceBell>>& bells,
                                    const CEventHub& events) const
{
    std::string text;
    {
        // The block ends before any bell is asked. A bell waiting for its ports can hold its own
        // lock for a while, and CountAlarm should not have to wait for that.
        std::lock_guard<std::mutex> guard(m_mtxFigures);
        text += "# HELP kestrune_alarms_total Alarms raised, by bell kind and result.\n"
                "# TYPE kestrune_alarms_total counter\n";
        for (const auto& [key, count] : m_mapAlarms)
            text += FormatString("kestrune_alarms_total{kind=\"%s\",result=\"%s\"} %llu\n",
                                 key.first.c_str(), key.second.c_str(),
                                 static_cast<unsigned long long>(count));
        text += "# HELP kestrune_alarm_duration_seconds How long one alarm's whole exchange took.\n"
                "# TYPE kestrune_alarm_duration_seconds histogram\n";
        for (size_t i = 0; i < std::size(kAlarmDurationBuckets); ++i)
            text += FormatString("kestrune_alarm_duration_seconds_bucket{le=\"%g\"} %llu\n",
                                 kAlarmDurationBuckets[i],
                                 static_cast<unsigned long long>(m_vecBucketCounts[i]));
        // "+Inf" and the count print the same number, because every duration lies below infinity.
        text += FormatString("kestrune_alarm_duration_seconds_bucket{le=\"+Inf\"} %llu\n"
                             "kestrune_alarm_duration_seconds_sum %.9g\n"
                             "kestrune_alarm_duration_seconds_count %llu\n",
                             static_cast<unsigned long long>(m_nDurationCount), m_nDurationSum,
                             static_cast<unsigned long long>(m_nDurationCount));
    }
    text += "# HELP kestrune_vms_clients VMS clients connected to a NewSol bell.\n"
            "# TYPE kestrune_vms_clients gauge\n";
    for (const auto& pBell : bells)
        if (pBell->Kind() == EBellKind::NewSol)
            text += FormatString("kestrune_vms_clients{bell=\"%s\"} %zu\n",
                                 PrometheusLabelValue(pBell->Id()).c_str(), pBell->ClientCount());
    text += "# HELP kestrune_audioclip_requests_total Calls an audio-clip bell answered, by path.\n"
            "# TYPE kestrune_audioclip_requests_total counter\n";
    for (const auto& pBell : bells) {
        if (pBell->Kind() != EBellKind::AudioClips)
            continue;
        // This call also moves the bell's count forward through its journal, so regular scrapes
        // keep requests from dropping out of the journal uncounted.
        for (const auto& [path, count] : pBell->RequestCounts())
            text += FormatString("kestrune_audioclip_requests_total{bell=\"%s\",path=\"%s\"} %llu\n",
                                 PrometheusLabelValue(pBell->Id()).c_str(),
                                 PrometheusLabelValue(path).c_str(), static_cast<unsigned long long>(count));
    }
    text += "# HELP kestrune_faults_total Faults applied to bells' exchanges, by fault kind.\n"
            "# TYPE kestrune_faults_total counter\n";
    // Summed over the bells first, because the label names only the fault: two bells with 3 and 4
    // "drop" faults must give one line with 7, not two lines with the same labels.
    std::map<std::string, uint64_t> faults;
    for (const auto& pBell : bells)
        for (const auto& [name, count] : pBell->FaultCounts())
            faults[name] += count;
    for (const auto& [name, count] : faults)
        text += FormatString("kestrune_faults_total{kind=\"%s\"} %llu\n",
                             PrometheusLabelValue(name).c_str(), static_cast<unsigned long long>(count));
    text += FormatString("# HELP kestrune_event_subscribers Readers of the live event stream.\n"
                         "# TYPE kestrune_event_subscribers gauge\n"
                         "kestrune_event_subscribers %zu\n"
                         "# HELP kestrune_events_lost_total Events slow readers of the stream lost.\n"
                         "# TYPE kestrune_events_lost_total counter\n"
                         "kestrune_events_lost_total %llu\n",
                         events.SubscriberCount(), static_cast<unsigned long long>(events.LostCount()));
    text += "# HELP kestrune_build_info The build that answers.\n"
            "# TYPE kestrune_build_info gauge\n"
            "kestrune_build_info{version=\"" KESTRUNE_VERSION "\"} 1\n";
    return text;
}
