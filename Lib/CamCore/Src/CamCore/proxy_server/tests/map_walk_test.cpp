// The walk of the relay's control registry, whose checks may close (and so
// remove) controls while it runs: every entry still there at its turn is
// visited exactly once, whichever entries a visit removes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "proxy_server/MapWalk.h"

TEST(ProxyMapWalk, GivenVisitsThatRemoveEntries_ThenEveryEntryLeftAtItsTurnIsVisitedOnce) {
    using Map = std::map<int, int>;
    struct Case {
        const char* name;
        // At the visit of key, what it does to the map (counting removals).
        std::function<void(int key, Map& map, uint64_t& removed)> act;
        std::vector<int> visited;
        std::vector<int> left;
    } cases[] = {
        {"nothing", [](int, Map&, uint64_t&) {}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        {"each removes itself",
         [](int key, Map& m, uint64_t& removed) { removed += m.erase(key); },
         {1, 2, 3, 4, 5},
         {}},
        {"3 removes the next one",
         [](int key, Map& m, uint64_t& removed) {
             if (key == 3) removed += m.erase(4);
         },
         {1, 2, 3, 5},
         {1, 2, 3, 5}},
        {"2 removes itself and the one before",
         [](int key, Map& m, uint64_t& removed) {
             if (key == 2) removed += m.erase(1) + m.erase(2);
         },
         {1, 2, 3, 4, 5},
         {3, 4, 5}},
        {"4 empties the map",
         [](int key, Map& m, uint64_t& removed) {
             if (key == 4) {
                 removed += m.size();
                 m.clear();
             }
         },
         {1, 2, 3, 4},
         {}},
        {"1 removes itself and adds a later one",
         [](int key, Map& m, uint64_t& removed) {
             if (key == 1) {
                 removed += m.erase(1);
                 m[9] = 0;
             }
         },
         {1, 2, 3, 4, 5, 9},
         {2, 3, 4, 5, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Map map{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
        uint64_t removed = 0;
        std::vector<int> visited;
        WalkAllowingRemoval(map, removed, [&](int key, int&) {
            visited.push_back(key);
            c.act(key, map, removed);
        });
        EXPECT_EQ(c.visited, visited);
        std::vector<int> left;
        for (const auto& e : map) left.push_back(e.first);
        EXPECT_EQ(c.left, left);
    }
}
