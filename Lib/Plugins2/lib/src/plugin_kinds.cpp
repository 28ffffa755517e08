#include "plugins2/plugin_kinds.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "device_db/pkst.h"
#include "pkst/packet.h"
#include "pkst/transport.h"
#include "utils/file.h"
#include "utils/format.h"
#include "utils/json_text.h"
#include "utils/logging.h"
#include "utils/lua/module_context.h"
#include "utils/lua/object_ref.h"
#include "utils/lua/runtime.h"
#include "utils/popen.h"
#include "utils/sockaddr.h"
#include "utils/stream_socket_client.h"
#include "utils/string_pair_list.h"
#include "utils/time.h"
#include "utils/url.h"

#define PLUGIN_LOG(sev) UTILS_LOG(sev, "koravel_plugin")

namespace Koravel {
namespace Plugin {

namespace {

// One line, members sorted by name, a line feed at the end: the text plug-in
// programs, servers and callers have always been given.
std::string JsonLine(const Json::Value& value) {
    std::string text;
    utils::AppendCompactJson(value, &text);
    text += '\n';
    return text;
}

// 127.0.0.0/8, ::1 and "localhost": a plug-in server is a program of this
// machine, and its replies steer what the server answers.
bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1" || host == "[::1]") return true;
    if (!utils::IsValidIpAddr(host)) return false;
    return host.compare(0, 4, "127.") == 0;
}

}  // namespace

// ---------------------------------------------------------------- command line

PluginCLI::PluginCLI(const Json::Value& descriptor) {
    const Json::Value& methods = descriptor["methods"];
    if (methods.isNull()) return;
    for (const std::string& name : methods.getMemberNames()) {
        const Json::Value& m = methods[name];
        const Json::Value& args = m["args"];
        if (!m.isObject() || !(m["command"].isString() || m["command"].isNull()) ||
            !(m["timeout"].isIntegral() || m["timeout"].isNull()) || !(args.isArray() || args.isNull()))
            throw std::runtime_error("method '" + name + "': \"command\" must be a text, \"timeout\" a number and "
                                     "\"args\" a list of names");
        MethodInfo info;
        info.command = utils::ExpandPath(m["command"].asString());
        info.timeout = m.isMember("timeout") ? m["timeout"].asInt() : 5000;
        for (const Json::Value& a : args) info.args.push_back(a.asString());
        methods_[name] = info;
    }
}

bool PluginCLI::run(const std::string& method, const Json::Value& args, std::string* reply) {
    auto it = methods_.find(method);
    if (it == methods_.end()) return false;
    const MethodInfo& info = it->second;
    std::vector<std::string> values;
    for (const std::string& name : info.args) {
        const Json::Value* v = args.isObject() ? args.find(name.data(), name.data() + name.size()) : nullptr;
        if (v) {
            if (v->isString())
                values.push_back(v->asString());
            else if (v->isBool())
                values.push_back(v->asBool() ? "true" : "false");
            else if (v->isNull())
                values.push_back(std::string());
            else {
                PLUGIN_LOG(Error) << "Unexpected argument type: " << name;
                return false;
            }
        } else if (name == "@args") {
            values.push_back(JsonLine(args));
        } else {
            PLUGIN_LOG(Error) << "Missing mandatory argument: " << name;
            return false;
        }
    }
    // Each value is quoted for where its placeholder stands, so what a caller
    // sends never becomes shell syntax.
    const std::string line = utils::FormatShellCommand(info.command, values);
    int status = -1;
    std::string output;
    const bool ended = utils::ProcessOpen({"/bin/sh", "-c", line}, std::string(), &status, &output, kMaxOutput,
                                          info.timeout, false);
    reply->swap(output);
    return ended && status == 0;
}

// ---------------------------------------------------------------- pkst

PluginPkst::PluginPkst(const std::string& name, const std::string& url) : name_(name) {
    utils::Url parsed;
    const std::string scheme = parsed.Parse(url, true) ? parsed.Scheme() : std::string();
    if (scheme == "pkst-local") {
        try {
            address_ = pkst::LocalSocketName(url);
        } catch (const std::exception&) {
            throw std::runtime_error("bad PKST URL: " + url);
        }
        if (!address_.empty() && address_[0] == '\0') PLUGIN_LOG(Debug) << "use abstract";
        port_ = 0;
        return;
    }
    if (scheme == "pkst-tcp") {
        address_ = parsed.Host();
        port_ = static_cast<int>(parsed.Port(0u));
        if (port_ == 0) throw std::runtime_error("bad PKST URL: TCP port is not specified: " + url);
        if (!IsLoopbackHost(address_)) throw std::runtime_error("bad PKST URL: not a loopback address: " + url);
        return;
    }
    throw std::runtime_error("bad PKST URL: " + url);
}

namespace {

// A socket file's folder must be closed to everyone but the server's user
// (or root): anyone who may write there could put a server of their own in
// place of the socket.
void CheckSocketFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) throw std::runtime_error("cannot read the socket folder " + folder);
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        throw std::runtime_error("the socket folder " + folder + " belongs to another user");
    if (st.st_mode & (S_IRWXG | S_IRWXO)) throw std::runtime_error("the socket folder " + folder + " is not 0700");
}

}  // namespace

bool PluginPkst::run(const std::string& method, const Json::Value& args, std::string* reply) {
    const long long deadline = utils::GetMonotonicTimeInMs() + budgetMs_;
    auto left = [deadline]() -> int {
        const long long rest = deadline - utils::GetMonotonicTimeInMs();
        return rest > 0 ? static_cast<int>(rest) : 0;
    };
    try {
        utils::StreamSocketClient client;
        if (port_ != 0) {
            if (client.Connect(address_, std::to_string(port_), left()) != utils::AbstractCancellableClient::ErrNone)
                throw std::runtime_error("failed to connect to PKST server");
        } else {
            if (address_.empty() || address_[0] != '\0') CheckSocketFolder(address_);
            if (client.ConnectLocal(address_, left()) != utils::AbstractCancellableClient::ErrNone)
                throw std::runtime_error("failed to connect to PKST server");
            unsigned peer = 0;
            if (!client.PeerUid(&peer)) throw std::runtime_error("cannot read the PKST server's user");
            if (peer != ::geteuid() && peer != 0)
                throw std::runtime_error("the PKST server runs as another user (" + std::to_string(peer) + ")");
        }
        Json::Value request(Json::objectValue);
        request["name"] = name_;
        request["method"] = method;
        request["args"] = args;
        const utils::pkst::PkstPacket packet =
            utils::pkst::MakePluginRequestPacket(JsonLine(request), utils::GetLocalTimeInMs());
        if (!utils::pkst::SendPkstPacket(&client, packet, left()))
            throw std::runtime_error("failed to send request packet");
        utils::pkst::PkstPacket answer;
        if (!utils::pkst::RecvPkstPacket(&client, &answer, utils::pkst::kMaxPluginPayload, left()))
            throw std::runtime_error(
                "failed to receive reply packet header or the reply packet payload size is too large");
        if (answer.GetTypeId() != utils::pkst::kPluginReply)
            throw std::runtime_error("reply packet is not of type 'Call Plugin Reply'");
        if (answer.GetFlags() != 0) {
            // The log gives the size of what the server said, not its text.
            const size_t size = answer.GetPayload().size();
            throw std::runtime_error(size == 0 ? std::string("PKST plugin server error")
                                               : "PKST plugin server error (" + std::to_string(size) + " bytes)");
        }
        std::string payload;
        answer.SwapPayload(payload);
        reply->swap(payload);
        return true;
    } catch (const std::exception& e) {
        PLUGIN_LOG(Error) << "Failed to execute plugin via PKST: name=`" << name_ << "', method=`" << method
                          << "', t=" << left() << ", msg=`" << e.what() << "'";
    }
    return false;
}

// ---------------------------------------------------------------- Lua

PluginLua::PluginLua(const std::string& name, const boost::shared_ptr<utils::lua::LuaModuleContext>& context)
    : name_(name), context_(context) {
    if (!context_) throw std::invalid_argument("PluginLua: no Lua context for '" + name + "'");
}

boost::shared_ptr<utils::lua::LuaModuleContext> PluginLua::MakeContext(const std::string& handler) {
    boost::shared_ptr<utils::lua::LuaModuleContext> context = utils::lua::LuaModuleContext::Create(handler, true);
    context->SetPreLoadCallback(
        [handler](boost::shared_ptr<utils::lua::RunTime>& runtime, boost::shared_ptr<utils::lua::TableRef>&) {
            utils::lua::CheckScriptFileSafety(handler, "plug-in handler", "plug-in handler folder");
            utils::lua::RemoveUnsafeGlobals(*runtime);
        });
    return context;
}

bool PluginLua::run(const std::string& method, const Json::Value& args, std::string* reply) {
    try {
        utils::lua::LuaModuleContext::Lock lock(context_);
        utils::lua::RunTime& rt = lock.GetRuntime();
        utils::lua::ObjectRefList in;
        in.push_back(rt.CreateAtStack(method));
        in.push_back(rt.CreateAtStack(args));
        const utils::lua::ObjectRefList out = rt.RunFunc(name_, in);
        std::string text;
        if (!out.empty()) {
            if (out.front()->Type() == utils::lua::RunTime::kTypeTable)
                text = JsonLine(out.front()->AsJsonValue());
            else
                text = out.front()->AsString();
        }
        reply->swap(text);
        return true;
    } catch (const std::exception& e) {
        UTILS_LOG(Error, "PluginLua") << "plugin '" << name_ << "': " << e.what();
    }
    return false;
}

}  // namespace Plugin
}  // namespace Koravel
