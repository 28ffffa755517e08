#include "utils/mbus/sbs_id.h"

#include <boost/shared_ptr.hpp>

#include "utils/mbus/context.h"
#include "utils/mbus/group.h"
#include "utils/mbus/sbs.h"

namespace utils {
namespace mbus {

SbsId::SbsId(SbsId&& other) noexcept : owning_(other.owning_), sbs_(std::move(other.sbs_)) {
    other.sbs_.reset();
}

SbsId& SbsId::operator=(SbsId&& other) {
    if (this == &other) return *this;
    if (owning_) Unsubscribe();
    owning_ = other.owning_;
    sbs_ = std::move(other.sbs_);
    other.sbs_.reset();
    return *this;
}

SbsId::~SbsId() {
    if (owning_) Unsubscribe();
}

void SbsId::Unsubscribe() {
    boost::shared_ptr<detail::Sbs> sbs = sbs_.lock();
    if (sbs) {
        boost::shared_ptr<detail::Context> ctx = sbs->GetContext();
        if (ctx) ctx->Unsubscribe(sbs, true);
    }
    sbs_.reset();
}

Addr SbsId::GetAddr() const {
    boost::shared_ptr<detail::Sbs> sbs = sbs_.lock();
    if (!sbs) return Addr();
    boost::shared_ptr<detail::Context> ctx = sbs->GetContext();
    boost::shared_ptr<detail::Group> group = sbs->GetGroup();
    if (!ctx || !group) return Addr();
    return Addr(ctx->GetName(), group->GetName());
}

Addr SbsId::GetOwnAddr() const {
    const Addr group = GetAddr();
    return Addr(group.GetContext(), group.GetGroup(), sbs_);
}

std::string SbsId::GetContextName() const { return GetAddr().GetContext(); }
std::string SbsId::GetGroupName() const { return GetAddr().GetGroup(); }

}  // namespace mbus
}  // namespace utils
