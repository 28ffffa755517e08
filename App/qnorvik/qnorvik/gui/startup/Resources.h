// Where the program finds its pictures and translations: the built-in
// resource bundles "qnorvik" (":/qnorvik/app_resources/...") and
// "customization" (":/customization/..."), registered when the library
// loads, and the program's "Resources" folder on disk (translation files;
// utils::GetProgramResourceDir).
#pragma once

#include <QIcon>
#include <QString>

// ":/qnorvik/app_resources/" + name (the folder and "/" for an empty name);
// whether the file exists is not checked.
QString GetFileInResourceDirectory(const QString& name);
// The icon of GetFileInResourceDirectory(name), one for each name for the
// life of the program (GUI thread only). For what is set again and again, as
// the device list's items on every server start and stop: Qt caches the
// pixmaps an icon paints by the icon's own picture, so a new icon from the
// same file each time adds cache entries until the cache's limit.
QIcon GetResourceIcon(const QString& name);
QString GetDiskResourceDirectory();
// The window icon in 16, 32 and 48 pixels.
QIcon GetWindowIcon();
