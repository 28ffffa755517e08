// Writing the members of one object of the configuration in place, for the
// merge-save: the caller names the members in the byte order of their names
// and each call goes on from where the last one stopped, so one walk over
// the old members finds them all, where a lookup by name per member is what
// a save of thousands of cameras would otherwise pay. A name out of that
// order is looked up: order costs time, never the result.
//
// The object ends as the same assignments through operator[] would leave it:
// a member written anew loses its comments; a text that already holds the
// bytes written, without comments, keeps its node and its bytes (no copy is
// made). With `exclusive`, members not written are removed, which gives the
// object built afresh: a sub-stream or "gui"."desktop" object is rebuilt on
// every save, and most saves change nothing in it.
//
// One object, one thread; the object must outlive the writer and is changed
// only through it meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <QString>
#include <json/value.h>

namespace orv_settings {
namespace detail {

// The name of the member an object iterator is on. std::string_view orders
// names as the JSON library's member map does: by the bytes, then the
// shorter one first.
inline std::string_view MemberName(const Json::ValueIteratorBase& it) {
    const char* end = nullptr;
    const char* name = it.memberName(&end);
    return std::string_view(name, static_cast<size_t>(end - name));
}

class Members {
public:
    // *object is made an object when it is none (and, when exclusive, when
    // it carries comments of its own, which a new object would not have).
    explicit Members(Json::Value* object, bool exclusive = false);
    // When exclusive, removes the members after the last one written.
    ~Members();
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;

    // The member, added as null when absent; the caller assigns it.
    Json::Value& Slot(const char* key);
    // Numbers and booleans: a member of that type and value, without
    // comments, stays as it is.
    void Set(const char* key, bool value);
    void Set(const char* key, int value);
    void Set(const char* key, unsigned value);
    // Texts: the member keeps its bytes when they are the same.
    void SetText(const char* key, const QString& text);
    void SetText(const char* key, const std::string& text) { SetBytes(key, text.data(), text.size(), false); }
    // A literal, kept by pointer when written.
    void SetLiteral(const char* key, const char* literal);
    void Remove(const char* key);

private:
    // Moves the cursor on to the member named key and says whether it is
    // there; false also for a name out of order (the cursor stays). In
    // exclusive mode the members passed on the way are removed.
    bool Seek(std::string_view key);
    void RemoveAtCursor();
    void SetBytes(const char* key, const char* bytes, size_t size, bool literal);

    Json::Value& object_;
    const bool exclusive_;
    Json::Value::iterator cursor_;
    Json::Value::iterator end_;
    std::string_view last_;
    bool started_ = false;
};

}  // namespace detail
}  // namespace orv_settings
