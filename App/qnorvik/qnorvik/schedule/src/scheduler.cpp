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

// The four members of a task, found in one walk over its members.
struct TaskMembers {
    const Json::Value* action = nullptr;
    const Json::Value* begin = nullptr;
    const Json::Value* day = nullptr;
    const Json::Value* end = nullptr;

    explicit TaskMembers(const Json::Value& task) {
        const Json::Value::const_iterator last = task.end();
        for (Json::Value::const_iterator it = task.begin(); it != last; ++it) {
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            if (const Json::Value** slot = Slot(name, static_cast<size_t>(nameEnd - name))) *slot = &*it;
        }
    }

private:
    const Json::Value** Slot(const char* name, size_t size) {
        auto is = [&](const char* key) {
            return size == std::char_traits<char>::length(key) && std::char_traits<char>::compare(name, key, size) == 0;
        };
        if (is("action")) return &action;
        if (is("begin")) return &begin;
        if (is("dayOfWeek")) return &day;
        if (is("end")) return &end;
        return nullptr;
    }
};

// The lower-cased start of a member's text (null and absent read as the
// empty text; other types go through the JSON conversion, which may throw):
// enough for the day and action names, which are short.
class LowerText {
public:
    explicit LowerText(const Json::Value* v) {
        const char* begin = nullptr;
        const char* end = nullptr;
        std::string converted;
        if (v && !v->isNull() && (v->type() != Json::stringValue || !v->getString(&begin, &end))) {
            converted = v->asString();
            begin = converted.data();
            end = begin + converted.size();
        }
        size_ = static_cast<size_t>(end - begin);
        for (size_t i = 0; i < size_ && i < sizeof(lower_); ++i)
            lower_[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(begin[i])));
    }
    bool StartsWith(const char* text) const {
        const size_t n = std::char_traits<char>::length(text);
        return n <= sizeof(lower_) && size_ >= n && std::char_traits<char>::compare(lower_, text, n) == 0;
    }
    bool Is(const char* text) const { return size_ == std::char_traits<char>::length(text) && StartsWith(text); }

private:
    char lower_[8] = {};
    size_t size_ = 0;
};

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
        const TaskMembers m(task);
        // A day is named by its first two letters.
        const LowerText day(m.day);
        int d = -1;
        for (int i = 0; i < 7 && d < 0; ++i)
            if (day.StartsWith(kDays[i])) d = i;
        if (d < 0) continue;
        // -1 when absent; a present member goes through the JSON conversion.
        const int begin = m.begin ? m.begin->asInt() : -1;
        if (begin < 0 || begin > 86400) continue;
        const int end = m.end ? m.end->asInt() : -1;
        if (end < 0 || end > 86400 || end < begin) continue;
        const LowerText action(m.action);
        int a = 0;
        for (int i = 0; i < 3 && a == 0; ++i)
            if (action.Is(kActions[i])) a = i + 1;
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

// A member as SaveSchedulerList writes it: without comments.
const Json::Value* PlainMember(const Json::Value* v) { return v && !utils::HasJsonComment(*v) ? v : nullptr; }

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
    if (list.type() != Json::arrayValue || utils::HasJsonComment(list)) return false;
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
        if (task.type() != Json::objectValue || task.size() != 4 || utils::HasJsonComment(task)) return false;
        const TaskMembers m(task);
        if (!IsText(PlainMember(m.day), kDays[i.day]) || !IsInteger(PlainMember(m.begin), i.begin) ||
            !IsInteger(PlainMember(m.end), i.end) || !IsText(PlainMember(m.action), kActions[i.tag - 1]))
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
