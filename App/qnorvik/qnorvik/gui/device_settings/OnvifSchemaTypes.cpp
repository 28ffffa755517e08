#include "device_settings/OnvifSchemaTypes.h"

#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>

#include "startup/Log.h"

const char kOnvifSchemaFileName[] = "onvif_schema_ver10.xsd";

bool ReadOnvifSimpleTypes(const QByteArray& xml, OnvifKnownValues* table, QString* error) {
    QXmlStreamReader reader(xml);
    // Every simple type seen, by name; the first of a name stays.
    std::map<QString, QStringList> records;
    auto fail = [&](const QString& why) {
        if (error) *error = why;
    };
    bool ok = true;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            fail(QStringLiteral("a DTD is not allowed (line %1)").arg(reader.lineNumber()));
            ok = false;
            break;
        }
        if (token != QXmlStreamReader::StartElement || reader.name() != QLatin1String("simpleType")) continue;
        const QString name = reader.attributes().value(QLatin1String("name")).toString();
        QStringList values;
        bool closed = false;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType inner = reader.readNext();
            if (inner == QXmlStreamReader::EndElement && reader.name() == QLatin1String("simpleType")) {
                closed = true;
                break;
            }
            if (inner == QXmlStreamReader::StartElement && reader.name() == QLatin1String("enumeration"))
                values << reader.attributes().value(QLatin1String("value")).toString();
        }
        // A simple type cut off by the end of the file or an error is left out.
        if (!closed) break;
        records.emplace(name, values);
    }
    if (ok && reader.hasError()) {
        fail(QStringLiteral("%1 (line %2, column %3)")
                 .arg(reader.errorString())
                 .arg(reader.lineNumber())
                 .arg(reader.columnNumber()));
        ok = false;
    }
    for (const auto& record : records) {
        if (record.second.isEmpty()) continue;
        std::vector<std::string> values;
        for (const QString& v : record.second) values.push_back(v.toStdString());
        table->emplace(record.first.toStdString(), values);
    }
    return ok;
}

OnvifKnownValues LoadOnvifKnownValues(const QString& path) {
    OnvifKnownValues table;
    table["boolean"] = {"true", "false"};
    QString error;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open configuration file: `%1`").arg(path);
    } else if (file.size() > kOnvifSchemaMaxBytes) {
        error = QStringLiteral("file `%1` is larger than %2 bytes").arg(path).arg(kOnvifSchemaMaxBytes);
    } else {
        const QByteArray xml = file.read(kOnvifSchemaMaxBytes + 1);
        if (xml.size() > kOnvifSchemaMaxBytes)
            error = QStringLiteral("file `%1` is larger than %2 bytes").arg(path).arg(kOnvifSchemaMaxBytes);
        else
            ReadOnvifSimpleTypes(xml, &table, &error);
    }
    if (!error.isEmpty())
        QNORVIK_LOG(Error) << "Couldn't parse xml file \"" << kOnvifSchemaFileName << "\"" << error.toStdString();
    return table;
}
