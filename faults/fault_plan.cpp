#include "faults/fault_plan.h"

#include <chrono>
#include <random>

#include "config/format.h"

namespace {

// splitmix64: a small generator whose every output depends only on its state, so a message's
// numbers follow from (seed, message number) alone.
uint64_t SplitMix(uint64_t& state)
{
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

} // namespace

CFaultRandom::CFaultRandom(uint64_t seed, uint64_t messageNumber)
{
    // Mix both so that neighbouring seeds and numbers give unrelated streams.
    uint64_t state = seed;
    m_nState = SplitMix(state) ^ (messageNumber * 0xD1B54A32D192ED03ULL);
    SplitMix(m_nState);
}

uint64_t CFaultRandom::Next()
{
    return SplitMix(m_nState);
}

double CFaultRandom::NextUnit()
{
    // The top 53 bits as a fraction: exact in a double, the same on every platform.
    return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
}

std::string CFaultRandom::Bytes(size_t count)
{
    std::string bytes;
    bytes.reserve(count);
    while (bytes.size() < count) {
        uint64_t bits = Next();
        for (int i = 0; i < 8 && bytes.size() < count; ++i, bits >>= 8)
            bytes.push_back(static_cast<char>(bits & 0xFF));
    }
    return bytes;
}

CFaultPlan::CFaultPlan(EFaultFront front, std::vector<ParsedFault> faults,
                       const FaultSelection& selection)
    : m_eFront(front), m_vecFaults(std::move(faults)), m_selection(selection)
{
}

bool CFaultPlan::Selects(uint64_t messageNumber) const
{
    if (m_vecFaults.empty() || messageNumber == 0)
        return false;
    if (m_selection.nEvery > 0 && messageNumber % m_selection.nEvery != 0)
        return false;
    if (messageNumber <= m_selection.nAfter)
        return false;
    if (m_selection.nProbability > 0 && m_selection.nProbability < 1) {
        CFaultRandom random(m_selection.nSeed, messageNumber);
        return random.NextUnit() < m_selection.nProbability;
    }
    return true;
}

CFaultRandom CFaultPlan::RandomFor(uint64_t messageNumber) const
{
    CFaultRandom random(m_selection.nSeed, messageNumber);
    random.Next(); // the selection's draw
    return random;
}

std::string CFaultPlan::Describe() const
{
    std::string text;
    for (const ParsedFault& fault : m_vecFaults) {
        if (!text.empty())
            text += ", ";
        text += DescribeFault(fault);
    }
    if (m_selection.nEvery > 1)
        text += FormatString(" every %llu", static_cast<unsigned long long>(m_selection.nEvery));
    if (m_selection.nAfter > 0)
        text += FormatString(" after %llu", static_cast<unsigned long long>(m_selection.nAfter));
    if (m_selection.nProbability > 0 && m_selection.nProbability < 1)
        text += FormatString(" p=%g", m_selection.nProbability);
    return text;
}

bool CheckFaultSelection(const FaultSelection& selection, std::string& error)
{
    // A probability of 0 means "not given" in the struct; the reader refuses a typed 0 itself.
    if (selection.nProbability < 0 || selection.nProbability > 1 ||
        selection.nProbability != selection.nProbability) {
        error = FormatString("the fault probability must be above 0 and at most 1, not %g",
                             selection.nProbability);
        return false;
    }
    return true;
}

uint64_t PickFaultSeed()
{
    std::random_device device;
    const uint64_t high = device();
    const uint64_t low = device();
    const uint64_t now = static_cast<uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    // Kept below 2^53 so that a seed read back by any JSON or spreadsheet stays exact.
    return ((high << 32) ^ low ^ now) & ((1ULL << 53) - 1);
}

std::shared_ptr<CFaultPlan> BuildFaultPlan(const std::vector<std::string>& texts,
                                           const FaultSelection& selection, EFaultFront front,
                                           std::string& error)
{
    if (texts.empty()) {
        if (selection.nEvery > 0 || selection.nAfter > 0 || selection.nProbability > 0 ||
            selection.bSeedGiven)
            error = "the fault selection (every, after, probability, seed) needs a fault";
        return nullptr;
    }
    std::vector<ParsedFault> faults;
    if (!ParseFaultSet(texts, front, faults, error) || !CheckFaultSelection(selection, error))
        return nullptr;
    FaultSelection chosen = selection;
    if (!chosen.bSeedGiven)
        chosen.nSeed = PickFaultSeed();
    return std::make_shared<CFaultPlan>(front, std::move(faults), chosen);
}
