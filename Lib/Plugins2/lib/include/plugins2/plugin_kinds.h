// The plug-in kinds a descriptor file names: stub, command line, pkst and
// Lua. Each run works on the caller's thread and may run on several threads
// at once: the stub, command-line and pkst kinds share nothing between calls
// (a process or a connection each), and Lua calls take turns on their
// context's lock.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "plugins2/plugin.h"

namespace Koravel {
namespace Plugin {

// Answers every call with success and leaves the reply alone.
class PluginStub : public AbstractPlugin {
public:
    bool run(const std::string&, const Json::Value&, std::string*) override { return true; }
};

// Runs one shell command per method ("/bin/sh -c"). Argument values reach
// the command as literal text whatever they hold; the reply is what the
// command writes to its standard output, at most kMaxOutput bytes.
class PluginCLI : public AbstractPlugin {
public:
    static constexpr unsigned long kMaxOutput = 1048576;

    struct MethodInfo {
        std::vector<std::string> args;  // "@args": the whole argument object as JSON text
        std::string command;            // template with %1% ... placeholders
        int timeout = 5000;             // ms
    };

    // Reads "methods"; throws on a member of the wrong type.
    explicit PluginCLI(const Json::Value& descriptor);
    bool run(const std::string& method, const Json::Value& args, std::string* reply) override;

private:
    std::map<std::string, MethodInfo> methods_;
};

// Forwards a call to the external plug-in server over one pkst exchange
// (request type 5, reply type 6), 15 s in all for connect, send and receive.
// TCP goes to loopback addresses only; a local socket file must sit in a
// folder that belongs to the server's user (or root) and is closed to
// everyone else, and the peer at a local socket must run as the server's
// user or root.
class PluginPkst : public AbstractPlugin {
public:
    static constexpr int kBudgetMs = 15000;

    // Throws std::runtime_error "bad PKST URL: ..." for a URL it cannot use.
    PluginPkst(const std::string& name, const std::string& url);
    bool run(const std::string& method, const Json::Value& args, std::string* reply) override;

    const std::string& Address() const { return address_; }
    int Port() const { return port_; }
    // The budget of a run; tests shorten it.
    void SetBudget(int ms) { budgetMs_ = ms; }

private:
    std::string name_;
    std::string address_;
    int port_ = 0;
    int budgetMs_ = kBudgetMs;
};

// Calls the global Lua function named after the plug-in with (method, args).
class PluginLua : public AbstractPlugin {
public:
    PluginLua(const std::string& name, const boost::shared_ptr<utils::lua::LuaModuleContext>& context);
    bool run(const std::string& method, const Json::Value& args, std::string* reply) override;
    boost::shared_ptr<utils::lua::LuaModuleContext> GetModuleContext() const { return context_; }

    // A context for a handler script that runs without os, io, package,
    // debug, load and dofile, and is checked (owner and mode, Lua's own
    // folder rule) before every load; reloaded when the file changes.
    static boost::shared_ptr<utils::lua::LuaModuleContext> MakeContext(const std::string& handler);

private:
    std::string name_;
    boost::shared_ptr<utils::lua::LuaModuleContext> context_;
};

}  // namespace Plugin
}  // namespace Koravel
