#pragma once
// A fault plan: the checked faults of one command with the choice of the messages they hit
// (every one, every Nth, all after the first N, or each with a probability) and the seed that
// makes the choice and the random bytes repeatable. The object every front end hands to the
// alarm path or a server: built once, then shared read-only by any number of threads, which
// only add to its count of faults applied.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "faults/fault_text.h"

// Which messages get the faults. Message numbers start at 1 (alarm 1, frame 1, answer 1).
struct FaultSelection {
    uint64_t nEvery = 0;      // > 0: only messages N, 2N, ...
    uint64_t nAfter = 0;      // > 0: only messages after the first N
    double nProbability = 0;  // in (0, 1]: each message with this chance; 0: no chance drawn
    bool bSeedGiven = false;  // nSeed was given (else the builder picks and logs one)
    uint64_t nSeed = 0;
};

// A repeatable stream of random numbers for one message: the same seed and message number give
// the same numbers on any thread, whatever ran before. Not shared between threads.
class CFaultRandom {
public:
    CFaultRandom(uint64_t seed, uint64_t messageNumber);
    // The next 64 random bits.
    uint64_t Next();
    // A number in [0, 1).
    double NextUnit();
    // count random bytes.
    std::string Bytes(size_t count);

private:
    uint64_t m_nState;
};

class CFaultPlan {
public:
    // faults: read and checked (ParseFaultSet) for front. selection: checked (CheckFaultSelection);
    // without bSeedGiven the caller passes the seed it chose (PickFaultSeed) in nSeed.
    CFaultPlan(EFaultFront front, std::vector<ParsedFault> faults, const FaultSelection& selection);

    EFaultFront Front() const { return m_eFront; }
    const std::vector<ParsedFault>& Faults() const { return m_vecFaults; }
    const FaultSelection& Selection() const { return m_selection; }
    uint64_t Seed() const { return m_selection.nSeed; }

    // True when message number messageNumber (from 1) gets the faults. The same answer for the
    // same plan and number, on any thread. The probability draw is the first number of the
    // message's CFaultRandom.
    bool Selects(uint64_t messageNumber) const;

    // The message's random stream, past the selection draw: garbage bytes come from here.
    CFaultRandom RandomFor(uint64_t messageNumber) const;

    // Counts one message that got a fault; the total for the figures. Any thread.
    void CountApplied() const { m_nApplied.fetch_add(1, std::memory_order_relaxed); }
    uint64_t Applied() const { return m_nApplied.load(std::memory_order_relaxed); }

    // "split 4B/50ms, delay 1s", "split 4B/50ms every 3rd", for "FAULT armed: ..." and titles.
    std::string Describe() const;

private:
    EFaultFront m_eFront;
    std::vector<ParsedFault> m_vecFaults;
    FaultSelection m_selection;
    mutable std::atomic<uint64_t> m_nApplied{0}; // a count, not part of the plan
};

// Checks the selection: a probability in (0, 1]; false with a one-line reason in error.
bool CheckFaultSelection(const FaultSelection& selection, std::string& error);

// A seed for a run that was given none, from the clock and the system's random source.
uint64_t PickFaultSeed();

// Reads and checks the fault texts and the selection for front and builds the plan; without a
// seed in the selection one is picked (the caller logs "FAULT seed S"). Null with a one-line
// reason in error: a fault that does not parse or fit, a bad selection, or selection options
// given without any fault. Null with error empty when there are neither faults nor selection.
std::shared_ptr<CFaultPlan> BuildFaultPlan(const std::vector<std::string>& texts,
                                           const FaultSelection& selection, EFaultFront front,
                                           std::string& error);
