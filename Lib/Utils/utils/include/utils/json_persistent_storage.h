// One JSON document in memory, optionally kept in a file.
//
// The document is reached only through a Lock, which holds the storage's
// recursive mutex while it lives: any thread may take one, and a thread that
// holds one may take another. Update and Sync run on the caller's thread under
// that lock. The storage never touches its file on its own.
#pragma once

#include <memory>
#include <string>

namespace Json {
class Value;
}

namespace utils {

class JsonPersistentStorage {
public:
    class Lock {
    public:
        // Throws std::runtime_error for a null storage.
        explicit Lock(JsonPersistentStorage* storage);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        // Valid while this Lock lives.
        Json::Value& GetRoot();
        const Json::Value& GetRoot() const;

        // Binds the storage to a file; nothing is read or written now.
        void SetPathToStorageFile(const std::string& path, const std::string& tmpSuffix);
        // Replaces the document with the file's content. On a missing,
        // unreadable or malformed file returns false and keeps the document.
        bool Update();
        // Writes the document to a temporary file (created 0600), flushes it
        // to disk, renames it over the file and flushes the directory, so a
        // crash leaves either the old or the new file whole. A file that is
        // not the one this storage last read or wrote (its size or content
        // differ: it was edited meanwhile) is first kept beside it as
        // path + ".edited-<UTC time>" (0600), with one warning naming it.
        // False on failure, a copy that cannot be kept included; the file is
        // then unchanged.
        bool Sync();

    private:
        JsonPersistentStorage* storage_;
    };

    JsonPersistentStorage();
    ~JsonPersistentStorage();
    JsonPersistentStorage(const JsonPersistentStorage&) = delete;
    JsonPersistentStorage& operator=(const JsonPersistentStorage&) = delete;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace utils
