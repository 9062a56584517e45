/*
 * Fills run-time values into a step's texts just before the step runs. ExpandRunTexts collects
 * pointers to the texts that its step kind may hold as templates, asks makeValues for the values
 * at the first reference, and has Fill replace each text in place. WithBuiltInValues builds the
 * map such a callback can return: captured values plus time stamps and a UUID. The first text that
 * cannot be filled ends the work.
 */
#include "scenario/run/run_values.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include <openssl/rand.h>

std::string FormatRfc3339(std::chrono::system_clock::time_point time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // Whole seconds go to the date and time fields and the rest is printed apart: 1500 ms is
    // second 1 and ".500".
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char text[96]; // room for any int the format could hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::string NewUuid()
{
    unsigned char bytes[16] = {};
    // A failing random source gives an empty text, not a UUID made from the zeroed bytes.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return std::string();
    // The high half of byte 6 holds the version, 4, and the top two bits of byte 8 the variant,
    // binary 10: 0xab becomes 0x4b here, and 0xff becomes 0xbf below.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

ScenarioVariables WithBuiltInValues(const ScenarioVariables& values,
                                    std::chrono::system_clock::time_point runStarted,
                                    std::chrono::system_clock::time_point stepStarted)
{
    ScenarioVariables all = values;
    // These assignments replace entries of the same name in the copy; the caller's map stays as it
    // was.
    all["run_started"] = FormatRfc3339(runStarted);
    all["step_started"] = FormatRfc3339(stepStarted);
    all["unix_ms"] = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(stepStarted.time_since_epoch()).count());
    all["uuid"] = NewUuid();
    return all;
}

namespace {

bool Fill(std::string& text, const ScenarioVariables& values, std::string& problem)
{
    // Nothing to fill, and no "$${" to turn into "${".
    if (text.find("${") == std::string::npos)
        return true;
    std::string result, reason;
    if (!ExpandVariables(text, values, result, reason)) {
        // The name is taken from between the first two quotes of reason; without such a pair,
        // reason itself becomes the problem.
        const size_t open = reason.find('\'');
        const size_t close = reason.find('\'', open + 1);
        const std::string name = open != std::string::npos && close != std::string::npos
                                     ? reason.substr(open + 1, close - open - 1)
                                     : std::string();
        problem = name.empty() ? reason
                               : "${" + name + "} has no value: the step that captures it did not "
                                               "capture it";
        return false;
    }
    text = std::move(result);
    return true;
}

} // namespace

bool ExpandRunTexts(ScenarioStep& step, const std::function<ScenarioVariables()>& makeValues,
                    std::string& problem)
{
    // The pointers into step stay valid because nothing below adds or removes an element. A
    // failure leaves the texts before it already filled.
    std::vector<std::string*> texts;
    switch (step.eKind) {
    case EScenarioStepKind::Http: {
        HttpStepSpec& http = step.http;
        texts = {&http.strUrl, &http.strBody, &http.strLogin};
        for (auto& header : http.vecHeaders)
            texts.push_back(&header.second);
        for (HttpHeaderExpectation& header : http.expect.vecHeaders)
            texts.push_back(&header.strValue);
        for (std::string& text : http.expect.vecBodyContains)
            texts.push_back(&text);
        for (JsonExpectation& json : http.expect.vecJson)
            texts.push_back(&json.strValue);
        break;
    }
    case EScenarioStepKind::Send: {
        SendSpec& send = step.send;
        texts = {&send.strHost, &send.strLogin, &send.strDeviceId, &send.strTerminalKey,
                 &send.strTerminalName, &send.strPreset, &send.strDescription};
        if (send.expect.optAnswerContains)
            texts.push_back(&*send.expect.optAnswerContains);
        break;
    }
    case EScenarioStepKind::ExpectRequest:
        texts = {&step.server.strPath, &step.server.strBodyContains, &step.server.strQueryContains};
        break;
    default:
        break;
    }
    std::optional<ScenarioVariables> values;
    for (std::string* text : texts) {
        if (text->find("${") == std::string::npos)
            continue;
        // One set of values serves the whole step, so ${uuid} in the URL and in a header gives the
        // same text.
        if (!values)
            values = makeValues();
        if (!Fill(*text, *values, problem))
            return false;
    }
    return true;
}
