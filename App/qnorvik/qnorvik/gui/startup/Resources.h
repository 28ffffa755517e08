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
QString GetDiskResourceDirectory();
// The window icon in 16, 32 and 48 pixels.
QIcon GetWindowIcon();
