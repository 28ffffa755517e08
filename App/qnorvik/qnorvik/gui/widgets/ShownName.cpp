#include "widgets/ShownName.h"

namespace {

bool DirectionControl(ushort u) { return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069); }

}  // namespace

QString ShownName(const QString& name) {
    QString out;
    out.reserve(name.size() + 2);
    bool rightToLeft = false;
    for (const QChar c : name) {
        if (DirectionControl(c.unicode())) continue;
        const QChar::Direction d = c.direction();
        rightToLeft = rightToLeft || d == QChar::DirR || d == QChar::DirAL;
        out += c;
    }
    if (!rightToLeft) return out;
    return QChar(0x2068) + out + QChar(0x2069);  // FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE
}
