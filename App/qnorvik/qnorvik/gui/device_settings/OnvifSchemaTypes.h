// The known values of ONVIF simple types, read from an XML schema file:
// the enumerations of its simple types by type name. Stateless functions;
// any thread may call them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

// Type name (without namespace prefix) -> its known values, in document order.
using OnvifKnownValues = std::map<std::string, std::vector<std::string>>;

// The schema file's name in the program's resource folder.
extern const char kOnvifSchemaFileName[];
// Larger schema files are refused unread.
constexpr qint64 kOnvifSchemaMaxBytes = 8 * 1024 * 1024;

// Adds the enumerations of the simple types of an XML schema text to
// table; names already in it keep their values, a simple type without
// enumeration values adds nothing. The text is not allowed a DTD and no
// entity or schema is fetched. A document that is not well-formed, or ends
// early, stops the read: the simple types completed before stay, and false
// comes back with the reason in *error.
bool ReadOnvifSimpleTypes(const QByteArray& xml, OnvifKnownValues* table, QString* error);
// "boolean" (true, false) and the simple types of the schema file at path;
// a file that cannot be read or parsed is logged as one error line.
OnvifKnownValues LoadOnvifKnownValues(const QString& path);
