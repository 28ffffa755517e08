// Builds one JSON text element by element without a value tree, and can roll
// back the element last begun (for size budgets). Not thread-safe: one owner.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <json/value.h>

namespace utils {

class JsonStreamWriter {
public:
    struct SavedPos {
        SavedPos() : insertPos(static_cast<std::size_t>(-1)) {}
        std::size_t insertPos;
        std::vector<char> closers;
    };

    explicit JsonStreamWriter(std::size_t reserve = 0);

    // The name must be empty at the root and inside arrays, non-empty inside objects.
    bool BeginObject(const std::string& name = std::string());
    bool BeginArray(const std::string& name = std::string());
    bool Add(const std::string& name, const Json::Value& value);  // inside an object
    bool Add(const Json::Value& value);                           // inside an array
    bool End();
    bool EndAll();

    bool AtRoot() const { return closers_.empty(); }
    bool InsideObject() const { return !closers_.empty() && closers_.back() == '}'; }
    bool InsideArray() const { return !closers_.empty() && closers_.back() == ']'; }
    // The length once every open container is closed.
    std::size_t GetSize() const { return document_.size() + closers_.size(); }

    void SaveInsertPos();
    void RestoreInsertPos();

    const std::string& GetDocument() const { return document_; }
    void GetResultAndReset(std::string* out);

private:
    bool Begin(const std::string& name, char open, char close);
    bool RootWritten() const { return closers_.empty() && !document_.empty(); }
    void AppendName(const std::string& name);

    std::vector<char> closers_;
    std::string document_;
    SavedPos saved_;
};

}  // namespace utils
