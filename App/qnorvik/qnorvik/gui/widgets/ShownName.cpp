#include "widgets/ShownName.h"

namespace {

// Format characters (Unicode's Cf: the direction controls, U+200B..U+200F,
// U+2060..U+2064, U+FEFF, U+00AD, ...) draw nothing or steer what follows.
bool Invisible(const QChar c) { return c.category() == QChar::Other_Format; }

}  // namespace

QString ShownName(const QString& name) {
    QString out;
    out.reserve(name.size() + 2);
    bool rightToLeft = false;
    for (const QChar c : name) {
        if (Invisible(c)) continue;
        const QChar::Direction d = c.direction();
        rightToLeft = rightToLeft || d == QChar::DirR || d == QChar::DirAL;
        out += c;
    }
    if (!rightToLeft) return out;
    return QChar(0x2068) + out + QChar(0x2069);  // FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE
}

QString PlainName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        if (!Invisible(c)) out += c;
    return out.trimmed();
}
