// Which messages a plan faults and with which bytes: the same seed and options give the same
// answer whatever order and threads ask, and each selection option picks what it says.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_bytes.h"
#include "faults/fault_plan.h"

namespace {

std::shared_ptr<CFaultPlan> Plan(std::vector<std::string> texts, FaultSelection selection)
{
    std::string error;
    std::shared_ptr<CFaultPlan> plan =
        BuildFaultPlan(texts, selection, EFaultFront::Idm, error);
    EXPECT_TRUE(plan) << error;
    return plan;
}

std::vector<uint64_t> Selected(const CFaultPlan& plan, uint64_t count)
{
    std::vector<uint64_t> numbers;
    for (uint64_t k = 1; k <= count; ++k) {
        if (plan.Selects(k))
            numbers.push_back(k);
    }
    return numbers;
}

TEST(FaultPlan, EveryAndAfterPickTheirNumbers)
{
    FaultSelection every;
    every.nEvery = 3;
    EXPECT_EQ(Selected(*Plan({"reset"}, every), 10), (std::vector<uint64_t>{3, 6, 9}));
    FaultSelection after;
    after.nAfter = 7;
    EXPECT_EQ(Selected(*Plan({"reset"}, after), 10), (std::vector<uint64_t>{8, 9, 10}));
    EXPECT_EQ(Selected(*Plan({"reset"}, FaultSelection()), 3), (std::vector<uint64_t>{1, 2, 3}));
}

// The same seed faults the same alarm numbers with the same garbage bytes, whether the numbers
// are asked for in order on one thread or scattered over many; another seed picks others.
TEST(FaultPlan, SameSeedSameNumbersAndBytesAtAnyConcurrency)
{
    FaultSelection selection;
    selection.nProbability = 0.05;
    selection.bSeedGiven = true;
    selection.nSeed = 42;
    const auto plan = Plan({"garbage:16"}, selection);
    constexpr uint64_t kCount = 10000;

    std::map<uint64_t, std::string> inOrder;
    for (uint64_t k = 1; k <= kCount; ++k) {
        if (plan->Selects(k)) {
            CFaultRandom random = plan->RandomFor(k);
            inOrder[k] = random.Bytes(16);
        }
    }
    // About 5 %: far from none and from all.
    EXPECT_GT(inOrder.size(), 400u);
    EXPECT_LT(inOrder.size(), 600u);

    std::map<uint64_t, std::string> scattered;
    std::mutex lock;
    std::vector<std::thread> threads;
    for (uint64_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Each thread walks its share backwards, so no two runs ask in the same order.
            for (uint64_t k = kCount - t; k >= 1 && k <= kCount; k -= std::min<uint64_t>(k, 8)) {
                if (!plan->Selects(k))
                    continue;
                CFaultRandom random = plan->RandomFor(k);
                const std::string bytes = random.Bytes(16);
                std::lock_guard<std::mutex> guard(lock);
                scattered[k] = bytes;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(scattered, inOrder);

    FaultSelection other = selection;
    other.nSeed = 43;
    EXPECT_NE(Selected(*Plan({"garbage:16"}, other), kCount), Selected(*plan, kCount));
}

TEST(FaultPlan, ContentFaultsChangeTheFramingTheyName)
{
    FaultSelection selection;
    selection.bSeedGiven = true;
    selection.nSeed = 7;
    CFaultRandom random(7, 1);
    struct Row {
        const char* pText;
        EFaultFront eFront;
        std::string strBefore;
        std::string strAfter;
    };
    const Row rows[] = {
        {"length:12", EFaultFront::Idm, "0018CCTV_CALL STOP", "0012CCTV_CALL STOP"},
        {"length:99", EFaultFront::Twowins, "@size=0081@qt=x###", "@size=0099@qt=x###"},
        {"length:3", EFaultFront::Http, "POST / HTTP/1.1\r\nContent-Length: 120\r\n\r\n<x/>",
         "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\n<x/>"},
        {"length:258", EFaultFront::NewsolServer, std::string("\x7E\xF4\xF2\xE7\x00\x11", 6),
         std::string("\x7E\xF4\xF2\xE7\x01\x02", 6)},
        {"corrupt:1", EFaultFront::Itg, "12", std::string("1\xCD", 2)},
        {"corrupt:0:0x41", EFaultFront::Itg, "12", "A2"},
        {"duplicate:3", EFaultFront::Itg, "7", "777"},
        {"bad-digest", EFaultFront::Http, "Authorization: Digest response=\"0abc\"\r\n",
         "Authorization: Digest response=\"1abc\"\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pText);
        ParsedFault fault;
        std::string error;
        ASSERT_TRUE(ParseFault(row.pText, fault, error)) << error;
        std::string bytes = row.strBefore;
        std::string what;
        EXPECT_TRUE(ApplyContentFault(fault, row.eFront, random, bytes, what)) << what;
        EXPECT_EQ(bytes, row.strAfter);
    }
    // An offset past a message whose length varies fails that message, saying why.
    ParsedFault fault;
    std::string error;
    ASSERT_TRUE(ParseFault("corrupt:5", fault, error));
    std::string bytes = "12";
    std::string what;
    EXPECT_FALSE(ApplyContentFault(fault, EFaultFront::Itg, random, bytes, what));
    EXPECT_EQ(what, "corrupt: offset 5 is past the end of the 2-byte message");
    EXPECT_EQ(bytes, "12");
}

TEST(FaultPlan, SelectionWithoutAFaultOrABadProbabilityIsRefused)
{
    std::string error;
    FaultSelection every;
    every.nEvery = 2;
    EXPECT_FALSE(BuildFaultPlan({}, every, EFaultFront::Idm, error));
    EXPECT_EQ(error, "the fault selection (every, after, probability, seed) needs a fault");
    error.clear();
    EXPECT_FALSE(BuildFaultPlan({}, FaultSelection(), EFaultFront::Idm, error));
    EXPECT_EQ(error, ""); // nothing asked, nothing wrong
    FaultSelection tooLikely;
    tooLikely.nProbability = 1.5;
    EXPECT_FALSE(BuildFaultPlan({"reset"}, tooLikely, EFaultFront::Idm, error));
    EXPECT_EQ(error, "the fault probability must be above 0 and at most 1, not 1.5");
}

} // namespace
