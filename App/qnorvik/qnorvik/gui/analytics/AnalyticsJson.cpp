#include "analytics/AnalyticsJson.h"

#include <cmath>
#include <limits>

#include <QComboBox>
#include <QSpinBox>

#include "startup/Log.h"

namespace analytics_json {

const Json::Value& Member(const Json::Value& object, const char* key) {
    if (!object.isObject()) return Json::Value::nullSingleton();
    const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : Json::Value::nullSingleton();
}

bool Has(const Json::Value& object, const char* key) { return object.isObject() && object.isMember(key); }

int Int(const Json::Value& object, const char* key, int fallback) { return IntValue(Member(object, key), fallback); }

int IntValue(const Json::Value& v, int fallback) {
    if (v.isInt()) return v.asInt();
    if (!v.isNumeric() || v.isBool()) return fallback;
    const double d = v.asDouble();
    if (std::isnan(d)) return fallback;
    if (d >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (d <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(d);
}

double Double(const Json::Value& object, const char* key, double fallback) {
    const Json::Value& v = Member(object, key);
    return v.isNumeric() && !v.isBool() ? v.asDouble() : fallback;
}

bool Bool(const Json::Value& object, const char* key, bool fallback) {
    const Json::Value& v = Member(object, key);
    if (v.isBool()) return v.asBool();
    if (v.isNumeric()) return v.asDouble() != 0.0;
    return fallback;
}

std::string String(const Json::Value& object, const char* key, const std::string& fallback) {
    const Json::Value& v = Member(object, key);
    return v.isString() ? v.asString() : fallback;
}

bool ParseTimeLimit(const QString& text, int* number, QString* letter) {
    const QString t = text.trimmed();
    if (t.size() < 2) return false;
    bool ok = false;
    const int n = t.left(t.size() - 1).toInt(&ok, 10);
    if (!ok) return false;
    *number = n;
    *letter = t.right(1);
    return true;
}

bool LoadTimeLimit(const std::string& text, QSpinBox* number, QComboBox* units, const char* operation) {
    int n = 0;
    QString letter;
    const bool read = ParseTimeLimit(QString::fromStdString(text), &n, &letter);
    const int unit = read ? units->findData(letter, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
    if (unit < 0) {
        QNORVIK_LOG(Warning) << operation << ": the time limit \"" << text << "\" does not read; the default stays";
        return false;
    }
    number->setValue(n);
    units->setCurrentIndex(unit);
    return true;
}

std::string TimeLimitText(const QSpinBox* number, const QComboBox* units) {
    return (QString::number(number->value()) + units->currentData().toString()).toStdString();
}

}  // namespace analytics_json
