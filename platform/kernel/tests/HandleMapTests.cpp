// The handle table's flat map: every open handle stays findable through growth and any order of closes.
#include "../src/HandleMap.h"

#include "plat/KernelObject.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace {

void expectFindsAll(const plat::HandleMap& map,
                    const std::unordered_map<uintptr_t, std::shared_ptr<plat::KernelObject>>& model) {
    for (const auto& [handle, object] : model) {
        const auto* found = map.find(handle);
        ASSERT_NE(found, nullptr) << handle;
        EXPECT_EQ(*found, object);
    }
}

// Handles opened in sequence and closed in a shuffled order, the way a program's handles come and go, checked
// step by step against a plain map: a close that shifts the wrong entry loses a handle that is still open.
TEST(HandleMap, AgreesWithAPlainMapThroughOpensAndClosesInAnyOrder) {
    struct Case {
        unsigned seed;
        int steps;
        int closePercent;
    };
    const Case cases[] = {{1, 20000, 30}, {2, 20000, 50}, {3, 20000, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        plat::HandleMap map;
        std::unordered_map<uintptr_t, std::shared_ptr<plat::KernelObject>> model;
        std::vector<uintptr_t> open;
        std::mt19937 random(c.seed);
        uintptr_t nextValue = 0x1000;
        for (int step = 0; step < c.steps; ++step) {
            if (!open.empty() && static_cast<int>(random() % 100) < c.closePercent) {
                const size_t pick = random() % open.size();
                const uintptr_t handle = open[pick];
                open[pick] = open.back();
                open.pop_back();
                ASSERT_EQ(map.erase(handle), model[handle]);
                model.erase(handle);
                ASSERT_EQ(map.erase(handle), nullptr);
            } else {
                auto object = std::make_shared<plat::KernelObject>();
                map.insert(nextValue, object);
                model[nextValue] = object;
                open.push_back(nextValue);
                nextValue += 4;
            }
            ASSERT_EQ(map.size(), model.size());
            if (step % 500 == 0) expectFindsAll(map, model);
        }
        expectFindsAll(map, model);
        EXPECT_EQ(map.find(nextValue), nullptr);
        EXPECT_EQ(map.find(0), nullptr);
    }
}

}  // namespace
