// The reason of a failed start in the words the settings dialog uses, when
// the server's own text (English, for the log) tells which it is: the
// default archive's folder (a file in its way, a folder that cannot be
// written), the local view's port taken by another program (named, with the
// file and key that change it: the window has no page for it), or a limit
// of the system on threads. Empty when
// the text tells none of these. GUI thread (the archive check is the
// settings dialog's).
#pragma once

#include <QString>

// localViewPort: the port the settings give local viewing, named when the
// server's text names none; configFile: the configuration that holds it.
// Rich text.
QString StartFailureInWords(const QString& why, const QString& archivePath, unsigned localViewPort,
                            const QString& configFile);

// What is wrong with an archive folder or the first part of its path that
// exists, as the settings dialog says it (rich text); empty when nothing is.
QString ArchiveFolderInWords(const QString& path);

// Why an archive of a running server records nothing, in the user's words
// (rich text): its folder's fault as above, or, from the server's text
// `description`, a disk nearly full or full, with its sizes and the remedy
// (free the disk, or lower the floor the archive keeps free, named with its
// section of configFile: the default archive's "archive", else its entry of
// "archives"). Empty when neither is known.
QString ArchiveFaultInWords(const QString& path, const QString& description, bool defaultArchive,
                            const QString& configFile);
