// The event settings dialog's reading of an ONVIF schema file: any text read
// as a schema must end (no DTD, no fetch), keep a value list that was there
// before, and enter only simple types that have values.
#include <cstddef>
#include <cstdint>

#include "device_settings/OnvifSchemaTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<int>(size));
    OnvifKnownValues table;
    table["boolean"] = {"true", "false"};
    QString error;
    const bool ok = ReadOnvifSimpleTypes(xml, &table, &error);
    if (ok != error.isEmpty()) __builtin_trap();
    if (table["boolean"] != std::vector<std::string>{"true", "false"}) __builtin_trap();
    for (const auto& type : table)
        if (type.second.empty()) __builtin_trap();
    return 0;
}
