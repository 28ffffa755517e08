#include <gtest/gtest.h>
#include <json/value.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include "utils/entity_id.h"
#include "utils/property_map.h"

namespace {

using utils::EntityId;
using utils::StreamId;

template <typename T>
std::string Print(const T& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

TEST(EntityIdTest, GivenIntegers_WhenConverted_ThenOutOfRangeIsInvalid) {
    struct Case {
        int in;
        bool valid;
    };
    const Case cases[] = {{-1, false}, {65535, false}, {70000, false}, {65534, true}, {0, true}, {7, true}};
    for (const Case& c : cases) {
        const EntityId id = EntityId::FromInt(c.in);
        EXPECT_EQ(id.IsValid(), c.valid) << c.in;
        EXPECT_EQ(id.AsInt(), c.valid ? c.in : 65535) << c.in;
        EXPECT_EQ(Print(id), c.valid ? "entity=" + std::to_string(c.in) : "entity=invalid");
    }
    EXPECT_FALSE(EntityId().IsValid());
    EXPECT_FALSE(EntityId(Json::Value("5")).IsValid());
    EXPECT_EQ(EntityId(Json::Value(5)).AsInt(), 5);
    EXPECT_FALSE(EntityId(Json::Value(-3)).IsValid());
    EXPECT_FALSE(EntityId(Json::Value(1.5)).IsValid());
    EXPECT_EQ(Print(StreamId()), "stream=invalid");
    EXPECT_EQ(StreamId(EntityId()).AsInt(), -1);
    EXPECT_FALSE(EntityId(StreamId()).IsValid());
}

TEST(EntityIdTest, GivenEntity_WhenStreamIdMade_ThenHighBitsCarryTheEntity) {
    const StreamId s(EntityId(7));
    EXPECT_EQ(s.AsInt(), 7 << 16);
    EXPECT_EQ(Print(s), "stream=" + std::to_string(7 << 16));
    EXPECT_EQ(EntityId(StreamId(s.AsInt() + 1)).AsInt(), 7);

    const StreamId big(EntityId(40000));
    EXPECT_LT(big.AsInt(), 0);
    EXPECT_EQ(Print(big), "stream=" + std::to_string(big.AsInt()));
    EXPECT_EQ(EntityId(big).AsInt(), 40000);
    EXPECT_EQ(hash_value(big), static_cast<std::size_t>(static_cast<std::ptrdiff_t>(big.AsInt())));
    EXPECT_EQ(hash_value(EntityId(40000)), 40000u);
}

TEST(EntityIdTest, GivenMapsAndSets_WhenKeyedByIds_ThenInvalidSortsFirstAndHashesWork) {
    std::map<StreamId, int> m;
    m[StreamId(5)] = 1;
    m[StreamId(-7)] = 2;
    m[StreamId()] = 3;
    EXPECT_EQ(m.begin()->second, 3);
    EXPECT_EQ((++m.begin())->first.AsInt(), -7);

    std::map<EntityId, int> e;
    e[EntityId(3)] = 1;
    e[EntityId()] = 2;
    e[EntityId(0)] = 3;
    EXPECT_EQ(e.begin()->second, 2);
    EXPECT_FALSE(EntityId() < EntityId());

    std::unordered_set<EntityId> hs = {EntityId(1), EntityId(1), EntityId(2)};
    EXPECT_EQ(hs.size(), 2u);
}

TEST(EntityIdGeneratorTest, GivenFreshGenerator_WhenIdsAllocatedAndFreed_ThenGapsAreNotReusedUntilTheTop) {
    EntityId::Generator g;
    EXPECT_FALSE(g.GetLastId().IsValid());
    EXPECT_EQ(g.GenerateId().AsInt(), 0);
    EXPECT_EQ(g.GenerateId().AsInt(), 1);
    EXPECT_EQ(g.GenerateId().AsInt(), 2);
    g.EraseId(EntityId(1));
    EXPECT_EQ(g.GenerateId().AsInt(), 3);
    g.AddId(EntityId());
    EXPECT_EQ(g.GetLastId().AsInt(), 3);

    EntityId::Generator top;
    top.AddId(EntityId(0));
    top.AddId(EntityId(65534));
    EXPECT_EQ(top.GenerateId().AsInt(), 1);  // 65535 is taken as used on the way
    EXPECT_FALSE(top.GetLastId().IsValid());
    EXPECT_EQ(top.GenerateId().AsInt(), 2);
}

TEST(EntityIdGeneratorTest, GivenEveryIdUsed_WhenGenerating_ThenLengthError) {
    EntityId::Generator g;
    for (int i = 0; i < 65535; ++i) ASSERT_EQ(g.GenerateId().AsInt(), i);
    try {
        g.GenerateId();
        FAIL();
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "all unique values are used");
    }
    g.EraseId(EntityId(300));
    EXPECT_EQ(g.GenerateId().AsInt(), 300);
}

TEST(PropertyMapTest, GivenTypedValues_WhenReadBack_ThenOnlyTheStoredTypeMatches) {
    utils::PropertyMap m;
    m.SetValue("text", "literal");
    m.SetValue("n", 5);
    ASSERT_TRUE(m.GetValue<std::string>("text"));
    EXPECT_EQ(*m.GetValue<std::string>("text"), "literal");
    EXPECT_FALSE(m.GetValue<const char*>("text"));
    EXPECT_FALSE(m.GetValue<long>("n"));
    EXPECT_FALSE(m.GetValue<unsigned int>("n"));
    EXPECT_TRUE(m.HasValue("n"));
    EXPECT_EQ(*m.GetValue<int>("n"), 5);
    EXPECT_FALSE(m.GetValue<int>("missing"));

    m.SetValue("n", std::string("now text"));
    EXPECT_FALSE(m.GetValue<int>("n"));
    EXPECT_EQ(*m.GetValue<std::string>("n"), "now text");

    utils::PropertyMap copy(m);
    *copy.GetValue<std::string>("n") = "changed";
    EXPECT_EQ(*m.GetValue<std::string>("n"), "now text");
    const utils::PropertyMap& self = m;
    m = self;  // self-assignment keeps the values
    EXPECT_EQ(*m.GetValue<std::string>("n"), "now text");

    m.RemoveValue("nothing");
    utils::PropertyMap empty;
    empty.Clear();
    EXPECT_EQ(empty.begin(), empty.end());
    empty.Swap(&copy);
    EXPECT_TRUE(copy.begin() == copy.end());
    EXPECT_EQ(*empty.GetValue<std::string>("n"), "changed");

    utils::PropertyMap order;
    order.SetValue("b", 1);
    order.SetValue("B", 2);
    order.SetValue("a", 3);
    std::string keys;
    for (utils::PropertyMap::const_iterator it = order.begin(); it != order.end(); ++it) keys += it->first;
    EXPECT_EQ(keys, "Bab");
}

}  // namespace
