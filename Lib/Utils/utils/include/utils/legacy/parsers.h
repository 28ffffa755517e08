// The older plain data classes: byte-range search and number reading, a
// "--key value..." command-line parser and a doubly linked pointer list.
// None of them locks; one owner at a time.
#pragma once

#include <cstdint>

class CCharBufferParser {
public:
    // First position in [start, end) where text matches (ASCII case folded), or -1.
    static int FindString(const char* buffer, int start, int end, const char* text);
    // Decimal despite the names (Content-Length values); length 1..63.
    static int32_t HexStringToInt(const char* buffer, int offset, int length);
    static uint32_t HexStringToDword(const char* buffer, int offset, int length);
    static int64_t HexStringToInt64(const char* buffer, int offset, int length);
};

class CCommandLineParser {
public:
    struct KEY_DATA {
        char name[65];
        char** values;
        int valueCount;
    };

    CCommandLineParser() {}
    ~CCommandLineParser() { Reset(); }
    CCommandLineParser(const CCommandLineParser&) = delete;
    CCommandLineParser& operator=(const CCommandLineParser&) = delete;

    bool ParseCommandLine(int argc, const char* const* argv);
    void Reset();
    static bool IsKeyName(const char* text);
    bool IsKeyExist(const char* name) const;
    KEY_DATA* GetAllKeyData(const char* name) const;
    const char* GetFirstKeyValue(const char* name) const;
    bool CopyFirstKeyValue(const char* name, char* destination, int largestLength) const;
    static bool IsKeyDataEqual(const char* value, const KEY_DATA* record);
    bool GetIntegerValue(const char* name, int* out) const;
    void PrintCommandLineData() const {}
    bool CopyToValueArrays(int argc, const char* const* argv, KEY_DATA* keys, int keyCount);

    int KeyCount() const { return keyCount_; }
    const KEY_DATA* Key(int i) const { return keys_ + i; }
    const char* ProgramPath() const { return programPath_; }
    const char* KeyLine() const { return keyLine_; }

private:
    int argCount_ = 0;
    char** args_ = nullptr;
    KEY_DATA* keys_ = nullptr;
    int keyCount_ = 0;
    char* programPath_ = nullptr;
    char* keyLine_ = nullptr;
};

// Elements are owned by the list, the data they point to is not. The
// destructor frees nothing: owners call DeleteAll first.
class CListData {
public:
    struct LIST_ELEMENT {
        void* data;
        LIST_ELEMENT* prev;
        LIST_ELEMENT* next;
    };

    CListData() {}
    ~CListData() {}

    LIST_ELEMENT* AddToStart(void* data);
    LIST_ELEMENT* AddToEnd(void* data);
    int GetFirst(void** data);
    int GetLast(void** data);
    int GetNext(void** data);
    int GetPrev(void** data);
    int GetFirst(LIST_ELEMENT** element, void** data);
    int GetLast(LIST_ELEMENT** element, void** data);
    int GetNext(LIST_ELEMENT** element, void** data);
    int GetPrev(LIST_ELEMENT** element, void** data);
    int GetCurrent(LIST_ELEMENT* element, void** data);
    int DeleteAt(LIST_ELEMENT* element);
    void DeleteAll();
    void ResetList();
    uint64_t GetCount() const { return count_; }
    int MoveToStart(LIST_ELEMENT** element);
    int MoveToEnd(LIST_ELEMENT** element);
    int MoveAfter(LIST_ELEMENT* element, LIST_ELEMENT* anchor, LIST_ELEMENT** next);

private:
    void Unlink(LIST_ELEMENT* e);
    LIST_ELEMENT* first_ = nullptr;
    LIST_ELEMENT* last_ = nullptr;
    LIST_ELEMENT* cursor_ = nullptr;
    uint64_t count_ = 0;
};
