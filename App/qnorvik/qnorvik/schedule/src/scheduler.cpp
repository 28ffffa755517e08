#include "device_db/scheduler.h"

#include <cctype>

#include <json/reader.h>

#include "CamCore/main_app.h"
#include "utils/file.h"
#include "utils/file_ops.h"
#include "utils/json_text.h"
#include "utils/logging.h"

namespace device_db {
namespace scheduler {

namespace {

const char* const kDays[] = {"su", "mo", "tu", "we", "th", "fr", "sa"};
const char* const kActions[] = {"rec_m", "rec_c", "cam_off"};

std::string LowerText(const Json::Value& v) {
    std::string s = v.isNull() ? std::string() : v.asString();
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// -1 when absent; a present member goes through the JSON conversion.
int SecondOf(const Json::Value& task, const char* key) {
    const Json::Value* v = task.find(key, key + std::char_traits<char>::length(key));
    return v ? v->asInt() : -1;
}

bool LoadJsonFromFile(const std::string& path, Json::Value* out) {
    std::string text;
    if (!utils::ReadFile(path, &text)) return false;
    Json::Reader reader;
    Json::Value root;
    if (!reader.parse(text, root, true)) return false;
    out->swap(root);
    return true;
}

bool Storable(const utils::DayInterval& i) {
    return i.day >= 0 && i.day <= 6 && i.begin >= 0 && i.begin <= 86400 && i.end >= 0 && i.end <= 86400 &&
           i.end >= i.begin && i.tag >= kRecordOnMotion && i.tag <= kCameraOff;
}

}  // namespace

std::string DayName(int day) { return day >= 0 && day <= 6 ? kDays[day] : std::string(); }
std::string ActionName(int action) {
    return action >= kRecordOnMotion && action <= kCameraOff ? kActions[action - 1] : std::string();
}

void LoadSchedulerList(const Json::Value& value, TaskList* out) {
    if (!value.isArray()) return;
    for (const Json::Value& task : value) {
        // Elements that are no objects hold no task.
        if (!task.isObject()) continue;
        const std::string day = LowerText(task["dayOfWeek"]);
        if (day.size() < 2) continue;
        int d = -1;
        for (int i = 0; i < 7; ++i)
            if (day.compare(0, 2, kDays[i]) == 0) d = i;
        if (d < 0) continue;
        const int begin = SecondOf(task, "begin");
        if (begin < 0 || begin > 86400) continue;
        const int end = SecondOf(task, "end");
        if (end < 0 || end > 86400 || end < begin) continue;
        const std::string action = LowerText(task["action"]);
        int a = 0;
        for (int i = 0; i < 3; ++i)
            if (action == kActions[i]) a = i + 1;
        if (a == 0) continue;
        out->insert(utils::DayInterval(d, begin, end, a));
    }
}

bool LoadSchedule(const Json::Value& list, ScheduleMap* out) {
    if (!list.isArray()) return false;
    ScheduleMap result;
    for (const Json::Value& element : list) {
        if (!element.isObject()) continue;
        const utils::EntityId id(element["id"]);
        if (!id.IsValid()) continue;
        LoadSchedulerList(element["schedule"], &result[id]);
    }
    out->swap(result);
    return true;
}

bool LoadSchedule(const std::string& path, const std::string& member, ScheduleMap* out) {
    Json::Value root;
    if (!LoadJsonFromFile(path, &root)) return false;
    if (member.empty()) return LoadSchedule(root, out);
    if (!root.isObject()) return false;
    return LoadSchedule(root[member], out);
}

bool SaveSchedulerList(const TaskList& tasks, Json::Value* out) {
    Json::Value list(Json::arrayValue);
    for (const utils::DayInterval& i : tasks) {
        if (!Storable(i)) continue;
        // Names and texts are literals: the document keeps pointers to them.
        Json::Value task(Json::objectValue);
        task[Json::StaticString("dayOfWeek")] = Json::StaticString(kDays[i.day]);
        task[Json::StaticString("begin")] = i.begin;
        task[Json::StaticString("end")] = i.end;
        task[Json::StaticString("action")] = Json::StaticString(kActions[i.tag - 1]);
        list.append(std::move(task));
    }
    out->swap(list);
    return true;
}

namespace {

bool HasAnyComment(const Json::Value& v) {
    return v.hasComment(Json::commentBefore) || v.hasComment(Json::commentAfterOnSameLine) ||
           v.hasComment(Json::commentAfter);
}

// A member as SaveSchedulerList writes it: an integer, or a text.
const Json::Value* PlainMember(const Json::Value& task, const char* key) {
    const Json::Value* v = task.find(key, key + std::char_traits<char>::length(key));
    return v && !HasAnyComment(*v) ? v : nullptr;
}

bool IsInteger(const Json::Value* v, int n) {
    if (!v) return false;
    if (v->type() == Json::intValue) return v->asLargestInt() == n;
    return v->type() == Json::uintValue && n >= 0 && v->asLargestUInt() == static_cast<Json::LargestUInt>(n);
}

bool IsText(const Json::Value* v, const char* text) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!v || v->type() != Json::stringValue || !v->getString(&begin, &end)) return false;
    const size_t n = std::char_traits<char>::length(text);
    return static_cast<size_t>(end - begin) == n && std::char_traits<char>::compare(begin, text, n) == 0;
}

}  // namespace

bool IsSchedulerList(const TaskList& tasks, const Json::Value& list) {
    if (list.type() != Json::arrayValue || HasAnyComment(list)) return false;
    // Walked in order rather than looked up by index; an array with a gap
    // (a missing element reads as null) fails on the index.
    Json::ArrayIndex index = 0;
    Json::Value::const_iterator it = list.begin();
    const Json::Value::const_iterator end = list.end();
    for (const utils::DayInterval& i : tasks) {
        if (!Storable(i)) continue;
        if (it == end || it.index() != index) return false;
        const Json::Value& task = *it;
        ++it;
        ++index;
        if (task.type() != Json::objectValue || task.size() != 4 || HasAnyComment(task)) return false;
        if (!IsText(PlainMember(task, "dayOfWeek"), kDays[i.day]) || !IsInteger(PlainMember(task, "begin"), i.begin) ||
            !IsInteger(PlainMember(task, "end"), i.end) || !IsText(PlainMember(task, "action"), kActions[i.tag - 1]))
            return false;
    }
    return it == end;
}

void SaveSchedule(const ScheduleMap& schedules, Json::Value* list) {
    const bool array = list->isArray();
    if (array)
        for (Json::Value& element : *list)
            if (element.isObject()) element.removeMember("schedule");
    if (!array) return;
    for (const auto& entry : schedules) {
        if (!entry.first.IsValid()) continue;
        Json::Value tasks;
        SaveSchedulerList(entry.second, &tasks);
        Json::Value* target = nullptr;
        for (Json::Value& element : *list)
            if (element.isObject() && utils::EntityId(element["id"]) == entry.first) {
                target = &element;
                break;
            }
        if (target) {
            (*target)["schedule"] = std::move(tasks);
        } else {
            Json::Value element(Json::objectValue);
            element["id"] = entry.first.AsInt();
            element["schedule"] = std::move(tasks);
            list->append(std::move(element));
        }
    }
}

bool SaveSchedule(const std::string& path, const std::string& member, const ScheduleMap& schedules) {
    Json::Value root;
    std::string text;
    if (utils::ReadFile(path, &text)) {
        // A file we cannot read as JSON is kept as it is rather than replaced
        // by a document that holds only the schedules.
        Json::Reader reader;
        if (!reader.parse(text, root, true)) {
            UTILS_LOG_ERROR("schedule") << "SaveSchedule: `" << path << "' is no JSON document, not replaced";
            return false;
        }
    }
    if (!member.empty() && !root.isObject() && !root.isNull()) {
        UTILS_LOG_ERROR("schedule") << "SaveSchedule: `" << path << "' holds no JSON object, not replaced";
        return false;
    }
    Json::Value& list = member.empty() ? root : root[member];
    if (!list.isArray()) list = Json::Value(Json::arrayValue);
    SaveSchedule(schedules, &list);
    std::string error;
    if (!utils::file_ops::WriteFileDurably(path, utils::StyledJson(root, text.size()), std::string(), &error)) {
        UTILS_LOG_ERROR("schedule") << "SaveSchedule: " << error;
        return false;
    }
    return true;
}

void FillSchedule(unsigned action, TaskList* out) {
    TaskList week;
    for (int day = 0; day < 7; ++day) week.insert(utils::DayInterval(day, 0, 86400, static_cast<int>(action)));
    out->swap(week);
}

bool GetTaskListById(const utils::EntityId& id, const ScheduleMap& schedules, TaskList* out) {
    auto it = schedules.find(id);
    if (it == schedules.end()) return false;
    *out = it->second;
    return true;
}

bool AddStreamSchedule(const utils::StreamId& stream, const TaskList& tasks, CMainApp* core) {
    UTILS_LOG_INFO("schedule") << "Add schedule task list: " << stream << ", nTasks=" << tasks.size();
    if (!core) core = CamCore::MainApp();
    if (!core) {
        if (!tasks.empty()) UTILS_LOG_ERROR("schedule") << "AddStreamSchedule: no server core to take the tasks";
        return tasks.empty();
    }
    for (const utils::DayInterval& task : tasks)
        if (!core->SchedulerAddTask(stream, task)) return false;
    return true;
}

bool AddStreamSchedule(const utils::StreamId& stream, const utils::EntityId& id, const ScheduleMap& schedules,
                       CMainApp* core) {
    auto it = schedules.find(id);
    if (it == schedules.end()) return false;
    return AddStreamSchedule(stream, it->second, core);
}

}  // namespace scheduler
}  // namespace device_db
