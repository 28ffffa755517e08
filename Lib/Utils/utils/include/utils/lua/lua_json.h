// The script library "json": JSON text and files to Lua values and back,
// array/object annotations of tables (which the conversions of ObjectRef and
// RunTime::CreateAtStack read and write), and storage handles: user data that
// give a script get/set/apply by path on a JsonPersistentStorage.
//
// Everything here runs on the thread that uses the runtime. A handle's "apply"
// holds the storage's lock across the script callback.
#pragma once

#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "utils/lua/types.h"

namespace utils {

class JsonPersistentStorage;

namespace lua_json {

enum JsonAnnotatedType { kObject = 0, kArray = 1, kNone = 2 };

extern const char* const kAllMetadatasTableName;    // "_$meta"
extern const char* const kJsonTableTypeFieldName;  // "type"

// The table's annotation: 0 object, 1 array, 2 none, or whatever other
// integer a script stored.
long long GetJsonAnnotatedType(const boost::shared_ptr<lua::ObjectRef>& table);
// Annotates a table with kObject or kArray; nothing happens in a runtime
// without an annotation store.
void SetJsonAnnotatedType(const boost::shared_ptr<lua::ObjectRef>& table, JsonAnnotatedType type);
// The table's metadata table (made when missing), or null without a store.
boost::shared_ptr<lua::TableRef> GetMetadataTable(const boost::shared_ptr<lua::ObjectRef>& table);
boost::shared_ptr<lua::TableRef> GetAllMetadatasTable(const boost::shared_ptr<lua::RunTime>& runtime);
std::string GetAllMetadatasTableName();

// Pushes a new storage handle sharing the storage.
boost::shared_ptr<lua::ObjectRef> CreateJsonStorageAtStack(const boost::shared_ptr<JsonPersistentStorage>& storage,
                                                           const boost::shared_ptr<lua::RunTime>& runtime);
// A read-only handle: "get" answers what mask makes of the stored value
// (the whole root or one path); "set" and "apply" raise a Lua error.
boost::shared_ptr<lua::ObjectRef> CreateReadOnlyJsonStorageAtStack(
    const boost::shared_ptr<JsonPersistentStorage>& storage,
    const boost::function<Json::Value(const Json::Value&)>& mask, const boost::shared_ptr<lua::RunTime>& runtime);
// The storage of a handle (read-only ones too); empty for any other value
// (and for a handle whose finalizer ran).
boost::shared_ptr<JsonPersistentStorage> GetStorage(const boost::shared_ptr<lua::ObjectRef>& ref);

// Declares the library in the registry (done once when the registry is made).
void RegisterJsonLib();

}  // namespace lua_json
}  // namespace utils
