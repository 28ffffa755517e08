// Deleting the folder of a removed archive. Only what the archive engine
// writes there goes: the fragment folders (decimal names) with their
// fragment files, "archive.db" with its journal, WAL, backup and recovery
// siblings, and "archive.lock"; symbolic links anywhere in it are unlinked,
// never followed, so nothing outside the folder is reached. The folder
// itself goes when that leaves it empty. "/", the home folder, the work
// directory and any folder holding one of them are refused (compared after
// realpath).
//
// RemoveArchiveFolder blocks on the file system and may run on any thread;
// RemoveArchiveFoldersAsync runs the removals on the desktop's worker pool.
#pragma once

#include <QString>
#include <QStringList>

#include "qnorvik/ApplicationSettings.h"
#include "widgets/BackgroundResult.h"

// The folders, once each, that no local archive of the settings uses
// (compared after realpath): those an owner may delete after saving them.
QStringList FoldersNoArchiveUses(const QStringList& folders, const ApplicationSettings& settings);

// Empty when the folder may be deleted, else why not.
QString ArchiveFolderRefusal(const QString& folder);

// True when none of the archive's own files is left; otherwise *error (when
// not null) says what stayed. A folder that is already gone counts as done.
bool RemoveArchiveFolder(const QString& folder, QString* error = nullptr);

// The folders whose removal failed, in their order.
BackgroundResult<QStringList> RemoveArchiveFoldersAsync(const QStringList& folders);

class QWidget;
// Starts the removals and, on the GUI thread when they are over, shows
// "An error occurred while deleting" for each folder that failed, parented
// to `parent` (nothing is shown once it is gone). Call from the GUI thread.
void RemoveArchiveFoldersInBackground(const QStringList& folders, QWidget* parent);
