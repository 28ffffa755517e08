// The attach processors: a Lua script and a device over the device protocol.
#include <boost/make_shared.hpp>
#include <json/writer.h>

#include "cc_attach_utils/hybrid.h"
#include "kdsp/client.h"
#include "koravel_rest/rest.h"
#include "utils/file.h"
#include "utils/lua/module_context.h"
#include "utils/lua/object_ref.h"
#include "utils/lua/runtime.h"
#include "utils/mbus/msgbus.h"
#include "utils/url.h"

namespace cc_attach_utils {

#define PROC_LOG(sev, op, tag) ORV_LOG(attach, ::orvlog::sev) << op << ": " << tag

namespace {

constexpr int kLuaBool = 1;
constexpr int kLuaString = 4;
constexpr int kLuaFunction = 6;

class LuaProcessor : public Processor {
public:
    explicit LuaProcessor(const boost::shared_ptr<utils::lua::LuaModuleContext>& context) : context_(context) {}

    void Connecting(bool withToken) override {
        Call("cc_attach_connecting", [withToken](utils::lua::RunTime& rt, utils::lua::ObjectRefList& args) {
            args.push_back(rt.CreateAtStack(withToken));
        });
    }
    void NotAttached(const std::string& reason) override {
        Call("cc_attach_not_attached", [&reason](utils::lua::RunTime& rt, utils::lua::ObjectRefList& args) {
            PackArg(rt, args, reason);
        });
    }
    void UpdateAccount(const Json::Value& account) override {
        if (!account.isObject()) {
            PROC_LOG(Error, "UpdateAccount", "LuaProcessor: ") << "invalid json";
            return;
        }
        Call("cc_attach_update_account", [&account](utils::lua::RunTime& rt, utils::lua::ObjectRefList& args) {
            args.push_back(rt.CreateAtStack(account));
        });
    }
    void WaitQrCode() override {
        Call("cc_attach_wait_qrcode", [](utils::lua::RunTime&, utils::lua::ObjectRefList&) {});
    }
    std::pair<bool, std::string> HandleQrCode(const std::string& code) override {
        std::pair<bool, std::string> answer(false, std::string());
        Call(
            "cc_attach_handle_qrcode",
            [&code](utils::lua::RunTime& rt, utils::lua::ObjectRefList& args) { PackArg(rt, args, code); },
            [&answer](const utils::lua::ObjectRefList& results) { ConvertQrResult(results, answer); });
        return answer;
    }

    static void PackArg(utils::lua::RunTime& rt, utils::lua::ObjectRefList& args, const std::string& value) {
        args.push_back(rt.CreateAtStack(value));
    }

    static void ConvertQrResult(const utils::lua::ObjectRefList& results, std::pair<bool, std::string>& answer) {
        if (results.empty()) {
            PROC_LOG(Error, "ConvertQrResult", "LuaProcessor: ") << "empty result";
            return;
        }
        if (results[0]->Type() != kLuaBool) {
            PROC_LOG(Error, "ConvertQrResult", "LuaProcessor: ") << "invalid type != bool";
            return;
        }
        answer.first = results[0]->AsBool();
        if (results.size() < 2) return;
        if (results[1]->Type() == kLuaString)
            answer.second = results[1]->AsString();
        else
            PROC_LOG(Error, "ConvertQrResult", "LuaProcessor: ") << "invalid type != string";
    }

private:
    template <class Pack, class Results = void (*)(const utils::lua::ObjectRefList&)>
    void Call(const char* name, Pack pack, Results results = [](const utils::lua::ObjectRefList&) {}) {
        try {
            utils::lua::LuaModuleContext::Lock lock(context_);
            utils::lua::RunTime& rt = lock.GetRuntime();
            boost::shared_ptr<utils::lua::ObjectRef> fn = rt.GetGlobalObject(name);
            if (!fn || fn->Type() != kLuaFunction) {
                PROC_LOG(Warning, "CallFunction", "LuaProcessor: ") << "func: '" << name << "' not lua_tfunction";
                return;
            }
            utils::lua::ObjectRefList args;
            pack(rt, args);
            results(rt.RunFunc(std::string(name), args));
        } catch (const std::exception& e) {
            PROC_LOG(Error, "CallFunction", "LuaProcessor: ") << "call of '" << name << "' func failed: " << e.what();
        }
    }

    boost::shared_ptr<utils::lua::LuaModuleContext> context_;
};

// ---- the device processor

bool IsLocalKdspUrl(const std::string& text) {
    utils::Url url;
    if (!url.Parse(text, true)) return false;
    if (url.Scheme() == "kdsp-local") return true;
    if (url.Scheme() != "kdsp") return false;
    return url.Host() != "localhost" && koravel_rest::details::IsLoopbackHost(url.Host());
}

class KdspProcessor : public Processor {
public:
    static constexpr const char* kKdspNotifyBind_ = "bind";
    static constexpr const char* kKdspNotifyBindError_ = "bind.failed";
    static constexpr const char* kKdspNotifyBound_ = "bound";
    static constexpr int kReplyTimeoutMs = 30000;

    explicit KdspProcessor(const std::string& url) {
        if (!IsLocalKdspUrl(url))
            throw std::runtime_error("the device must be on a Unix socket or a loopback address: " +
                                     utils::PrepareUrlForLogging(url));
        bus_ = boost::make_shared<utils::mbus::MsgBus>("KdspProcessor");
        service_ = kdsp::Service::Create(bus_);
        endpoint_ = service_->GetEndpoint(url, 16384, "");
        if (!endpoint_) throw std::runtime_error("invalid host or port: " + utils::PrepareUrlForLogging(url));
    }

    ~KdspProcessor() override {
        endpoint_.reset();
        if (service_) service_->Stop();
        service_.reset();
        bus_.reset();
    }

    void Connecting(bool) override { SendKdspSystemNotify(kKdspNotifyBind_); }
    void NotAttached(const std::string& reason) override {
        if (reason == "uin")
            SendKdspSystemNotify(kKdspNotifyBindError_);
        else if (reason.empty())
            SendKdspSystemNotify(kKdspNotifyBind_);
    }
    void UpdateAccount(const Json::Value& account) override {
        if (!account.isObject()) return;
        SendKdspPersistentDataSet(account);
        const Json::Value& uin = account["uin"];
        if (uin.isIntegral() && uin.asInt64() != 0) SendKdspSystemNotify(kKdspNotifyBound_);
    }
    void WaitQrCode() override {}
    std::pair<bool, std::string> HandleQrCode(const std::string&) override { return {false, std::string()}; }

private:
    void SendKdspSystemNotify(const std::string& name) {
        kdsp::Request::Data data("system.notify", 2);
        data.GetPacker().pack(std::string("target"));
        data.GetPacker().pack(std::string());
        data.GetPacker().pack(std::string("name"));
        data.GetPacker().pack(name);
        SendKdspOneShot(std::move(data), "SendKdspSystemNotify", "system.notify");
    }

    void SendKdspPersistentDataSet(const Json::Value& account) {
        Json::FastWriter writer;
        const std::string text = writer.write(account);
        kdsp::Request::Data data("persistent_data.set", 1);
        data.GetPacker().pack(std::string("data"));
        data.GetPacker().pack_bin(static_cast<uint32_t>(text.size()));
        data.GetPacker().pack_bin_body(text.data(), static_cast<uint32_t>(text.size()));
        SendKdspOneShot(std::move(data), "SendKdspPersistentDataSet", "persistent_data.set");
    }

    // Sends one request and waits for its answer; a request that cannot be
    // made is logged under op.
    void SendKdspOneShot(kdsp::Request::Data&& data, const char* op, const char* method) {
        boost::shared_ptr<kdsp::Request> r =
            endpoint_->CreateRequest(std::move(data), kdsp::Request::Callback(), kdsp::Normal, kdsp::OneShot,
                                     kdsp::Window());
        if (!r) {
            PROC_LOG(Error, op, "KdspProcessor: ") << "failed to send " << method;
            return;
        }
        KdspWaitReply(r);
    }

    void KdspWaitReply(const boost::shared_ptr<kdsp::Request>& request) {
        kdsp::Response response;
        const kdsp::Error e = request->Recv(response, false, kReplyTimeoutMs);
        if (e == kdsp::Ok || e == kdsp::Closed) return;
        throw detail::KdspInteractionError("error " + std::to_string(static_cast<int>(e)));
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    boost::shared_ptr<kdsp::Service> service_;
    boost::shared_ptr<kdsp::Endpoint> endpoint_;
};

}  // namespace

std::unique_ptr<Processor> CreateLuaProcessor(const std::string& path) {
    try {
        const std::string expanded = utils::ExpandPath(path);
        boost::shared_ptr<utils::lua::LuaModuleContext> context =
            utils::lua::LuaModuleContext::Create(expanded, false);
        std::string error;
        if (!context->Load(&error)) {
            PROC_LOG(Error, "CreateLuaProcessor", "LuaProcessor: ")
                << "failed to load module from path: " << path << ", err: " << error;
            return nullptr;
        }
        return std::unique_ptr<Processor>(new LuaProcessor(context));
    } catch (const std::exception& e) {
        PROC_LOG(Error, "CreateLuaProcessor", "LuaProcessor: ") << "exception: " << e.what();
        return nullptr;
    }
}

std::unique_ptr<Processor> CreateKdspProcessor(const std::string& url) {
    try {
        return std::unique_ptr<Processor>(new KdspProcessor(url));
    } catch (const std::exception& e) {
        PROC_LOG(Error, "CreateKdspProcessor", "KdspProcessor: ") << "exception: " << e.what();
        return nullptr;
    }
}

}  // namespace cc_attach_utils
