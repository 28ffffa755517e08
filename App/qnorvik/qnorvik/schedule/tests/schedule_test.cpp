// The schedule and sensor readers and writers of the configuration.
#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>

#include "device_db/scheduler.h"
#include "device_db/sensors.h"
#include <sys/stat.h>

#include "utils/file.h"
#include "utils/file_ops.h"

namespace ds = device_db::scheduler;

namespace {

Json::Value ScheduleJson(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// Compared as printed: the writers' unsigned numbers equal parsed ones.
std::string Printed(const Json::Value& v) { return v.toStyledString(); }

std::string Tasks(const ds::TaskList& set) {
    std::string s;
    for (const utils::DayInterval& i : set)
        s += std::to_string(i.day) + ":" + std::to_string(i.begin) + "-" + std::to_string(i.end) + "/" +
             std::to_string(i.tag) + " ";
    return s;
}

}  // namespace

TEST(ScheduleReader, GivenTasks_ThenDaysTimesAndActionsAreReadOrSkippedByTheRules) {
    struct Case {
        const char* task;
        const char* read;  // empty: skipped
    } cases[] = {
        {R"({"dayOfWeek": "mo", "begin": 0, "end": 86400, "action": "rec_m"})", "1:0-86400/1 "},
        {R"({"dayOfWeek": "Monday", "begin": 10, "end": 20, "action": "REC_C"})", "1:10-20/2 "},
        {R"({"dayOfWeek": "MON", "begin": 10, "end": 10, "action": "cam_off"})", "1:10-10/3 "},
        {R"({"dayOfWeek": "su", "begin": null, "end": 5, "action": "rec_m"})", "0:0-5/1 "},
        {R"({"dayOfWeek": "sa", "begin": 1, "end": 2, "action": "rec_m"})", "6:1-2/1 "},
        {R"({"dayOfWeek": "m", "begin": 0, "end": 1, "action": "rec_m"})", ""},
        {R"({"dayOfWeek": "xx", "begin": 0, "end": 1, "action": "rec_m"})", ""},
        {R"({"begin": 0, "end": 1, "action": "rec_m"})", ""},
        {R"({"dayOfWeek": "mo", "begin": 86401, "end": 86401, "action": "rec_m"})", ""},
        {R"({"dayOfWeek": "mo", "begin": 0, "end": 86401, "action": "rec_m"})", ""},
        {R"({"dayOfWeek": "mo", "begin": 20, "end": 10, "action": "rec_m"})", ""},
        {R"({"dayOfWeek": "mo", "end": 10, "action": "rec_m"})", ""},
        {R"({"dayOfWeek": "mo", "begin": 0, "end": 10, "action": "rec_x"})", ""},
        {R"({"dayOfWeek": "mo", "begin": 0, "end": 10})", ""},
        {R"({"day": 1, "begin": 0, "end": 10})", ""},
        {R"(5)", ""},
    };
    for (const Case& c : cases) {
        ds::TaskList set;
        ds::LoadSchedulerList(ScheduleJson(std::string("[") + c.task + "]"), &set);
        EXPECT_EQ(c.read, Tasks(set)) << c.task;
    }
}

TEST(ScheduleReader, GivenOverlapsListsAndBadTypes_ThenTheFirstTaskWinsAndTypesThrow) {
    ds::TaskList set;
    ds::LoadSchedulerList(ScheduleJson(R"([
        {"dayOfWeek": "mo", "begin": 0, "end": 3600, "action": "rec_m"},
        {"dayOfWeek": "mo", "begin": 1800, "end": 7200, "action": "rec_c"},
        {"dayOfWeek": "mo", "begin": 3600, "end": 7200, "action": "rec_c"}])"),
                          &set);
    EXPECT_EQ("1:0-3600/1 1:3600-7200/2 ", Tasks(set));
    EXPECT_THROW(ds::LoadSchedulerList(
                     ScheduleJson(R"([{"dayOfWeek": "mo", "begin": "0", "end": 10, "action": "rec_m"}])"), &set),
                 std::exception);

    ds::ScheduleMap map;
    EXPECT_TRUE(ds::LoadSchedule(ScheduleJson(R"([
        {"id": 3, "schedule": [{"dayOfWeek": "tu", "begin": 0, "end": 60, "action": "rec_m"}]},
        {"id": 3, "schedule": [{"dayOfWeek": "tu", "begin": 30, "end": 90, "action": "rec_c"},
                               {"dayOfWeek": "we", "begin": 0, "end": 60, "action": "rec_c"}]},
        {"id": -1, "schedule": []}, {"schedule": []}, {"id": 4}, 7])"),
                                 &map));
    ASSERT_EQ(2u, map.size());
    EXPECT_EQ("2:0-60/1 3:0-60/2 ", Tasks(map[utils::EntityId(3)]));
    EXPECT_TRUE(map[utils::EntityId(4)].empty()) << "an id without a schedule has an empty one";
    EXPECT_FALSE(ds::LoadSchedule(ScheduleJson(R"({"id": 1})"), &map));
    EXPECT_EQ(2u, map.size()) << "a refused list keeps the map";

    ds::TaskList found;
    ds::FillSchedule(2, &found);
    EXPECT_EQ("0:0-86400/2 1:0-86400/2 2:0-86400/2 3:0-86400/2 4:0-86400/2 5:0-86400/2 6:0-86400/2 ", Tasks(found));
    EXPECT_FALSE(ds::GetTaskListById(utils::EntityId(9), map, &found));
    EXPECT_EQ(7u, found.size());
    EXPECT_TRUE(ds::GetTaskListById(utils::EntityId(3), map, &found));
    EXPECT_EQ(2u, found.size());
}

TEST(ScheduleWriter, GivenASetAndAList_ThenOnlyStorableTasksAreWrittenAndOtherMembersStay) {
    ds::TaskList set = {utils::DayInterval(1, 0, 60, 1), utils::DayInterval(1, 60, 120, 0),
                        utils::DayInterval(2, 0, 60, 4), utils::DayInterval(6, 10, 20, 3)};
    Json::Value array;
    ASSERT_TRUE(ds::SaveSchedulerList(set, &array));
    EXPECT_EQ(Printed(ScheduleJson(R"([{"dayOfWeek": "mo", "begin": 0, "end": 60, "action": "rec_m"},
                               {"dayOfWeek": "sa", "begin": 10, "end": 20, "action": "cam_off"}])")), Printed(array));

    Json::Value list = ScheduleJson(R"([{"id": 5, "name": "x", "schedule": []}, {"id": 6, "schedule": [1]}, 3])");
    ds::ScheduleMap map;
    map[utils::EntityId(5)] = {utils::DayInterval(0, 0, 10, 2)};
    map[utils::EntityId(2)] = {};
    ds::SaveSchedule(map, &list);
    EXPECT_EQ(Printed(ScheduleJson(R"([{"id": 5, "name": "x", "schedule": [{"dayOfWeek": "su", "begin": 0, "end": 10,
                                                                  "action": "rec_c"}]},
                               {"id": 6}, 3, {"id": 2, "schedule": []}])")), Printed(list));
}

TEST(ScheduleWriter, GivenOldArrays_ThenOnlyWhatTheWriterWouldWriteIsTakenAsIs) {
    const ds::TaskList set = {utils::DayInterval(1, 0, 60, 1), utils::DayInterval(1, 60, 120, 0),
                              utils::DayInterval(6, 10, 20, 3)};
    Json::Value written;
    ASSERT_TRUE(ds::SaveSchedulerList(set, &written));
    EXPECT_TRUE(ds::IsSchedulerList(set, written));
    EXPECT_TRUE(ds::IsSchedulerList({}, Json::Value(Json::arrayValue)));
    EXPECT_FALSE(ds::IsSchedulerList({}, Json::Value()));
    const std::string mo = R"({"dayOfWeek": "mo", "begin": 0, "end": 60, "action": "rec_m"})";
    const std::string sa = R"({"dayOfWeek": "sa", "begin": 10, "end": 20, "action": "cam_off"})";
    struct Case {
        std::string text;
        bool same;
    };
    const Case cases[] = {
        {"[" + mo + ", " + sa + "]", true},
        {"[" + sa + ", " + mo + "]", false},
        {"[" + mo + "]", false},
        {"[" + mo + ", " + sa + ", " + sa + "]", false},
        {R"([{"dayOfWeek": "Mo", "begin": 0, "end": 60, "action": "rec_m"}, )" + sa + "]", false},
        {R"([{"dayOfWeek": "mo", "begin": 0.0, "end": 60, "action": "rec_m"}, )" + sa + "]", false},
        {R"([{"dayOfWeek": "mo", "begin": 0, "end": "60", "action": "rec_m"}, )" + sa + "]", false},
        {R"([{"dayOfWeek": "mo", "begin": 0, "end": 60, "action": "rec_c"}, )" + sa + "]", false},
        {R"([{"dayOfWeek": "mo", "begin": 0, "end": 60, "action": "rec_m", "x": 1}, )" + sa + "]", false},
        {R"([{"dayOfWeek": "mo", "begin": 0, "end": 60}, )" + sa + "]", false},
        {"[" + mo + ", // a note\n " + sa + "]", false},
        {"[" + mo + ", 3]", false},
    };
    for (const Case& c : cases) {
        Json::Value v;
        ASSERT_TRUE(Json::Reader().parse(c.text, v, true)) << c.text;
        EXPECT_EQ(c.same, ds::IsSchedulerList(set, v)) << c.text;
    }
    // Unsigned numbers print as the signed ones do.
    Json::Value unsignedTimes = written;
    unsignedTimes[1]["end"] = Json::UInt(20);
    EXPECT_TRUE(ds::IsSchedulerList(set, unsignedTimes));
    // A missing first element reads as null.
    Json::Value gap(Json::arrayValue);
    gap[1] = written[1];
    EXPECT_FALSE(ds::IsSchedulerList(set, gap));
}

TEST(ScheduleFile, GivenAFile_ThenSaveMergesDurablyAndBadFilesAreKept) {
    kvtest::TempDir dir;
    const std::string path = dir.file("camcored.config");
    kvtest::WriteFile(path, R"({"cameras": [{"id": 1, "url": "rtsp://a"}], "other": 1})");
    ds::ScheduleMap map;
    map[utils::EntityId(1)] = {utils::DayInterval(3, 3600, 7200, 1)};
    ASSERT_TRUE(ds::SaveSchedule(path, "cameras", map));
    ds::ScheduleMap back;
    ASSERT_TRUE(ds::LoadSchedule(path, "cameras", &back));
    EXPECT_EQ("3:3600-7200/1 ", Tasks(back[utils::EntityId(1)]));
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    std::string text;
    ASSERT_TRUE(utils::ReadFile(path, &text));
    EXPECT_NE(std::string::npos, text.find("rtsp://a"));

    const std::string fresh = dir.file("schedule.json");
    ASSERT_TRUE(ds::SaveSchedule(fresh, "", map));
    ASSERT_TRUE(ds::LoadSchedule(fresh, "", &back));

    const std::string junk = dir.file("junk.json");
    kvtest::WriteFile(junk, "{not json");
    EXPECT_FALSE(ds::SaveSchedule(junk, "", map));
    ASSERT_TRUE(utils::ReadFile(junk, &text));
    EXPECT_EQ("{not json", text);
    EXPECT_FALSE(ds::LoadSchedule(junk, "", &back));
    EXPECT_FALSE(ds::LoadSchedule(dir.file("missing.json"), "", &back));
    EXPECT_EQ(1u, back.size()) << "a failed read keeps the map";
    EXPECT_FALSE(ds::SaveSchedule(dir.file("no/such/dir.json"), "", map));
}

TEST(ScheduleHandOver, GivenNoCore_ThenOnlyAnEmptyScheduleIsTaken) {
    EXPECT_TRUE(ds::AddStreamSchedule(utils::StreamId(), ds::TaskList()));
    EXPECT_FALSE(ds::AddStreamSchedule(utils::StreamId(), ds::TaskList{utils::DayInterval(1, 0, 10, 1)}));
    EXPECT_FALSE(ds::AddStreamSchedule(utils::StreamId(), utils::EntityId(1), ds::ScheduleMap()));
}

TEST(Sensors, GivenSensorLists_ThenDefaultsSkipsAndTheWriterFollowTheRules) {
    device_db::sensors::SensorList list(1);
    device_db::sensors::LoadSettingsFromJson(ScheduleJson(R"({"other": 1})"), &list);
    EXPECT_TRUE(list.empty());
    device_db::sensors::LoadSettingsFromJson(
        ScheduleJson(R"({"sensors": [{"name": "door", "id": 12345678901, "cameraIdList": [1, null, 3]},
                                     "x", {"isEnabled": false}]})"),
        &list);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("door", list.front().name);
    EXPECT_EQ(12345678901, list.front().id);
    EXPECT_TRUE(list.front().isEnabled);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 0, 3}), list.front().cameraIdList);
    EXPECT_EQ(-1, list.back().id);
    EXPECT_FALSE(list.back().isEnabled);
    EXPECT_THROW(device_db::sensors::LoadSettingsFromJson(ScheduleJson(R"({"sensors": [{"id": "x"}]})"), &list),
                 std::exception);
    EXPECT_EQ(2u, list.size());

    Json::Value root(Json::objectValue);
    device_db::sensors::SaveSettingsToJson(list, &root);
    EXPECT_EQ(Printed(ScheduleJson(R"({"sensors": [{"name": "door", "id": 12345678901, "isEnabled": true,
                                            "cameraIdList": [1, 0, 3]},
                                           {"name": "", "id": -1, "isEnabled": false}]})")), Printed(root));
    device_db::sensors::SaveSettingsToJson({}, &root);
    EXPECT_FALSE(root.isMember("sensors"));
    device_db::sensors::SensorsManager manager;
    manager.Start(list);
    manager.Stop();
}
