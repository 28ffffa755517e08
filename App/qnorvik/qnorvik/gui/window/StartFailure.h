// The reason of a failed start in the words the settings dialog uses, when
// the server's own text (English, for the log) tells which it is: the
// default archive's folder (a file in its way, a folder that cannot be
// written), the local view's port taken by another program, or a limit of
// the system on threads. Empty when the text tells none of these. GUI
// thread (the archive check is the settings dialog's).
#pragma once

#include <QString>

QString StartFailureInWords(const QString& why, const QString& archivePath);
