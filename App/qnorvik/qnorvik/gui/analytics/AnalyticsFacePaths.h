// Names and paths of the face module's files, and the rules that turn a
// stored path that does not fit this machine back into a usable one. The
// face module's volatile settings are the two members of its object that
// hold paths of this machine: "output_directory" and
// "tevian_facesdk_config".
#pragma once

#include <string>

#include <QString>
#include <json/value.h>

QString GetDefaultTevianConfigName();
// The empty string: no configuration file is chosen by default.
QString GetDefaultTevianConfigPath();
// The work folder.
QString GetDefaultTevianOutDir();
// The work folder's "automatic-face-database.db".
QString GetDefaultLocalAutoFaceDbPath();

// The usable configuration file for a stored one: the default for an
// empty or default path, the path when it exists, else "facesdk.ini"
// beside it when that exists, else the empty string.
QString TryRestoreTevianConfigPath(QString path);
// The folder when it is not empty, not the work folder and an existing
// folder; else the work folder.
QString TryRestoreTevianOutDir(QString folder);
// restore(object's string member key, the empty string when absent or not
// a string).
QString GetRestorableSetting(const Json::Value& object, const std::string& key, QString (*restore)(QString));
// Rewrites both volatile settings of a face module object with their
// usable paths, adding them when absent; null stays null, and a value that
// is not an object becomes one with the two paths.
void TryRestoreTevianVolatileSettings(Json::Value& faceObject);
