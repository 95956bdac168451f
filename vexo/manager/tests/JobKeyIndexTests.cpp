// The index of listed jobs by their keys: after any mix of joins, leaves, changes, questions and room made ahead,
// the jobs under a key are those a walk of the list finds with that key.
#include "JobKeyIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// The keys each job has now; the index reads them through its key reader when it makes a job's keys.
std::map<const IDownloadJob*, CJobKeyIndex::Keys> g_keysNow;

class TestIndex : public CJobKeyIndex {
public:
    TestIndex() : CJobKeyIndex(&keysOf) {}
    // The jobs under the key, each with the managed job it joined with.
    std::map<IDownloadJob*, IManagedJob*> under(uint64_t key) {
        std::map<IDownloadJob*, IManagedJob*> jobs;
        anyUnder(key, [&](IDownloadJob* job, IManagedJob* managed) {
            EXPECT_TRUE(jobs.emplace(job, managed).second) << "a job twice under one key";
            return false;
        });
        return jobs;
    }

private:
    static Keys keysOf(IDownloadJob* job, IManagedJob*) { return g_keysNow.at(job); }
};

// What the index must answer: each listed job, its keys as last made (none while pending).
struct Model {
    struct Listed {
        IManagedJob* managed;
        bool pending = true;
        CJobKeyIndex::Keys keys{};
    };
    std::map<IDownloadJob*, Listed> listed;

    std::map<IDownloadJob*, IManagedJob*> under(uint64_t key) {
        std::map<IDownloadJob*, IManagedJob*> jobs;
        for (auto& [job, entry] : listed) {
            if (entry.pending) entry = {entry.managed, false, g_keysNow.at(job)};
            if (entry.keys.first == key || entry.keys.second == key) jobs.emplace(job, entry.managed);
        }
        return jobs;
    }
};

// Jobs are only compared by the index, never used: places in an array stand for them.
struct Places {
    alignas(16) unsigned char bytes[4096][16];
    IDownloadJob* job(size_t i) { return reinterpret_cast<IDownloadJob*>(bytes[i]); }
    IManagedJob* managed(size_t i) { return reinterpret_cast<IManagedJob*>(bytes[i] + 8); }
};

TEST(JobKeyIndex, AnswersAsAWalkOfTheListAfterJoinsLeavesChangesAndQuestions) {
    struct Case {
        const char* name;
        size_t jobs;
        uint64_t distinctKeys;  // few: long runs of jobs under one key, and of keys in one place
        int secondKeyPercent;   // jobs under two keys
    };
    const Case cases[] = {
        {"many jobs, each under its own keys", 3000, 1u << 30, 50},
        {"many jobs under few keys", 3000, 7, 50},
        {"few jobs, one key each", 40, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(68);
        auto places = std::make_unique<Places>();
        TestIndex index;
        Model model;
        g_keysNow.clear();
        const auto newKeys = [&] {
            const uint64_t first = random() % c.distinctKeys * 0x100000001ull;
            const bool two = static_cast<int>(random() % 100) < c.secondKeyPercent;
            return CJobKeyIndex::Keys{first, two ? random() % c.distinctKeys * 0x100000001ull : first};
        };
        const auto check = [&] {
            std::set<uint64_t> keys;
            for (const auto& [job, k] : g_keysNow) keys.insert({k.first, k.second});
            keys.insert(c.distinctKeys * 0x100000001ull);  // no job's
            for (uint64_t key : keys) ASSERT_EQ(index.under(key), model.under(key)) << "key " << key;
        };
        for (int step = 0; step < 20000; ++step) {
            const size_t i = random() % c.jobs;
            IDownloadJob* job = places->job(i);
            switch (random() % 8) {
            case 0:
            case 1:
            case 2:  // joins (again)
                g_keysNow[job] = newKeys();
                index.Add(job, places->managed(i));
                model.listed[job] = {places->managed(i)};
                break;
            case 3:
            case 4:  // leaves
                index.Remove(job);
                model.listed.erase(job);
                break;
            case 5: {  // what its keys come from changes
                g_keysNow[job] = newKeys();
                index.Refresh(job);
                auto found = model.listed.find(job);
                if (found != model.listed.end() && !found->second.pending) found->second.keys = g_keysNow[job];
                break;
            }
            case 6:
                if (step % 64 == 6) index.KeyPending();
                if (step % 1000 == 14) index.Reserve(random() % (2 * c.jobs));  // room made ahead, as a start does
                break;
            default:
                if (step % 512 == 7) check();
                break;
            }
            if (HasFatalFailure()) return;
        }
        check();
        index.Clear();
        model.listed.clear();
        check();
    }
}

}  // namespace
