#include "archive_recording/record_messages.h"

#include <boost/format.hpp>

#include "utils/mbus/msg.h"
#include "utils/mbus/msgbus.h"

ORV_LOG_DEFINE_LOGGER_EX(archive_recording, "ccdll.archive.recording", false)

namespace cc_archive {

namespace {

const char kWriteBase[] = "orv.archive.write";
const char kCtlBase[] = "orv.archive.record_ctl";
const char kEventBase[] = "orv.archive.record_event";

std::string Format(const char* fmt, const std::string& text, const utils::StreamId& id) {
    return (boost::format(fmt) % text % id.AsInt()).str();
}

// "<base>.<action>.s#<n>", also for the invalid id (s#-1).
std::string WriteType(const char* action, const utils::StreamId& id) {
    const std::string fmt = std::string("%1%.") + action + ".s#%2%";
    return Format(fmt.c_str(), kWriteBase, id);
}

std::string WriteSbs(const char* action, const utils::StreamId& id) {
    if (!id.IsValid()) return std::string(kWriteBase) + "." + action + ".s#*";
    return WriteType(action, id);
}

// "<base>.<action>" for the invalid id, "<base>.<action>.s#<n>" otherwise.
std::string ActionType(const char* base, const char* action, const utils::StreamId& id) {
    std::string text = std::string(base) + "." + action;
    if (!id.IsValid()) return text;
    return Format("%1%.s#%2%", text, id);
}

std::string ActionSbs(const char* base, const char* action) {
    return std::string(base) + "." + action + ".*";
}

}  // namespace

const char* const kMsgBusArchiveContext = "ArchiveCtx";

utils::mbus::Result CreateArchiveContext(const boost::shared_ptr<utils::mbus::MsgBus>& bus) {
    return bus->CreateContext(kMsgBusArchiveContext, utils::mbus::GroupParams::kUnlimited,
                              utils::mbus::GroupParams::kRefuse);
}

std::string MakeArchiveRecordBaseMsg() { return kWriteBase; }
std::string MakeArchiveRecordStartMsgType(const utils::StreamId& id) { return WriteType("start", id); }
std::string MakeArchiveRecordStartSbs(const utils::StreamId& id) { return WriteSbs("start", id); }
std::string MakeArchiveRecordStopMsgType(const utils::StreamId& id) { return WriteType("stop", id); }
std::string MakeArchiveRecordStoptSbs(const utils::StreamId& id) { return WriteSbs("stop", id); }
std::string MakeArchiveRecordEndMarkerMsgType(const utils::StreamId& id) { return WriteType("marker", id); }
std::string MakeArchiveRecordEndMarkerSbs(const utils::StreamId& id) { return WriteSbs("marker", id); }

std::string MakeArchiveRecordCtlBaseMsg() { return kCtlBase; }
std::string MakeArchiveRecordCtlStartMsg() { return ActionType(kCtlBase, "start", utils::StreamId()); }
std::string MakeArchiveRecordCtlStartMsg(const utils::StreamId& id) { return ActionType(kCtlBase, "start", id); }
std::string MakeArchiveRecordCtlStartSbs() { return ActionSbs(kCtlBase, "start"); }
std::string MakeArchiveRecordCtlStopMsg() { return ActionType(kCtlBase, "stop", utils::StreamId()); }
std::string MakeArchiveRecordCtlStopMsg(const utils::StreamId& id) { return ActionType(kCtlBase, "stop", id); }
std::string MakeArchiveRecordCtlStopSbs() { return ActionSbs(kCtlBase, "stop"); }
std::string MakeArchiveRecordCtlCheckMsg() { return ActionType(kCtlBase, "check", utils::StreamId()); }
std::string MakeArchiveRecordCtlCheckMsg(const utils::StreamId& id) { return ActionType(kCtlBase, "check", id); }
std::string MakeArchiveRecordCtlCheckSbs() { return ActionSbs(kCtlBase, "check"); }
std::string MakeArchiveRecordCtlResumeMsg(const utils::StreamId& id) { return ActionType(kCtlBase, "resume", id); }
std::string MakeArchiveRecordCtlResumeSbs() { return ActionSbs(kCtlBase, "resume"); }

std::string MakeArchiveRecordEventBaseMsg() { return kEventBase; }
std::string MakeArchiveRecordEventStartMsg() { return ActionType(kEventBase, "on", utils::StreamId()); }
std::string MakeArchiveRecordEventStartMsg(const utils::StreamId& id) { return ActionType(kEventBase, "on", id); }
std::string MakeArchiveRecordEventStartSbs() { return ActionSbs(kEventBase, "on"); }
std::string MakeArchiveRecordEventStopMsg() { return ActionType(kEventBase, "off", utils::StreamId()); }
std::string MakeArchiveRecordEventStopMsg(const utils::StreamId& id) { return ActionType(kEventBase, "off", id); }
std::string MakeArchiveRecordEventStopSbs() { return ActionSbs(kEventBase, "off"); }

boost::shared_ptr<utils::mbus::Msg> MakeRecordMsg(const utils::StreamId& id, bool on,
                                                  const ArchiveRecordMeta& meta,
                                                  const std::string& responseType) {
    utils::mbus::MsgParams params;
    params.SetRespType(responseType);
    const std::string type = on ? MakeArchiveRecordEventStartMsg(id) : MakeArchiveRecordEventStopMsg(id);
    return utils::mbus::MakeMsg(type, meta, params);
}

}  // namespace cc_archive
