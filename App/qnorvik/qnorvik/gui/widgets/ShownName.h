// A name that came from a device or a user, as the windows show it: the
// explicit direction controls it holds (embeddings, overrides, isolates)
// taken out, so that none of them turns the text after the name (an
// address, a question) around; a name with right-to-left letters is also
// set apart as a directional isolate, so that it reads as it is written
// while the text around it keeps its own order. What is copied or stored
// stays the name itself. Any thread.
#pragma once

#include <QString>

QString ShownName(const QString& name);
