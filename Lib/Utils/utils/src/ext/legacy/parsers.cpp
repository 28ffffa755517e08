#include "utils/legacy/parsers.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
char ParsLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ParsCopyNumber(const char* buffer, int offset, int length, char* out) {
    if (length < 1 || length > 63) return false;
    std::memcpy(out, buffer + offset, static_cast<size_t>(length));
    out[length] = 0;
    return true;
}

char* ParsDup(const char* s) {
    size_t n = std::strlen(s);
    char* d = new char[n + 1];
    std::memcpy(d, s, n + 1);
    return d;
}
}  // namespace

// ---- CCharBufferParser ----

int CCharBufferParser::FindString(const char* buffer, int start, int end, const char* text) {
    if (!buffer || !text) return -1;
    int n = static_cast<int>(std::strlen(text));
    if (n == 0 || end - n < start) return -1;
    for (int i = start; i <= end - n; ++i) {
        int k = 0;
        while (k < n && ParsLower(buffer[i + k]) == ParsLower(text[k])) ++k;
        if (k == n) return i;
    }
    return -1;
}

int32_t CCharBufferParser::HexStringToInt(const char* buffer, int offset, int length) {
    char tmp[64];
    if (!ParsCopyNumber(buffer, offset, length, tmp)) return -1;
    return std::atoi(tmp);
}

uint32_t CCharBufferParser::HexStringToDword(const char* buffer, int offset, int length) {
    char tmp[64];
    if (!ParsCopyNumber(buffer, offset, length, tmp)) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(std::atol(tmp));
}

int64_t CCharBufferParser::HexStringToInt64(const char* buffer, int offset, int length) {
    char tmp[64];
    if (!ParsCopyNumber(buffer, offset, length, tmp)) return -1;
    return std::atoll(tmp);
}

// ---- CCommandLineParser ----

bool CCommandLineParser::IsKeyName(const char* text) {
    return text && std::strlen(text) >= 2 && text[0] == '-' && text[1] == '-';
}

void CCommandLineParser::Reset() {
    for (int i = 0; i < argCount_; ++i) delete[] args_[i];
    delete[] args_;
    args_ = nullptr;
    argCount_ = 0;
    for (int i = 0; i < keyCount_; ++i) {
        for (int v = 0; v < keys_[i].valueCount; ++v) delete[] keys_[i].values[v];
        delete[] keys_[i].values;
    }
    delete[] keys_;
    keys_ = nullptr;
    keyCount_ = 0;
    delete[] programPath_;
    programPath_ = nullptr;
    delete[] keyLine_;
    keyLine_ = nullptr;
}

bool CCommandLineParser::ParseCommandLine(int argc, const char* const* argv) {
    if (argc <= 0 || !argv) return false;
    Reset();
    args_ = new char*[argc];
    for (int i = 0; i < argc; ++i) args_[i] = ParsDup(argv[i] ? argv[i] : "");
    argCount_ = argc;
    if (!*args_[0]) {
        Reset();
        return false;
    }
    programPath_ = ParsDup(args_[0]);
    if (argc < 2) return true;
    int firstKey = -1, keys = 0;
    for (int i = 1; i < argc; ++i) {
        if (IsKeyName(args_[i])) {
            if (firstKey < 0) firstKey = i;
            ++keys;
        }
    }
    if (firstKey >= 0) {
        std::string line;
        for (int i = firstKey; i < argc; ++i) line += std::string(args_[i]) + " ";
        line.pop_back();
        keyLine_ = ParsDup(line.c_str());
    }
    if (keys == 0) return true;
    KEY_DATA* records = new KEY_DATA[keys]();
    if (!CopyToValueArrays(argc, args_, records, keys)) {
        delete[] records;
        Reset();
        return false;
    }
    return true;
}

bool CCommandLineParser::CopyToValueArrays(int argc, const char* const* argv, KEY_DATA* keys, int keyCount) {
    int k = -1;
    // Check every key first so that a failure leaves nothing half-built.
    for (int i = 1; i < argc; ++i)
        if (IsKeyName(argv[i]) && std::strlen(argv[i]) > 64) return false;
    for (int i = 1; i < argc && k < keyCount; ++i) {
        if (IsKeyName(argv[i])) {
            if (++k >= keyCount) break;
            std::strncpy(keys[k].name, argv[i], 64);
            keys[k].name[64] = 0;
            int values = 0;
            for (int j = i + 1; j < argc && !IsKeyName(argv[j]); ++j) ++values;
            keys[k].valueCount = values;
            keys[k].values = values ? new char*[values] : nullptr;
            for (int v = 0; v < values; ++v) keys[k].values[v] = ParsDup(argv[i + 1 + v]);
        }
    }
    keys_ = keys;
    keyCount_ = keyCount;
    return true;
}

CCommandLineParser::KEY_DATA* CCommandLineParser::GetAllKeyData(const char* name) const {
    if (!name) return nullptr;
    for (int i = 0; i < keyCount_; ++i)
        if (strncasecmp(keys_[i].name, name, 64) == 0) return &keys_[i];
    return nullptr;
}

bool CCommandLineParser::IsKeyExist(const char* name) const { return GetAllKeyData(name) != nullptr; }

const char* CCommandLineParser::GetFirstKeyValue(const char* name) const {
    KEY_DATA* k = GetAllKeyData(name);
    return (k && k->valueCount > 0) ? k->values[0] : nullptr;
}

bool CCommandLineParser::CopyFirstKeyValue(const char* name, char* destination, int largestLength) const {
    const char* v = GetFirstKeyValue(name);
    if (!v || !destination || static_cast<int>(std::strlen(v)) > largestLength) return false;
    std::memcpy(destination, v, std::strlen(v) + 1);
    return true;
}

bool CCommandLineParser::IsKeyDataEqual(const char* value, const KEY_DATA* record) {
    if (!record || !value || record->valueCount <= 0) return false;
    for (int i = 0; i < record->valueCount; ++i)
        if (strncasecmp(record->values[i], value, 64) == 0) return true;
    return false;
}

bool CCommandLineParser::GetIntegerValue(const char* name, int* out) const {
    const char* v = GetFirstKeyValue(name);
    if (!v || !out) return false;
    *out = std::atoi(v);
    return true;
}

// ---- CListData ----

CListData::LIST_ELEMENT* CListData::AddToStart(void* data) {
    LIST_ELEMENT* e = new LIST_ELEMENT{data, nullptr, first_};
    if (first_) first_->prev = e;
    else last_ = e;
    first_ = e;
    ++count_;
    return e;
}

CListData::LIST_ELEMENT* CListData::AddToEnd(void* data) {
    LIST_ELEMENT* e = new LIST_ELEMENT{data, last_, nullptr};
    if (last_) last_->next = e;
    else first_ = e;
    last_ = e;
    ++count_;
    return e;
}

int CListData::GetFirst(void** data) { return GetFirst(&cursor_, data); }
int CListData::GetLast(void** data) { return GetLast(&cursor_, data); }
int CListData::GetNext(void** data) { return GetNext(&cursor_, data); }
int CListData::GetPrev(void** data) { return GetPrev(&cursor_, data); }

int CListData::GetFirst(LIST_ELEMENT** element, void** data) {
    if (!element || !first_) return 0;
    *element = first_;
    if (data) *data = first_->data;
    return 1;
}

int CListData::GetLast(LIST_ELEMENT** element, void** data) {
    if (!element || !last_) return 0;
    *element = last_;
    if (data) *data = last_->data;
    return 1;
}

int CListData::GetNext(LIST_ELEMENT** element, void** data) {
    if (!element || !*element || !(*element)->next) return 0;
    *element = (*element)->next;
    if (data) *data = (*element)->data;
    return 1;
}

int CListData::GetPrev(LIST_ELEMENT** element, void** data) {
    if (!element || !*element || !(*element)->prev) return 0;
    *element = (*element)->prev;
    if (data) *data = (*element)->data;
    return 1;
}

int CListData::GetCurrent(LIST_ELEMENT* element, void** data) {
    if (!element) return 0;
    if (data) *data = element->data;
    return 1;
}

void CListData::Unlink(LIST_ELEMENT* e) {
    if (e->prev) e->prev->next = e->next;
    else first_ = e->next;
    if (e->next) e->next->prev = e->prev;
    else last_ = e->prev;
    e->prev = e->next = nullptr;
}

int CListData::DeleteAt(LIST_ELEMENT* element) {
    if (!element) return 0;
    bool neighbour = element->prev || element->next;
    Unlink(element);
    delete element;
    --count_;
    return neighbour ? 1 : 0;
}

void CListData::DeleteAll() {
    for (LIST_ELEMENT* e = first_; e;) {
        LIST_ELEMENT* n = e->next;
        delete e;
        e = n;
    }
    first_ = last_ = cursor_ = nullptr;
    count_ = 0;
}

void CListData::ResetList() {
    first_ = last_ = cursor_ = nullptr;
    count_ = 0;
}

int CListData::MoveToStart(LIST_ELEMENT** element) {
    if (!element || !*element || !first_ || *element == first_) return 0;
    LIST_ELEMENT* e = *element;
    LIST_ELEMENT* following = e->next;
    Unlink(e);
    e->next = first_;
    first_->prev = e;
    first_ = e;
    *element = following;
    return 1;
}

int CListData::MoveToEnd(LIST_ELEMENT** element) {
    if (!element || !*element || !last_ || *element == last_) return 0;
    LIST_ELEMENT* e = *element;
    LIST_ELEMENT* following = e->next;
    Unlink(e);
    e->prev = last_;
    last_->next = e;
    last_ = e;
    *element = following;
    return 1;
}

int CListData::MoveAfter(LIST_ELEMENT* element, LIST_ELEMENT* anchor, LIST_ELEMENT** next) {
    if (!element || !anchor || element == anchor) return 0;
    if (next) *next = element->next;
    if (anchor->next == element) return 1;
    Unlink(element);
    element->prev = anchor;
    element->next = anchor->next;
    if (anchor->next) anchor->next->prev = element;
    else last_ = element;
    anchor->next = element;
    return 1;
}
