// Readers and writers of the analytics pages' JSON members. Configurations
// written by hand or by older programs may hold any JSON type under a key;
// a reader takes only a value of its own kind (a number for a number, and
// so on), anything else, or an object that is not a JSON object, gives the
// fallback, and nothing here throws.
#pragma once

#include <string>

#include <QString>
#include <json/value.h>

class QComboBox;
class QSpinBox;

namespace analytics_json {

// The member, or null when object is not a JSON object or lacks it.
const Json::Value& Member(const Json::Value& object, const char* key);
bool Has(const Json::Value& object, const char* key);
// Numbers beyond int's range give its nearest end, so that a spin box
// shows them at the end of its own range.
int Int(const Json::Value& object, const char* key, int fallback);
// The same for a value itself.
int IntValue(const Json::Value& value, int fallback);
double Double(const Json::Value& object, const char* key, double fallback);
// A boolean, or a number (true when not 0).
bool Bool(const Json::Value& object, const char* key, bool fallback);
std::string String(const Json::Value& object, const char* key, const std::string& fallback);

// Writes object[key] := value when the key is already there or the value
// differs from its default; a new default value is left out. object must be
// null or a JSON object.
template <class T>
void SaveJsonParams(Json::Value& object, const std::string& key, const T& value, const T& defaultValue) {
    if (!object.isMember(key) && value == defaultValue) return;
    object[key] = value;
}

// A time limit text: a decimal number followed by one letter ("12h"),
// blanks around it ignored. False (outputs untouched) when it is shorter
// than two characters or its number does not read.
bool ParseTimeLimit(const QString& text, int* number, QString* letter);
// Shows a time limit text in a number box and a unit combo box whose items
// carry the letters as data; false, the controls untouched and one log line
// naming the operation, when the text does not parse or its letter is no
// item. The box cuts the number to its range.
bool LoadTimeLimit(const std::string& text, QSpinBox* number, QComboBox* units, const char* operation);
// The number followed by the current unit's letter.
std::string TimeLimitText(const QSpinBox* number, const QComboBox* units);

}  // namespace analytics_json
