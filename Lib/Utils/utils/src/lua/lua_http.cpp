#include "utils/lua/lua_http.h"

#include <string>

#include "lua_api.h"
#include "utils/http_client.h"
#include "utils/http_request.h"
#include "utils/logging.h"
#include "utils/lua/lib_registry.h"
#include "utils/lua/object_ref.h"
#include "utils/string_pair_list.h"
#include "utils/sync_http_request.h"
#include "utils/time.h"
#include "utils/url.h"

namespace utils {
namespace lua_http {

namespace {

thread_local std::shared_ptr<CallBound> currentBound;
thread_local long long currentDeadlineMs = 0;

}  // namespace

void CallBound::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    if (active_) active_->Cancel();
}

bool CallBound::IsCancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

bool CallTimeIsUp() { return currentDeadlineMs > 0 && utils::GetMonotonicTimeInMs() >= currentDeadlineMs; }

ScopedCallBound::ScopedCallBound(const std::shared_ptr<CallBound>& bound, long long deadlineMs)
    : prevBound_(currentBound), prevDeadlineMs_(currentDeadlineMs) {
    currentBound = bound;
    currentDeadlineMs = deadlineMs;
}

ScopedCallBound::~ScopedCallBound() {
    currentBound = prevBound_;
    currentDeadlineMs = prevDeadlineMs_;
}

// Registers a request with the thread's bound for its lifetime; false when
// the bound was cancelled already.
struct RequestGuard {
    RequestGuard(const std::shared_ptr<CallBound>& b, SyncHttpRequest* request) : bound(b) {
        if (!bound) return;
        std::lock_guard<std::mutex> lock(bound->mutex_);
        if (bound->cancelled_) {
            refused = true;
            return;
        }
        bound->active_ = request;
    }
    ~RequestGuard() {
        if (!bound || refused) return;
        std::lock_guard<std::mutex> lock(bound->mutex_);
        bound->active_ = nullptr;
    }
    std::shared_ptr<CallBound> bound;
    bool refused = false;
};

using lua::ObjectRef;
using lua::ObjectRefList;
using lua::RunTime;
using lua::TableRef;

namespace http_lib {

// A script's response body stays in memory as one Lua string; a larger body
// fails the request instead of exhausting memory.
constexpr size_t kMaxBodySize = 32 * 1024 * 1024;

struct RequestParams {
    std::string method;
    std::string url;
    utils::HttpRequestParams http;
};

std::string FieldText(const boost::shared_ptr<TableRef>& table, const char* name) {
    boost::shared_ptr<ObjectRef> v = table->Value(name);
    return v->IsNil() ? std::string() : v->AsString();
}

// Every pair of the table at index, as tostring texts.
template <class F>
void ForEachPair(lua_State* L, int table, F f) {
    lua::detail::CheckStack(L, 4);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        int top = lua_gettop(L);
        f(top - 1, top);
        lua_settop(L, top - 1);
    }
}

void InitRequestParams(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args, RequestParams* p) {
    rt->CheckArgsCount(args, 1);
    rt->CheckType(args[0], LUA_TTABLE, "Invalid param");
    boost::shared_ptr<TableRef> t = args[0]->AsTableRef();
    lua_State* L = rt->State();

    p->method = FieldText(t, "method");
    p->url = FieldText(t, "url");
    p->http.body = FieldText(t, "input");
    boost::shared_ptr<ObjectRef> timeout = t->Value("timeout");
    if (!timeout->IsNil()) {
        long long ms = timeout->AsInteger();
        p->http.timeoutMs = ms > 0 ? static_cast<int>(ms > 0x7fffffffLL ? 0x7fffffffLL : ms) : -1;
    }
    std::string user = FieldText(t, "username");
    std::string password = FieldText(t, "password");
    if (!user.empty()) p->url = utils::ModifyUrlUserInfo(p->url, user, password);
    boost::shared_ptr<ObjectRef> redirect = t->Value("allowRedirect");
    if (!redirect->IsNil() && !redirect->AsBool()) p->http.maxRedirects = 0;

    boost::shared_ptr<ObjectRef> options = t->Value("options");
    if (options->Type() == LUA_TTABLE) {
        int index = options->StackIndex();
        utils::StringPairList& headers = p->http.headers;
        ForEachPair(L, index, [&](int key, int value) {
            std::string name = lua::detail::ToText(L, key);
            if (lua_type(L, value) == LUA_TTABLE) {
                ForEachPair(L, value, [&](int, int each) { headers.AddValue(name, lua::detail::ToText(L, each)); });
            } else {
                headers.AddValue(name, lua::detail::ToText(L, value));
            }
        });
        if (options->AsTableRef()->Value("Accept")->IsNil()) headers.AddValue("Accept", "*/*");
    }

    boost::shared_ptr<ObjectRef> proxy = t->Value("proxy");
    if (proxy->Type() == LUA_TTABLE) {
        boost::shared_ptr<TableRef> pt = proxy->AsTableRef();
        p->http.proxy.host = FieldText(pt, "host");
        boost::shared_ptr<ObjectRef> port = pt->Value("port");
        if (!port->IsNil()) p->http.proxy.port = static_cast<uint32_t>(port->AsInteger());
        p->http.proxy.user = FieldText(pt, "username");
        p->http.proxy.password = FieldText(pt, "password");
    }
}

int PerformRequestImpl(boost::shared_ptr<RunTime>& rt, RequestParams& p) {
    // The caller's remaining time caps the request's own time-out; past it,
    // or once the caller is cancelled, the device is not asked at all.
    utils::SyncHttpRequest::Result result(utils::AbstractHttpRequestCallback::HttpCanceled, -1);
    std::string output;
    utils::HttpResponse response;
    long long left = 1;
    if (currentDeadlineMs > 0) {
        left = currentDeadlineMs - utils::GetMonotonicTimeInMs();
        if (left > 0 && (p.http.timeoutMs <= 0 || p.http.timeoutMs > left)) p.http.timeoutMs = static_cast<int>(left);
    }
    if (left > 0) {
        utils::SyncHttpRequest request(p.http, kMaxBodySize);
        RequestGuard guard(currentBound, &request);
        if (!guard.refused) result = request.Perform(p.method, p.url, p.http, &output, &response);
    }
    // A transfer that broke after the status line delivered no usable body:
    // the script sees a failure, not a complete answer with an empty body.
    if (result.first != utils::AbstractHttpRequestCallback::HttpNoError || result.second < 1) {
        UTILS_LOG_DEBUG("utils::lua_http") << "Request failed, status: " << result.second << ", error: "
                                           << utils::AbstractHttpRequestCallback::GetErrorDescription(result.first)
                                           << ", url: " << utils::PrepareUrlForLogging(p.url);
        rt->CreateAtStack(false);
        return 1;
    }

    lua_State* L = rt->State();
    rt->EnsureFreeStackSlots(10);
    lua_pushboolean(L, 1);
    lua_createtable(L, 0, 5);
    int resultTable = lua_gettop(L);
    lua_newtable(L);
    int headers = lua_gettop(L);
    const utils::StringPairList& list = *response.Options();
    // Backwards: a repeated header's values stand last received first.
    for (size_t i = list.Size(); i-- > 0;) {
        std::string name;
        std::string value;
        list.Value(i, &name, &value);
        lua_pushstring(L, name.c_str());
        int type = lua_rawget(L, headers);
        if (type == LUA_TTABLE) {
            lua_pushstring(L, value.c_str());
            lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
            lua_pop(L, 1);
        } else if (type == LUA_TSTRING) {
            lua_createtable(L, 2, 0);
            lua_insert(L, -2);
            lua_rawseti(L, -2, 1);
            lua_pushstring(L, value.c_str());
            lua_rawseti(L, -2, 2);
            lua_pushstring(L, name.c_str());
            lua_insert(L, -2);
            lua_rawset(L, headers);
        } else {
            lua_pop(L, 1);
            lua_pushstring(L, name.c_str());
            lua_pushstring(L, value.c_str());
            lua_rawset(L, headers);
        }
    }
    lua_setfield(L, resultTable, "options");
    lua_pushinteger(L, result.second);
    lua_setfield(L, resultTable, "code");
    lua_pushstring(L, response.StatusPhrase().c_str());
    lua_setfield(L, resultTable, "codeDescr");
    lua_pushstring(L, response.HttpVersion().c_str());
    lua_setfield(L, resultTable, "httpVersion");
    lua_pushstring(L, output.c_str());
    lua_setfield(L, resultTable, "output");
    return 2;
}

int PerformRequest(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    RequestParams p;
    InitRequestParams(rt, args, &p);
    return PerformRequestImpl(rt, p);
}

int Get(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    RequestParams p;
    InitRequestParams(rt, args, &p);
    p.method = "GET";
    return PerformRequestImpl(rt, p);
}

int Post(boost::shared_ptr<RunTime>& rt, const ObjectRefList& args) {
    RequestParams p;
    InitRequestParams(rt, args, &p);
    if (!p.http.body.empty() && !p.http.headers.Value("Content-Type", nullptr, false)) {
        rt->Error("\"Content-Type\" option is empty");
    }
    p.method = "POST";
    return PerformRequestImpl(rt, p);
}

}  // namespace http_lib

void RegisterHttpLib() {
    lua::GlobalLib::Create("http", lua::LibInitFunc())
        .AddFunc("performRequest", &lua::WrapFunc<&http_lib::PerformRequest>)
        .AddFunc("get", &lua::WrapFunc<&http_lib::Get>)
        .AddFunc("post", &lua::WrapFunc<&http_lib::Post>);
}

}  // namespace lua_http
}  // namespace utils
