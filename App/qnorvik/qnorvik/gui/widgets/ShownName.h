// A name that came from a device or a user, as the windows show it: the
// invisible format characters it holds (direction embeddings, overrides and
// isolates, zero-width spaces and joiners, soft hyphens) taken out, so that
// none of them turns the text after the name (an address, a question)
// around; a name with right-to-left letters is also set apart as a
// directional isolate, so that it reads as it is written while the text
// around it keeps its own order. What is copied stays the name itself. Any
// thread.
#pragma once

#include <QString>

QString ShownName(const QString& name);

// The name as it looks: without those characters and the spaces around it.
// Names are compared, and saved, this way: two that look alike are alike.
QString PlainName(const QString& name);
