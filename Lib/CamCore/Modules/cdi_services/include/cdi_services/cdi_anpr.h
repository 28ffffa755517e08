// The plate-list upload executors: the list file is fetched from the
// command's URL (http or https, no redirect, the configured hosts only, no
// address that utils::OutboundAddressAllowed refuses, at most the configured
// bytes) and relayed block by block, as it arrives, into the camera's import
// request; the camera's short answer decides.
//
// Threads: Execute blocks the calling thread (the service's context) while
// the import runs on the relay's worker thread; Cancel may come from any
// thread and ends the download at once.
#pragma once

#include <memory>

#include "cdi_services/base_anpr_list.h"

namespace cdi_anpr_list {


class AnprListRelay;

// What both cameras share: the relay of Execute, cancelled by Cancel.
class AnprListRelayExecutor : public BaseAnprListExecutor {
public:
    ~AnprListRelayExecutor() override;
    ErrorCodes Execute(const CloudRequest& request) override;
    void Cancel() override;

protected:
    explicit AnprListRelayExecutor(AnprListRelay* relay);

private:
    std::unique_ptr<AnprListRelay> impl_;
};

class DahuaAnprListExecutor : public AnprListRelayExecutor {
public:
    explicit DahuaAnprListExecutor(const ListLimits& limits = ListLimits());
};

class HikvisionAnprListExecutor : public AnprListRelayExecutor {
public:
    explicit HikvisionAnprListExecutor(const ListLimits& limits = ListLimits());
};

}  // namespace cdi_anpr_list
