// Outside bytes of the cloud session. The first byte picks: a data-connection
// request (the next 4 bytes its command, the rest its payload) decoded into
// its record; a session login payload; a "camera" argument; a
// "cloud_cc_info" document run through the built-in plug-in.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <json/reader.h>
#include <plugins2/plugin.h>

#include "cloud_session/cam_core.h"
#include "cloud_session/login_processor.h"
#include "cloud_session/processor_base.h"

namespace {

// Decodes requests; every handler accepts, nothing is sent.
class Decoder : public CCamCoreProcessorBase {
public:
    Decoder() { OnCreate(nullptr); }
    int OnProcessCommandNotImplemented(unsigned) override { return 1; }
    int OnProcessRequestVideoEx(REQUEST_VIDEO_EX*) override { return 1; }
    int OnProcessArchivePlayRecord2(REQUEST_ARCHIVE_PLAY*) override { return 1; }
    int OnProcessSendEvent(const std::string&, const utils::StreamId&, const Json::Value&) override { return 1; }
    int OnProcessPushToTalk(REQUEST_PUSH_TO_TALK* r) override {
        // A consumer reads at most the sound bytes inside the payload.
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < r->soundSize; ++i) sum = uint8_t(sum + r->sound[i]);
        return 1;
    }
    int OnProcessJsonCommand(const char* text) override { return std::strlen(text) < kMaxJsonCommand; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 4) {
        case 0: {
            if (n < 4 || n - 4 > CCamCoreProcessorBase::kMaxPayload) break;
            static Decoder decoder;
            uint32_t command;
            std::memcpy(&command, rest, 4);
            decoder.RecvPacket().SetCommand(command);
            decoder.RecvPacket().m_dwDataLen = 0;
            decoder.RecvPacket().Append(rest + 4, uint32_t(n - 4));
            unsigned next = 0;
            decoder.OnProcessDataPacket(&next);
            break;
        }
        case 1:
            CCamCoreLoginProcessor::CheckLoginStrings(rest, uint32_t(n));
            break;
        case 2:
        case 3: {
            Json::Value args;
            const std::string text(reinterpret_cast<const char*>(rest), n);
            if (!Json::Reader().parse(text, args)) break;
            if (data[0] % 4 == 2) {
                try {
                    cloud_session::CameraArgument(args, "");
                } catch (const std::runtime_error&) {
                }
                break;
            }
            static cloud_session::SessionEnv env = [] {
                cloud_session::SessionEnv e;
                e.turnStreamOff = [](const utils::StreamId&, bool) {};
                return e;
            }();
            static CCamCore session(env);
            static bool loaded = session.LoadPlugins("", "", "");
            (void)loaded;
            std::string reply;
            session.GetPluginManager()->getPlugin("cloud_cc_info")->run("POST", args, &reply);
            break;
        }
    }
    return 0;
}
