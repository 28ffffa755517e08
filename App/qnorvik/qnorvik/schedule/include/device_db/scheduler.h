// Weekly recording schedules in the configuration: a camera's "schedule"
// array of {"dayOfWeek": "mo", "begin": s, "end": s, "action": "rec_m"} and
// the lists of {"id": camera, "schedule": [...]} that hold them, read into
// ordered sets of utils::DayInterval (day 0 Sunday to 6 Saturday, action in
// `tag`: 1 record on motion, 2 record continuously, 3 camera off), written
// back, and handed to the core's scheduler.
//
// Free functions without state or locks: the caller owns the maps, sets and
// documents. AddStreamSchedule relies on the core scheduler's own locking.
#pragma once

#include <map>
#include <set>
#include <string>

#include <json/value.h>

#include "utils/day_interval.h"
#include "utils/entity_id.h"

class CMainApp;

namespace device_db {
namespace scheduler {

typedef std::set<utils::DayInterval> TaskList;
typedef std::map<utils::EntityId, TaskList> ScheduleMap;

enum Action : int { kNothing = 0, kRecordOnMotion = 1, kRecordContinuously = 2, kCameraOff = 3, kDiffers = 4 };

// Reads the schedule list of the file (its member `member`, the whole
// document when empty). False, map unchanged, when the file cannot be read
// or parsed or holds no list.
bool LoadSchedule(const std::string& path, const std::string& member, ScheduleMap* out);
// False, map unchanged, when the value is not an array.
bool LoadSchedule(const Json::Value& list, ScheduleMap* out);
// Adds the valid tasks of the array to the set (not cleared first); invalid
// tasks are skipped, of two overlapping tasks of a day the first stays.
// A "begin" or "end" of a type that is no number throws the JSON library's
// std::runtime_error.
void LoadSchedulerList(const Json::Value& value, TaskList* out);

// Merges the schedules into the file's list (created when absent) and writes
// the file durably (0600). False, file unchanged, on a failed write or when
// the file exists but cannot be read or parsed.
bool SaveSchedule(const std::string& path, const std::string& member, const ScheduleMap& schedules);
// Every element loses "schedule"; each id of the map gets its array in the
// first element with that id, or in a new {"id", "schedule"} element.
void SaveSchedule(const ScheduleMap& schedules, Json::Value* list);
// The set as a schedule array; tasks that cannot be stored are left out.
bool SaveSchedulerList(const TaskList& tasks, Json::Value* out);
// True when `list` already is the array SaveSchedulerList writes for the
// set, without comments: a merge-save can then leave it as it is.
bool IsSchedulerList(const TaskList& tasks, const Json::Value& list);

// Seven whole-day tasks of the action, Sunday to Saturday.
void FillSchedule(unsigned action, TaskList* out);
// Copies the id's schedule into *out; false, *out unchanged, when absent.
bool GetTaskListById(const utils::EntityId& id, const ScheduleMap& schedules, TaskList* out);

// Hands every task to the core's scheduler (`core`, or the process-wide
// facade when null); false at the first task it refuses or without a core.
bool AddStreamSchedule(const utils::StreamId& stream, const TaskList& tasks, CMainApp* core = nullptr);
// False when the map holds no schedule for the id.
bool AddStreamSchedule(const utils::StreamId& stream, const utils::EntityId& id, const ScheduleMap& schedules,
                       CMainApp* core = nullptr);

// "su" ... "sa" for 0 ... 6, "rec_m", "rec_c", "cam_off" for 1 ... 3; empty
// text for anything else.
std::string DayName(int day);
std::string ActionName(int action);

}  // namespace scheduler
}  // namespace device_db
